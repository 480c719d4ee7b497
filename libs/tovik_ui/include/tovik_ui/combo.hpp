#pragma once
// The drop-down selector every choice list uses: a framed button showing the current choice with
// a downward marker at its right end, and a popup list under (or over) it. The side is chosen once
// per opening and kept until the popup closes; the list height fits the free space on that side;
// the popup is exactly as wide as the button and uses the plain window style.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tovik_ui/area.hpp"
#include "tovik_window/text.hpp"

namespace tovik_ui::combo {

using tovik_window::Color32;
using tovik_window::WidgetVisuals;

// A piece of styled text; a piece without a font or colour takes the button's.
struct TextPiece {
  std::string text;
  std::optional<tovik_window::FontId> font;
  std::optional<Color32> color;
  float letter_spacing = 0;
};
using StyledText = std::vector<TextPiece>;
// One piece in the button's font and colour.
StyledText styled(std::string text);

enum class CloseBehavior : std::uint8_t { CloseOnClick, CloseOnClickOutside, IgnoreClicks };
// How a text meets the width it is given: kept on one line, wrapped, or cut with "…".
enum class WrapMode : std::uint8_t { Extend, Wrap, Truncate };

enum class Placement : std::uint8_t { Below, Above };

using IconPainter = std::function<void(tovik_window::Ui& ui, Rect rect, const WidgetVisuals& visuals, bool open)>;
using StyleModifier = std::function<void(Style& style)>;

struct ComboBox {
  StyledText selected_text;
  std::optional<StyledText> label;
  std::optional<float> width;   // minimum width of the button; none: the style's combo width
  std::optional<float> height;  // maximum height of the list; none: the style's combo height
  std::uint64_t id_salt = 0;
  IconPainter icon;            // empty: the default marker
  StyleModifier popup_style;   // empty: the plain window style
  std::optional<WrapMode> wrap_mode;
  std::optional<CloseBehavior> close_behavior;
  // The name for assistive technology, which then reads the shown choice as the value; empty:
  // the label, or without one the shown choice.
  std::string access_label;

  static ComboBox with(std::uint64_t id_salt, std::optional<StyledText> label);
};

struct ComboResponse {
  Response response;  // the button's (with the label's when there is one)
  bool popup_shown = false;
};

// Shows the selector in `area`, the button's id made from the area's id and `combo.id_salt`;
// `content` draws the choices into the popup.
ComboResponse show_ui(const ComboBox& combo, Area& area, const std::function<void(Area&)>& content);
ComboResponse show(Area& area, Id button_id, const ComboBox& combo, const std::function<void(Area&)>& content);

// The popup of one frame.
struct Menu {
  Id popup_id;
  Context* context = nullptr;
  Id button_id;
  std::optional<Rect> button_rect;
  bool* open = nullptr;  // a caller's open flag; null: the popup memory says whether it is open
  float max_height = 200;
  CloseBehavior close_behavior = CloseBehavior::CloseOnClick;
  // The popup's top left corner where the caller places it (its list then at most `max_height`
  // high); none: under or over the button, as `side` has it.
  std::optional<Vec2> position;

  static Menu with_popup(Id popup_id, Area& area, const Response& button);
  bool is_open() const;
  // Shows the popup when it is open, `width` wide, its list no taller than `max_height` and the
  // free space on its side; true when it was shown. Call it right after the button was added.
  bool show(float width, const StyleModifier& style, const std::function<void(Area&)>& content);
};

// The placement for the popup and whether it is a remembered one.
std::pair<Placement, bool> side(Menu& menu, bool peek);
// The id of the popup attached to a button, and of the scroll area of its list.
Id popup_id(Id button_id);
Id list_id(Id popup_id);
// Whether a press or completed click landed in the area in this frame, or keyboard focus is in it.
bool moved_into(Context& ctx, Id area);
// The filled downward triangle.
void paint_default_icon(const Painter& painter, Rect rect, const WidgetVisuals& visuals);

}  // namespace tovik_ui::combo
