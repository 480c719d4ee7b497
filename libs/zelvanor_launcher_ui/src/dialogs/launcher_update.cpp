// The offer of a newer launcher: update and restart, or download the package where this copy
// cannot replace itself.
#include "dialogs_internal.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_core/links.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::dialogs {
namespace {

namespace platform = zelvanor_launcher_core::platform;
using app::UiAction;
using platform::PackageKind;
using zelvanor_launcher_core::protocol::Command;

// Lists the package kinds the launcher's download may be for each system, for example Msi or
// PortableZip on Windows. launcher_download_url hands the list to pick_asset.
std::vector<PackageKind> launcher_kinds(platform::Os os) {
  switch (os) {
    case platform::Os::Windows:
      return {PackageKind::Msi, PackageKind::PortableZip};
    case platform::Os::MacOs:
      return {PackageKind::Dmg};
    case platform::Os::Linux:
      return {PackageKind::AppImage, PackageKind::Deb};
    case platform::Os::FreeBsd:
      return {PackageKind::TarGz};
  }
  // Reached only by a value outside the cases above. With no default label, a compiler can warn
  // when a new system is added without its own case.
  return {};
}

}  // namespace

// Gives the address of a package that fits `host`, or the release's web page when pick_asset finds
// none, so the caller has something to open on a system without a package.
std::string launcher_download_url(const zelvanor_launcher_core::release::Release& release,
                                  const platform::Platform& host) {
  const std::vector<std::string_view> stems{app::LAUNCHER_ID};
  if (const auto choice = platform::pick_asset(release, stems, host, launcher_kinds(host.os))) return choice->asset->url;
  return release.html_url;
}

// Returns true when the host should close the dialog. It is drawn anew each frame, so `done`
// starts false and only a click in this frame can set it.
bool launcher_update_dialog(const UiState& ui, Actions& out, Area& area, const zelvanor_launcher_core::release::Release& release) {
  const theme::Palette& p = theme::palette(area.ctx());
  area.set_width(dialog_width(area.ctx(), 480));
  // This one capability picks both the question and the main button, so the two agree.
  const bool self = ui.capabilities.can_update_self;
  title(area, icons::brand_mark(),
        i18n::fmt(i18n::t("Zelvanor Launcher {version} is available."), {{"version", release.version_label()}}), {});
  paragraph(area,
            self ? i18n::t("A new version is available. Would you like to relaunch with the updated version?")
                 : i18n::t("A new version is available. Download it to replace this version?"),
            p.text_muted);
  area.add_space(14);
  bool done = false;
  area.row(34, tovik_ui::Flow::LeftToRight, [&](Area& row) {
    widgets::hud_link(row, i18n::t("What's new"), release.html_url);
    // Laid out from the right edge: the main button is added first and ends up rightmost, with
    // "Later" to its left.
    row.scope(tovik_ui::Flow::RightToLeft, [&](Area& end) {
      end.set_center_vertically(true);
      if (self) {
        const auto r = widgets::button(end, i18n::t("Update and restart"), widgets::ButtonKind::Primary);
        tovik_ui::tooltip(end.ctx(), r, i18n::t("Downloads the new version, replaces this one and opens it again"));
        if (r.clicked) {
          // Only queues the command in `out`; nothing is replaced while the dialog is being drawn.
          out.emplace_back(UiAction::Send{Command::UpdateLauncher{}});
          done = true;
        }
      } else if (widgets::button(end, i18n::t("Download"), widgets::ButtonKind::Primary).clicked) {
        const std::string url = launcher_download_url(release, ui.platform);
        // An address the link rule refuses opens nothing (the frame says so in a toast): the
        // offer then stays on screen.
        widgets::open_external_link(end.ctx(), url);
        done = zelvanor_launcher_core::links::safe_web_link(url);
      }
      // Closes without queuing anything, so putting the offer off leaves no record here.
      if (widgets::button(end, i18n::t("Later"), widgets::ButtonKind::Secondary, 80).clicked) done = true;
    });
  });
  return done;
}

}  // namespace zelvanor_launcher_ui::dialogs

// The alternative of `Dialog` draws through this module.
bool zelvanor_launcher_ui::app::dialog::LauncherUpdate::body(const DialogBody& b) { return dialogs::launcher_update_dialog(b.state, b.out, b.area, release); }
