/*
 * Drives the dialog bodies and the launcher's update banner without a real window. A test opens a
 * dialog or feeds an event, presses or types by accessibility label, and then checks the state,
 * the drawn shapes and the commands. Presses in a dialog are checked through rig.sent(), while
 * those in the banner are checked in state().pending, where they wait for flush_actions. The rules
 * behind the dialogs, such as the choice of package, the size of the notes and the download
 * address, are also called directly with tables of cases.
 */
#include <gtest/gtest.h>

#include "dialog_rig.hpp"
#include "views/regions.hpp"
#include "zelvanor_launcher_ui/install_target.hpp"

namespace dialog_test {
namespace {

namespace platform = zelvanor_launcher_core::platform;
namespace dialogs = zelvanor_launcher_ui::dialogs;
using platform::Arch;
using platform::PackageKind;
using zelvanor_launcher_core::status::InstallOrigin;

// The dialog frame's one-point stroke on both sides.
constexpr float STROKES = 2;

// The install and launcher-update tests start from this; those for a launcher that can replace
// itself add can_update_self.
protocol::Capabilities installing() {
  protocol::Capabilities c;
  c.can_install = true;
  return c;
}

core::release::Asset asset(std::string name) {
  core::release::Asset a;
  // The address is built before the name is moved from, as the argument would be empty or
  // unspecified afterwards.
  a.url = "https://github.com/dovrane/x/releases/download/v1/" + name;
  a.name = std::move(name);
  return a;
}

// A missing record reads the same as an install by the launcher itself, and so does Flatpak; the
// three Linux package origins share one text that warns of a password prompt.
TEST(UninstallDialog, TheParagraphFollowsHowTheAppWasInstalled) {
  const std::string removed = "The app will be removed. Your documents and settings stay.";
  const std::string package =
      "Your system's package manager will remove it, and may ask for your password. Your documents and settings stay.";
  const std::vector<std::pair<std::optional<InstallOrigin>, std::string>> cases = {
      {std::nullopt, removed},
      {InstallOrigin::Launcher, removed},
      {InstallOrigin::ApplicationsFolder, "The app will be moved to the Trash. Your documents and settings stay."},
      {InstallOrigin::WindowsInstaller,
       "Windows will remove it like any installed program. Your documents and settings stay."},
      {InstallOrigin::Deb, package},
      {InstallOrigin::Rpm, package},
      {InstallOrigin::ArchPackage, package},
      {InstallOrigin::Flatpak, removed},
  };
  for (const auto& [origin, text] : cases) {
    std::optional<core::status::Installed> record;
    if (origin) {
      record = installed("1.0.0");
      record->origin = *origin;
    }
    // The origin's number, or -1 for no record, tells which case failed.
    EXPECT_EQ(dialogs::uninstall_paragraph(record), text) << (origin ? int(*origin) : -1);
  }
}

TEST(UninstallDialog, UninstallSendsOneRemovalAndCloses420PointsWide) {
  DialogRig rig;
  rig.update_waiting("orvo");
  rig.open(Dialog::Uninstall{"orvo"});
  EXPECT_TRUE(rig.shows_text("Uninstall Orvo?"));
  const auto frame = rig.dialog_frame();
  ASSERT_TRUE(frame);
  // The 420-point body, 48 points of inner margin and the 2 points of stroke make 470.
  EXPECT_NEAR(frame->width(), 420 + 48 + STROKES, 0.5);
  rig.settle();
  rig.press("Uninstall");
  EXPECT_FALSE(rig.ui->state().dialog);
  EXPECT_EQ(rig.released.repaint_after, std::chrono::nanoseconds::zero()) << "the window under it is drawn at once";
  // Comparing the whole list also shows that nothing else was sent, neither before the press nor
  // twice.
  EXPECT_EQ(rig.sent(), (std::vector<Command>{Command::Uninstall{"orvo"}}));
}

TEST(ReplaceDialog, ReplaceConsentsToThatPathAndEscapeQueuesNothing) {
  DialogRig rig;
  rig.open(Dialog::Replace{"benlo", "C:\\Apps\\Benlo"});
  EXPECT_TRUE(rig.shows_text("C:\\Apps\\Benlo already exists. Installing Benlo will overwrite it."));
  rig.key(Key::Escape);
  EXPECT_FALSE(rig.ui->state().dialog);
  // Escape must not count as consent, so the existing folder stays untouched.
  EXPECT_TRUE(rig.sent().empty());

  rig.screen = {500, 600};  // narrower than 520: the body is 80 points narrower than the window
  rig.open(Dialog::Replace{"benlo", "C:\\Apps\\Benlo"});
  const auto frame = rig.dialog_frame();
  ASSERT_TRUE(frame);
  // 500 less 80 leaves a body of 420, below the 440 that a wide window gives.
  EXPECT_NEAR(frame->width(), 420 + 48 + STROKES, 0.5);
  rig.press("Replace");
  // The command carries the path that was shown, so the consent covers that folder and no other.
  EXPECT_EQ(rig.sent(), (std::vector<Command>{Command::InstallReplacing{"benlo", "C:\\Apps\\Benlo"}}));

  // A long path with no spaces to break at still wraps inside the 440-point body.
  rig.screen = {1120, 760};
  const std::string deep = "D:\\" + std::string(300, 'x') + "\\Benlo";
  rig.open(Dialog::Replace{"benlo", deep});
  const auto wide = rig.dialog_frame();
  ASSERT_TRUE(wide);
  EXPECT_NEAR(wide->width(), 440 + 48 + STROKES, 0.5);
  float path_bottom = 0;
  // A wrapped path may be drawn as several text shapes, so each one holding a run of x is checked
  // against the right edge and the lowest bottom is kept.
  for (const auto& sh : rig.ctx.shapes()) {
    if (sh.kind == tovik_window::Shape::Kind::Text && sh.text.find("xxx") != std::string::npos) {
      EXPECT_LE(sh.rect.max.x, wide->max.x) << sh.text;
      path_bottom = std::max(path_bottom, sh.rect.max.y);
    }
  }
  EXPECT_GT(path_bottom - wide->min.y, 100) << "the path takes several rows";
}

TEST(InstallDialog, ATypedFolderIsStoredAndConfiguredBeforeTheInstall) {
  DialogRig rig({}, installing());
  rig.open(Dialog::Install{"orvo", ""});
  rig.click(Role::TextField, "Install folder");
  rig.type("D:\\Tovik");
  // The dialog state holds the typed text before Install is pressed, which is where the press
  // takes the folder from.
  ASSERT_EQ(rig.ui->state().dialog, (Dialog{Dialog::Install{"orvo", "D:\\Tovik"}})) << "the copy is written back each frame";
  rig.press("Install");
  EXPECT_FALSE(rig.ui->state().dialog);
  EXPECT_EQ(rig.ui->state().settings.install_locations.per_app.at("orvo"), "D:\\Tovik");
  const auto sent = rig.sent();
  // The order matters: Configure tells the backend the new folder before Install makes it use one.
  // The other way round the install could start with the old folder.
  ASSERT_EQ(sent.size(), 2u);
  const auto* configure = sent[0].get_if<Command::Configure>();
  ASSERT_TRUE(configure);
  EXPECT_EQ(configure->options.install_locations.per_app.at("orvo"), "D:\\Tovik");
  EXPECT_EQ(sent[1], (Command{Command::Install{"orvo"}}));
}

TEST(InstallDialog, OpensWithTheFolderFieldTakingTheTyping) {
  DialogRig rig({}, installing());
  rig.open(Dialog::Install{"orvo", ""});
  bool focused = false;
  // The loop looks at the whole tree, since the focused field need not be the first node.
  for (const auto& n : rig.ctx.access_nodes()) focused |= n.role == Role::TextField && n.focused;
  EXPECT_TRUE(focused);
  rig.type("D:\\Apps");
  EXPECT_EQ(rig.ui->state().dialog, (Dialog{Dialog::Install{"orvo", "D:\\Apps"}})) << "no Tab needed first";
}

TEST(InstallDialog, TheFirstEscapeAfterTypingKeepsTheFolderAndTheSecondCloses) {
  DialogRig rig({}, installing());
  rig.open(Dialog::Install{"orvo", ""});
  rig.type("D:\\Apps");
  // The first Escape is spent on the field that has just been typed in, so a slip of the key
  // doesn't throw the folder away. The dialog and its text must both survive it.
  rig.key(Key::Escape);
  EXPECT_EQ(rig.ui->state().dialog, (Dialog{Dialog::Install{"orvo", "D:\\Apps"}}));
  rig.key(Key::Escape);
  EXPECT_FALSE(rig.ui->state().dialog);
  EXPECT_TRUE(rig.sent().empty());
  // Opened and left untouched, one Escape closes it.
  rig.open(Dialog::Install{"orvo", ""});
  rig.key(Key::Escape);
  EXPECT_FALSE(rig.ui->state().dialog);
}

TEST(InstallDialog, AnEmptyFolderRemovesTheAppsOwnAndCancelStoresNothing) {
  settings::Settings s;
  s.install_locations.per_app["orvo"] = "D:\\Old";
  s.install_locations.per_app["benlo"] = "D:\\Keep";
  {
    // This rig lives in its own block and works on a copy of the settings, so cancelling here
    // can't affect the second half of the test.
    DialogRig rig(s, installing());
    rig.open(Dialog::Install{"benlo", "D:\\Elsewhere"});
    rig.press("Cancel");
    // The dialog was opened with another folder than the stored one, so this would change if
    // Cancel wrote the dialog's copy back.
    EXPECT_EQ(rig.ui->state().settings.install_locations.per_app.at("benlo"), "D:\\Keep");
    EXPECT_TRUE(rig.sent().empty());
  }
  DialogRig rig(s, installing());
  rig.open(Dialog::Install{"orvo", "D:\\Old"});
  // Use default empties the field, and an empty field on Install erases the app's entry instead of
  // storing an empty path. The entry of benlo must stay.
  rig.press("Use default");
  rig.press("Install");
  EXPECT_FALSE(rig.ui->state().settings.install_locations.per_app.contains("orvo"));
  EXPECT_TRUE(rig.ui->state().settings.install_locations.per_app.contains("benlo"));
  EXPECT_EQ(rig.sent().back(), (Command{Command::Install{"orvo"}}));
}

// A folder typed into the dialog is the app's own only while its install may still work: a failed
// install puts back what the app had, the backend hears of it, and the next dialog opens with that.
TEST(InstallDialog, AFailedInstallPutsBackTheFolderTheAppHadBefore) {
  // How one run of the job ends. A case may hold several, played in order against the same window.
  struct Outcome {
    std::string text;
    bool ok = false;
    bool again = false;  // Install pressed again first, in the dialog as it then opens
    base::ErrorKind kind = base::ErrorKind::Other;  // how a failure stopped the job
  };
  const std::string refused = "couldn't use install folder D:\\Typed: the folder is unavailable. Create it or reconnect "
                              "its drive first";
  struct Case {
    const char* what;
    std::optional<std::string> before;  // the app's own folder when the dialog opened
    std::string typed;
    bool replace_asked;  // the backend asks before overwriting (the dialog is open when it fails)
    std::vector<Outcome> outcomes;
    // The app's own folder expected at the end, with no value when it should have no entry at all.
    std::optional<std::string> after;
  };
  // Only a plain failure undoes the choice. Pausing, cancelling and the question about overwriting
  // keep the typed folder, because the install can still go on there. A success settles it, so the
  // failure of a later update no longer reverts it. Choosing the default also stands after a
  // failure: the old folder doesn't come back.
  const std::vector<Case> cases = {
      {"refused, none before", std::nullopt, "D:\\Typed", false, {{refused}}, std::nullopt},
      {"refused, one before", "D:\\Old", "D:\\Typed", false, {{refused}}, "D:\\Old"},
      {"installed", std::nullopt, "D:\\Typed", false, {{"Orvo 1.2.0 installed", true}}, "D:\\Typed"},
      {"installed, a later update fails", "D:\\Old", "D:\\Typed", false,
       {{"Orvo 1.2.0 installed", true}, {"the download was cut off"}}, "D:\\Typed"},
      {"paused", std::nullopt, "D:\\Typed", false, {{"paused", false, false, base::ErrorKind::Paused}}, "D:\\Typed"},
      {"cancelled", std::nullopt, "D:\\Typed", false,
       {{"install cancelled", false, false, base::ErrorKind::InstallCancelled}}, "D:\\Typed"},
      {"paused, then the resumed install refused", "D:\\Old", "D:\\Typed", false,
       {{"paused", false, false, base::ErrorKind::Paused}, {refused, false, true}}, "D:\\Old"},
      {"asked to replace", std::nullopt, "D:\\Typed", true, {{"D:\\Typed\\orvo is in the way"}}, "D:\\Typed"},
      {"the default chosen, then failed", "D:\\Old", "", false, {{"the download was cut off"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings::Settings s;
    if (c.before) s.install_locations.per_app["orvo"] = *c.before;
    // A second app with its own folder shows that putting one entry back leaves the others alone.
    s.install_locations.per_app["benlo"] = "D:\\Keep";
    DialogRig rig(s, installing(), on(platform::Os::Windows));
    rig.open(Dialog::Install{"orvo", c.typed});
    rig.press("Install");
    for (const Outcome& o : c.outcomes) {
      if (o.again) {
        // This opens the dialog anew with the folder now stored, so the press confirms that one
        // without any typing.
        rig.ui->install_app("orvo");
        rig.settle();
        rig.press("Install");
      }
      std::vector<Event> events;
      // Both events go into one batch with the question first, so the replace dialog is already
      // open when the failure is handled.
      if (c.replace_asked) events.push_back(Event::ConfirmReplace{"orvo", "D:\\Typed\\orvo"});
      events.push_back(o.ok ? finished("orvo", o.text, true) : Event::Finished{"orvo", base::fail(o.kind, o.text)});
      rig.queue(std::move(events));
      rig.tick();
    }
    const auto& per_app = rig.ui->state().settings.install_locations.per_app;
    // A missing entry and an empty path are different outcomes, so the entry is turned into an
    // optional before comparing.
    EXPECT_EQ(per_app.contains("orvo") ? std::optional(per_app.at("orvo")) : std::nullopt, c.after);
    EXPECT_EQ(per_app.at("benlo"), "D:\\Keep");
    // Each Configure overwrites the one before, so this ends as the last options the backend was
    // given.
    std::optional<protocol::BackendOptions> told;
    for (const auto& sent : rig.sent()) {
      if (const auto* configure = sent.get_if<Command::Configure>()) told = configure->options;
    }
    ASSERT_TRUE(told);
    EXPECT_EQ(told->install_locations.per_app, per_app) << "the backend installs where the settings say";

    // The replace dialog may still be open from the last outcome, so it is closed before the
    // install dialog is asked for. flush_actions then carries out the queued request.
    rig.ui->close();
    rig.ui->install_app("orvo");
    rig.ui->flush_actions();
    EXPECT_EQ(rig.ui->state().dialog, (Dialog{Dialog::Install{"orvo", c.after.value_or("")}}));
  }
}

TEST(InstallDialog, BrowseStartsAtTheTextElseTheDefaultElseNowhere) {
  DialogRig rig({}, installing());
  // The answers of the folder picker in order: the first press is cancelled, the second picks a
  // folder.
  rig.host_log->picked_folders = {std::nullopt, std::string("E:\\Picked")};
  rig.open(Dialog::Install{"orvo", ""});
  EXPECT_TRUE(rig.shows(Role::TextField, "Install folder"));
  rig.press("Browse…");  // cancelled
  // A cancelled picker must leave the text as it was, here empty.
  EXPECT_EQ(rig.ui->state().dialog, (Dialog{Dialog::Install{"orvo", ""}}));
  rig.press("Browse…");
  EXPECT_EQ(rig.ui->state().dialog, (Dialog{Dialog::Install{"orvo", "E:\\Picked"}}));
  rig.press("Browse…");
  // The third start is the folder picked before, as the field's text comes first. The first two
  // have neither text nor a default to start from.
  EXPECT_EQ(rig.host_log->pick_starts,
            (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::string("E:\\Picked")}));

  // With a default folder from the settings, the host is asked from there; the hint shows it.
  settings::Settings s;
  s.install_locations.root = "F:\\Root";
  DialogRig rooted(s, installing());
  // The host has a default folder as well, so the checks below show that the root from the
  // settings goes before it, both in the hint and in the picker.
  rooted.host_log->default_install_folder = "C:\\Users\\u\\AppData\\Local\\Programs";
  rooted.open(Dialog::Install{"orvo", ""});
  EXPECT_TRUE(rooted.ctx.shapes().end() != std::find_if(rooted.ctx.shapes().begin(), rooted.ctx.shapes().end(),
                                                         [](const auto& sh) { return sh.text == "F:\\Root"; }));
  rooted.press("Browse…");
  EXPECT_EQ(rooted.host_log->pick_starts, (std::vector<std::optional<std::string>>{std::string("F:\\Root")}));
}

TEST(InstallDialog, TheHintIsTheSystemsFolderForAFreshPackageAndLinuxSaysAppImage) {
  // Compares the whole text of a shape, so a longer sentence that happens to contain the folder
  // doesn't count.
  const auto drawn = [](const DialogRig& rig, std::string_view text) {
    return std::any_of(rig.ctx.shapes().begin(), rig.ctx.shapes().end(),
                       [&](const auto& sh) { return sh.text == text; });
  };
  const std::string programs = "C:\\Users\\u\\AppData\\Local\\Programs";
  {
    DialogRig rig({}, installing(), on(platform::Os::Windows));
    rig.host_log->default_install_folder = programs;
    rig.open(Dialog::Install{"orvo", ""});
    EXPECT_TRUE(drawn(rig, programs));
    EXPECT_FALSE(drawn(rig, "System default"));
    EXPECT_FALSE(rig.shows_text("Custom folders use AppImage on Linux."));
  }
  DialogRig rig({}, installing(), on(platform::Os::Linux));
  // Setting it all the same makes the check below meaningful: the folder is there to be shown, and
  // still must not appear.
  rig.host_log->default_install_folder = programs;  // never asked: no fresh package on Linux
  rig.open(Dialog::Install{"orvo", ""});
  EXPECT_TRUE(drawn(rig, "System default"));
  EXPECT_FALSE(drawn(rig, programs));
  EXPECT_TRUE(rig.shows_text("Custom folders use AppImage on Linux."));
}

TEST(InstallTarget, TheFreshPackageFollowsPreferencesAndTheRelease) {
  using Fresh = std::optional<zelvanor_launcher_ui::install_target::FreshPackage>;
  const platform::Platform windows{platform::Os::Windows, Arch::X64};
  const platform::Platform linux_host{platform::Os::Linux, Arch::X64};
  const platform::Platform mac{platform::Os::MacOs, Arch::Arm64};
  zelvanor_launcher_ui::model::AppEntry none(*core::catalog::TovikApp::by_id("orvo"));
  // The copies share one catalog entry and differ in what is known of the latest release: nothing,
  // a release without an MSI, or a failed request.
  zelvanor_launcher_ui::model::AppEntry zip_only = none;
  core::release::Release r = release("1.2.0");
  r.assets = {asset("orvo-1.2.0-windows-x64-portable.zip"), asset("orvo-1.2.0-linux-x64.AppImage")};
  zip_only.latest = LatestRelease::Found{r};
  zelvanor_launcher_ui::model::AppEntry failed = none;
  failed.latest = LatestRelease::Failed{"offline"};

  struct Case {
    std::optional<platform::Platform> host;
    std::vector<PackageKind> preferred;
    const zelvanor_launcher_ui::model::AppEntry* entry;
    Fresh expected;
  };
  // With no release known the kind comes from the preferences and the architecture stays open; an
  // empty list gives the MSI. Kinds that don't fit the system are passed over, as AppImage is on
  // Windows. A known release limits the choice to its assets, so the preferred MSI gives way to
  // the zip, now with its architecture.
  const std::vector<Case> cases = {
      {windows, {PackageKind::PortableZip}, &none, Fresh{{PackageKind::PortableZip, std::nullopt}}},
      {windows, {}, &none, Fresh{{PackageKind::Msi, std::nullopt}}},
      {windows, {PackageKind::AppImage, PackageKind::PortableZip}, &failed, Fresh{{PackageKind::PortableZip, std::nullopt}}},
      {windows, {PackageKind::Msi}, &zip_only, Fresh{{PackageKind::PortableZip, Arch::X64}}},
      {linux_host, {PackageKind::AppImage}, &zip_only, std::nullopt},
      {mac, {}, &none, std::nullopt},  // no suite app ships a disk image
      {std::nullopt, {}, &none, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(zelvanor_launcher_ui::install_target::fresh_package(cases[i].host, cases[i].preferred, *cases[i].entry),
              cases[i].expected)
        << "case " << i;
  }
}

// The size is the window less 64 by 48 points: 700 by 500 gives 636 by 452. It is capped at 880 by
// 760, and a scale above 1 raises the cap, so 2 gives 1760 by 1520. A scale of 0.5 leaves the cap
// as it is, and a tiny window gives 1 rather than a negative size.
TEST(NotesDialog, SizeFollowsTheWindowAndTheNotesScale) {
  struct Case {
    Vec2 content;
    float zoom;
    float width, height;
  };
  for (const Case& c : std::vector<Case>{{{700, 500}, 1, 636, 452},
                                         {{1400, 1000}, 1, 880, 760},
                                         {{3000, 3000}, 2, 1760, 1520},
                                         {{3000, 3000}, 0.5f, 880, 760},
                                         {{40, 20}, 1, 1, 1}}) {
    const auto size = dialogs::notes_size(c.content, c.zoom);
    EXPECT_EQ(size.width, c.width) << c.content.x << " at " << c.zoom;
    EXPECT_EQ(size.max_height, c.height) << c.content.y << " at " << c.zoom;
  }
}

TEST(NotesDialog, ShowsTheLatestReleaseAndItsZoomKeysBelongToIt) {
  DialogRig rig;
  core::release::Release r = release("1.2.0");
  r.html_url = "https://github.com/dovrane/orvo/releases/tag/v1.2.0";
  rig.ui->feed(found("orvo", r));
  rig.screen = {700, 500};
  rig.open(Dialog::Notes{"orvo"});
  EXPECT_TRUE(rig.shows_text("Orvo 1.2.0"));
  // The release fed above has no notes, so the dialog explains that and points to the release
  // page.
  EXPECT_TRUE(rig.shows_text(
      "These notes weren't fetched (GitHub's request limit was reached). They're on the release page."));
  const auto frame = rig.dialog_frame();
  ASSERT_TRUE(frame);
  EXPECT_NEAR(frame->width(), 636 + STROKES, 0.5) << "no inner margin";

  // The zoom keys scale the notes, not the window, while the notes are open.
  const float toolkit_zoom = rig.ctx.zoom_factor();
  // Thirty presses are more than enough to reach the lower limit, so the 0.5 below also shows that
  // the scale stops there.
  for (int i = 0; i < 30; ++i) rig.key(Key::Minus, Modifiers::COMMAND);
  EXPECT_FLOAT_EQ(rig.ui->state().zoom, 0.5f);
  EXPECT_EQ(rig.ctx.zoom_factor(), toolkit_zoom);
  EXPECT_TRUE(rig.ui->state().dialog) << "a text scale below 1 keeps the size limits";
}

// The page address is what the link to the news opens, and what the download falls back to when no
// asset fits.
core::release::Release launcher_release() {
  core::release::Release r = release("0.15.0");
  r.html_url = "https://github.com/dovrane/zelvanor-launcher/releases/tag/v0.15.0";
  return r;
}

TEST(NotesDialog, LongNotesScrollInsideTheHeightLimitAndTheDateLineFollowsThePublication) {
  // Feeds a fresh release each time, so that one rig can show short and long notes in turn.
  const auto open_with = [](DialogRig& rig, std::string notes, std::optional<std::int64_t> published) {
    core::release::Release r = release("1.2.0");
    r.notes = std::move(notes);
    r.published_at = published;
    rig.ui->feed(found("orvo", r));
    rig.open(Dialog::Notes{"orvo"});
  };
  std::string long_notes;
  // Plain lines: a long change list would fold.
  for (int i = 0; i < 120; ++i) long_notes += "A change that the release brings with it.\n\n";

  DialogRig rig;
  rig.screen = {700, 500};
  open_with(rig, "Short notes.", std::nullopt);
  const auto short_frame = rig.dialog_frame();
  ASSERT_TRUE(short_frame);
  EXPECT_LT(short_frame->height(), 300);
  EXPECT_FALSE(rig.shows_text("RELEASED")) << "no publication time, no date line";

  // The first dialog must be gone before the second opens, so that the frame measured next belongs
  // to the long notes.
  rig.press("Close");
  open_with(rig, long_notes, 1'700'000'000);
  const auto long_frame = rig.dialog_frame();
  ASSERT_TRUE(long_frame);
  // The limit of 452 is reached (the scroll area leaves room for two rule lines, one of which
  // lies inside the header band) and never passed.
  EXPECT_LE(long_frame->height(), 452 + STROKES);
  // The lower bound matters as much as the upper: without it a dialog that stayed far too small
  // would pass.
  EXPECT_GE(long_frame->height(), 451 + STROKES);
  EXPECT_TRUE(rig.shows(Role::Button, "Close")) << "the footer stays in place";
  EXPECT_TRUE(rig.shows_text("RELEASED"));
  // Close keeps its whole outline: nothing cuts its right edge (the pointer away from it, which
  // would fill it instead).
  rig.frame({InputEvent::moved({1, 1})});
  // The second frame draws with the pointer already moved away, so no hover is left over in the
  // shapes read below.
  rig.frame();
  std::optional<Rect> close;  // the dialog's, not the title bar's window button
  for (const auto& n : rig.ctx.access_nodes()) {
    if (n.role == Role::Button && n.label == "Close" && long_frame->contains(n.rect.center())) close = n.rect;
  }
  ASSERT_TRUE(close);
  int outlines = 0;
  for (const auto& s : rig.ctx.shapes()) {
    // The outline is found by its exact rectangle, which the accessibility node and the drawn
    // stroke must share.
    if (s.kind != tovik_window::Shape::Kind::StrokeRect || s.rect != *close) continue;
    ++outlines;
    EXPECT_GE(s.clip.max.x, s.rect.max.x) << s.rect.max.x;
    EXPECT_LE(s.rect.max.x, long_frame->max.x - 24) << "inside the footer's margin";
  }
  // Guards the loop above: with no matching outline its checks would not run and the test would
  // pass without proof.
  EXPECT_EQ(outlines, 1);
}

TEST(LauncherUpdate, DownloadTakesTheInstallerThenTheZipThenTheReleasePage) {
  const platform::Platform windows{platform::Os::Windows, Arch::X64};
  core::release::Release r = launcher_release();
  // The MSI is listed second on purpose, so taking the first asset that fits would fail. Removing
  // it leaves the zip, and removing that leaves the release page.
  r.assets = {asset("zelvanor-launcher-0.15.0-windows-x64-portable.zip"), asset("zelvanor-launcher-0.15.0-windows-x64.msi")};
  EXPECT_EQ(dialogs::launcher_download_url(r, windows), r.assets[1].url);
  r.assets.pop_back();
  EXPECT_EQ(dialogs::launcher_download_url(r, windows), r.assets[0].url);
  r.assets.clear();
  EXPECT_EQ(dialogs::launcher_download_url(r, windows), r.html_url);
}

TEST(LauncherUpdate, TheDialogOffersTheRightActionAndKeepsItselfOpenWhenNothingCouldOpen) {
  protocol::Capabilities self = installing();
  // This switches the dialog from a download to an update in place, with another text and another
  // button.
  self.can_update_self = true;
  {
    DialogRig rig({}, self);
    rig.screen = {500, 700};
    rig.open(Dialog::LauncherUpdate{launcher_release()});
    EXPECT_TRUE(rig.shows_text(
                          "A new version is available. Would you like to relaunch with the updated version?"));
    const auto frame = rig.dialog_frame();
    ASSERT_TRUE(frame);
    // The window is 500 wide, so the body is again 500 less 80, as in the replace dialog.
    EXPECT_NEAR(frame->width(), 420 + 48 + STROKES, 0.5);
    rig.click(Role::Link, "What's new");
    // Reading the news is a side step, so the offer must still be open for an answer afterwards.
    EXPECT_TRUE(rig.ui->state().dialog);
    EXPECT_EQ(rig.opened, (std::vector<std::string>{launcher_release().html_url}));
    rig.press("Update and restart");
    EXPECT_FALSE(rig.ui->state().dialog);
    EXPECT_EQ(rig.sent(), (std::vector<Command>{Command::UpdateLauncher{}}));
  }
  {
    DialogRig rig({}, installing());
    core::release::Release r = launcher_release();
    r.html_url = "http://insecure.example/release";  // the link rule refuses it
    rig.open(Dialog::LauncherUpdate{r});
    EXPECT_TRUE(rig.shows_text("A new version is available. Download it to replace this version?"));
    rig.press("Download");
    EXPECT_TRUE(rig.ui->state().dialog) << "nothing opened, so the offer stays";
    EXPECT_TRUE(rig.opened.empty());
    ASSERT_EQ(rig.ui->state().toasts.size(), 1u);
    // The refused link is reported as an error toast, so the user sees why the press did nothing.
    EXPECT_TRUE(rig.ui->state().toasts[0].error);
    rig.press("Later");
    EXPECT_FALSE(rig.ui->state().dialog);
  }
}

TEST(LauncherBanner, HiddenUnderADialogDismissableAndShowingTheJob) {
  DialogRig rig;
  rig.ui->feed(Event::LauncherRelease{launcher_release()});
  bool drawn = false;
  // The view runs in each frame and records whether the banner drew itself. It captures the rig by
  // reference, which must therefore outlive it.
  rig.view = [&](tovik_ui::Area& a) { drawn = zelvanor_launcher_ui::views::launcher_update_banner(*rig.ui, rig.ui->region_queue(), a); };
  rig.ui->open(Dialog::Settings{});  // over the release's own dialog
  rig.frame();
  EXPECT_FALSE(drawn);
  EXPECT_FALSE(rig.shows(Role::Button, "Download"));
  // With the dialog closed, the same release must bring the banner back without being fed again.
  rig.ui->close();
  rig.frame();
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(rig.shows_text("Zelvanor Launcher 0.15.0 is available."));

  // While the job waits for the installer: the bar and the cancel glyph, nothing else.
  rig.ui->feed(progress(std::string(app::LAUNCHER_ID), JobPhase::Waiting{}));
  rig.frame();
  EXPECT_FALSE(rig.shows(Role::Button, "Download"));
  rig.press("Cancel update");
  // The press is queued rather than sent: the action waits here until flush_actions runs below.
  EXPECT_EQ(rig.ui->state().pending, (std::vector<UiAction>{UiAction::Send{Command::Cancel{"zelvanor-launcher"}}}));
  rig.ui->flush_actions();
  rig.ui->feed(progress(std::string(app::LAUNCHER_ID), JobPhase::Downloading{0, 0}));
  rig.frame();
  // Once the cancel has gone out, further progress must not offer it a second time.
  EXPECT_FALSE(rig.shows(Role::Button, "Cancel update"));
  // Sizes round as in the apps' rows: 1.5 MiB reads 2 MB there and here.
  rig.ui->feed(progress(std::string(app::LAUNCHER_ID), JobPhase::Downloading{1536 * 1024, 340 * 1024 * 1024}));
  rig.frame();
  EXPECT_TRUE(rig.shows_text("Downloading 2 MB of 340 MB"));

  // The end of the job takes the progress bar away and brings back the usual buttons, among them
  // Dismiss.
  rig.ui->feed(stopped(std::string(app::LAUNCHER_ID), base::ErrorKind::Cancelled, "cancelled"));
  rig.frame();
  rig.press("Dismiss");
  rig.ui->flush_actions();
  // Dismissing forgets the release itself rather than hiding the banner, once the queued action
  // has run.
  EXPECT_FALSE(rig.ui->state().launcher_release);
}

TEST(LauncherBanner, TheButtonUpdatesInPlaceOrDownloadsThisSystemsPackage) {
  core::release::Release r = launcher_release();
  r.assets = {asset("zelvanor-launcher-0.15.0-windows-x64-portable.zip"), asset("zelvanor-launcher-0.15.0-windows-x64.msi")};
  {
    DialogRig rig({}, installing(), on(platform::Os::Windows));
    rig.ui->feed(Event::LauncherRelease{r});
    rig.ui->close();  // the release's own dialog put aside
    rig.view = [&](tovik_ui::Area& a) { zelvanor_launcher_ui::views::launcher_update_banner(*rig.ui, rig.ui->region_queue(), a); };
    rig.frame();
    EXPECT_FALSE(rig.shows(Role::Button, "Update and restart"));
    rig.press("Download");
    // Without self-update the button opens the installer's address directly. Nothing is queued, as
    // the backend has no part in it.
    EXPECT_EQ(rig.opened, (std::vector<std::string>{r.assets[1].url}));
    EXPECT_TRUE(rig.ui->state().pending.empty());
    EXPECT_TRUE(rig.ui->state().launcher_release) << "the banner stays until dismissed";
  }
  protocol::Capabilities self = installing();
  self.can_update_self = true;
  DialogRig rig({}, self);
  rig.ui->feed(Event::LauncherRelease{r});
  rig.ui->close();
  rig.view = [&](tovik_ui::Area& a) { zelvanor_launcher_ui::views::launcher_update_banner(*rig.ui, rig.ui->region_queue(), a); };
  rig.frame();
  EXPECT_FALSE(rig.shows(Role::Button, "Download"));
  rig.press("Update and restart");
  // With self-update the same place in the banner queues a command instead, and no link is opened.
  EXPECT_EQ(rig.ui->state().pending, (std::vector<UiAction>{UiAction::Send{Command::UpdateLauncher{}}}));
  EXPECT_TRUE(rig.opened.empty());
}

TEST(LauncherBanner, TheJobsCaptionAndBarFollowItsPhaseInTheListsOwnSizes) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  DialogRig rig;
  rig.ui->feed(Event::LauncherRelease{launcher_release()});
  rig.ui->close();
  rig.view = [&](tovik_ui::Area& a) { zelvanor_launcher_ui::views::launcher_update_banner(*rig.ui, rig.ui->region_queue(), a); };
  struct Case {
    JobPhase phase;
    std::string caption;
    // No value means a bar without a known share, as opposed to a share of zero.
    std::optional<float> fraction;
  };
  // 1.75 MiB of 3.5 MiB reads as the app rows read those sizes.
  const std::string sizes = "Downloading " + zelvanor_launcher_ui::views::size_text(MIB * 7 / 4) + " of " +
                            zelvanor_launcher_ui::views::size_text(MIB * 7 / 2);
  // Only a download with a known total has a share: 1.75 of 3.5 gives 0.5. A total of 0 means
  // unknown, so neither sizes nor a share are shown and nothing is divided by zero. Reconnecting
  // reads like such a download, and Removing like Installing.
  const std::vector<Case> cases = {
      {JobPhase::Downloading{MIB * 7 / 4, MIB * 7 / 2}, sizes, 0.5f},
      {JobPhase::Downloading{MIB, 0}, "Downloading…", std::nullopt},
      {JobPhase::Reconnecting{}, "Downloading…", std::nullopt},
      {JobPhase::Verifying{}, "Verifying…", std::nullopt},
      {JobPhase::Waiting{}, "Waiting for other installs…", std::nullopt},
      {JobPhase::Installing{}, "Installing, then restarting…", std::nullopt},
      {JobPhase::Removing{}, "Installing, then restarting…", std::nullopt},
  };
  for (const Case& c : cases) {
    rig.ui->feed(progress(std::string(app::LAUNCHER_ID), c.phase));
    rig.frame();

    const tovik_window::AccessNode* bar = nullptr;
    // The bar is looked up by role and not by label, so a wrong caption fails with both texts
    // shown instead of as a missing bar.
    for (const auto& n : rig.ctx.access_nodes()) {
      if (n.role == Role::ProgressIndicator) bar = &n;
    }
    ASSERT_NE(bar, nullptr) << c.caption;
    EXPECT_EQ(bar->label, c.caption);
    EXPECT_EQ(bar->value, c.fraction) << c.caption;
    // While a job runs there is nothing to decide, so the link and Dismiss must stay away in each
    // phase.
    EXPECT_FALSE(rig.shows(Role::Link, "What's new")) << c.caption;
    EXPECT_FALSE(rig.shows(Role::Button, "Dismiss")) << c.caption;
  }
  // The expected caption was built with size_text itself, so this fixes the actual words: 1.75
  // rounds to 2 and 3.5 to 4.
  EXPECT_EQ(sizes, "Downloading 2 MB of 4 MB");
}

}  // namespace
}  // namespace dialog_test
