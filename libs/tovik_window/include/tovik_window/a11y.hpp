#pragma once
// The accessibility nodes of one frame: what each widget told the accessibility layer.
#include <optional>
#include <string>

#include "tovik_window/geometry.hpp"

namespace tovik_window {

enum class Role { Label, Button, Link, CheckBox, ComboBox, List, ListItem, ProgressIndicator, Image, Group };

struct AccessNode {
  Role role = Role::Label;
  std::string label;
  bool enabled = true;
  bool selected = false;
  bool hovered = false;
  std::optional<float> value;  // a progress fraction
  Rect rect;

  static AccessNode of(Role role, std::string label, Rect rect) {
    AccessNode n;
    n.role = role;
    n.label = std::move(label);
    n.rect = rect;
    return n;
  }
};

}  // namespace tovik_window
