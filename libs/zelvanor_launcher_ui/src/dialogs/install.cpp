// The install dialog of an app's first install, and the folder field it shares with the
// default-folder settings page.
#include "dialogs_internal.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_ui/text_field.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/install_target.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::dialogs {
namespace {

using app::UiAction;
using zelvanor_launcher_core::protocol::Command;

tovik_window::Response plain(Area& area, std::string_view text) {
  return tovik_ui::label(area, tovik_window::LayoutJob::single(std::string(text),
                                                              area.style().font(tovik_window::TextStyle::Body),
                                                              theme::palette(area.ctx()).text),
                         true);
}

}  // namespace

tovik_window::Id folder_field_id() { return tovik_window::Id::of("zelvanor-install-folder-field"); }

void folder_field(Area& area, std::string& folder, const std::optional<std::string>& default_folder, Host& host,
                  bool take_focus) {
  const tovik_window::Response label = plain(area, i18n::t("Install folder"));
  tovik_ui::text_field::TextField field;
  field.id = folder_field_id();
  field.hint = default_folder ? *default_folder : std::string(i18n::t("System default"));
  field.access_label = std::string(i18n::t("Install folder"));
  field.labelled_by = label.id;
  field.take_focus = take_focus;
  tovik_ui::text_field::show(area, folder, field);
  plain(area, i18n::t("Apps are placed inside this folder."));
  area.row(area.style().spacing.interact_size.y, tovik_ui::Flow::LeftToRight, [&](Area& row) {
    if (widgets::button(row, i18n::t("Browse…"), widgets::ButtonKind::Secondary, 100).clicked) {
      std::optional<std::string> start;
      if (!folder.empty()) {
        start = folder;
      } else if (default_folder) {
        start = default_folder;
      }
      if (auto picked = host.pick_folder(start)) folder = std::move(*picked);
    }
    if (widgets::button(row, i18n::t("Use default"), widgets::ButtonKind::Secondary, 120).clicked) folder.clear();
  });
}

bool install_dialog(const UiState& ui, Actions& out, Area& area, Host& host, std::string_view app, std::string& folder,
                    bool discard) {
  const model::AppEntry* found = find_entry(ui, app);
  if (found == nullptr) return true;
  const model::AppEntry entry = *found;
  area.set_width(dialog_width(area.ctx(), 440));
  title(area, std::nullopt, entry.app->name, i18n::t("Install folder"));

  std::optional<std::string> default_folder = ui.settings.install_locations.root;
  if (!default_folder) {
    if (const auto fresh = install_target::fresh_package(ui.platform, ui.settings.preferred_kinds, entry)) {
      default_folder = host.default_install_folder(fresh->first, fresh->second);
    }
  }
  // Opened, the dialog waits for the folder: typing goes into the field without a Tab first. The
  // field takes the keyboard over the dialog's first passes: in the very first one the dialog is
  // measured out of sight, where nothing can be activated.
  const tovik_window::Id seen_key = folder_field_id().with("dialog-passes").with(app);
  const int pass = tovik_ui::popup::pass_number();
  std::pair<int, int> seen = area.ctx().temp_get<std::pair<int, int>>(seen_key).value_or(std::pair{pass, pass});
  if (seen.second != pass - 1 && seen.second != pass) seen.first = pass;  // (first pass shown, last pass shown)
  seen.second = pass;
  area.ctx().temp_insert(seen_key, seen);
  folder_field(area, folder, default_folder, host, pass - seen.first < 3);
  if (ui.platform.os == zelvanor_launcher_core::platform::Os::Linux) {
    plain(area, i18n::t("Custom folders use AppImage on Linux."));
  }
  area.add_space(14);

  bool install = false;
  bool cancel = false;
  area.row(area.style().spacing.interact_size.y, tovik_ui::Flow::LeftToRight, [&](Area& row) {
    install = widgets::button(row, i18n::t("Install"), widgets::ButtonKind::Primary, 100).clicked;
    cancel = widgets::button(row, i18n::t("Cancel"), widgets::ButtonKind::Secondary, 90).clicked;
  });
  if (install) {
    out.emplace_back(UiAction::InstallFolder{std::string(app), folder});
    // The options reach the backend before the install they are for.
    out.emplace_back(UiAction::Configure{});
    if (discard) out.emplace_back(UiAction::Send{Command::Cancel{std::string(app)}});
    out.emplace_back(UiAction::Send{Command::Install{std::string(app)}});
    // A choice carried here from the version dialog is kept by installing.
    out.emplace_back(UiAction::KeepTrack{std::string(app)});
    return true;
  }
  return cancel;
}

}  // namespace zelvanor_launcher_ui::dialogs

// The alternative of `Dialog` draws through this module.
bool zelvanor_launcher_ui::app::dialog::Install::body(const DialogBody& b) {
  return dialogs::install_dialog(b.state, b.out, b.area, b.host, app, folder, discard);
}
