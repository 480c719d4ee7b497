// The updates page: how often to check, automatic installs, notifications, pre-releases and the
// launcher's own release track, with a manual download for a pinned launcher release.
#include "tovik_ui/combo.hpp"
#include "tovik_ui/controls.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/settings_dialog.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::settings_dialog {
namespace {

using settings::CheckEvery;
using zelvanor_launcher_core::platform::Os;
using zelvanor_launcher_core::platform::Platform;
using zelvanor_launcher_core::protocol::VersionTrack;
using zelvanor_launcher_core::release::Release;

// The two salts tell this page's combo boxes apart, so they must stay different from each other.
constexpr std::uint64_t CHECK_EVERY_SALT = 0x5e771a6e0001;
constexpr std::uint64_t LAUNCHER_VERSION_SALT = 0x5e771a6e0002;

void muted(Area& area, std::string_view text) {
  tovik_ui::label(area,
                  tovik_window::LayoutJob::single(std::string(text), area.style().font(tovik_window::TextStyle::Body),
                                                  theme::palette(area.ctx()).text_muted),
                  true);
}

// Edits `every` in place: a click on one of the two menu rows writes it, and otherwise it keeps
// its value.
void check_every_row(Area& area, CheckEvery& every) {
  row(area, i18n::t("Check for updates"), 150, [&](Area& control, tovik_window::Id label) {
    tovik_ui::combo::ComboBox combo = tovik_ui::combo::ComboBox::with(CHECK_EVERY_SALT, std::nullopt);
    combo.width = 150;
    // The face is set before the menu runs, so a choice made in this frame shows on the closed box
    // from the next one.
    combo.selected_text = tovik_ui::combo::styled(std::string(settings::label(every)));
    const auto shown = tovik_ui::combo::show_ui(combo, control, [&](Area& menu) {
      tovik_ui::menu::Row hour;
      hour.selected = every == CheckEvery::Hour;
      if (tovik_ui::menu::selectable(menu, i18n::t("Automatically"), hour).clicked) every = CheckEvery::Hour;
      tovik_ui::menu::Row never;
      never.selected = every == CheckEvery::Never;
      if (tovik_ui::menu::selectable(menu, i18n::t("Only when I ask"), never).clicked) every = CheckEvery::Never;
    });
    // The box has no caption of its own, so accessibility tools get its name from the row's label.
    tovik_window::set_labelled_by(control.ctx(), shown.response.id, shown.response.rect, label);
  });
}

// The pinned launcher release in the fetched list, when there is one.
const Release* pinned_release(const LauncherUi& ui, const std::string& tag) {
  // A missing entry and an entry without a list both give null, as does a tag the list lacks. The
  // pointer refers into ui.versions, so use it only while that list stays unchanged.
  const auto it = ui.versions.find(app::LAUNCHER_ID);
  if (it == ui.versions.end() || !it->second) return nullptr;
  for (const Release& r : *it->second) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}

// Whether a launcher release has a package for this system that can be checked: its own digest,
// or a checksum list beside it.
bool has_version_download(const Platform& platform, const zelvanor_launcher_core::catalog::TovikApp& row,
                          const Release& release) {
  // The stems and kinds come from the same catalog row, so the asset found is one this system
  // could use.
  const std::vector<std::string_view> stems = row.stems();
  const auto choice =
      zelvanor_launcher_core::platform::pick_asset(release, stems, platform, model::os_kinds(row, platform.os));
  if (!choice) return false;
  if (choice->asset->sha256) return true;
  // The chosen asset has no digest of its own, so a checksum list in the release will do. Only the
  // file's presence is tested, by exact name; its contents are not read here.
  for (const auto& a : release.assets) {
    if (a.name == "SHA256SUMS.txt") return true;
  }
  return false;
}

// The launcher's track: "Latest release", "Nightly" when one is published, and each release
// with a checked package here, by its tag. A pick is sent to the backend at once and checked.
void launcher_version_combo(LauncherUi& ui, Area& area, tovik_window::Id label) {
  // A reference into the settings, so the assignment near the end changes the stored track
  // directly.
  VersionTrack& track = ui.settings.launcher_version;
  const auto it = ui.versions.find(app::LAUNCHER_ID);
  // Null while no list has been fetched; an empty list is not null and simply adds no rows.
  const std::vector<Release>* list = it != ui.versions.end() && it->second ? &*it->second : nullptr;
  std::string face;
  if (track.is<VersionTrack::Stable>()) {
    face = i18n::t("Latest release");
  } else if (track.is<VersionTrack::Nightly>()) {
    face = i18n::t("Nightly");
  } else {
    // Whatever is neither Stable nor Nightly is taken to be Pinned, and the pointer is used
    // unchecked. A further kind of track would need its own branch before this one.
    face = track.get_if<VersionTrack::Pinned>()->tag;
  }
  tovik_ui::combo::ComboBox combo = tovik_ui::combo::ComboBox::with(LAUNCHER_VERSION_SALT, std::nullopt);
  combo.width = 200;
  combo.height = 390;
  combo.selected_text = tovik_ui::combo::styled(face);
  // The choice is held here until the menu is drawn, so every row is compared with the same track.
  std::optional<VersionTrack> picked;
  const auto shown = tovik_ui::combo::show_ui(combo, area, [&](Area& menu) {
    tovik_ui::menu::Row stable;
    stable.selected = track.is<VersionTrack::Stable>();
    if (tovik_ui::menu::selectable(menu, i18n::t("Latest release"), stable).clicked) picked = VersionTrack{VersionTrack::Stable{}};
    bool nightly = false;
    if (list != nullptr) {
      for (const Release& r : *list) {
        // One nightly with a checkable package is enough. Once it is found, the `||` skips the
        // package test for the remaining releases.
        nightly = nightly || (zelvanor_launcher_core::release::is_nightly(r) && has_version_download(ui.platform, launcher_row(), r));
      }
    }
    tovik_ui::menu::Row night;
    night.selected = track.is<VersionTrack::Nightly>();
    night.enabled = nightly;
    // The row stays visible when there is no nightly, with a text that says why it can't be
    // chosen. The extra test of `nightly` keeps a click on it from changing the track.
    if (tovik_ui::menu::selectable(menu, nightly ? i18n::t("Nightly") : i18n::t("Nightly (none published yet)"), night)
            .clicked && nightly) {
      picked = VersionTrack{VersionTrack::Nightly{}};
    }
    // Leaves only the menu's lambda: without a list the menu still offers its first two rows, and
    // a pick among them is still handled below.
    if (list == nullptr) return;
    for (const Release& r : *list) {
      // A pinned release skipped here has no row, yet its tag still shows on the face, which is
      // read from the track. Nightlies are not filtered out, so one with a package is also listed
      // by its tag.
      if (!has_version_download(ui.platform, launcher_row(), r)) continue;
      tovik_ui::menu::Row tag;
      const auto* p = track.get_if<VersionTrack::Pinned>();
      tag.selected = p != nullptr && p->tag == r.tag;
      if (tovik_ui::menu::selectable(menu, r.tag, tag).clicked) picked = VersionTrack{VersionTrack::Pinned{r.tag}};
    }
  });
  tovik_window::set_labelled_by(area.ctx(), shown.response.id, shown.response.rect, label);
  if (!picked) return;
  // The new track is stored before configure() and the queued check, so both work from the new
  // choice. Picking the current track again runs these steps too.
  track = std::move(*picked);
  ui.configure();
  ui.pending.emplace_back(app::UiAction::CheckNow{});
}

}  // namespace

