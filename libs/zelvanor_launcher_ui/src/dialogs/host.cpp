// The dialog host: the open dialog runs on a copy each frame inside the modal layer, and closes by
// its body, a click on the backdrop or Escape; with no dialog open, the first undismissed alert.
#include <variant>

#include "tovik_ui/modal.hpp"
#include "zelvanor_launcher_ui/dialogs.hpp"
#include "zelvanor_launcher_ui/settings_dialog.hpp"
#include "zelvanor_launcher_ui/versions.hpp"

namespace zelvanor_launcher_ui::dialogs {
namespace {

using app::Dialog;
using app::UiAction;
using zelvanor_launcher_core::protocol::VersionTrack;

tovik_ui::popup::Frame frame_of(const Context& ctx, const theme::Palette& palette, float margin) {
  tovik_ui::popup::Frame frame = tovik_ui::modal::dialog_frame(ctx.style(), margin);
  frame.fill = palette.bg;
  frame.stroke = {1, palette.line_strong};
  frame.shadow = {{0, 8}, 24, 0, tovik_window::Color32::premultiplied(0, 0, 0, palette.dark ? 140 : 36)};
  return frame;
}

float margin_of(const Dialog& d) {
  return d.is<Dialog::Notes>() || d.is<Dialog::Settings>() ? 0.0f : DIALOG_MARGIN;
}

bool run_body(LauncherUi& ui, Area& area, Host& host, Dialog& copy) {
  if (auto* d = copy.get_if<Dialog::Notes>()) return notes_dialog(ui, area, d->app);
  if (auto* d = copy.get_if<Dialog::Uninstall>()) return uninstall_dialog(ui, area, d->app);
  if (auto* d = copy.get_if<Dialog::Install>()) return install_dialog(ui, area, host, d->app, d->folder, d->discard);
  if (auto* d = copy.get_if<Dialog::Replace>()) return replace_dialog(ui, area, d->app, d->path);
  if (auto* d = copy.get_if<Dialog::LauncherUpdate>()) return launcher_update_dialog(ui, area, d->release);
  if (copy.is<Dialog::Settings>()) return settings_dialog::dialog(ui, area, host);
  if (auto* d = copy.get_if<Dialog::Versions>()) {
    const auto body = other_bodies().versions;  // a stand-in registered there goes first
    return body != nullptr ? body(ui, area, d->app) : versions::version_dialog(ui, area, d->app);
  }
  return true;
}

bool same_track(const VersionTrack& a, const VersionTrack& b) {
  if (a.value.index() != b.value.index()) return false;
  const auto* pa = a.get_if<VersionTrack::Pinned>();
  const auto* pb = b.get_if<VersionTrack::Pinned>();
  return pa == nullptr || pa->tag == pb->tag;
}

// Puts the remembered choice back (when it differs from the current one), at once.
void restore_track(LauncherUi& ui) {
  if (!ui.track_restore) return;
  auto [app, saved] = std::move(*ui.track_restore);
  ui.track_restore.reset();
  const auto it = ui.settings.versions.find(app);
  const VersionTrack current = it == ui.settings.versions.end() ? VersionTrack{VersionTrack::Stable{}} : it->second;
  if (same_track(current, saved)) return;
  if (saved.is<VersionTrack::Stable>()) {
    if (it != ui.settings.versions.end()) ui.settings.versions.erase(it);
  } else {
    ui.settings.versions.insert_or_assign(app, saved);
  }
  ui.configure();
  ui.pending.emplace_back(UiAction::CheckNow{});
}

// Whether the open dialog is the one the remembered choice belongs to.
bool holds_restore(const LauncherUi& ui) {
  if (!ui.track_restore || !ui.dialog) return false;
  if (const auto* v = ui.dialog->get_if<Dialog::Versions>()) return v->app == ui.track_restore->first;
  if (const auto* i = ui.dialog->get_if<Dialog::Install>()) return i->app == ui.track_restore->first;
  return false;
}

void alert_step(LauncherUi& ui, Context& ctx, const theme::Palette& palette) {
  const zelvanor_launcher_core::feed::Notice* first = nullptr;
  for (const auto& n : ui.alerts) {
    if (!ui.settings.dismissed_notices.contains(n.id)) {
      first = &n;
      break;
    }
  }
  if (first == nullptr) return;
  const zelvanor_launcher_core::feed::Notice alert = *first;
  bool dismissed = false;
  // No close rule applies: neither the backdrop nor Escape dismisses an alert.
  tovik_ui::modal::show(ctx, tovik_ui::modal::id("alert", alert.id), frame_of(ctx, palette, DIALOG_MARGIN),
                        [&](Area& body) { dismissed = alert_popup(ui, body, alert, palette); });
  if (dismissed) ui.settings.dismissed_notices.insert(alert.id);
}

}  // namespace

OtherBodies& other_bodies() {
  static OtherBodies bodies;
  return bodies;
}

bool settle_track_restore(LauncherUi& ui) {
  if (!ui.track_restore || holds_restore(ui)) return false;
  restore_track(ui);
  return true;
}

void draw(LauncherUi& ui, Context& ctx, Host& host) {
  // A dialog stored over the version choice (a replace prompt from the backend, say) ends the
  // tentative choice just as closing it would.
  settle_track_restore(ui);
  const theme::Palette& palette = theme::palette(ctx);
  if (!ui.dialog) {
    alert_step(ui, ctx, palette);
    return;
  }
  Dialog copy = *ui.dialog;
  const auto restore_before = ui.track_restore;
  bool done = false;
  const tovik_ui::modal::Shown shown =
      tovik_ui::modal::show(ctx, tovik_ui::modal::id(copy.word(), copy.key()), frame_of(ctx, palette, margin_of(copy)),
                            [&](Area& body) { done = run_body(ui, body, host, copy); });

  if (!ui.dialog || ui.dialog->word() != copy.word() || ui.dialog->key() != copy.key()) {
    // The body opened another dialog, which stays. The version dialog's install button opening
    // the install dialog hands it the remembered choice, so that cancelling the install puts
    // the old choice back too.
    if (copy.is<Dialog::Versions>() && restore_before && ui.dialog && ui.dialog->is<Dialog::Install>() &&
        ui.dialog->app() == restore_before->first) {
      ui.track_restore = restore_before;
    }
    ctx.request_repaint();  // the new dialog is measured and shown only in the next frames
    return;
  }
  const bool closes = done || shown.backdrop_clicked || tovik_ui::modal::take_escape(ctx, shown);
  if (!closes) {
    ui.dialog = std::move(copy);
    return;
  }
  ui.dialog.reset();
  if (copy.is<Dialog::Versions>() || copy.is<Dialog::Install>()) restore_track(ui);
  // The window under it shows again only in the next frame; without one it would wait for input.
  ctx.request_repaint();
}

}  // namespace zelvanor_launcher_ui::dialogs

namespace zelvanor_launcher_ui::app {

void LauncherUi::dialogs(Context& ctx, Host& host) { zelvanor_launcher_ui::dialogs::draw(*this, ctx, host); }

}  // namespace zelvanor_launcher_ui::app
