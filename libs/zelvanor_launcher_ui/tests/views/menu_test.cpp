// An app's "…" menu: which items show for each state and capability, in order, and what each
// one changes or queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/window_rig.hpp"
#include "zelvanor_launcher_core/addresses.hpp"

namespace app_test {
namespace {

using app::Dialog;
using core::status::AppStatus;
using Entry = zelvanor_launcher_ui::model::AppEntry;

// Sizes in these tests are binary: 1024 of these make the "1.0 GB" expected below.
constexpr std::uint64_t MIB = 1024 * 1024;

// Capabilities of a system that installs: `can_install` keeps its default, and the reveal label
// becomes the text of the menu item that `items` looks for.
protocol::Capabilities installs() {
  protocol::Capabilities caps;
  caps.reveal_label = "Show in Explorer";
  return caps;
}

// Capabilities without installing, for which the menu offers download links in place of the
// install actions.
protocol::Capabilities browser_only() {
  protocol::Capabilities caps;
  caps.can_install = false;
  return caps;
}

// Builds release 1.3.0 with the given files in the given order. Each address is the example host
// plus the file name, which lets a test predict the link from the name alone.
core::release::Release with_assets(std::vector<std::pair<std::string, std::uint64_t>> files) {
  core::release::Release r = release("1.3.0", 1'690'000'000);
  for (auto& [name, size] : files) r.assets.push_back({name, size, "https://example.com/" + name, std::nullopt});
  return r;
}

// Only Orvo is listed, so its card is in view and its menu is the only one.
Window& only_orvo(Window& w) {
  // Hiding changes the settings while the entries are being walked, so this loop counts on the
  // entry list itself staying as it is.
  for (const auto& e : w.ui->state().entries) {
    if (e.app->id != "orvo") w.ui->change(app::SettingsChange::Hide{std::string(e.app->id), true});
  }
  return w;
}

// Matched as the start of a label, because download items carry a size after these words. No word
// here begins another one, so a label is collected at most once.
const std::vector<std::string> MENU_WORDS = {
    "Choose version", "Release notes", "Download again", "Open", "Show in Explorer", "Reinstall", "Uninstall…",
    "Installer (.msi)", "Portable (.zip)", "Website", "GitHub repository", "All releases", "Hide App", "Unhide App"};

// The menu's items top to bottom: the known words in the column of its first item.
std::vector<std::string> items(const Window& w) {
  // Pairs of top edge and label, so that a plain sort gives the order on screen.
  std::vector<std::pair<float, std::string>> found;
  // "Choose version" heads the menu in all the expected lists and serves as the anchor; without it
  // the menu is closed and the result is empty.
  const auto first = w.node("Choose version");
  if (!first) return {};
  for (const tovik_window::AccessNode& n : w.ctx.access_nodes()) {
    // One point of tolerance on the left edge keeps the menu's column and drops equal words
    // elsewhere, such as the footer's "Website".
    if (std::abs(n.rect.min.x - first->rect.min.x) > 1) continue;
    for (const std::string& word : MENU_WORDS) {
      if (n.label.rfind(word, 0) == 0) found.emplace_back(n.rect.min.y, n.label);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) {
    // Anything above the anchor belongs to the window behind the menu, even when it shares the
    // left edge.
    if (f.first < first->rect.min.y) continue;
    out.push_back(f.second);
    if (f.second.ends_with("Hide App")) break;  // the last item
  }
  return out;
}

// Opens the window and then the menu, so events fed before this call are already part of the first
// layout. A second click on the same button would close the menu again, which is why tests call
// this once and click directly afterwards.
void open_menu(Window& w) {
  w.open();
  w.click("More actions for Orvo");
}

// Checks the complete list per state, so an extra, missing or misplaced item fails the case. Each
// case starts in a new window with Orvo detected as not installed, and its own events then build
// on that or replace it.
TEST(Menu, ItemsByStatusInOrder) {
  struct Case {
    std::string name;
    std::vector<Event> events;  // of Orvo's row, after its detection
    std::vector<std::string> expected;
  };
  const std::vector<std::string> web = {"Website", "GitHub repository", "All releases", "Hide App"};
  // Takes the list by value and appends the four items that end the menu in all the cases, so a
  // case spells out just what depends on its state.
  auto with_web = [&](std::vector<std::string> v) {
    v.insert(v.end(), web.begin(), web.end());
    return v;
  };
  // What separates the cases: "Reinstall" needs an installed app that is up to date, and an update
  // waiting removes it. "Download again" needs a kept download, and a partial one on top of it
  // takes the item away again. With no release or a failed check, "Release notes" goes too.
  const std::vector<Case> cases = {
      {"up to date",
       {detected("orvo", installed("1.3.0")), found("orvo", release("1.3.0"))},
       with_web({"Choose version", "Release notes", "Open", "Show in Explorer", "Reinstall", "Uninstall…"})},
      {"update",
       {detected("orvo", installed("1.2.0")), found("orvo", release("1.3.0"))},
       with_web({"Choose version", "Release notes", "Open", "Show in Explorer", "Uninstall…"})},
      {"kept download",
       {found("orvo", with_assets({{"orvo-1.3.0-windows-x64.msi", MIB}})), Event::DownloadKept{"orvo", true}},
       with_web({"Choose version", "Release notes", "Download again"})},
      {"kept and partial",
       {found("orvo", with_assets({{"orvo-1.3.0-windows-x64.msi", MIB}})), Event::DownloadKept{"orvo", true},
        Event::Partial{"orvo", protocol::PartialDownload{10, 100}}},
       with_web({"Choose version", "Release notes"})},
      {"no release", {Event::Latest{"orvo", LatestRelease::NoRelease{}}}, with_web({"Choose version"})},
      {"failed check", {Event::Latest{"orvo", LatestRelease::Failed{"offline"}}}, with_web({"Choose version"})},
  };
  for (const Case& c : cases) {
    Window w({}, installs());
    only_orvo(w);
    w.ui->feed(detected("orvo"));
    w.ui->feed(c.events);
    open_menu(w);
    EXPECT_EQ(items(w), c.expected) << c.name;
  }
}

// Where the launcher can't install, even an installed app with an update gets links instead of
// "Open", "Reinstall" or "Uninstall…".
TEST(Menu, WithoutInstallingTheDownloadLinksInSystemOrder) {
  Window w({}, browser_only());
  only_orvo(w);
  const auto& e = w.entry("orvo");
  // The ZIP comes first in the release; the installer still leads the links.
  w.ui->feed({detected("orvo", installed("1.2.0")),
              found("orvo", with_assets({{"orvo-1.3.0-windows-x64-portable.zip", 12 * MIB + 3 * MIB / 10},
                                         {"orvo-1.3.0-windows-x64.msi", 1024 * MIB},
                                         {"orvo-1.3.0-linux-x86_64.AppImage", 5 * MIB}}))});
  open_menu(w);
  // Sizes from 1 GB up show one decimal, while 12.3 MB is shown as "12 MB". The Linux file gets no
  // link, as the window stands for a Windows system here.
  const std::vector<std::string> expected = {"Choose version",   "Release notes",     "Installer (.msi) · 1.0 GB",
                                             "Portable (.zip) · 12 MB", "Website", "GitHub repository",
                                             "All releases",     "Hide App"};
  EXPECT_EQ(items(w), expected);

  // Asks for the links directly on a copy of the entry, so the release with the ZIP alone doesn't
  // touch the open window's state.
  const std::vector<views::DownloadLink> zip_only = [&] {
    auto copy = e;
    copy.latest = LatestRelease::Found{with_assets({{"orvo-1.3.0-windows-x64-portable.zip", 500}})};
    return w.ui->menu_downloads(copy);
  }();
  ASSERT_EQ(zip_only.size(), 1u);
  // 500 bytes are less than half a kilobyte and still read "1 KB", so a small file isn't shown as
  // empty.
  EXPECT_EQ(zip_only[0], (views::DownloadLink{"Portable (.zip) · 1 KB", "https://example.com/orvo-1.3.0-windows-x64-portable.zip"}));

  // No file for this system: no links and no separator of theirs.
  w.ui->feed(found("orvo", with_assets({{"orvo-1.3.0-linux-x86_64.AppImage", 5 * MIB}})));
  // No click comes before this check: the menu is still open from before and has to follow the new
  // release while it is showing.
  w.frame();
  w.frame();
  EXPECT_EQ(items(w), (std::vector<std::string>{"Choose version", "Release notes", "Website", "GitHub repository",
                                                "All releases", "Hide App"}));
}

// Goes through the menu's whole life in one window: a second click on the button closes it, and
// choosing an item closes it as well. Each later step therefore has to open it again.
TEST(Menu, OpensClosesAndStoresTheUninstallDialog) {
  Window w({}, installs());
  only_orvo(w);
  w.ui->feed({detected("orvo", installed("1.3.0")), found("orvo", release("1.3.0"))});
  open_menu(w);
  ASSERT_TRUE(w.node("Uninstall…"));
  w.click("More actions for Orvo");
  EXPECT_FALSE(w.node("Uninstall…")) << "a second click closes it";
  w.click("More actions for Orvo");
  w.click("Uninstall…");
  EXPECT_EQ(w.ui->state().dialog, Dialog(Dialog::Uninstall{"orvo"}));
  // Closes the dialog first, so the check after it is about the menu and not about something the
  // dialog covers or repeats.
  w.ui->close();
  w.frame();
  EXPECT_FALSE(w.node("Uninstall…")) << "an item closes it";

  w.click("More actions for Orvo");
  w.click("Show in Explorer");
  // The whole list is compared, so this also shows that opening and closing the uninstall dialog
  // queued nothing by itself.
  EXPECT_EQ(w.sent(), (std::vector<Command>{Command::Reveal{"orvo"}}));
  w.click("More actions for Orvo");
  w.click("Release notes");
  EXPECT_EQ(w.ui->state().dialog, Dialog(Dialog::Notes{"orvo"}));
}

// Choosing a version has two effects to keep apart: the cached list is dropped and fetched anew,
// and the track in force is remembered so that closing the dialog can put it back.
TEST(Menu, ChooseVersionAsksForTheListEachTimeAndKeepsTheTrack) {
  Window w({}, installs());
  only_orvo(w);
  w.ui->feed(detected("orvo"));
  w.open();
  // Reading the sent commands also empties the list, so this drops whatever opening the window
  // queued.
  w.sent();
  auto fetches = [&] {
    const auto sent = w.sent();
    // Counts the fetches alone, because changing the track may queue other commands that don't
    // matter here. Each call covers the time since the call before it.
    return std::count_if(sent.begin(), sent.end(), [](const Command& c) { return c.is<Command::FetchVersions>(); });
  };
  w.click("More actions for Orvo");
  w.click("Choose version");
  EXPECT_EQ(w.ui->state().dialog, Dialog(Dialog::Versions{"orvo"}));
  ASSERT_TRUE(w.ui->state().track_restore);
  EXPECT_EQ(*w.ui->state().track_restore, (std::pair<std::string, protocol::VersionTrack>{"orvo", protocol::VersionTrack::Stable{}}));
  EXPECT_EQ(fetches(), 1);

  // The answer arrives and is cached; asking again drops it and asks anew.
  w.ui->feed(Event::Versions{"orvo", std::vector{release("1.0.0")}});
  w.ui->close();  // the remembered track is put back
  w.frame();
  // Changed while no dialog is open, so the next opening has to remember the pin and not the
  // stable track from the first time.
  w.ui->change(app::SettingsChange::Track{"orvo", protocol::VersionTrack::Pinned{"v1.0.0"}});
  w.click("More actions for Orvo");
  w.click("Choose version");
  // The list fed above is gone as soon as the dialog opens, before any new answer has come in.
  EXPECT_FALSE(w.ui->state().versions.contains("orvo"));
  EXPECT_EQ(fetches(), 1);
  EXPECT_EQ(w.ui->state().track_restore->second, protocol::VersionTrack(protocol::VersionTrack::Pinned{"v1.0.0"}));
}

// For an app that isn't installed, "Download again" opens the install dialog with its discard flag
// set. The flag carries the wish to drop the kept file until the user decides, so cancelling costs
// nothing.
TEST(Menu, DownloadAgainOfANewInstallWaitsForTheDialog) {
  Window w({}, installs());
  only_orvo(w);
  w.ui->feed({detected("orvo"), found("orvo", with_assets({{"orvo-1.3.0-windows-x64.msi", MIB}})),
              Event::DownloadKept{"orvo", true}});
  open_menu(w);
  w.sent();
  w.click("Download again");
  w.frame();  // the dialog opened at the end of the click's frame is measured in the next one
  ASSERT_TRUE(w.ui->state().dialog && w.ui->state().dialog->is<Dialog::Install>());
  EXPECT_TRUE(w.ui->state().dialog->get_if<Dialog::Install>()->discard);
  EXPECT_TRUE(w.sent().empty()) << "the kept download stays until the install is confirmed";

  // Cancelled: the download is kept.
  w.click("Cancel");
  EXPECT_FALSE(w.ui->state().dialog);
  EXPECT_TRUE(w.sent().empty());

  // Confirmed: the cancel goes first, then the install.
  w.click("More actions for Orvo");
  w.click("Download again");
  w.frame();
  w.click("Install");
  std::vector<Command> sent;
  // Configure commands are left out, so the comparison is about the order of cancel and install
  // alone.
  for (const Command& c : w.sent()) {
    if (!c.is<Command::Configure>()) sent.push_back(c);
  }
  EXPECT_EQ(sent, (std::vector<Command>{Command::Cancel{"orvo"}, Command::Install{"orvo"}}));
}

// With the app already installed there is no dialog to confirm: the same two commands go out right
// at the click, cancel first so that the install doesn't pick up the kept file.
TEST(Menu, DownloadAgainOfAnUpdateCancelsThenInstalls) {
  Window w({}, installs());
  only_orvo(w);
  w.update_waiting("orvo", "1.2.0", "1.3.0");
  w.ui->feed(Event::DownloadKept{"orvo", true});
  open_menu(w);
  w.sent();
  w.click("Download again");
  EXPECT_FALSE(w.ui->state().dialog);
  EXPECT_EQ(w.sent(), (std::vector<Command>{Command::Cancel{"orvo"}, Command::Install{"orvo"}}));
}

// The Hidden view falls back to All when its last app leaves it. With Benlo still hidden the view
// has something to show and stays.
TEST(Menu, UnhidingTheLastHiddenAppLeavesTheHiddenView) {
  for (const bool last : {true, false}) {
    Window w({}, installs());
    w.ui->edit_settings([&](settings::Settings& s) {
      s.hidden = {"orvo"};
      if (!last) s.hidden.insert("benlo");
      s.filter = settings::Filter::Hidden;
    });
    w.open();
    w.click("More actions for Orvo");
    w.click("Unhide App");
    EXPECT_FALSE(w.ui->state().settings.hidden.contains("orvo"));
    EXPECT_EQ(w.ui->state().settings.filter, last ? settings::Filter::All : settings::Filter::Hidden);
  }
  {
    // Another view chosen meanwhile stays chosen.
    Window w({}, installs());
    w.ui->edit_settings([](settings::Settings& s) {
      s.hidden = {"orvo"};
      s.filter = settings::Filter::NotInstalled;
    });
    // `with_hidden` returns changed settings instead of applying them, so they are assigned here
    // as a whole; the filter has to come through untouched because it wasn't Hidden.
    w.ui->edit_settings([&](settings::Settings& s) { s = w.ui->with_hidden("orvo", false); });
    EXPECT_TRUE(w.ui->state().settings.hidden.empty());
    EXPECT_EQ(w.ui->state().settings.filter, settings::Filter::NotInstalled);
  }
  Window w({}, installs());
  only_orvo(w);
  w.open();
  w.click("More actions for Orvo");
  w.click("Hide App");
  EXPECT_TRUE(w.ui->state().settings.hidden.contains("orvo"));
}

// Builds the expected addresses from the catalog's first app: the website uses its id, the two
// GitHub pages use its repository, and "All releases" adds "/releases" to the latter.
TEST(Menu, WebPagesOpenTheAppsOwnAddresses) {
  const core::catalog::TovikApp& app = core::catalog::TovikApp::all()[0];
  for (const auto& [item, url] : std::vector<std::pair<std::string, std::string>>{
           {"Website", std::string(core::addresses::MAKER_WEBSITE) + "/apps/" + std::string(app.id)},
           {"GitHub repository", std::string(core::addresses::GITHUB_WEB_ORIGIN) + "/" + std::string(app.repo)},
           {"All releases", std::string(core::addresses::GITHUB_WEB_ORIGIN) + "/" + std::string(app.repo) + "/releases"}}) {
    Window w({}, installs());
    for (const auto& e : w.ui->state().entries) {
      if (e.app->id != app.id) w.ui->change(app::SettingsChange::Hide{std::string(e.app->id), true});
    }
    w.open();
    w.click("More actions for " + std::string(app.name));
    // The menu's item (the footer has a "Website" of its own), clicked; the release frame's
    // output carries the address.
    const float column = w.at("Choose version").x;
    // Label and position must both match: a vertical line through "Choose version" has to cross
    // the node.
    const auto node = std::find_if(w.ctx.access_nodes().begin(), w.ctx.access_nodes().end(),
                                   [&](const AccessNode& n) { return n.label == item && n.rect.contains({column, n.rect.center().y}); });
    ASSERT_NE(node, w.ctx.access_nodes().end()) << item;
    const Vec2 at = node->rect.center();
    w.frame({InputEvent::moved(at)});
    w.frame({InputEvent::button_event(at, true)});
    const std::vector<tovik_window::OpenUrl> opened = w.frame({InputEvent::button_event(at, false)}).open_urls;
    // One more frame, so the nodes searched below are those drawn after the menu has closed.
    w.frame();
    ASSERT_EQ(opened.size(), 1u) << item;
    EXPECT_EQ(opened[0].url, url);
    EXPECT_FALSE(w.node("Hide App")) << "the menu closed after " << item;
  }
}

// A `file:` address is taken into the menu like another link, and the refusal comes at the click:
// one error toast that names the address, so the user can see what was refused.
TEST(Menu, ARefusedDownloadLinkSaysSo) {
  Window w({}, browser_only());
  only_orvo(w);
  core::release::Release r = release("1.3.0");
  r.assets.push_back({"orvo-1.3.0-windows-x64.msi", MIB, "file:///etc/passwd", std::nullopt});
  w.ui->feed(found("orvo", r));

  open_menu(w);
  w.click("Installer (.msi) · 1 MB");
  ASSERT_EQ(w.ui->state().toasts.size(), 1u);
  EXPECT_TRUE(w.ui->state().toasts[0].error);
  EXPECT_NE(w.ui->state().toasts[0].text.find("file:///etc/passwd"), std::string::npos);
}

}  // namespace
}  // namespace app_test
