#pragma once
// The accessibility nodes of one frame: what each widget told the accessibility layer.
#include <optional>
#include <string>

#include "tovik_window/geometry.hpp"
#include "tovik_window/id.hpp"

namespace tovik_window {

class Context;

enum class Role { Label, Button, Link, CheckBox, ComboBox, List, ListItem, ProgressIndicator, Image, Group, TextField };

struct AccessNode {
  Role role = Role::Label;
  std::string label;
  bool enabled = true;
  bool selected = false;
  bool hovered = false;
  bool focused = false;         // holds the keyboard focus (set by the context from `id`)
  std::optional<float> value;  // a progress fraction
  std::string value_text;      // what a text field holds
  std::optional<bool> checked;  // a check box's state
  Rect rect;
  Id id;                          // the widget's id; 0 when the widget reported none
  std::optional<Id> labelled_by;  // the node (a label) that names this one

  static AccessNode of(Role role, std::string label, Rect rect) {
    AccessNode n;
    n.role = role;
    n.label = std::move(label);
    n.rect = rect;
    return n;
  }
  static AccessNode of(Role role, std::string label, Rect rect, Id id) {
    AccessNode n = of(role, std::move(label), rect);
    n.id = id;
    return n;
  }
};

// Links the node drawn last in this pass for the widget `node` (or, for a widget whose node
// carries no id, the last one at `rect`) to the label node `label` that names it. False when this
// pass has no such node.
bool set_labelled_by(Context& ctx, Id node, Rect rect, Id label);
// The node of this pass with the id, the last one when several share it.
const AccessNode* find_node(const Context& ctx, Id node);

}  // namespace tovik_window
