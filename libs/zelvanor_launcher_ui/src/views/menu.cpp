// An app's "…" menu: version choice, notes, the install-related items where the backend installs
// here, the browser downloads where it cannot, the web pages and hiding. Items only edit the
// interface state or queue actions; every item that acts closes the menu.
#include <algorithm>

#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/menu.hpp"
#include "zelvanor_launcher_core/platform.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

using zelvanor_launcher_core::platform::PackageKind;
namespace platform = zelvanor_launcher_core::platform;

// Takes the untranslated key and translates it here. Labels that are already translated, or that
// need a colour, go to tovik_ui::menu::item directly.
bool item(Area& items, std::string_view text) { return tovik_ui::menu::item(items, i18n::t(text)).clicked; }

}  // namespace

std::vector<DownloadLink> menu_downloads(const UiState& s, const model::AppEntry& entry) {
  std::vector<DownloadLink> links;
  // Null both when nothing is known about the latest release and when the answer is not a found
  // one; either way the list stays empty.
  const auto* found = entry.latest ? entry.latest->get_if<LatestRelease::Found>() : nullptr;
  if (found == nullptr) return links;
  const std::vector<std::string_view> stems = entry.app->stems();
  for (const PackageKind kind : model::os_kinds(*entry.app, s.platform.os)) {
    // Passing one kind at a time gives each package kind its own pick, so links follow the order
    // of os_kinds, and a kind without a matching asset is skipped.
    const auto asset = platform::pick_asset(found->release, stems, s.platform, {kind});
    if (!asset) continue;
    links.push_back({std::string(i18n::t(platform::kind_label(kind))) + " · " + size_text(asset->asset->size), asset->asset->url});
  }
  return links;
}

Actions download_again(const UiState& s, std::string_view app) {
  UiAction install = s.install_action(app);
  // install_action can answer with a dialog to open instead of a direct install. Only an install
  // dialog gets the discard flag; another dialog passes through unchanged.
  if (auto* open = install.get_if<UiAction::Open>()) {
    // The kept download goes only when the user confirms the install dialog.
    if (auto* d = open->dialog.get_if<Dialog::Install>()) d->discard = true;
    return {std::move(install)};
  }
  // The cancel deletes the kept download before the install starts afresh.
  return {UiAction::Send{Command::Cancel{std::string(app)}}, std::move(install)};
}

// Works on a copy, so the caller's settings stay as they were until the returned value is applied.
settings::Settings with_hidden(const settings::Settings& settings, std::string_view app, bool hide) {
  settings::Settings changed = settings;
  if (hide) {
    changed.hidden.emplace(app);
    return changed;
  }
  // Unhiding an app that is not in the set returns the copy unchanged.
  if (const auto it = changed.hidden.find(app); it != changed.hidden.end()) changed.hidden.erase(it);
  return changed;
}

void menu(const UiState& s, Actions& out, Area& row, const model::AppEntry& entry, AppStatus status, bool links) {
  const TovikApp& app = *entry.app;
  const std::string id(app.id);
  const std::string label = i18n::fmt(i18n::t("More actions for {name}"), {{"name", app.name}});
  widgets::more_menu(row, label, [&](Area& items) {
    const theme::Palette& p = theme::palette(items.ctx());
    const bool found = entry.latest && entry.latest->is<LatestRelease::Found>();
    if (item(items, "Choose version")) out.emplace_back(UiAction::ChooseVersion{id});
    // The item call draws the entry as well as reporting the click, so it must stay last in the
    // condition: with found false, the short circuit keeps the entry out of the menu. The
    // conditions below follow the same pattern.
    if (found && item(items, "Release notes")) out.emplace_back(UiAction::Open{Dialog::Notes{id}});
    if (s.capabilities.can_install) {
      const bool waiting = status == AppStatus::Available || status == AppStatus::UpdateAvailable;
      // Offered only for a complete kept download of an app that still has something to install; a
      // partial one is excluded here.
      if (entry.download_kept && !entry.partial && waiting && item(items, "Download again")) {
        // Appended in the order given, which keeps a cancel ahead of its install.
        for (UiAction& a : download_again(s, id)) out.push_back(std::move(a));
      }
      if (model::counts_as_installed(status)) {
        if (item(items, "Open")) out.emplace_back(UiAction::Launch{id});
        if (item(items, s.capabilities.reveal_label)) out.emplace_back(UiAction::Send{Command::Reveal{id}});
        // Limited to UpToDate, so an installed app with an update waiting gets no reinstall entry.
        if (status == AppStatus::UpToDate && item(items, "Reinstall")) out.push_back(s.install_action(id));
        tovik_ui::menu::separator(items);
        // Called directly to pass the warning colour. The click only opens the uninstall dialog;
        // nothing is removed from here.
        if (tovik_ui::menu::item(items, i18n::t("Uninstall…"), p.bad).clicked) {
          out.emplace_back(UiAction::Open{Dialog::Uninstall{id}});
        }
      }
    } else if (found) {
      const std::vector<DownloadLink> downloads = menu_downloads(s, entry);
      // The separator depends on the list, so a release without a matching package leaves no stray
      // line.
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
    // Read once so that the label and the queued change agree: a hidden app shows "Unhide App" and
    // queues Hide with false.
    const bool hidden = s.settings.hidden.contains(id);
    if (item(items, hidden ? "Unhide App" : "Hide App")) out.emplace_back(UiAction::Change{SettingsChange::Hide{id, !hidden}});
  });
}

}  // namespace zelvanor_launcher_ui::views
