// The package format pages, the default install folder, the background page's login item and the
// community links, on the fakes.
#include <gtest/gtest.h>

#include <map>

#include "settings_rig.hpp"
#include "zelvanor_launcher_core/addresses.hpp"

namespace dialog_test {
namespace {

namespace sd = zelvanor_launcher_ui::settings_dialog;
using core::platform::Arch;
using core::platform::Os;
using core::platform::PackageKind;

settings::Settings with_kinds(std::vector<PackageKind> kinds) {
  settings::Settings s;
  s.preferred_kinds = std::move(kinds);
  return s;
}

TEST(SettingsFormats, ShowingThePageNormalisesTheListForWindowsAndKeepsItOnLinux) {
  struct Case {
    Os os;
    std::vector<PackageKind> stored;
    std::vector<PackageKind> shown;
    std::string face;
    std::vector<std::string> selected;
  };
  // On Windows an empty list, or one with no Windows kind, becomes Msi. On both systems a longer
  // list is cut to its first kind, as PortableZip, Msi to PortableZip and Deb, Rpm to Deb. On
  // Linux an empty list stays empty and stands for the system package. A stored TarGz is kept and
  // named on the closed control, yet no entry is selected, because the open list does not offer
  // it.
  for (const Case& c : {
           Case{Os::Windows, {}, {PackageKind::Msi}, "Installer (.msi)", {"Installer (.msi)"}},
           Case{Os::Windows, {PackageKind::AppImage}, {PackageKind::Msi}, "Installer (.msi)", {"Installer (.msi)"}},
           Case{Os::Windows, {PackageKind::PortableZip, PackageKind::Msi}, {PackageKind::PortableZip},
                "Portable (.zip)", {"Portable (.zip)"}},
           Case{Os::Linux, {PackageKind::AppImage}, {PackageKind::AppImage}, "AppImage", {"AppImage"}},
           Case{Os::Linux, {PackageKind::Deb, PackageKind::Rpm}, {PackageKind::Deb}, "Debian package (.deb)",
                {"Debian package (.deb)"}},
           Case{Os::Linux, {PackageKind::TarGz}, {PackageKind::TarGz}, "Tarball (.tar.gz)", {}},
           Case{Os::Linux, {}, {}, "System package (recommended)", {"System package (recommended)"}},
       }) {
    SettingsRig rig(with_kinds(c.stored), can_install(), SETTINGS_WINDOW, on(c.os));
    rig.show();
    // Read before the list is opened or anything is picked, so showing the page is what rewrote
    // the setting.
    EXPECT_EQ(rig.ui->state().settings.preferred_kinds, c.shown) << c.face;
    rig.open_combo(c.face);
    EXPECT_EQ(rig.selected_items(), c.selected) << c.face;
  }
}

TEST(SettingsFormats, APickStoresThatKindAloneAndTheSystemPackageNone) {
  // Starts from a stored kind, so that the empty list at the end can only come from the pick.
  SettingsRig rig(with_kinds({PackageKind::Rpm}), can_install(), SETTINGS_WINDOW, on(Os::Linux));
  rig.show();
  rig.open_combo("RPM package (.rpm)");
  EXPECT_FALSE(rig.item("Tarball (.tar.gz)")) << "not offered";
  rig.pick("System package (recommended)");
  EXPECT_TRUE(rig.ui->state().settings.preferred_kinds.empty());

  SettingsRig win;
  win.show();
  win.open_combo("Installer (.msi)");
  win.pick("Portable (.zip)");
  // The pick replaces the Msi that showing the page had stored; it is not added in front of it.
  EXPECT_EQ(win.ui->state().settings.preferred_kinds, std::vector<PackageKind>{PackageKind::PortableZip});
}

// Answers a default folder per package kind.
class FolderHost final : public testsupport::BasicFakeHost<> {
 public:
  using BasicFakeHost::BasicFakeHost;
  // A kind that is missing here and one mapped to an empty optional give the same answer: the host
  // has no folder for it.
  std::map<PackageKind, std::optional<std::string>> folders;
  // Counts the questions, so a test can tell "never asked" from "asked and got nothing".
  int asked = 0;
  std::optional<std::string> default_install_folder(PackageKind kind, std::optional<Arch>) override {
    ++asked;
    const auto it = folders.find(kind);
    return it == folders.end() ? std::nullopt : it->second;
  }
};

// Builds a 2.0.0 release with a single Windows x64 asset. The suffix decides the package kind:
// ".msi" makes an installer, "-portable.zip" a portable archive. The digest has 64 hex digits, the
// length of a SHA-256.
core::release::Release with_asset(const std::string& app, const std::string& suffix) {
  auto r = release("2.0.0");
  core::release::Asset a;
  a.name = app + "-2.0.0-windows-x64" + suffix;
  a.url = "https://github.com/quenz/zelvanor/releases/download/v2.0.0/" + a.name;
  a.sha256 = std::string(64, 'b');
  r.assets = {a};
  return r;
}

TEST(SettingsInstallFolder, TheSharedDefaultIsTheOneFolderAllFoundAppsWouldGet) {
  SettingsRig rig;
  // The host shares the rig's log but answers folder questions from its own map. It is passed to
  // the function directly, so the rig's own host plays no part in the answers.
  FolderHost host(rig.host_log);
  host.folders = {{PackageKind::Msi, "C:\\Programs"}, {PackageKind::PortableZip, "C:\\Portable"}};
  EXPECT_EQ(sd::shared_default_folder(*rig.ui, host), std::nullopt) << "no app qualifies yet";
  // With no app found there is no kind to ask about, so the host must be left alone.
  EXPECT_EQ(host.asked, 0);

  // Two apps of the same kind lead to the same folder, which is what makes it a shared default.
  const std::vector<Event> installers = {found("orvo", with_asset("orvo", ".msi")), found("benlo", with_asset("benlo", ".msi"))};
  rig.ui->feed(installers);
  EXPECT_EQ(sd::shared_default_folder(*rig.ui, host), "C:\\Programs");

  // The third app is a portable archive and would go to C:\Portable while the others go to
  // C:\Programs, so no single folder can be named.
  rig.ui->feed(found("castren", with_asset("castren", "-portable.zip")));
  EXPECT_EQ(sd::shared_default_folder(*rig.ui, host), std::nullopt) << "two folders differ";

  // Now only the archive has a folder. The next event takes away the release of the archive's app,
  // which leaves the two installers, for which the host has no answer; a folder of a kind no
  // longer in use must not be given instead.
  host.folders = {{PackageKind::PortableZip, "C:\\Portable"}};
  rig.ui->feed(Event::Latest{"castren", protocol::LatestRelease::NoRelease{}});
  EXPECT_EQ(sd::shared_default_folder(*rig.ui, host), std::nullopt) << "the host has none for the installer";

  // The same Windows assets go to a Linux rig. The host does have a folder for AppImage, so the
  // empty answer does not come from the host lacking one.
  SettingsRig on_linux({}, can_install(), SETTINGS_WINDOW, on(Os::Linux));
  FolderHost linux_host(on_linux.host_log);
  on_linux.ui->feed(installers);
  linux_host.folders = {{PackageKind::AppImage, "/opt"}};
  EXPECT_EQ(sd::shared_default_folder(*on_linux.ui, linux_host), std::nullopt) << "no fresh-install kind on Linux";
}

TEST(SettingsInstallFolder, TheFieldEditsTheRootAndAnEmptyTextStoresNone) {
  settings::Settings s;
  s.install_locations.root = "D:\\Apps";
  SettingsRig rig(s);
  rig.show();
  rig.press("Use default");
  EXPECT_EQ(rig.ui->state().settings.install_locations.root, std::nullopt) << "in the frame of the click";
  // The button has just cleared the root, so the field is empty and the typed text becomes the
  // whole value.
  rig.click(Role::TextField, "Install folder");
  rig.type("E:\\Tovik");
  EXPECT_EQ(rig.ui->state().settings.install_locations.root, "E:\\Tovik");

  // An empty stored text is turned into "none" by showing the page, without any edit.
  s.install_locations.root = "";
  SettingsRig blank(s);
  blank.show();
  EXPECT_EQ(blank.ui->state().settings.install_locations.root, std::nullopt) << "an empty root is none";
}

TEST(SettingsInstallFolder, EscapeEndsTheTypingThenClosesTheDialogKeepingTheTypedFolder) {
  settings::Settings s;
  s.install_locations.root = "D:\\Apps";
  SettingsRig rig(s);
  rig.show();
  rig.click(Role::TextField, "Install folder");
  // Typing goes to the end of the text already there, so D:\Apps becomes D:\AppsX.
  rig.type("X");
  ASSERT_EQ(rig.ui->state().settings.install_locations.root, "D:\\AppsX");
  rig.key(Key::Escape);
  EXPECT_TRUE(rig.ui->state().dialog) << "the first Escape after typing only ends the typing";
  rig.key(Key::Escape);
  EXPECT_FALSE(rig.ui->state().dialog) << "the next closes the dialog";
  // Edits reach the settings as they are typed, so closing with Escape has nothing to undo or
  // confirm.
  EXPECT_EQ(rig.ui->state().settings.install_locations.root, "D:\\AppsX");
}

TEST(SettingsInstallFolder, LinuxShowsTheSystemDefaultAndBothNotesAndFreeBsdOnlyALine) {
  SettingsRig rig({}, can_install(), SETTINGS_WINDOW, on(Os::Linux));
  rig.host_log->default_install_folder = "/opt/tovik";
  rig.show();
  EXPECT_TRUE(rig.shows_text("System default"));
  EXPECT_TRUE(rig.shows_text("New installs use this folder. Updates stay in their current location."));
  EXPECT_TRUE(rig.shows_text("On Linux, custom folders use AppImage format."));

  SettingsRig bsd({}, can_install(), SETTINGS_WINDOW, on(Os::FreeBsd));

  bsd.show();
  // On FreeBSD this line stands in place of the text field, which must be absent.
  EXPECT_TRUE(bsd.shows_text("The system manages install locations here."));
  EXPECT_FALSE(bsd.shows(Role::TextField, "Install folder"));
}

TEST(SettingsBackground, AFailingLoginItemGivesAnErrorToastAndTheBoxFollowsTheHost) {
  const std::string login = "Start Zelvanor Launcher when I log in";
  SettingsRig rig;
  // Set before the click, since the host answers the request with it at that moment.
  rig.host_log->login_item_result = base::fail("access denied");
  rig.show();
  // The rectangle is kept and used for both clicks, which relies on the box not moving between
  // them.
  const auto box = rig.node(Role::CheckBox, login);
  ASSERT_TRUE(box);
  rig.click(box->rect.center());
  // The host was asked once to switch the item on, even though it then refused.
  EXPECT_EQ(rig.host_log->login_item_sets, std::vector<bool>{true});
  ASSERT_EQ(rig.ui->state().toasts.size(), 1u);
  EXPECT_EQ(rig.ui->state().toasts[0].text, "Couldn't change the login item: access denied");
  EXPECT_TRUE(rig.ui->state().toasts[0].error);
  // One more frame is drawn, so that the box is read as drawn after the refusal.
  rig.frame();
  // Gives an empty optional when no such box is found, so comparing with false or true also proves
  // that the box is there.
  auto checked = [&] {
    for (const auto& n : rig.ctx.access_nodes()) {
      if (n.role == Role::CheckBox && n.label == login) return n.checked;
    }
    return std::optional<bool>{};
  };
  EXPECT_EQ(checked(), false) << "the host's unchanged state";

  // An empty result means success, so the same click now takes effect.
  rig.host_log->login_item_result = {};
  rig.click(box->rect.center());
  rig.frame();
  EXPECT_EQ(checked(), true);
  // The first toast is still around. Waiting toasts are counted with the shown ones because a
  // second one might only have been queued; a sum of 1 rules out both.
  EXPECT_EQ(rig.ui->state().toasts.size() + rig.ui->state().queued_toasts.size(), 1u) << "no new toast";
}

TEST(SettingsCommunity, TheButtonsOpenTheChatTheWebsiteAndTheRepository) {
  namespace addresses = core::addresses;
  struct Case {
    std::string button;
    std::string url;
  };
  for (const Case& c : {Case{"Join the Discord", std::string(addresses::DISCUSSIONS_URL)},
                        Case{"Website", std::string(addresses::MAKER_WEBSITE)},
                        Case{"GitHub", "https://github.com/quenz/zelvanor-launcher"}}) {
    // A new rig for each case keeps the list of opened links down to the one press.
    SettingsRig rig;
    // The chat link is handed to the host before the dialog is shown; it is the address the first
    // case expects.
    rig.host_log->discord_url = std::string(addresses::DISCUSSIONS_URL);
    rig.show();
    // The footer's icon links share the names: the community page's are the framed buttons.
    rig.press(c.button);
    EXPECT_EQ(rig.opened, std::vector<std::string>{c.url}) << c.button;
  }
}

}  // namespace
}  // namespace dialog_test
