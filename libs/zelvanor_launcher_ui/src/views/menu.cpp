// An app's "…" menu: version choice, notes, the install-related items where the backend installs
// here, the browser downloads where it cannot, the web pages and hiding. Items only edit the
// interface state or queue actions; every item that acts closes the menu.
#include <algorithm>

#include "tovik_ui/area.hpp"
#include "tovik_ui/menu.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/launcher_ui.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::app {
namespace {

using tovik_ui::Area;
using model::TovikApp;
using zelvanor_launcher_core::platform::PackageKind;
using zelvanor_launcher_core::protocol::LatestRelease;
using zelvanor_launcher_core::status::AppStatus;
namespace platform = zelvanor_launcher_core::platform;

bool item(Area& items, std::string_view text) { return tovik_ui::menu::item(items, i18n::t(text)).clicked; }

}  // namespace

std::vector<DownloadLink> LauncherUi::menu_downloads(const model::AppEntry& entry) const {
  std::vector<DownloadLink> links;
  const auto* found = entry.latest ? entry.latest->get_if<LatestRelease::Found>() : nullptr;
  if (found == nullptr) return links;
  const std::vector<std::string_view> stems = entry.app->stems();
  for (const PackageKind kind : model::os_kinds(*entry.app, platform.os)) {
    const auto asset = platform::pick_asset(found->release, stems, platform, {kind});
    if (!asset) continue;
    links.push_back({std::string(i18n::t(platform::kind_label(kind))) + " · " + size_text(asset->asset->size), asset->asset->url});
  }
  return links;
}

void LauncherUi::choose_version(std::string_view app) {
  if (const auto it = versions.find(app); it != versions.end()) versions.erase(it);
  if (const auto it = versions_requested.find(app); it != versions_requested.end()) versions_requested.erase(it);
  const auto track = settings.versions.find(app);
  track_restore = std::pair{std::string(app), track == settings.versions.end() ? VersionTrack{VersionTrack::Stable{}} : track->second};
  dialog = Dialog::Versions{std::string(app)};
  request_versions(app);
}

void LauncherUi::download_again(std::string_view app) {
  const std::size_t before = pending.size();
  const std::optional<Dialog> open = dialog;
  install_app(app);
  auto* install = dialog ? dialog->get_if<Dialog::Install>() : nullptr;
  if (pending.size() == before && install != nullptr && install->app == app && dialog != open) {
    // The kept download goes only when the user confirms the install dialog.
    install->discard = true;
    return;
  }
  // The cancel deletes the kept download before the install starts afresh.
  pending.insert(pending.begin() + std::ptrdiff_t(before), UiAction::Send{Command::Cancel{std::string(app)}});
}

void LauncherUi::set_hidden(std::string_view app, bool hide) {
  if (hide) {
    settings.hidden.emplace(app);
    return;
  }
  if (const auto it = settings.hidden.find(app); it != settings.hidden.end()) settings.hidden.erase(it);
  // The hidden-apps view would stay empty.
  if (settings.hidden.empty() && settings.filter == settings::Filter::Hidden) settings.filter = settings::Filter::All;
}

void LauncherUi::menu(Area& row, const model::AppEntry& entry, AppStatus status, bool links) {
  const TovikApp& app = *entry.app;
  const std::string id(app.id);
  const std::string label = i18n::fmt(i18n::t("More actions for {name}"), {{"name", app.name}});
  widgets::more_menu(row, label, [&](Area& items) {
    const theme::Palette& p = theme::palette(items.ctx());
    const bool found = entry.latest && entry.latest->is<LatestRelease::Found>();
    if (item(items, "Choose version")) choose_version(id);
    if (found && item(items, "Release notes")) dialog = Dialog::Notes{id};
    if (capabilities.can_install) {
      const bool waiting = status == AppStatus::Available || status == AppStatus::UpdateAvailable;
      if (entry.download_kept && !entry.partial && waiting && item(items, "Download again")) download_again(id);
      if (model::counts_as_installed(status)) {
        if (item(items, "Open")) launch_app(id);
        if (item(items, capabilities.reveal_label)) pending.emplace_back(UiAction::Send{Command::Reveal{id}});
        if (status == AppStatus::UpToDate && item(items, "Reinstall")) install_app(id);
        tovik_ui::menu::separator(items);
        if (tovik_ui::menu::item(items, i18n::t("Uninstall…"), p.bad).clicked) dialog = Dialog::Uninstall{id};
      }
    } else if (found) {
      const std::vector<DownloadLink> downloads = menu_downloads(entry);
      if (!downloads.empty()) tovik_ui::menu::separator(items);
      for (const DownloadLink& link : downloads) {
        if (tovik_ui::menu::item(items, link.label).clicked) widgets::open_external_link(items.ctx(), link.url);
      }
    }
    if (links) {
      tovik_ui::menu::separator(items);
      if (item(items, "Website")) widgets::open_external_link(items.ctx(), app.website_url());
      if (item(items, "GitHub repository")) widgets::open_external_link(items.ctx(), app.repo_url());
      if (item(items, "All releases")) widgets::open_external_link(items.ctx(), app.releases_url());
    }
    tovik_ui::menu::separator(items);
    const bool hidden = settings.hidden.contains(id);
    if (item(items, hidden ? "Unhide App" : "Hide App")) set_hidden(id, !hidden);
  });
}

}  // namespace zelvanor_launcher_ui::app
