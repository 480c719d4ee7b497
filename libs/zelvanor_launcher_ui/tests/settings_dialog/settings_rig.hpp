#pragma once
// The settings dialog open on the fakes, with look-ups of its panels and controls.
#include <string_view>

#include "dialogs/dialog_rig.hpp"
#include "settings_dialog/settings_dialog_internal.hpp"

namespace dialog_test {

inline protocol::Capabilities can_install(bool on = true) {
  protocol::Capabilities c;
  c.can_install = on;
  return c;
}

// The window the settings dialog is tested in, unless a test says otherwise.
inline const tovik_window::Vec2 SETTINGS_WINDOW{1120, 760};

struct SettingsRig : DialogRig {
  explicit SettingsRig(settings::Settings s = {}, protocol::Capabilities caps = can_install(),
                       tovik_window::Vec2 size = SETTINGS_WINDOW,

                       core::platform::Platform platform = on(core::platform::Os::Windows))
      : DialogRig(std::move(s), std::move(caps), platform) {
    screen = size;
  }
  void show() { open(Dialog{Dialog::Settings{}}); }
  // A panel title as drawn (the hud style writes it in capitals).
  std::optional<Rect> title(std::string_view text) const {
    std::string caps;
    for (const char c : text) caps.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    for (const auto& s : ctx.shapes()) {
      if (s.kind == tovik_window::Shape::Kind::Text && s.text == caps) return s.rect;
    }
    return std::nullopt;
  }
  // The drop-down whose face reads `face`; clicks it open.
  void open_combo(std::string_view face, Where where = Where::current()) {
    click(Role::ComboBox, face, where);
    settle();  // a popup settles its size over a few frames
  }
  void pick(std::string_view entry, Where where = Where::current()) {
    click(Role::ListItem, entry, where);
    frame();  // the face was drawn before the pick
  }
  // Wheels the open list to its end.
  void scroll_list_down() {
    for (const auto& n : ctx.access_nodes()) {
      if (n.role != Role::ListItem) continue;
      frame({InputEvent::moved(n.rect.center())});
      for (int i = 0; i < 8; ++i) frame({InputEvent::wheel({0, -10})});
      settle();
      return;
    }
  }
  const tovik_window::AccessNode* item(std::string_view label) const {
    for (const auto& n : ctx.access_nodes()) {
      if (n.role == Role::ListItem && n.label == label) return &n;
    }
    return nullptr;
  }
  std::vector<std::string> selected_items() const {
    std::vector<std::string> out;
    for (const auto& n : ctx.access_nodes()) {
      if (n.role == Role::ListItem && n.selected) out.push_back(n.label);
    }
    return out;
  }
};

}  // namespace dialog_test
