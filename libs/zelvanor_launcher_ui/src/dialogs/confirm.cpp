// The two confirmations before files go: removing an app, and overwriting a folder this program
// did not install.
#include "dialogs_internal.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::dialogs {
namespace {

using app::UiAction;
using zelvanor_launcher_core::protocol::Command;
using zelvanor_launcher_core::status::InstallOrigin;

// The danger button at the right end, "Cancel" to its left; which one was clicked.
struct Choice {
  // Both stay false in a frame without a click, which keeps the dialog open.
  bool confirmed = false;
  bool cancelled = false;
};
// Takes the untranslated text of the danger button and translates it here, so callers must pass
// the key and not a translated string.
Choice buttons(Area& area, std::string_view confirm) {
  Choice choice;
  area.row(area.style().spacing.interact_size.y, tovik_ui::Flow::RightToLeft, [&](Area& row) {
    choice.confirmed = widgets::button(row, i18n::t(confirm), widgets::ButtonKind::Danger, 110).clicked;
    choice.cancelled = widgets::button(row, i18n::t("Cancel"), widgets::ButtonKind::Secondary, 90).clicked;
  });
  return choice;
}

}  // namespace

// Returns the untranslated text, which `uninstall_dialog` passes through `i18n::t`. Each wording
// promises only what that way of removal does, so a new origin that behaves differently needs its
// own case.
std::string_view uninstall_paragraph(const std::optional<zelvanor_launcher_core::status::Installed>& installed) {
  constexpr std::string_view removed = "The app will be removed. Your documents and settings stay.";
  if (!installed) return removed;
  switch (installed->origin) {
    case InstallOrigin::ApplicationsFolder:
      return "The app will be moved to the Trash. Your documents and settings stay.";
    case InstallOrigin::WindowsInstaller:
      return "Windows will remove it like any installed program. Your documents and settings stay.";
    case InstallOrigin::Deb:
    case InstallOrigin::Rpm:
    case InstallOrigin::ArchPackage:
      return "Your system's package manager will remove it, and may ask for your password. Your documents and "
             "settings stay.";
    // An origin without its own wording gets the same general text as an app with no detected
    // install.
    default:
      return removed;
  }
}

// Draws one frame and queues the uninstall command only on the confirming click. Either button
// ends the dialog, but "Cancel" queues nothing.
bool uninstall_dialog(const UiState& ui, Actions& out, Area& area, std::string_view app) {
  const model::AppEntry* found = find_entry(ui, app);
  // With the app gone from the list there is nothing left to name or remove, so the dialog reports
  // itself done before drawing.
  if (found == nullptr) return true;
  const model::AppEntry entry = *found;
  const theme::Palette& p = theme::palette(area.ctx());
  area.set_width(420);
  title(area, icons::app(app), i18n::fmt(i18n::t("Uninstall {name}?"), {{"name", entry.app->name}}), {});
  // The paragraph is chosen anew each frame, so it follows the entry if detection reports the
  // install while the dialog is open.
  paragraph(area, i18n::t(uninstall_paragraph(entry.installed)), p.text_muted);
  area.add_space(20);
  const Choice choice = buttons(area, "Uninstall");
  if (choice.confirmed) out.emplace_back(UiAction::Send{Command::Uninstall{std::string(app)}});
  return choice.confirmed || choice.cancelled;
}

// Works like `uninstall_dialog`, but also carries the folder in question: the path shown in the
// text is the very one sent with the command, so the user agrees to exactly what is overwritten.
bool replace_dialog(const UiState& ui, Actions& out, Area& area, std::string_view app, const std::string& path) {
  const model::AppEntry* found = find_entry(ui, app);
  if (found == nullptr) return true;
  const model::AppEntry entry = *found;
  const theme::Palette& p = theme::palette(area.ctx());
  area.set_width(dialog_width(area.ctx(), 440));
  title(area, icons::app(app), i18n::t("Replace what's there?"), {});
  paragraph(area,
            i18n::fmt(i18n::t("{path} already exists. Installing {name} will overwrite it."),
                      {{"path", path}, {"name", entry.app->name}}),
            p.text_muted);
  area.add_space(20);
  const Choice choice = buttons(area, "Replace");
  if (choice.confirmed) {
    // The command goes into the queue instead of running here; the flush after the dialogs are
    // drawn sends it in the same frame.
    out.emplace_back(UiAction::Send{Command::InstallReplacing{std::string(app), path}});
  }
  return choice.confirmed || choice.cancelled;
}

}  // namespace zelvanor_launcher_ui::dialogs

// The alternative of `Dialog` draws through this module.
bool zelvanor_launcher_ui::app::dialog::Uninstall::body(const DialogBody& b) { return dialogs::uninstall_dialog(b.state, b.out, b.area, app); }
// Passes on the path stored in the dialog when it was made, so it stays the same from frame to
// frame.
bool zelvanor_launcher_ui::app::dialog::Replace::body(const DialogBody& b) { return dialogs::replace_dialog(b.state, b.out, b.area, app, path); }
