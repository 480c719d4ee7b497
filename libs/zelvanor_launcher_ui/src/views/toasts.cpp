// The visible toasts: boxes stacked up from the bottom-right corner, the newest lowest; a click
// picks one out.
#include <chrono>

#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

constexpr float WIDTH = 380;
constexpr Vec2 CORNER_OFFSET{20, 46};
constexpr Vec2 MARGIN{14, 10};
constexpr float MARKER = 6;
constexpr float MARKER_GAP = 8;
constexpr float GAP = 6;

}  // namespace

std::optional<std::size_t> toasts(Context& ctx, const std::vector<app::Toast>& shown) {
  if (shown.empty()) return std::nullopt;
  ctx.request_repaint_after(std::chrono::milliseconds(250));
  const theme::Palette& p = theme::palette(ctx);
  const float text_width = WIDTH - 2 * MARGIN.x - MARKER - MARKER_GAP;
  std::vector<tovik_window::Galley> texts;
  for (const app::Toast& toast : shown) {
    const tovik_window::LayoutJob job = tovik_ui::wrap_words(
        ctx, tovik_window::LayoutJob::single(i18n::msg(toast.text), tovik_window::FontId{}, p.text), text_width);
    texts.push_back(ctx.layout(job));
  }
  // Laid out from the corner upwards: the last toast sits lowest.
  const Rect screen = ctx.screen_rect();
  float bottom = screen.max.y - CORNER_OFFSET.y;
  std::vector<Rect> boxes(shown.size());
  for (std::size_t k = shown.size(); k-- > 0;) {
    const float height = std::max(texts[k].size.y, MARKER) + 2 * MARGIN.y;
    boxes[k] = Rect{{screen.max.x - CORNER_OFFSET.x - WIDTH, bottom - height}, {screen.max.x - CORNER_OFFSET.x, bottom}};
    bottom -= height + GAP;
  }
  tovik_ui::popup::Frame frame;
  frame.margin = 0;
  frame.fill = p.bg;
  frame.stroke = tovik_window::Stroke{1, p.line_strong};
  frame.shadow = tovik_window::Shadow{{0, 8}, 24, 0, Color32::premultiplied(0, 0, 0, p.dark ? 140 : 36)};
  std::optional<std::size_t> clicked;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const Rect box = boxes[k];
    const tovik_window::Id id = tovik_window::Id::of("toast").with(k);
    // The area takes the height its body measured: the body claims the box's inside, so the area
    // follows this toast's text and not what an earlier toast in this place measured.
    const Rect drawn = tovik_ui::popup::show_area(ctx, id, box.min, WIDTH, box.height(), frame, [&](tovik_ui::Area& area) {
      // The body lies inside the border; the margins are measured from the box's edge.
      const Rect inside = box.shrink(frame.stroke.width);
      const tovik_window::Response r =
          area.allocate({area.max_rect().width(), inside.height()}, tovik_window::Sense::Click);
      const tovik_window::Painter painter = area.painter();
      const float mid = box.center().y;
      const Rect marker{{box.min.x + MARGIN.x, mid - MARKER / 2}, {box.min.x + MARGIN.x + MARKER, mid + MARKER / 2}};
      painter.rect_filled(marker, shown[k].error ? p.bad : p.good);
      painter.galley({marker.max.x + MARKER_GAP, mid - texts[k].size.y / 2}, texts[k], p.text);
      ctx.access_node(tovik_window::AccessNode::of(tovik_window::Role::Button, texts[k].text(), box, r.id));
      if (r.clicked) clicked = k;
    });
    if (drawn.height() != box.height()) ctx.request_repaint();
  }
  return clicked;
}

}  // namespace zelvanor_launcher_ui::views
