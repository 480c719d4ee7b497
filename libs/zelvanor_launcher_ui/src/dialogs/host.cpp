// The dialog host: the open dialog runs on a copy each frame inside the modal layer, and closes by
// its body, a click on the backdrop or Escape; with no dialog open, the first undismissed alert.
#include <variant>
#include <vector>

#include "dialogs/dialogs.hpp"
#include "tovik_ui/modal.hpp"

namespace zelvanor_launcher_ui::dialogs {
namespace {

using app::Dialog;
using app::UiAction;

tovik_ui::popup::Frame frame_of(const Context& ctx, const theme::Palette& palette, float margin) {
  tovik_ui::popup::Frame frame = tovik_ui::modal::dialog_frame(ctx.style(), margin);
  frame.fill = palette.bg;
  frame.stroke = {1, palette.line_strong};
  frame.shadow = {{0, 8}, 24, 0, tovik_window::Color32::premultiplied(0, 0, 0, palette.dark ? 140 : 36)};
  return frame;
}

void alert_step(const UiState& ui, Actions& out, Context& ctx, const theme::Palette& palette) {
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
  if (!dismissed) return;
  out.emplace_back(UiAction::Change{app::SettingsChange::DismissNotice{alert.id}});
}

bool opens_dialog(const std::vector<UiAction>& queued, std::size_t from) {
  for (std::size_t i = from; i < queued.size(); ++i) {
    if (queued[i].is<UiAction::Open>() || queued[i].is<UiAction::ChooseVersion>()) return true;
  }
  return false;
}

}  // namespace

void draw(const UiState& ui, Actions& out, Context& ctx, Host& host, std::optional<Dialog>& draft) {
  // A dialog stored over the version choice (a replace prompt from the backend, say) ends the
  // tentative choice just as closing it would.
  if (ui.track_restore && !ui.holds_track()) {
    out.emplace_back(UiAction::SettleTrack{});
  }
  const theme::Palette& palette = theme::palette(ctx);
  if (!draft) {
    alert_step(ui, out, ctx, palette);
    return;
  }
  Dialog& copy = *draft;
  const std::size_t mark = out.size();
  bool done = false;
  const tovik_ui::modal::Shown shown =
      tovik_ui::modal::show(ctx, tovik_ui::modal::id(copy.word(), copy.key()),
                            frame_of(ctx, palette, copy.inner_margin()), [&](Area& area) {
                              const app::DialogBody body{ui, out, area, host};
                              done = std::visit([&](auto& d) { return d.body(body); }, copy.value);
                            });
  if (opens_dialog(out, mark)) {
    // The body opened another dialog, which stays in its place.
    ctx.request_repaint();  // the new dialog is measured and shown only in the next frames
    return;
  }
  if (done || shown.backdrop_clicked || tovik_ui::modal::take_escape(ctx, shown)) {
    out.emplace_back(UiAction::Close{});
    // The window under it shows again only in the next frame; without one it would wait for input.
    ctx.request_repaint();
  }
}

}  // namespace zelvanor_launcher_ui::dialogs
