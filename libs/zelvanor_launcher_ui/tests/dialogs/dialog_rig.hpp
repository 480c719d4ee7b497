#pragma once
// The interface state on the fakes with a headless window (the shared driver's frames, the clock
// moving 20 ms a frame), and look-ups of what its dialogs drew.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../app/rig.hpp"
#include "dialogs/dialogs.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_window/a11y.hpp"

namespace dialog_test {

using namespace app_test;
using tovik_window::InputEvent;
using tovik_window::Key;
using tovik_window::Modifiers;
using tovik_window::Rect;
using tovik_window::Role;
using tovik_window::Vec2;
using Dialog = zelvanor_launcher_ui::app::Dialog;
using UiAction = zelvanor_launcher_ui::app::UiAction;

struct DialogRig : Rig {
  // Drawn instead of the whole window when set (for views tested alone).
  std::function<void(tovik_ui::Area&)> view;

  explicit DialogRig(settings::Settings s = {}, protocol::Capabilities caps = {},
                     core::platform::Platform platform = on(core::platform::Os::Windows))
      : Rig(std::move(s), std::move(caps), platform) {
    step = 0.02;
    content = [this](tovik_window::Context& c) {
      if (!view) return ui->ui(c, host);
      c.central_panel([&](tovik_window::Ui& root) {
        tovik_ui::Area area(root);
        view(area);
      });
    };
    frame();  // the window's first frame, before any step
  }

  void open(Dialog d) {
    ui->open(std::move(d));
    settle();
  }
  // Clicks the button (fails the test when it is not on screen).
  void press(std::string_view label, Where where = Where::current()) { click(Role::Button, label, where); }
  // The dialog frame: the stroke in the strong line colour that is not the window's border.
  std::optional<Rect> dialog_frame() const {
    const auto strong = zelvanor_launcher_ui::theme::palette(ctx).line_strong;
    for (const auto& s : ctx.shapes()) {
      if (s.kind == tovik_window::Shape::Kind::StrokeRect && s.color == strong &&
          s.rect != Rect{{0, 0}, screen} && s.rect.width() > 200) {
        return s.rect;
      }
    }
    return std::nullopt;
  }
  std::vector<UiAction> pending_after() const { return ui->state().pending; }
  int count_checks(const std::vector<Command>& sent) const {
    int n = 0;
    for (const auto& c : sent) n += c.is<Command::Check>() ? 1 : 0;
    return n;
  }
};

}  // namespace dialog_test
