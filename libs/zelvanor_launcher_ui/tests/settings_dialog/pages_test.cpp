// The settings pages on the fakes: the updates page's controls, the language choice made current
// at once (and kept English where no Chinese or Japanese font exists), the appearance cells.
#include <gtest/gtest.h>

#include "settings_rig.hpp"
#include "testsupport/testsupport.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace dialog_test {
namespace {

namespace sd = zelvanor_launcher_ui::settings_dialog;
namespace i18n = zelvanor_launcher_ui::i18n;
using i18n::Lang;
using settings::CheckEvery;
using protocol::VersionTrack;

// The code must be one the language table knows, because the lookup's result is used unchecked.
Lang lang(std::string_view code) { return *Lang::from_code(code); }

// No system font for Japanese or Chinese, whatever this machine has installed; the process's
// font cache is put back afterwards.
struct NoCjkFonts {
  // A copy of the whole map, with its type taken from the cache itself so that the two cannot
  // drift apart.
  decltype(zelvanor_launcher_ui::theme::CjkFonts::by_code) saved;
  // A code stored with a null font counts as looked up and not found. insert_or_assign is needed
  // because an earlier test may already have cached a real font for the code. The lock is held
  // over both the copy and the change.
  NoCjkFonts() {
    auto& cache = zelvanor_launcher_ui::theme::CJK_FONTS();
    const std::lock_guard lock(cache.mutex);
    saved = cache.by_code;
    for (const char* code : {"ja", "zh-CN"}) cache.by_code.insert_or_assign(code, nullptr);
  }
  // Puts back the whole map, so entries that were added while the object lived go away too.
  ~NoCjkFonts() {
    auto& cache = zelvanor_launcher_ui::theme::CJK_FONTS();
    const std::lock_guard lock(cache.mutex);
    cache.by_code = saved;
  }
};

core::release::Asset asset(std::string name, bool digest) {
  core::release::Asset a;
  a.url = "https://github.com/quenz/zelvanor-launcher/releases/download/v0.13.0/" + name;
  // Moved only after the link above has been built from the name; the other way round the link
  // would end in an emptied string.
  a.name = std::move(name);
  if (digest) a.sha256 = std::string(64, 'a');
  return a;
}

TEST(SettingsUpdates, TheIntervalShowsAutomaticallyForValuesItDoesNotListAndStoresThePick) {
  settings::Settings s;
  // Day is a valid stored value for which the list has no entry of its own.
  s.check_every = CheckEvery::Day;
  SettingsRig rig(s);
  rig.show();
  EXPECT_EQ(rig.ui->state().settings.check_every, CheckEvery::Day) << "kept until a pick";
  rig.open_combo("Automatically");
  ASSERT_TRUE(rig.item("Only when I ask"));
  // The closed control says "Automatically" for Day, but that entry stands for Hour, so nothing in
  // the open list may be marked as chosen.
  EXPECT_TRUE(rig.selected_items().empty());
  rig.pick("Only when I ask");
  EXPECT_EQ(rig.ui->state().settings.check_every, CheckEvery::Never);
  rig.open_combo("Only when I ask");
  EXPECT_EQ(rig.selected_items(), std::vector<std::string>{"Only when I ask"});
  rig.pick("Automatically");
  // Picking "Automatically" stores Hour. The earlier Day does not come back, since the pick has
  // replaced it.
  EXPECT_EQ(rig.ui->state().settings.check_every, CheckEvery::Hour);
}

TEST(SettingsUpdates, TickingAutomaticInstallsSendsTheDueInstallsInThatFrame) {
  SettingsRig rig;
  rig.update_waiting("benlo");
  rig.show();
  // Reading the sent commands also empties them; this call throws away what opening the dialog
  // sent, so the next one holds only the effect of the click.
  rig.sent();
  const auto box = rig.node(Role::CheckBox, "Automatically download and install updates");
  ASSERT_TRUE(box);
  rig.click(box->rect.center());
  EXPECT_TRUE(rig.ui->state().settings.auto_update);
  const auto sent = rig.sent();
  // The install only has to be among the commands, as a changed setting may send others along with
  // it.
  EXPECT_NE(std::find(sent.begin(), sent.end(), Command{Command::Install{"benlo"}}), sent.end());
  // Turning it off sends nothing.
  rig.click(box->rect.center());
  EXPECT_FALSE(rig.ui->state().settings.auto_update);
  EXPECT_TRUE(rig.sent().empty());
}

TEST(SettingsUpdates, APinnedLauncherOffersItsDownloadOnlyWithAPackageHereAndAlwaysTheNote) {
  struct Case {
    std::string pinned;
    std::vector<core::release::Asset> assets;
    std::optional<std::string> link;  // where the link goes; none: no link
  };
  const std::string msi = "zelvanor-launcher-0.13.0-windows-x64.msi";
  const std::string zip = "zelvanor-launcher-0.13.0-windows-x64-portable.zip";
  const std::string base = "https://github.com/quenz/zelvanor-launcher/releases/download/v0.13.0/";
  // The first case lists the zip ahead of the msi and still expects the msi. In the second the zip
  // has no digest of its own, but the release's SHA256SUMS.txt makes up for it. The third has
  // neither, so no link is offered. The Linux package does not fit this Windows rig, and v0.12.0
  // is not in the list, which holds only 0.13.0.
  for (const Case& c : {
           Case{"v0.13.0", {asset(zip, true), asset(msi, true)}, base + msi},
           Case{"v0.13.0", {asset(zip, false), asset("SHA256SUMS.txt", false)}, base + zip},
           Case{"v0.13.0", {asset(msi, false)}, std::nullopt},  // nothing to check it against
           Case{"v0.13.0", {asset("zelvanor-launcher-0.13.0-linux-x64.AppImage", true)}, std::nullopt},
           Case{"v0.12.0", {asset(msi, true)}, std::nullopt},  // not in the list
       }) {
    settings::Settings s;
    s.launcher_version = VersionTrack::Pinned{c.pinned};
    SettingsRig rig(s);
    auto r = release("0.13.0");
    r.html_url = "https://github.com/quenz/zelvanor-launcher/releases/tag/v0.13.0";
    r.assets = c.assets;
    // The version list is fed before the dialog is shown, so the page can look up the pinned
    // release in its first frame.
    rig.ui->feed(Event::Versions{std::string(app::LAUNCHER_ID), std::vector<core::release::Release>{r}});
    rig.show();
    EXPECT_TRUE(rig.shows_text("Older launcher versions require a manual reinstall.")) << c.pinned;
    const auto link = rig.node(Role::Link, "Download selected version");
    ASSERT_EQ(link.has_value(), c.link.has_value()) << c.link.value_or("no link");
    // Cases without a link are finished here; the note above has already been checked for them.
    if (!link) continue;
    rig.click(link->rect.center());
    EXPECT_EQ(rig.opened, std::vector<std::string>{*c.link});
  }
}

TEST(SettingsUpdates, PinningTheLauncherStoresItsTrackConfiguresAtOnceAndOffersTheDownload) {
  SettingsRig rig;
  std::vector<core::release::Release> list;
  // The newest release comes first, and it is the one the closed control names as the latest.
  for (const char* v : {"0.14.0", "0.13.0"}) {
    auto r = release(v);
    r.assets = {asset("zelvanor-launcher-" + std::string(v) + "-windows-x64.msi", true)};
    list.push_back(r);
  }
  rig.ui->feed(Event::Versions{std::string(app::LAUNCHER_ID), list});

  rig.show();
  rig.sent();
  // The launcher still follows its default Stable track, and the download is meant for pinned
  // versions only. Checking this first shows that the link found at the end comes from the pick.
  EXPECT_FALSE(rig.shows(Role::Link, "Download selected version"));
  rig.open_combo("v0.14.0 (latest release)");
  rig.pick("v0.13.0");
  EXPECT_EQ(rig.ui->state().settings.launcher_version, (VersionTrack{VersionTrack::Pinned{"v0.13.0"}}));
  const auto sent = rig.sent();
  ASSERT_FALSE(sent.empty());
  // The new options must be the first command sent, so whatever follows already runs under the
  // pinned track.
  const auto* configure = sent.front().get_if<Command::Configure>();
  ASSERT_TRUE(configure);
  EXPECT_EQ(configure->options.launcher_version, (VersionTrack{VersionTrack::Pinned{"v0.13.0"}}));
  EXPECT_TRUE(rig.shows(Role::Link, "Download selected version"));
}

TEST(SettingsUpdates, TheLauncherListIsAskedForOnceAndTheNightlyTrackShowsItsNote) {
  settings::Settings s;
  s.launcher_version = VersionTrack::Nightly{};
  SettingsRig rig(s);
  rig.show();
  const auto sent = rig.sent();
  // An exact count over all commands of the opening, because a request repeated in each frame
  // would also satisfy a mere search. No list was fed here, so the page has to ask for one.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), Command{Command::FetchVersions{std::string(app::LAUNCHER_ID)}}), 1);
  // auto_update is off by default, which is why this note is expected on the nightly track.
  EXPECT_TRUE(rig.shows_text("Enable automatic installs in Settings to follow new nightly builds."));
  EXPECT_FALSE(rig.shows_text("Older launcher versions require a manual reinstall."));
}

TEST(SettingsLanguage, TheChoiceIsStoredAndTheLanguageToShowFollowsTheFontRule) {
  // Lives through both loops, so fonts installed on the machine cannot change the outcome.
  const NoCjkFonts no_fonts;
  struct Case {
    std::string stored;
    std::string copy;
    std::optional<Lang> cjk;
    Lang system;
    std::optional<std::string> current;  // none: nothing changes
  };
  // "auto" stands for the system language, so auto on a German system gives "de". A Japanese or
  // Chinese choice counts only if the installed font belongs to that very language: "ja" with the
  // Japanese font gives "ja", "zh-CN" with it gives "en". Without a font the answer is English
  // rather than nothing, since the choice did change. Only "de" over a stored "de" reports no
  // change.
  for (const Case& c : {
           Case{"en", "auto", std::nullopt, lang("de"), "de"},
           Case{"en", "fr", std::nullopt, lang("de"), "fr"},
           Case{"en", "DE", std::nullopt, lang("en"), "de"},  // codes match without letter case
           Case{"en", "ja", std::nullopt, lang("en"), "en"},  // no font installed
           Case{"en", "ja", lang("ja"), lang("en"), "ja"},
           Case{"en", "zh-CN", lang("ja"), lang("en"), "en"},  // the installed font is another's
           Case{"en", "auto", std::nullopt, lang("ja"), "en"},
           Case{"de", "de", std::nullopt, lang("en"), std::nullopt},
       }) {
    settings::Settings s;
    s.language = c.stored;
    const auto now = sd::apply_language(s, c.copy, c.cjk, c.system);
    // The choice is stored as it was made, even where another language is shown: "DE" keeps its
    // capitals and "ja" stays stored while English is current.
    EXPECT_EQ(s.language, c.copy);
    ASSERT_EQ(now.has_value(), c.current.has_value()) << c.copy;
    if (now) {
      EXPECT_EQ((*now)->code, *c.current) << c.copy;
    }
  }
  settings::Settings s;
  // With "auto" the system language decides, so a Chinese system lacks its font. An explicit "de"
  // needs no such font, even on a Japanese system.
  for (const auto& [code, system, missing] : std::vector<std::tuple<std::string, Lang, bool>>{
           {"ja", lang("en"), true}, {"auto", lang("zh-CN"), true}, {"auto", lang("de"), false}, {"de", lang("ja"), false}}) {
    s.language = code;
    EXPECT_EQ(sd::font_missing(s, system), missing) << code;
  }
}

TEST(SettingsLanguage, AutoWithAGermanSystemMakesGermanCurrentInTheSameFrame) {
  // The locale variable and the current language belong to the whole process, so this runs in a
  // child and reports back in one string. The system language is detected once, so the variable
  // must be set before anything asks for it.
  const std::string out = testsupport::in_child([] {
    ::setenv(i18n::detect::LOCALE_VARIABLE.data(), "de_DE", 1);
    // Run alone (as ctest runs it) the child is the first to ask for the system language.
    if (i18n::system_lang()->code != "de") return std::string("detected before");
    SettingsRig rig;  // the rig stores English
    rig.show();
    rig.open_combo("English");
    const auto entry = rig.node(Role::ListItem, "Auto");
    if (!entry) return std::string("no entry");
    // Up to the frame that takes the pick, which is the one looked at.
    const tovik_window::Vec2 at = entry->rect.center();
    // Move, press and release each get a frame of their own. No frame is drawn after the release,
    // since a further one would draw the header in German too and hide what is being checked.
    rig.frame({InputEvent::moved(at)});
    rig.frame({InputEvent::button_event(at, true)});
    rig.frame({InputEvent::button_event(at, false)});
    // The header was drawn before the choice; the pages after it already speak German.
    std::string seen = rig.ui->state().settings.language + " " + std::string(i18n::current()->code);
    seen += rig.shows_text("Settings") ? " header-en" : "";
    // The second condition guards against a missing translation: if the word came back in English,
    // the title would be found without proving anything.
    seen += rig.title(i18n::t("Appearance")) && i18n::t("Appearance") != "Appearance" ? " pages-de" : "";
    return seen;
  });
  // A child that inherits an already detected language cannot run the check, so the test is
  // skipped instead of failed.
  if (out == "detected before") GTEST_SKIP() << "another test of this process asked for the system language first";
  EXPECT_EQ(out, "auto de header-en pages-de");
}

TEST(SettingsLanguage, JapaneseWithoutAFontKeepsEnglishAndShowsTheNote) {
  // Declared before the rig and therefore destroyed after it, so the fonts are absent for the
  // rig's whole life.
  const NoCjkFonts no_fonts;
  SettingsRig rig;
  rig.show();
  const std::string note = "No font for this language was found on this system, so the interface stays in English.";
  // Checked before the pick, so the note seen later is tied to choosing Japanese.
  EXPECT_FALSE(rig.shows_text(note));
  rig.open_combo("English");
  rig.scroll_list_down();
  rig.pick("Japanese");
  // The stored choice and the shown language part ways here: "ja" is kept in the settings while
  // the interface stays in English.
  EXPECT_EQ(rig.ui->state().settings.language, "ja");
  EXPECT_EQ(i18n::current()->code, "en");
  EXPECT_TRUE(rig.shows_text(note));
  rig.settle();
  EXPECT_EQ(i18n::current()->code, "en") << "the frame keeps it too";
  // The control names the stored choice, not the language in use.
  EXPECT_TRUE(rig.shows(Role::ComboBox, "Japanese"));
}

TEST(SettingsAppearance, ThemeCellsAndHidingCommunityAppsEditTheSettings) {
  SettingsRig rig;
  rig.show();
  EXPECT_EQ(rig.ui->state().settings.theme, settings::ThemeChoice::System);
  // Starting from System, both other themes are pressed in turn, so each check needs a real change
  // of the setting.
  rig.press("Light");
  EXPECT_EQ(rig.ui->state().settings.theme, settings::ThemeChoice::Light);
  rig.press("Dark");
  EXPECT_EQ(rig.ui->state().settings.theme, settings::ThemeChoice::Dark);
  rig.click(Role::CheckBox, "Hide community apps");
  EXPECT_TRUE(rig.ui->state().settings.hide_community_apps);
}

}  // namespace
}  // namespace dialog_test
