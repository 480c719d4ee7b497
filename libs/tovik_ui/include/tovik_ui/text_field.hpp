#pragma once
// A one-line text field that edits a `std::string` in place: a square box with its outline inside
// the edge (the accent colour while it has the keyboard), the text inset by an inner margin and
// centred vertically, and a hint in the style's faint text colour while the text is empty. Its
// edit state (cursor, selection, scroll) is kept by the toolkit under the field's fixed id, so it
// lasts from pass to pass wherever the field is drawn.
#include <optional>
#include <string>

#include "tovik_ui/area.hpp"
#include "tovik_window/style.hpp"

namespace tovik_ui::text_field {

struct TextField {
  Id id;                              // fixed: the edit state lives under it
  std::string hint;                   // shown while the text is empty
  std::optional<float> width;         // none: the available width
  float min_height = 34;
  Vec2 margin{10, 6};                 // left and right, top and bottom (at least)
  std::optional<tovik_window::FontId> font;  // none: the body text style
  std::string access_label;           // the name for assistive technology; empty: the hint
  std::optional<Id> labelled_by;      // the label node that names the field
  bool take_focus = false;            // takes the keyboard in this pass, as if Tab had landed on it
};

struct Edited {
  Response response;     // its id is the field's
  bool changed = false;  // the text was edited in this pass
};

Edited show(Area& area, std::string& text, const TextField& field);

}  // namespace tovik_ui::text_field
