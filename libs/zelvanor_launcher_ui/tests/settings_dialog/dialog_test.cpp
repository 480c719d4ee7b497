// The settings dialog's frame: its size and columns, the scroll area that keeps the footer in
// view, the footer's buttons, and which pages the right column shows.
#include <gtest/gtest.h>

#include "settings_rig.hpp"

namespace dialog_test {
namespace {

namespace sd = zelvanor_launcher_ui::settings_dialog;
using core::platform::Os;

// What the drawn frame measures beyond the body's width, in points: a body of 1000 gives a frame
// of 1002.
constexpr float STROKES = 2;

TEST(SettingsDialog, BodySizeFollowsTheWindowWithinItsCaps) {
  struct Case {
    Vec2 content;
    float width;
    float max_height;
  };
  // The width is the window's less 64, at most 1000; the height is the window's less 48, at most
  // 820. So 800 by 600 gives 736 by 552, and 1120 by 760 gives 1000 by 712. For 40 by 20 both
  // differences are negative and the result stops at 1 by 1.
  for (const Case& c : {Case{{1120, 760}, 1000, 712}, Case{{800, 600}, 736, 552}, Case{{2000, 1400}, 1000, 820},
                        Case{{40, 20}, 1, 1}}) {
    const sd::BodySize size = sd::body_size(c.content);
    EXPECT_EQ(size.width, c.width) << c.content.x;
    EXPECT_EQ(size.max_height, c.max_height) << c.content.y;
  }
}

TEST(SettingsDialog, TwoColumnsAt1120PointsAndOneAt800) {
  {
    SettingsRig rig;
    rig.show();
    const auto frame = rig.dialog_frame();
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->width(), 1000 + STROKES, 0.5);
    const auto language = rig.title("Language");
    const auto folder = rig.title("Default install folder");
    ASSERT_TRUE(language && folder);
    // "Language" heads the left column and "Default install folder" the right one, so equal tops
    // mean that the two stand side by side.
    EXPECT_EQ(language->min.y, folder->min.y) << "tops aligned";
    // Columns of floor((952 - 32) / 2) = 460 points, 32 apart.
    EXPECT_NEAR(folder->min.x - language->min.x, 460 + 32, 0.5);
  }
  // The 800 point window leaves a body of 736, where the pages are expected in one column.
  SettingsRig rig({}, can_install(), {800, 900});
  rig.show();
  const auto frame = rig.dialog_frame();
  ASSERT_TRUE(frame);
  EXPECT_NEAR(frame->width(), 736 + STROKES, 0.5);
  const auto appearance = rig.title("Appearance");
  const auto folder = rig.title("Default install folder");
  ASSERT_TRUE(appearance && folder);
  // The same left edge together with a lower top is what tells stacked pages from two columns.
  EXPECT_EQ(appearance->min.x, folder->min.x);
  EXPECT_GT(folder->min.y, appearance->min.y) << "the right column's pages follow the left one's";
}

TEST(SettingsDialog, ALowWindowKeepsTheFooterInViewAndANarrowOneStacksIt) {
  // By the size rule above, a height of 200 leaves 152 for the body, too little for the pages, so
  // they have to scroll while the footer stays inside the window.
  SettingsRig rig({}, can_install(), {1120, 200});
  rig.show();
  const auto done = rig.node(Role::Button, "Done");
  const auto quit = rig.node(Role::Button, "Quit Zelvanor Launcher");
  ASSERT_TRUE(done && quit);
  EXPECT_LE(done->rect.max.y, 200);
  EXPECT_EQ(done->rect.min.y, quit->rect.min.y) << "one line when both fit";
  EXPECT_GT(done->rect.min.x, quit->rect.max.x);
  // Pressing the button as well shows that it can be reached at this height, not merely that its
  // rectangle lies in view.
  rig.press("Done");
  EXPECT_FALSE(rig.ui->state().dialog);

  // At 300 points the two footer buttons no longer fit on one line, so they take two, and the
  // lower one must still end inside the window.
  SettingsRig narrow({}, can_install(), {300, 500});
  narrow.show();
  const auto d = narrow.node(Role::Button, "Done");
  const auto q = narrow.node(Role::Button, "Quit Zelvanor Launcher");
  ASSERT_TRUE(d && q);
  EXPECT_GT(d->rect.min.y, q->rect.max.y) << "Done under Quit";
  EXPECT_LE(d->rect.max.y, 500);
}

TEST(SettingsDialog, QuitAsksTheHostToEndTheProgramAndLeavesTheDialogOpen) {
  SettingsRig rig;
  rig.show();
  rig.press("Quit Zelvanor Launcher");
  // Only the request to the host is counted; closing the dialog is not part of quitting.
  EXPECT_EQ(rig.host_log->quit_calls, 1);
  EXPECT_TRUE(rig.ui->state().dialog);
}

TEST(SettingsDialog, AChangeOrDoneAsksForTheNextFrameAtOnce) {
  // The theme is applied, and a closed dialog leaves, only in the next frame: without a repaint
  // the window would show the old one until the next input.
  SettingsRig rig;
  rig.show();
  // The dialog's opening is settled first, so the zero delay checked after the press belongs to
  // the change of theme.
  rig.settle();
  rig.press("Light");
  EXPECT_EQ(rig.released.repaint_after, std::chrono::nanoseconds::zero());
  rig.settle();
  rig.settle();
  rig.press("Done");
  EXPECT_FALSE(rig.ui->state().dialog);
  EXPECT_EQ(rig.released.repaint_after, std::chrono::nanoseconds::zero());
}

TEST(SettingsDialog, WithoutInstallingTheRightColumnHoldsOnlyCommunityAndThereIsNoQuit) {
  SettingsRig rig({}, can_install(false));
  // A tray alone would bring up the background page, as the last test here shows; setting it makes
  // sure that the page is missing because installing is off.
  rig.host_log->has_tray = true;
  rig.show();
  for (const char* absent : {"Default install folder", "Installing on Windows", "Running in the background"}) {
    EXPECT_FALSE(rig.title(absent)) << absent;
  }
  EXPECT_TRUE(rig.title("Community"));
  EXPECT_FALSE(rig.shows(Role::Button, "Quit Zelvanor Launcher"));
  EXPECT_TRUE(rig.shows(Role::Button, "Done"));
  // Installing updates needs the ability to install, but being told of them does not, so only the
  // first of these three boxes goes away.
  EXPECT_FALSE(rig.shows(Role::CheckBox, "Automatically download and install updates"));
  EXPECT_TRUE(rig.shows(Role::CheckBox, "Notify me when an installed app has an update"));
  EXPECT_TRUE(rig.shows(Role::CheckBox, "Include pre-releases (betas and release candidates)"));
}

TEST(SettingsDialog, TheFormatPageFollowsTheSystem) {
  struct Case {
    Os os;
    bool windows;
    bool linux;
  };
  // macOS and FreeBSD get neither page, so a page shown by default for systems other than Windows
  // would fail here.
  for (const Case& c : {Case{Os::Windows, true, false}, Case{Os::Linux, false, true}, Case{Os::MacOs, false, false},
                        Case{Os::FreeBsd, false, false}}) {
    SettingsRig rig({}, can_install(), SETTINGS_WINDOW, on(c.os));
    rig.show();

    EXPECT_EQ(rig.title("Installing on Windows").has_value(), c.windows) << int(c.os);
    EXPECT_EQ(rig.title("Installing on Linux").has_value(), c.linux) << int(c.os);
  }
}

TEST(SettingsDialog, TheBackgroundPageShowsWhatTheHostCanDo) {
  struct Case {
    bool tray;
    bool desktops;
    std::optional<bool> login;
    std::vector<std::string> boxes;
  };
  const std::string tray = "Keep running in the tray when the window is closed";
  const std::string desktop = "Show the window on the current desktop";
  const std::string login = "Start Zelvanor Launcher when I log in";
  // For the login item, an empty optional means that the host cannot do it and no box appears;
  // false means that it can but is switched off, so the box is there, unticked.
  for (const Case& c : {Case{false, false, std::nullopt, {}}, Case{true, false, std::nullopt, {tray}},
                        Case{false, true, std::nullopt, {desktop}}, Case{false, false, false, {login}},
                        Case{true, true, true, {tray, desktop, login}}}) {
    SettingsRig rig;
    rig.host_log->has_tray = c.tray;
    rig.host_log->has_desktops = c.desktops;
    rig.host_log->login_item = c.login;
    rig.show();
    // The page stands or falls with its boxes: with none to show, its title must be gone too.
    EXPECT_EQ(rig.title("Running in the background").has_value(), !c.boxes.empty()) << c.boxes.size();
    // All three labels are looked up in each case, so a box that should be absent is noticed as
    // well as one that is missing.
    for (const auto& box : {tray, desktop, login}) {
      const bool wanted = std::find(c.boxes.begin(), c.boxes.end(), box) != c.boxes.end();
      EXPECT_EQ(rig.shows(Role::CheckBox, box), wanted) << box;
    }
  }
}

}  // namespace
}  // namespace dialog_test