const zelvanor_launcher_core::catalog::TovikApp& launcher_row() {
  // Built on the first call and shared afterwards, so the returned reference stays valid between
  // frames. It stands in for a catalog entry, letting the launcher go through the same stems and
  // kinds lookups as an app.
  static const zelvanor_launcher_core::catalog::TovikApp row = [] {
    zelvanor_launcher_core::catalog::TovikApp app{};
    app.id = app::LAUNCHER_ID;
    app.name = "Zelvanor Launcher";
    app.repo = "quenz/zelvanor-launcher";
    app.mac_package = "Zelvanor Launcher";
    return app;
  }();
  return row;
}

std::string launcher_download_url(const Release& release, const Platform& platform) {
  // Stays empty for a system outside the cases below.
  std::vector<PackageKind> kinds;
  switch (platform.os) {
    case Os::Windows: kinds = {PackageKind::Msi, PackageKind::PortableZip}; break;
    case Os::MacOs: kinds = {PackageKind::Dmg}; break;
    case Os::Linux: kinds = {PackageKind::AppImage, PackageKind::Deb}; break;
    case Os::FreeBsd: kinds = {PackageKind::TarGz}; break;
  }
  const std::vector<std::string_view> stems{app::LAUNCHER_ID};
  if (const auto choice = zelvanor_launcher_core::platform::pick_asset(release, stems, platform, kinds)) {
    return choice->asset->url;
  }
  // With no fitting package the release's web page is given, so the link still leads somewhere.
  return release.html_url;
}

// Draws the page from top to bottom and writes each change straight into ui.settings. The launcher
// row must come before the notes under it, which read the track it may just have changed.
void updates_page(LauncherUi& ui, Area& area) {
  CheckEvery every = ui.settings.check_every;
  check_every_row(area, every);
  ui.settings.check_every = every;

  // Where installing isn't possible the checkbox is left out, and the stored auto_update value is
  // not touched.
  if (ui.capabilities.can_install) {
    const auto toggled =
        tovik_ui::checkbox(area, ui.settings.auto_update, i18n::t("Automatically download and install updates"));
    // Only switching the option on starts the updates at once. Switching it off, or drawing it
    // while it is already on, triggers nothing.
    if (toggled.changed && ui.settings.auto_update) ui.trigger_auto_updates();
  }
  tovik_ui::checkbox(area, ui.settings.notify, i18n::t("Notify me when an installed app has an update"));
  tovik_ui::checkbox(area, ui.settings.prereleases, i18n::t("Include pre-releases (betas and release candidates)"));

  row(area, i18n::t("Launcher version"), 200, [&](Area& control, tovik_window::Id label) {
    launcher_version_combo(ui, control, label);
  });

  // A pinned track gets the manual reinstall note in any case, but the link only when its release
  // is in the fetched list and has a checkable package. Before the list arrives, for example, the
  // note stands alone. The latest-release track shows neither.
  if (const auto* pinned = ui.settings.launcher_version.get_if<VersionTrack::Pinned>()) {
    const Release* release = pinned_release(ui, pinned->tag);
    if (release != nullptr && has_version_download(ui.platform, launcher_row(), *release)) {
      widgets::hud_link(area, i18n::t("Download selected version"), launcher_download_url(*release, ui.platform));
    }
    muted(area, i18n::t("Older launcher versions require a manual reinstall."));
  } else if (ui.settings.launcher_version.is<VersionTrack::Nightly>()) {
    muted(area, i18n::t("Enable automatic installs in Settings to follow new nightly builds."));
  }
}

}  // namespace zelvanor_launcher_ui::settings_dialog
