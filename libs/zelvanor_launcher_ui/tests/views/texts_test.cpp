/*
 * Pins the exact wording that the views give to versions, dates and ages. The tests build a
 * catalog row or a timestamp by hand, pass it with a zone cache to the view function and compare
 * the whole string. Two pieces of state outlive a call, the TZ variable and the current language.
 * So a zone cache is built after TZ is set, and a test that switches language takes its strings
 * first, then returns to English before comparing.
 */
#include <gtest/gtest.h>

#include "testsupport/fake_clock.hpp"
#include "testsupport/testsupport.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/views.hpp"

namespace views = zelvanor_launcher_ui::views;
namespace model = zelvanor_launcher_ui::model;
namespace i18n = zelvanor_launcher_ui::i18n;
namespace local_time = zelvanor_launcher_ui::local_time;
namespace core = zelvanor_launcher_core;
using core::protocol::LatestRelease;
using core::status::AppStatus;

namespace {

// Half an hour before midnight in UTC, so a zone a few hours to the east already has the next day.
constexpr std::int64_t MAR_9_2024_2330_UTC = 1710027000;

// A fresh zone cache reading TZ=UTC, so that the process's zone does not matter.
struct UtcZones {
  testsupport::Env env;
  testsupport::FakeClock clock;
  // The comma expression sets TZ before the cache is constructed. Members initialise in
  // declaration order, so env and clock must stay above zones.
  local_time::ZoneCache zones{(env.set("TZ", "UTC"), clock.clock())};
};

TEST(VersionLine, FirstMatchingCaseOfInstallRecordReleaseAndStatus) {
  struct Case {
    std::optional<std::string> installed;  // "-": a record without a version
    std::optional<std::string> latest;     // "tag:": a release whose tag is no version
    bool published;
    AppStatus status;
    std::string text;
  };
  // The status picks the wording, not a comparison of the two versions: 1.1.0 against 1.2.0 reads
  // as an update under UpdateAvailable but as "latest" under Installed, which also drops the date.
  const Case cases[] = {
      {"1.2.0", "1.2.0", true, AppStatus::UpToDate, "Version 1.2.0 · Mar 9, 2024"},
      {"1.2.0", "1.2.0", false, AppStatus::UpToDate, "Version 1.2.0"},
      {"1.2.0", std::nullopt, false, AppStatus::UpToDate, "Version 1.2.0"},
      {"1.1.0", "1.2.0", true, AppStatus::UpdateAvailable, "1.1.0 installed → 1.2.0 released · Mar 9, 2024"},
      {"1.1.0", "1.2.0", true, AppStatus::Installed, "1.1.0 installed · latest 1.2.0"},
      {"1.1.0", std::nullopt, false, AppStatus::Installed, "Version 1.1.0 installed"},
      {"-", "tag:nightly-7", true, AppStatus::Installed, "Installed · latest nightly-7"},
      {std::nullopt, "1.2.0", true, AppStatus::Available, "Version 1.2.0 · Mar 9, 2024"},
      {"-", std::nullopt, false, AppStatus::Installed, "Installed"},
      {std::nullopt, std::nullopt, false, AppStatus::ComingSoon, "No release published yet"},
      {std::nullopt, std::nullopt, false, AppStatus::NotAvailableHere, " "},
  };
  UtcZones utc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    model::AppEntry row(*core::catalog::TovikApp::by_id("orvo"));
    if (c.installed) {
      row.installed.emplace();
      if (*c.installed != "-") row.installed->version = core::version::parse(*c.installed);
    }
    if (c.latest) {
      core::release::Release r;
      if (c.latest->starts_with("tag:")) {
        // Cutting the four characters of "tag:" leaves "nightly-7". The version stays unset, so
        // the line has to fall back on the tag.
        r.tag = c.latest->substr(4);
      } else {
        // The tag carries a "v" that the expected texts lack, which shows that a parsed version is
        // preferred to the tag.
        r.tag = "v" + *c.latest;
        r.version = core::version::parse(*c.latest);
      }
      if (c.published) r.published_at = MAR_9_2024_2330_UTC;
      row.latest = LatestRelease::Found{r};
    } else if (c.status == AppStatus::ComingSoon) {
      row.latest = LatestRelease::NoRelease{};
    }
    EXPECT_EQ(views::version_line(row, c.status, utc.zones), c.text);
  }
}

TEST(DateText, LocalCalendarDateWithTranslatedMonth) {
  UtcZones utc;
  EXPECT_EQ(views::date_text(MAR_9_2024_2330_UTC, utc.zones), "Mar 9, 2024");
  EXPECT_EQ(views::date_text(0, utc.zones), "Jan 1, 1970");
  // One second before the epoch belongs to the previous day; rounding towards zero would give Jan
  // 1, 1970.
  EXPECT_EQ(views::date_text(-1, utc.zones), "Dec 31, 1969");

  testsupport::Env env;
  env.set("TZ", "Asia/Tokyo");
  testsupport::FakeClock clock;
  local_time::ZoneCache tokyo(clock.clock());
  // Tokyo is nine hours ahead, so 23:30 UTC is 08:30 on the next day there.
  EXPECT_EQ(views::date_text(MAR_9_2024_2330_UTC, tokyo), "Mar 10, 2024");

  i18n::set_current(*i18n::Lang::from_code("de"));
  const std::string german = views::date_text(MAR_9_2024_2330_UTC, tokyo);
  i18n::set_current(i18n::Lang::english());
  EXPECT_EQ(german, "10. März 2024");
}

TEST(AgoText, EachBandAtItsLimits) {
  struct Case {
    std::int64_t age;
    std::string text;
  };
  // Each band starts at its lower limit and counts whole units rounded down: 3599 s is 59 min,
  // 86399 s is 23 h. "yesterday" means 24 to 48 hours of elapsed time, not a calendar day. From 30
  // days (2592000 s) the date of the event itself is shown. Negative ages, from an event in the
  // future, read as "just now".
  const Case cases[] = {
      {-5000, "just now"},   {0, "just now"},          {59, "just now"},         {60, "1 min ago"},
      {3599, "59 min ago"},  {3600, "1 h ago"},        {86399, "23 h ago"},      {86400, "yesterday"},
      {172799, "yesterday"}, {172800, "2 days ago"},   {2591999, "29 days ago"}, {2592000, "Mar 9, 2024"},
  };
  UtcZones utc;
  for (const Case& c : cases) {
    EXPECT_EQ(views::ago_text(MAR_9_2024_2330_UTC, MAR_9_2024_2330_UTC + c.age, utc.zones), c.text) << c.age;
  }
  // Differences beyond the 64-bit range saturate instead of wrapping round.
  EXPECT_EQ(views::ago_text(INT64_MIN, INT64_MAX, utc.zones), views::date_text(INT64_MIN, utc.zones));
  EXPECT_EQ(views::ago_text(INT64_MAX, INT64_MIN, utc.zones), "just now");
}

TEST(AgoText, PluralFormsOfTheCurrentLanguage) {
  i18n::set_current(*i18n::Lang::from_code("ru"));
  // Russian has separate forms for 2, for 5 and for 21, the last taking the singular because it
  // ends in 1 but is not 11.
  const std::string two = views::ago_text(0, 2 * 86400);
  const std::string five = views::ago_text(0, 5 * 86400);
  const std::string twenty_one = views::ago_text(0, 21 * 86400);
  i18n::set_current(i18n::Lang::english());
  EXPECT_EQ(two, "2 дня назад");
  EXPECT_EQ(five, "5 дней назад");
  EXPECT_EQ(twenty_one, "21 день назад");
}

}  // namespace
