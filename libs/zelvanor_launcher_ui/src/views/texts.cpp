/*
 * Words versions, release dates and ages in the current language. version_line chooses a sentence
 * from the installed version, the release found and the status, and appends the date where it
 * belongs to the version named. ago_text describes a recent moment by its distance from now and
 * hands older ones to date_text. Both pass the caller's ZoneCache on to date_text, which alone
 * turns seconds into a calendar day.
 */
#include "zelvanor_launcher_core/saturating.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/views.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

namespace protocol = zelvanor_launcher_core::protocol;
using i18n::fmt;
using i18n::t;

// Expects 1 to 12; December is the default, so a number outside that range would read as December
// too.
std::string_view month_name(unsigned month) {
  const i18n::Lang lang = i18n::current();
  switch (month) {
    case 1: return i18n::tr_ctx(lang, "month", "Jan");
    case 2: return i18n::tr_ctx(lang, "month", "Feb");
    case 3: return i18n::tr_ctx(lang, "month", "Mar");
    case 4: return i18n::tr_ctx(lang, "month", "Apr");
    case 5: return i18n::tr_ctx(lang, "month", "May");
    case 6: return i18n::tr_ctx(lang, "month", "Jun");
    case 7: return i18n::tr_ctx(lang, "month", "Jul");
    case 8: return i18n::tr_ctx(lang, "month", "Aug");
    case 9: return i18n::tr_ctx(lang, "month", "Sep");
    case 10: return i18n::tr_ctx(lang, "month", "Oct");
    case 11: return i18n::tr_ctx(lang, "month", "Nov");
    default: return i18n::tr_ctx(lang, "month", "Dec");
  }
}

}  // namespace

// The order of the tests matters: a known installed version comes first, then a known release,
// then the bare fact of being installed.
std::string version_line(const model::AppEntry& entry, model::AppStatus status, local_time::ZoneCache& zones) {
  const auto* found = entry.latest ? entry.latest->get_if<protocol::LatestRelease::Found>() : nullptr;
  std::string suffix;
  if (found != nullptr && found->release.published_at) {
    suffix = " · " + date_text(*found->release.published_at, zones);
  }
  std::optional<std::string> installed;
  // An app can be installed with no known version; this then stays empty and the later branches
  // say only "Installed".
  if (entry.installed && entry.installed->version) installed = entry.installed->version->text();
  std::optional<std::string> latest;
  if (found != nullptr) latest = found->release.version_label();

  if (installed) {
    if (status == model::AppStatus::UpToDate) return fmt(t("Version {version}"), {{"version", *installed}}) + suffix;
    if (!latest) return fmt(t("Version {version} installed"), {{"version", *installed}});
    if (status == model::AppStatus::UpdateAvailable) {
      return fmt(t("{version} installed → {latest} released"), {{"version", *installed}, {"latest", *latest}}) + suffix;
    }
    // Reached when both versions are known but the status is neither up to date nor an available
    // update; no date is added here.
    return fmt(t("{installed} installed · latest {latest}"), {{"installed", *installed}, {"latest", *latest}});
  }
  if (latest) {
    if (entry.installed) return fmt(t("Installed · latest {latest}"), {{"latest", *latest}});
    return fmt(t("Version {latest}"), {{"latest", *latest}}) + suffix;
  }
  if (entry.installed) return std::string(t("Installed"));
  if (status == model::AppStatus::ComingSoon) return std::string(t("No release published yet"));
  return " ";
}

std::string date_text(std::int64_t unix_seconds, local_time::ZoneCache& zones) {
  const auto date = zones.date(unix_seconds);
  const std::string day = std::to_string(date.day);
  const std::string year = std::to_string(date.year);
  return fmt(t("{month} {day}, {year}"), {{"month", month_name(date.month)}, {"day", day}, {"year", year}});
}

std::string ago_text(std::int64_t then, std::int64_t now, local_time::ZoneCache& zones) {
  // Saturates instead of overflowing on extreme times. A moment in the future gives a negative
  // distance and reads "just now", so the casts below see positive values only.
  const std::int64_t d = zelvanor_launcher_core::saturating::sub(now, then);
  const i18n::Lang lang = i18n::current();
  if (d < 60) return std::string(t("just now"));
  if (d < 3600) return i18n::trn(lang, static_cast<std::uint64_t>(d / 60), "{n} min ago", "{n} min ago");
  if (d < 86400) return i18n::trn(lang, static_cast<std::uint64_t>(d / 3600), "{n} h ago", "{n} h ago");
  // Means 24 to 48 hours elapsed, not the previous calendar day. From 172800 seconds on it counts
  // "2 days ago" up to 29, and at 2592000, thirty days, the date takes over.
  if (d < 172800) return std::string(t("yesterday"));
  if (d < 2592000) return i18n::trn(lang, static_cast<std::uint64_t>(d / 86400), "{n} day ago", "{n} days ago");
  return date_text(then, zones);
}

}  // namespace zelvanor_launcher_ui::views
