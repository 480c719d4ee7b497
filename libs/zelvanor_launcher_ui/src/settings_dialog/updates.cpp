// The updates page: how often to check, automatic installs, notifications, pre-releases and the
// launcher's own release track, with a manual download for a pinned launcher release.
#include "settings_dialog/settings_dialog_internal.hpp"
#include "tovik_ui/combo.hpp"
#include "tovik_ui/controls.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "versions/versions_internal.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::settings_dialog {
namespace {

using settings::CheckEvery;
using zelvanor_launcher_core::platform::Os;
using zelvanor_launcher_core::platform::Platform;
using zelvanor_launcher_core::protocol::VersionTrack;
using zelvanor_launcher_core::release::Release;

constexpr std::uint64_t CHECK_EVERY_SALT = 0x5e771a6e0001;

// Body-sized text in the muted colour, where note uses size 12.
void muted(Area& area, std::string_view text) {
  tovik_ui::label(area,
                  tovik_window::LayoutJob::single(std::string(text), area.style().font(tovik_window::TextStyle::Body),
                                                  theme::palette(area.ctx()).text_muted),
                  true);
}

void check_every_row(Area& area, CheckEvery& every) {
  row(area, i18n::t("Check for updates"), 150, [&](Area& control, tovik_window::Id label) {
    tovik_ui::combo::ComboBox combo = tovik_ui::combo::ComboBox::with(CHECK_EVERY_SALT, std::nullopt);
    combo.width = 150;
    // A long face (a long label, another language) is cut rather than pushing past the row.
    combo.wrap_mode = tovik_ui::combo::WrapMode::Truncate;
    combo.selected_text = tovik_ui::combo::styled(std::string(settings::label(every)));
    const auto shown = tovik_ui::combo::show_ui(combo, control, [&](Area& menu) {
      tovik_ui::menu::Row hour;
      // The hourly interval is the one offered as "Automatically", so the menu has no separate
      // entry that names an hour.
      hour.selected = every == CheckEvery::Hour;
      if (tovik_ui::menu::selectable(menu, i18n::t("Automatically"), hour).clicked) every = CheckEvery::Hour;
      tovik_ui::menu::Row never;
      never.selected = every == CheckEvery::Never;
      if (tovik_ui::menu::selectable(menu, i18n::t("Only when I ask"), never).clicked) every = CheckEvery::Never;
    });
    tovik_window::set_labelled_by(control.ctx(), shown.response.id, shown.response.rect, label);
  });
}

// The pinned launcher release in the fetched list, when there is one.
const Release* pinned_release(const UiState& ui, const std::string& tag) {
  // A missing map entry and an entry without a list both give null, the same as a tag that isn't
  // in the list. The pointer that is returned points into the interface state's own list, so it
  // must not be kept after that list changes.
  const auto it = ui.versions.find(app::LAUNCHER_ID);
  if (it == ui.versions.end() || !it->second) return nullptr;
  for (const Release& r : *it->second) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}

}  // namespace

// The version helpers expect a catalog row, so the launcher gets a hand-made one with four fields
// set and the others at their defaults. It is built on the first call and lives until the program
// ends, so callers may hold the reference.
const zelvanor_launcher_core::catalog::TovikApp& launcher_row() {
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

// Looks for an asset of the kinds allowed on the platform, under the launcher's id as the only
// name stem. When none matches, the release's html_url is returned instead, so the caller has a
// link in both cases.
std::string launcher_download_url(const Release& release, const Platform& platform) {
  std::vector<PackageKind> kinds;
  switch (platform.os) {
    case Os::Windows: kinds = {PackageKind::Msi, PackageKind::PortableZip}; break;
    case Os::MacOs: kinds = {PackageKind::Dmg}; break;
    // Narrower than the choices on the Linux format page: Rpm, ArchPkg and Flatpak aren't
    // considered for the launcher's own download.
    case Os::Linux: kinds = {PackageKind::AppImage, PackageKind::Deb}; break;
    case Os::FreeBsd: kinds = {PackageKind::TarGz}; break;
  }
  const std::vector<std::string_view> stems{app::LAUNCHER_ID};
  if (const auto choice = zelvanor_launcher_core::platform::pick_asset(release, stems, platform, kinds)) {
    return choice->asset->url;
  }
  return release.html_url;
}

void updates_page(const UiState& ui, Actions& out, settings::Settings& draft, Area& area) {
  check_every_row(area, draft.check_every);

  // Without the install capability the box isn't drawn, and the draft keeps the value it had.
  if (ui.capabilities.can_install) {
    const auto toggled =
        tovik_ui::checkbox(area, draft.auto_update, i18n::t("Automatically download and install updates"));
    // The box has already written its new value to the draft, so this holds only in the frame
    // where it gets ticked. Unticking it queues nothing.
    if (toggled.changed && draft.auto_update) out.emplace_back(app::UiAction::AutoUpdate{});
  }
  tovik_ui::checkbox(area, draft.notify, i18n::t("Notify me when an installed app has an update"));
  tovik_ui::checkbox(area, draft.prereleases, i18n::t("Include pre-releases (betas and release candidates)"));

  row(area, i18n::t("Launcher version"), 200, [&](Area& control, tovik_window::Id label) {
    // The combo gives a value only when a version was picked, so the actions below aren't queued
    // in every frame.
    if (const auto picked = versions::version_combo(ui, control, app::LAUNCHER_ID, launcher_row(), 200, label)) {
      versions::set_track(draft, app::LAUNCHER_ID, *picked);
      // Configure goes in ahead of CheckNow, so that a queue worked from front to back has the new
      // track in place before the check.
      out.emplace_back(app::UiAction::Configure{});
      out.emplace_back(app::UiAction::CheckNow{});
    }
  });

  // The track is read from the draft after the combo has run, so a pick made in this frame can
  // already decide what is shown below.
  if (const auto* pinned = draft.launcher_version.get_if<VersionTrack::Pinned>()) {
    const Release* release = pinned_release(ui, pinned->tag);
    // The link needs the pinned tag in the fetched list and a download for this platform. Until
    // the list is there, or if the tag isn't in it, only the reinstall line appears.
    if (release != nullptr && versions::has_version_download(ui.platform, launcher_row(), *release)) {
      widgets::hud_link(area, i18n::t("Download selected version"), launcher_download_url(*release, ui.platform));
    }
    muted(area, i18n::t("Older launcher versions require a manual reinstall."));
  } else if (draft.launcher_version.is<VersionTrack::Nightly>()) {
    muted(area, i18n::t("Enable automatic installs in Settings to follow new nightly builds."));
  }
}

}  // namespace zelvanor_launcher_ui::settings_dialog
