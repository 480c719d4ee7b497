// The footer's status and hold note, and how the note gives way in a narrow window.
#include <gtest/gtest.h>

#include "app/window_rig.hpp"
#include "zelvanor_launcher_core/addresses.hpp"

namespace app_test {
namespace {

using protocol::AnswerSource;

// Each case gets a new window, feeds it a check and its answers, and compares the status text. The
// sources are named in a fixed order: the "both" case has GitHub answer first, yet the API leads
// the text. A failed answer adds no source, so that case ends after the age.
TEST(Footer, StatusSaysWhetherAndFromWhereTheAppsWereChecked) {
  struct Case {
    const char* name;
    bool checking;
    bool checked;
    std::vector<std::pair<std::optional<LatestRelease>, AnswerSource>> answers;
    std::string status;
  };
  const LatestRelease found = LatestRelease::Found{release("1.0.0")};
  const LatestRelease none = LatestRelease::NoRelease{};
  const LatestRelease failed = LatestRelease::Failed{"timed out"};
  for (const Case& c : {
           Case{"never", false, false, {}, "Not checked yet"},
           Case{"running", true, true, {{found, AnswerSource::Feed}}, "Checking for updates…"},
           Case{"feed", false, true, {{found, AnswerSource::Feed}, {none, AnswerSource::Feed}},
                "Checked 5 min ago · using Zelvanor API"},
           Case{"both", false, true, {{found, AnswerSource::GitHub}, {none, AnswerSource::Feed}},
                "Checked 5 min ago · using Zelvanor API and GitHub"},
           Case{"github", false, true, {{found, AnswerSource::GitHub}}, "Checked 5 min ago · using GitHub"},
           Case{"failed", false, true, {{failed, AnswerSource::Feed}}, "Checked 5 min ago"},
       }) {
    Window w;
    // 300 seconds before the backend's present time is what reads as "5 min ago".
    if (c.checked) w.ui->feed(Event::CheckFinished{w.backend->now - 300, std::nullopt});
    // Fed after the finished check, so the "running" case shows that a check under way hides the
    // earlier result.
    if (c.checking) w.ui->feed(Event::CheckStarted{});
    // Answers go to the entries by position: the first to entry 0, the second to entry 1. An empty
    // optional would leave its entry without an answer.
    for (std::size_t k = 0; k < c.answers.size(); ++k) {
      const auto& [latest, source] = c.answers[k];
      if (latest) w.ui->feed(Event::Latest{std::string(w.ui->state().entries[k].app->id), *latest, source});
    }
    EXPECT_EQ(w.ui->footer_status(w.backend->now), c.status) << c.name;
  }
}

TEST(Footer, HoldNoteCountsWholeMinutesAndEndsWithTheHold) {
  Window w;
  const std::int64_t now = w.backend->now;
  EXPECT_FALSE(w.ui->hold_note(now));
  struct Case {
    std::int64_t left;
    const char* minutes;
  };
  // Seconds are cut down to whole minutes with 1 as the least: 30 and 119 both give 1, 120 gives
  // 2. There is no step to hours, so 3660 seconds stay "61 min".
  for (const Case& c : {Case{30, "1 min"}, Case{119, "1 min"}, Case{120, "2 min"}, Case{61 * 60, "61 min"}}) {
    w.ui->feed(Event::CheckFinished{now, now + c.left});
    const auto note = w.ui->hold_note(now);
    ASSERT_TRUE(note) << c.left;
    EXPECT_EQ(note->short_form, std::string("· GitHub limit hit; back in ") + c.minutes) << c.left;
    EXPECT_EQ(note->long_form, std::string("· GitHub's hourly limit was reached; full details return in ") + c.minutes);
  }
  // A hold that ends exactly now is already over, and this later event replaces the hold left by
  // the last case.
  w.ui->feed(Event::CheckFinished{now, now});
  EXPECT_FALSE(w.ui->hold_note(now));
}

TEST(Footer, TheLongNoteGivesWayToTheShortOneInANarrowWindow) {
  for (const float width : {1120.0f, 480.0f}) {
    Window w;
    // The size is set before the window opens, so the first layout already has the width under
    // test.
    w.screen = {width, 600};
    w.ui->feed(Event::CheckFinished{w.backend->now, w.backend->now + 600});
    // The check's time put aside: the footer's status stays "Not checked yet" beside the note.
    w.ui->edit_settings([](settings::Settings& s) { s.last_check.reset(); });


    w.open();
    const bool long_form = w.text("hourly limit").has_value();
    EXPECT_EQ(long_form, width > 1000) << width;
    EXPECT_EQ(w.text("limit hit").has_value(), !long_form) << width;
    EXPECT_TRUE(w.text("NOT CHECKED YET") || w.text("NOT CHECKED")) << width;
  }
}

TEST(Footer, ChatLinkOpensWhatTheHostAnsweredThisFrame) {
  Window w;
  w.host_log->discord_url = std::string(zelvanor_launcher_core::addresses::DISCORD_INVITE_URL);
  w.open();
  const Vec2 at = w.at("Discord");
  // Pointer move, press and release each get a frame of their own; the address is read from the
  // output of the release frame, where the click completes.
  w.frame({InputEvent::moved(at)});
  w.frame({InputEvent::button_event(at, true)});
  bool opened = false;
  for (const auto& u : w.frame({InputEvent::button_event(at, false)}).open_urls) {
    opened |= u.url == zelvanor_launcher_core::addresses::DISCORD_INVITE_URL;
  }
  EXPECT_TRUE(opened);
  EXPECT_TRUE(w.node("Website"));
  EXPECT_TRUE(w.node("GitHub"));
}

}  // namespace
}  // namespace app_test
