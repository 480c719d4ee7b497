/*
 * Checks the dialog that chooses which version of an app to follow and install, from the rows it
 * offers to the commands a click sends. Functions that work from state alone are compared with
 * tables of cases, while the other tests open the dialog in a VersionRig and drive it frame by
 * frame. State goes in as fed events and settings changes, and comes out as commands taken with
 * sent(), which tests also call beforehand to drop what earlier steps queued. Look-ups read the
 * nodes of the last drawn frame, so a frame has to pass between a change and the check of what is
 * shown.
 */
#include <gtest/gtest.h>

#include "dialogs/dialog_rig.hpp"
#include "tovik_ui/combo.hpp"
#include "tovik_ui/popup.hpp"
#include "versions/versions_internal.hpp"

namespace dialog_test {
namespace {

namespace versions = zelvanor_launcher_ui::versions;
namespace platform = zelvanor_launcher_core::platform;
using protocol::VersionTrack;
using versions::Entry;

const VersionTrack STABLE{VersionTrack::Stable{}};
const VersionTrack NIGHTLY{VersionTrack::Nightly{}};
VersionTrack pinned(std::string tag) { return VersionTrack{VersionTrack::Pinned{std::move(tag)}}; }

const core::catalog::TovikApp& orvo() { return *core::catalog::TovikApp::by_id("orvo"); }

core::release::Asset file(std::string name, bool digest = false) {
  core::release::Asset a;
  // The address is built before the name is moved away on the next line; the other way round it
  // would read a moved-from string.
  a.url = "http://127.0.0.1/orvo/" + name;
  a.name = std::move(name);
  // A SHA-256 digest is 32 bytes, so its hexadecimal text has 64 characters.
  if (digest) a.sha256 = std::string(64, 'a');
  return a;
}

// A release of Orvo with a Windows installer: with its own digest, with a checksum list beside
// it, or with neither.
enum class Sum { Digest, List, None };
core::release::Release rel(const std::string& version, Sum sum = Sum::Digest, bool pre = false) {
  core::release::Release r = release(version);
  // The flag comes from the caller and is not read out of the version text, so a case with "-rc.1"
  // has to pass true itself.
  r.prerelease = pre;
  // For 1.2.0 the file is "orvo-1.2.0-windows-x64.msi". App, system and architecture all stand in
  // the name, and the download check depends on them.
  r.assets.push_back(file("orvo-" + version + "-windows-x64.msi", sum == Sum::Digest));
  if (sum == Sum::List) r.assets.push_back(file("SHA256SUMS.txt"));
  return r;
}

protocol::Capabilities installing() {
  protocol::Capabilities c;
  c.can_install = true;
  return c;
}

// The list's rows as "text", with "*" for selected and "-" for disabled, spinner and notes tagged.
std::vector<std::string> rows_of(const versions::Choices& c) {
  std::vector<std::string> out;
  for (const Entry& e : c.entries) {
    std::string s = e.kind == Entry::Kind::Spinner ? "(spinner) " : e.kind == Entry::Kind::Error ? "(error) " : "";
    s += e.text;
    if (e.selected) s += " *";
    // Only choices get the "-", since a spinner or an error can't be picked anyway. It is added
    // after the "*", so a row that is both reads "Nightly (none published yet) * -".
    if (e.kind == Entry::Kind::Choice && !e.enabled) s += " -";
    out.push_back(s);
  }
  return out;
}

// A dialog rig whose backend can install, with short cuts for feeding the release list, setting a
// track and working the drop-down. The look-ups have to tell the dialog's controls from those of
// the page behind it.
struct VersionRig : DialogRig {
  VersionRig() : DialogRig({}, installing()) {}
  // Built afresh from the current state, so it needs neither an open dialog nor a frame.
  versions::Choices choices() const { return versions::choices(*ui, "orvo", orvo()); }
  // Takes a result and not a plain list, so a failed fetch goes in by the same way as an answer.
  void answer(base::Result<std::vector<core::release::Release>> list) { ui->feed(Event::Versions{"orvo", std::move(list)}); }
  // Sets the track through a settings change, without opening the dialog or clicking a row.
  void track(const std::string& app, VersionTrack track) { ui->change(app::SettingsChange::Track{app, std::move(track)}); }
  // Opens the drop-down of the open dialog.
  void open_list() {
    const auto face = combo();
    ASSERT_TRUE(face);
    click(face->center());
    ASSERT_TRUE(tovik_ui::popup::any_open(ctx));
  }
  // The dialog draws after the page: its node is the last of a role and label (the page has a
  // sort picker, and a card of a pinned app its own "Install version" button).
  std::optional<Rect> last(Role role, std::optional<std::string_view> label = std::nullopt) const {
    std::optional<Rect> found;
    for (const auto& n : ctx.access_nodes()) {
      // Each match overwrites the one before, which leaves the last one drawn; without a label the
      // role alone decides.
      if (n.role == role && (!label || n.label == *label)) found = n.rect;
    }
    return found;
  }
  std::optional<Rect> combo() const { return last(Role::ComboBox); }
  // The buttons the dialog drew under its drop-down, with a "-" for a disabled one.
  std::vector<std::string> buttons() const {
    std::vector<std::string> out;
    bool below = false;
    for (const auto& n : ctx.access_nodes()) {
      if (n.role == Role::ComboBox) {
        below = true;
        // Starting over at each drop-down throws away what followed the page's own picker, so only
        // the buttons after the last one remain.
        out.clear();
      } else if (below && n.role == Role::Button) {
        out.push_back(n.label + (n.enabled ? "" : " -"));
      }
    }
    return out;
  }
  void press_last(std::string_view label, Where where = Where::current()) {
    const auto r = last(Role::Button, label);
    if (!r) missing(Role::Button, label, where);
    click(r->center());
  }
  void pick(std::string_view row) {
    // The rows exist as nodes only while the list is open, so it has to be opened before a row can
    // be clicked.
    open_list();
    click(Role::ListItem, row);
    frame();  // the face drawn before the pick shows it from the next frame
  }
};

TEST(VersionDialog, AnIdOutsideTheCatalogClosesOnTheFirstFrameWithoutDrawing) {
  VersionRig rig;
  // The launcher has a track of its own but is no app of the catalog, so there are no releases to
  // offer under this id.
  rig.ui->open(Dialog::Versions{"zelvanor-launcher"});
  rig.frame();
  EXPECT_FALSE(rig.ui->state().dialog);
  EXPECT_FALSE(rig.shows_text("Choose version"));
  // Nothing may be queued either: closing the dialog must not leave a request behind.
  EXPECT_TRUE(rig.ui->state().pending.empty());
}

TEST(VersionDialog, TheReleasesOfferedFollowTheAnswerAndWhatThisPlatformCanVerify) {
  using L = std::vector<core::release::Release>;
  const core::release::Release nightly = rel("1.3.0-nightly.20261201", Sum::Digest, true);
  struct Case {
    const char* name;
    // The two layers keep three states apart: no value means no answer yet, a failed result is a
    // failed fetch, and an empty list is an answer without releases.
    std::optional<base::Result<L>> answer;
    VersionTrack track;
    std::string face;
    std::vector<std::string> rows;
  };
  // In "stable releases" 1.0.0 is dropped and 1.2.0 is the newest left, so it carries the label in
  // second place, where the answer had it. Following stable and pinning the newest stable version
  // mark the same row, but the faces differ: "v1.2.0 (latest release)" for the track, plain
  // "v1.2.0" for the pin. A verifiable nightly appears twice, once as the track and once under its
  // own version.
  const std::vector<Case> cases = {
      {"no answer yet", std::nullopt, STABLE, "Latest release",
       {"Latest release *", "Nightly (none published yet) -", "(spinner) Checking…"}},
      {"a failed fetch", base::fail("GitHub answered 503"), STABLE, "Latest release",
       {"Latest release *", "Nightly (none published yet) -", "(error) GitHub answered 503"}},
      {"an empty list", L{}, NIGHTLY, "Nightly",
       {"Latest release", "Nightly (none published yet) * -", "No release published yet"}},
      // The newest stable release is listed at its place, not as a separate row; one with neither
      // a digest nor a checksum list is not offered, and when it is the newest there is no latest.
      {"stable releases", L{rel("1.1.0"), rel("1.2.0", Sum::List), rel("1.0.0", Sum::None)}, STABLE,
       "v1.2.0 (latest release)", {"Nightly (none published yet) -", "v1.1.0", "v1.2.0 (latest release) *"}},
      {"the newest cannot be verified", L{rel("1.4.0", Sum::None), rel("1.2.0")}, STABLE, "Latest release",
       {"Latest release *", "Nightly (none published yet) -", "v1.2.0"}},
      {"pinned to the latest", L{rel("1.2.0"), rel("1.1.0")}, pinned("v1.2.0"), "v1.2.0",
       {"Nightly (none published yet) -", "v1.2.0 (latest release) *", "v1.1.0"}},
      {"only pre-releases", L{rel("2.0.0-rc.1", Sum::Digest, true), rel("2.0.0-beta.2", Sum::List, true)},
       pinned("v2.0.0-beta.2"), "v2.0.0-beta.2",
       {"Latest release", "Nightly (none published yet) -", "v2.0.0-rc.1", "v2.0.0-beta.2 *"}},
      {"a nightly", L{nightly, rel("1.2.0")}, NIGHTLY, "Nightly",
       {"Nightly *", "v1.3.0-nightly.20261201", "v1.2.0 (latest release)"}},
      {"a nightly nobody can verify", L{rel("1.3.0-nightly.1", Sum::None, true), rel("1.2.0")}, NIGHTLY, "Nightly",
       {"Nightly (none published yet) * -", "v1.2.0 (latest release)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VersionRig rig;
    // With no answer nothing is fed, which leaves the list in its loading state and gives the
    // spinner row.
    if (c.answer) rig.answer(*c.answer);
    rig.track("orvo", c.track);
    const auto shown = rig.choices();
    EXPECT_EQ(shown.face, c.face);
    EXPECT_EQ(rows_of(shown), c.rows);
  }
}

TEST(VersionDialog, AReleaseIsInstallableWithAFileForThisPlatformAndADigestOrAChecksumList) {
  const platform::Platform windows{platform::Os::Windows, platform::Arch::X64};
  const platform::Platform linux_arm{platform::Os::Linux, platform::Arch::Arm64};
  // Starts without digest or list and adds a list in small letters, so the outcome hangs on the
  // spelling of that name alone.
  core::release::Release lower_case_list = rel("1.0.0", Sum::None);
  lower_case_list.assets.push_back(file("sha256sums.txt"));
  core::release::Release other_app = rel("1.0.0", Sum::List);
  // The checksum list stays in place and only the installer is renamed, so the refusal can only
  // come from the app's name in the file.
  other_app.assets.front().name = "benlo-1.0.0-windows-x64.msi";
  const std::vector<std::tuple<const char*, std::optional<platform::Platform>, core::release::Release, bool>> cases = {
      {"digest", windows, rel("1.0.0"), true},
      {"checksum list", windows, rel("1.0.0", Sum::List), true},
      {"neither", windows, rel("1.0.0", Sum::None), false},
      {"the list's name is exact", windows, lower_case_list, false},
      {"no file for the platform", linux_arm, rel("1.0.0"), false},
      {"no platform reported", std::nullopt, rel("1.0.0"), false},
      {"another app's file", windows, other_app, false},
  };
  for (const auto& [name, host, r, expected] : cases) {
    EXPECT_EQ(versions::has_version_download(host, orvo(), r), expected) << name;
  }
}

TEST(VersionDialog, OpeningShowsTheLoadingListAndAPickReconfiguresAtOnceAndForcesACheck) {
  VersionRig rig;
  rig.update_waiting("orvo", "1.1.0", "1.2.0");
  rig.ui->configure();
  // Empties the queue, so that the first command read after the pick is the one the pick sent.
  rig.sent();
  rig.open(Dialog::Versions{"orvo"});
  EXPECT_TRUE(rig.shows_text("Orvo · Choose version"));
  rig.open_list();
  EXPECT_TRUE(rig.shows(Role::ListItem, "Latest release"));
  EXPECT_TRUE(rig.shows(Role::ProgressIndicator, ""));
  EXPECT_TRUE(rig.shows_text("Checking…"));

  // The answer arrives while the list is open; the next frame must show the releases in it without
  // reopening.
  rig.answer(std::vector{rel("1.2.0"), rel("1.1.0")});
  rig.frame();
  EXPECT_TRUE(rig.shows(Role::ListItem, "v1.2.0 (latest release)"));
  // The pick happens in the frame of the button's release; Configure goes out from inside it and
  // the forced check at its end.
  const auto r = rig.node(Role::ListItem, "v1.1.0");
  ASSERT_TRUE(r);
  // Moving, pressing and releasing take a frame each, and the commands are read straight after the
  // release frame, with no further frame that could have sent them late.
  rig.frame({InputEvent::moved(r->rect.center())});
  rig.frame({InputEvent::button_event(r->rect.center(), true)});
  rig.frame({InputEvent::button_event(r->rect.center(), false)});
  EXPECT_EQ(rig.ui->state().settings.versions.at("orvo"), pinned("v1.1.0"));
  const auto sent = rig.sent();
  // Guards the two indexed reads below. Their order matters as well: the backend needs the new
  // track before it is told to check.
  ASSERT_GE(sent.size(), 2u);
  const auto* configure = sent[0].get_if<Command::Configure>();
  ASSERT_TRUE(configure);
  EXPECT_EQ(configure->options.versions.at("orvo"), pinned("v1.1.0"));
  EXPECT_EQ(sent[1], (Command{Command::Check{true}}));  // with the detection a user's check brings
  EXPECT_FALSE(tovik_ui::popup::any_open(rig.ctx)) << "a pick closes the list";

  // The face names the pin; picking it again still reconfigures (nothing new to send) and checks.
  rig.frame();
  EXPECT_TRUE(rig.shows(Role::ComboBox, "v1.1.0"));
  rig.pick("v1.1.0");
  // Exactly one check goes out although the track is unchanged, so picking the current row serves
  // as a way to ask again.
  EXPECT_EQ(rig.count_checks(rig.sent()), 1);

  // Back to the latest: the entry goes rather than storing Stable.
  rig.pick("v1.2.0 (latest release)");
  // An app missing from the map follows stable, so returning to it removes the key.
  EXPECT_FALSE(rig.ui->state().settings.versions.contains("orvo"));
  const auto back = rig.sent();
  ASSERT_FALSE(back.empty());
  EXPECT_TRUE(back[0].is<Command::Configure>());
  EXPECT_EQ(rig.count_checks(back), 1);
  EXPECT_TRUE(rig.ui->state().dialog) << "picking keeps the dialog open";
}

TEST(VersionDialog, ALongReleaseListDrawsOnlyTheRowsInViewAndReachesItsLastRow) {
  constexpr int COUNT = 5000;
  std::vector<core::release::Release> list;
  // Counts down so that the newest comes first: 1.0.4999 at the top and 1.0.0 as the last row.
  for (int i = COUNT - 1; i >= 0; --i) list.push_back(rel("1.0." + std::to_string(i)));
  VersionRig rig;
  rig.open(Dialog::Versions{"orvo"});
  rig.answer(std::move(list));
  rig.open_list();
  rig.settle();
  const auto count_rows = [&] {
    int rows = 0;
    for (const auto& n : rig.ctx.access_nodes()) rows += n.role == Role::ListItem ? 1 : 0;
    return rows;
  };
  EXPECT_TRUE(rig.shows(Role::ListItem, "v1.0.4999 (latest release)"));
  // The bound is loose on purpose of row height, but far below 5000, so drawing the whole list
  // can't pass.
  EXPECT_LT(count_rows(), 20) << "rows out of view are not drawn";
  // The extra entry is the nightly row. The latest release needs none of its own, because it is
  // marked at its place among the 5000.
  EXPECT_EQ(versions::choices(*rig.ui, "orvo", orvo()).entries.size(), COUNT + 1u) << "the list itself is whole";

  // The list's far end is there to scroll to, and its rows are picked as any other.
  const tovik_window::Id scroll = tovik_ui::combo::popup_id(versions::combo_id("orvo")).with("list");
  // The offset lies far beyond the end of the list and is held to the last position, so the test
  // needs no row height.
  tovik_ui::popup::scroll_to(rig.ctx, scroll, {0, 1e7f});
  rig.settle();
  EXPECT_FALSE(rig.shows(Role::ListItem, "v1.0.4999 (latest release)"));
  EXPECT_LT(count_rows(), 20);
  const auto oldest = rig.node(Role::ListItem, "v1.0.0");
  ASSERT_TRUE(oldest) << "the last row is reachable";
  // The pin that follows shows that a click after scrolling reaches the row drawn there and not
  // the one that had the place before.
  rig.click(oldest->rect.center());
  EXPECT_EQ(rig.ui->state().settings.versions.at("orvo"), pinned("v1.0.0"));
}

TEST(VersionDialog, TheDropDownIsNamedByItsLabelAndTheLauncherKeyChoosesItsOwnTrack) {
  VersionRig rig;
  rig.open(Dialog::Versions{"orvo"});
  const auto* label = [&]() -> const tovik_window::AccessNode* {
    for (const auto& n : rig.ctx.access_nodes()) {
      if (n.role == Role::Label && n.label == "Version") return &n;
    }
    return nullptr;
  }();
  ASSERT_TRUE(label);
  bool named = false;
  // The page's sort picker is a combo box too, so it is enough that one of them points to the
  // label.
  for (const auto& n : rig.ctx.access_nodes()) named |= n.role == Role::ComboBox && n.labelled_by == label->id;
  EXPECT_TRUE(named);

  rig.track(std::string(app::LAUNCHER_ID), NIGHTLY);
  // The launcher's key is routed to a field of its own and must leave the map of app versions
  // empty; track_of has to make the same distinction when reading.
  EXPECT_EQ(rig.ui->state().settings.launcher_version, NIGHTLY);
  EXPECT_TRUE(rig.ui->state().settings.versions.empty());
  EXPECT_EQ(versions::track_of(rig.ui->state().settings, app::LAUNCHER_ID), NIGHTLY);
  rig.track(std::string(app::LAUNCHER_ID), STABLE);
  EXPECT_EQ(rig.ui->state().settings.launcher_version, STABLE);
}

TEST(VersionDialog, TheInstallButtonFollowsTheTrackTheKnownReleaseAndTheJob) {
  using Button = versions::InstallButton;
  const core::release::Release nightly = rel("1.3.0-nightly.5", Sum::Digest, true);
  struct Case {
    const char* name;
    VersionTrack track;
    // The release the backend last reported for the app, empty when it has reported none. A pin
    // can be clicked only once this is the pinned release.
    std::optional<core::release::Release> known;
    std::optional<std::string> installed;
    bool checking = false;
    // No value means that no button is drawn, which is different from a button that is drawn but
    // disabled.
    std::optional<Button> button;
    core::status::InstallOrigin origin = core::status::InstallOrigin::Launcher;  // a portable copy on Windows
    std::optional<std::string> note = std::nullopt;  // why the button cannot be clicked
  };
  const std::string no_going_back = "Going back to an older version of Orvo isn't available for this kind of install yet.";
  // A pin of "1.1" counts as installed with 1.1.0, since the "v" and a missing last number make no
  // difference, while "+b2" does, so that build is offered as another version. A prefixed tag such
  // as "orvo-v1.1.0" is shown whole in the button. The note about older versions appears once the
  // pinned release is known; before that the button is disabled without one. A known nightly wins
  // over a check still running.
  const std::vector<Case> cases = {
      {"stable, known", STABLE, rel("1.2.0"), "1.1.0", false, Button{"Install version v1.2.0", true}},
      {"stable, nothing known", STABLE, std::nullopt, "1.1.0", false, std::nullopt},
      {"stable, a pre-release known", STABLE, rel("2.0.0-rc.1", Sum::Digest, true), std::nullopt, false, std::nullopt},
      {"stable, installed", STABLE, rel("1.2.0"), "1.2.0", false, Button{"Installed", false}},
      {"pinned, not reported yet", pinned("v1.1.0"), rel("1.2.0"), "1.2.0", false,
       Button{"Install version v1.1.0", false}, core::status::InstallOrigin::WindowsInstaller},
      {"pinned, reported", pinned("v1.1.0"), rel("1.1.0"), "1.2.0", false, Button{"Install version v1.1.0", true},
       core::status::InstallOrigin::WindowsInstaller},
      // Back to an older version only where the backend can take this copy back.
      {"pinned older over a portable copy", pinned("v1.1.0"), rel("1.1.0"), "1.2.0", false,
       Button{"Install version v1.1.0", false}, core::status::InstallOrigin::Launcher, no_going_back},
      {"pinned older, not reported yet, over a portable copy", pinned("orvo-v1.1.0"), rel("1.2.0"), "1.2.0", false,
       Button{"Install version orvo-v1.1.0", false}},
      {"pinned newer over a portable copy", pinned("v1.3.0"), rel("1.3.0"), "1.2.0", false,
       Button{"Install version v1.3.0", true}},
      {"pinned, reported with no file here", pinned("v1.1.0"), release("1.1.0"), std::nullopt, false,
       Button{"Install version v1.1.0", false}},
      // Installed wins whatever the backend reports.
      {"pinned, installed", pinned("1.1"), rel("1.2.0"), "1.1.0", false, Button{"Installed", false}},
      {"pinned, installed differs in build", pinned("v1.1.0+b2"), rel("1.1.0"), "1.1.0", false,
       Button{"Install version v1.1.0+b2", false}},
      {"nightly, checking", NIGHTLY, rel("1.2.0"), std::nullopt, true, Button{"Checking…", false}},
      {"nightly, no check", NIGHTLY, rel("1.2.0"), std::nullopt, false, std::nullopt},
      {"nightly, known", NIGHTLY, nightly, "1.2.0", true, Button{"Install version v1.3.0-nightly.5", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VersionRig rig;
    std::optional<core::status::Installed> copy;
    // Left empty when the case has no installed version, and fed all the same, so the ui knows
    // that the app was looked for and not found.
    if (c.installed) copy = installed(*c.installed);
    if (copy) copy->origin = c.origin;
    rig.ui->feed(detected("orvo", copy));
    if (c.known) rig.ui->feed(found("orvo", *c.known));
    if (c.checking) rig.ui->feed(Event::CheckStarted{});
    rig.track("orvo", c.track);
    EXPECT_EQ(versions::install_button(*rig.ui, "orvo"), c.button);
    EXPECT_EQ(versions::install_note(*rig.ui, "orvo"), c.note);
  }

  // A running job, or a backend that cannot install, leaves only "Close".
  VersionRig rig;
  // Nothing was detected here, so the button first appears for an app that is not installed, and
  // then has to go as soon as a job reports progress.
  rig.ui->feed(found("orvo", rel("1.2.0")));
  ASSERT_TRUE(versions::install_button(*rig.ui, "orvo"));
  rig.ui->feed(progress("orvo", JobPhase::Downloading{}));
  EXPECT_FALSE(versions::install_button(*rig.ui, "orvo"));
  rig.open(Dialog::Versions{"orvo"});
  EXPECT_EQ(rig.buttons(), std::vector<std::string>{"Close"});
  protocol::Capabilities cannot;
  cannot.can_install = false;
  // VersionRig always starts with a backend that can install, so the plain rig is used to pass
  // other capabilities.
  DialogRig viewer({}, cannot);
  viewer.ui->feed(found("orvo", rel("1.2.0")));
  EXPECT_FALSE(versions::install_button(*viewer.ui, "orvo"));
}

TEST(VersionDialog, InstallingThePinnedVersionKeepsTheChoiceAndCloseRestoresIt) {
  for (const bool install : {true, false}) {
    SCOPED_TRACE(install ? "install" : "close");
    VersionRig rig;
    core::status::Installed copy = installed("1.2.0");
    copy.origin = core::status::InstallOrigin::WindowsInstaller;  // it can go back
    // The known release has no installer attached, which does not matter here: the same version is
    // installed, and that decides the button.
    rig.ui->feed({detected("orvo", copy), found("orvo", release("1.2.0"))});
    rig.ui->act(UiAction::ChooseVersion{"orvo"});  // remembers Stable and asks for the list
    rig.ui->configure();
    // Drops the request for the list and the configuration, so that later counts start from the
    // pick.
    rig.sent();
    rig.answer(std::vector{rel("1.2.0"), rel("1.1.0")});
    rig.settle();
    EXPECT_EQ(rig.buttons(), (std::vector<std::string>{"Close", "Installed -"}));
    rig.pick("v1.1.0");
    // Drops the pick's own configuration and check; the comparison after the install expects a
    // single command and would fail with them.
    rig.sent();
    // Until the forced check reports the pinned release, the button waits.
    EXPECT_EQ(rig.buttons(), (std::vector<std::string>{"Close", "Install version v1.1.0 -"}));
    // The button is still disabled, so pressing it must change nothing and leave the dialog open.
    rig.press_last("Install version v1.1.0");
    EXPECT_TRUE(rig.ui->state().dialog);
    // Stands for the backend's reply to the forced check: the pinned release is now the known one,
    // which enables the button.
    rig.ui->feed(found("orvo", rel("1.1.0")));

    rig.frame();
    EXPECT_EQ(rig.buttons(), (std::vector<std::string>{"Close", "Install version v1.1.0"}));
    if (install) {
      rig.press_last("Install version v1.1.0");
      EXPECT_FALSE(rig.ui->state().dialog);
      // Installing settles the choice, so the remembered track is cleared; if it stayed, a later
      // close could undo the pin.
      EXPECT_FALSE(rig.ui->state().track_restore);
      EXPECT_EQ(rig.ui->state().settings.versions.at("orvo"), pinned("v1.1.0"));
      EXPECT_EQ(rig.sent(), (std::vector<Command>{Command::Install{"orvo"}})) << "an installed app updates at once";
    } else {
      rig.press_last("Close");
      EXPECT_FALSE(rig.ui->state().dialog);
      // The track before the dialog was stable, so restoring it removes the pin's entry again.
      EXPECT_FALSE(rig.ui->state().settings.versions.contains("orvo"));
      // Going back is a change of track as well, and one check has to replace the pinned release
      // that the backend last reported.
      EXPECT_EQ(rig.count_checks(rig.sent()), 1);
    }
  }
}

TEST(VersionDialog, TheBodyKeepsBetween240And480PointsWide) {
  // The pairs fit the content width less 80, held between 240 and 480: 400 gives 320, 1120 would
  // give 1040 and is cut to 480, and 200 would give 120 and is raised to 240. The pairs 320 and
  // 560 lie exactly on the two limits.
  for (const auto& [content, width] : std::vector<std::pair<float, float>>{
           {400, 320}, {1120, 480}, {200, 240}, {320, 240}, {560, 480}}) {
    EXPECT_EQ(versions::body_width(content), width) << content;
  }
  VersionRig rig;
  // A window 400 wide should give the 320 of the first pair, which ties the function to the dialog
  // really drawn.
  rig.screen = {400, 600};
  rig.open(Dialog::Versions{"orvo"});
  rig.settle();
  const auto frame = rig.dialog_frame();
  ASSERT_TRUE(frame);
  // The frame adds the dialog's margin on both sides of the body; the tolerance leaves room for
  // small differences at the edges.
  EXPECT_NEAR(frame->width(), 320 + 2 * zelvanor_launcher_ui::dialogs::DIALOG_MARGIN, 2.5);
  const auto combo = rig.combo();
  ASSERT_TRUE(combo);
  EXPECT_LE(combo->max.x, frame->max.x) << "the drop-down stays inside a narrow dialog";
}

}  // namespace
}  // namespace dialog_test
