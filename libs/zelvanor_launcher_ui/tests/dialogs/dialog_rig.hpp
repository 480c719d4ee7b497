#pragma once
// The interface state on the fakes with a headless window that takes pointer and key input, and
// look-ups of what its dialogs drew.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../app/rig.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/dialogs.hpp"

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
  Vec2 screen{1120, 760};
  std::vector<std::string> opened;  // links the window asked to open
  std::optional<std::chrono::nanoseconds> repaint_after;  // what the last frame asked for
  // Drawn instead of the whole window when set (for views tested alone).
  std::function<void(tovik_ui::Area&)> view;

  explicit DialogRig(settings::Settings s = {}, protocol::Capabilities caps = {}) : Rig(std::move(s), std::move(caps)) {
    ctx.set_recording(true);
    frame();  // the window's first frame only bakes the fonts
  }

  void frame(std::vector<InputEvent> events = {}) {
    tovik_window::RawInput in;
    in.screen_size = screen;
    in.time = clock;
    in.events = std::move(events);
    const auto out = ctx.run(in, [&](tovik_window::Context& c) {
      if (view) {
        c.central_panel([&](tovik_window::Ui& root) {
          tovik_ui::Area area(root);
          view(area);
        });
      } else {
        ui->ui(c, host);
      }
    });
    for (const auto& u : out.open_urls) opened.push_back(u.url);
    repaint_after = out.repaint_after;
    clock += 0.02;
  }
  // The first pass of a modal measures it out of sight; a scroll area inside knows its content's
  // height only from the pass after.
  void settle() {
    frame();
    frame();
    frame();
  }
  void open(Dialog d) {
    ui->dialog = std::move(d);
    settle();
  }
  void click(Vec2 at) {
    frame({InputEvent::moved(at)});
    frame({InputEvent::button_event(at, true)});
    frame({InputEvent::button_event(at, false)});
  }
  void key(Key k, Modifiers m = {}) {
    frame({InputEvent::key_event(k, true, m)});
    frame({InputEvent::key_event(k, false, m)});
  }
  void type(std::string text) { frame({InputEvent::text_event(std::move(text))}); }

  std::optional<Rect> node(Role role, std::string_view label) const {
    for (const auto& n : ctx.access_nodes()) {
      if (n.role == role && n.label == label) return n.rect;
    }
    return std::nullopt;
  }
  bool shows(Role role, std::string_view label) const { return node(role, label).has_value(); }
  // Whether the text was drawn, wrapped or not (white space compared loosely).
  bool shows_text(std::string_view text) const {
    auto squeeze = [](std::string_view in) {
      std::string out;
      for (const char c : in) {
        const bool space = c == ' ' || c == '\n';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out.push_back(space ? ' ' : c);
      }
      return out;
    };
    std::string all;
    for (const auto& s : ctx.shapes()) {
      if (s.kind == tovik_window::Shape::Kind::Text) all += s.text + " ";
    }
    return squeeze(all).find(squeeze(text)) != std::string::npos;
  }
  // Clicks the button (fails the test when it is not on screen).
  void press(std::string_view label) {
    const auto r = node(Role::Button, label);
    ASSERT_TRUE(r) << "no button " << label;
    click(r->center());
  }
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
  std::vector<UiAction> pending_after() const { return ui->pending; }
  int count_checks(const std::vector<Command>& sent) const {
    int n = 0;
    for (const auto& c : sent) n += c.is<Command::Check>() ? 1 : 0;
    return n;
  }
};

}  // namespace dialog_test
