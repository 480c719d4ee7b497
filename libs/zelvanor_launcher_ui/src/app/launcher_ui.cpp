// The door: every call goes to the engine behind it.
#include "zelvanor_launcher_ui/launcher_ui.hpp"

#include "app/engine.hpp"
#include "zelvanor_launcher_ui/preview.hpp"

namespace zelvanor_launcher_ui::app {

// Gives the outside a thin front over the Engine. The constructor hands the context, backend and
// settings over to a new Engine, and the methods below only pass their arguments on, so the state
// and the rules live behind engine_ and not here. The one function with a choice of its own is
// preview::open, which turns an opening request into a dialog.
LauncherUi::LauncherUi(Context& ctx, std::unique_ptr<Backend> backend, settings::Settings settings)
    : engine_(std::make_unique<Engine>(ctx, std::move(backend), std::move(settings))) {}
// Defaulted in this file because deleting the Engine needs its full type, which engine.hpp brings
// in here.
LauncherUi::~LauncherUi() = default;

void LauncherUi::use_stored_settings(settings::Settings settings) { engine_->use_stored_settings(std::move(settings)); }
void LauncherUi::attach(Context& ctx) { engine_->attach(ctx); }
void LauncherUi::logic(Context& ctx, Host& host) { engine_->logic(ctx, host); }
void LauncherUi::ui(Context& ctx, Host& host) { engine_->ui(ctx, host); }
void LauncherUi::raw_input(Context& ctx, tovik_window::RawInput& input) { engine_->raw_input(ctx, input); }
void LauncherUi::hidden_to_tray(Host& host) { engine_->hidden_to_tray(host); }
void LauncherUi::check_now() { engine_->check_now(); }
const settings::Settings& LauncherUi::settings() const { return engine_->settings(); }
bool LauncherUi::busy() const { return engine_->busy(); }
bool LauncherUi::dialog_open() const { return engine_->dialog_open(); }
std::size_t LauncherUi::update_count() const { return engine_->update_count(); }
void LauncherUi::pause_downloads() { engine_->pause_downloads(); }
i18n::lang::Lang LauncherUi::interface_lang() const { return engine_->interface_lang(); }

// Goes straight to engine_ and its state_ instead of through the methods above. Only Install uses
// opening.folder, and Settings ignores opening.app as well.
void preview::open(LauncherUi& ui, const Opening& opening) {
  Engine& engine = *ui.engine_;
  switch (opening.kind) {
    case DialogKind::Notes: engine.show_dialog(Dialog::Notes{opening.app}); break;
    case DialogKind::Uninstall: engine.show_dialog(Dialog::Uninstall{opening.app}); break;
    case DialogKind::Install: engine.show_dialog(Dialog::Install{opening.app, opening.folder}); break;
    case DialogKind::Versions: engine.show_dialog(Dialog::Versions{opening.app}); break;
    case DialogKind::Settings: engine.show_dialog(Dialog::Settings{}); break;
    case DialogKind::LauncherUpdate:
      // Without a known launcher release there is nothing to put in the dialog, so the call
      // changes nothing.
      if (const auto& release = engine.state_.launcher_release) engine.show_dialog(Dialog::LauncherUpdate{*release});
      break;
  }
}

}  // namespace zelvanor_launcher_ui::app
