#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "tovik_ui/combo.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_window/context.hpp"

namespace tovik_ui::popup {
namespace {

using tovik_window::InputEvent;
using tovik_window::RawInput;

// A 400 by 300 window whose body draws `body` into the root area.
struct Window {
  tovik_window::Context ctx;
  std::function<void(Area&)> body;

  Window() { ctx.set_recording(true); }
  void frame(std::vector<InputEvent> events = {}) {
    RawInput in;
    in.screen_size = Vec2{400, 300};
    in.events = std::move(events);
    ctx.run(in, [&](Context& c) {
      c.central_panel([&](tovik_window::Ui& ui) {
        Area area(ui);
        body(area);
      });
    });
  }
};

TEST(ScrollArea, FillTakesTheRestAndOtherwiseItShrinksToItsContent) {
  struct Case {
    Scroll scroll;
    float expected_height;
  };
  Scroll fill;
  fill.fill = true;
  fill.max_height = 10;  // ignored when filling
  Scroll capped;
  capped.max_height = 100;
  const Case cases[] = {{fill, 250}, {capped, 40}, {Scroll{}, 40}};
  for (const Case& c : cases) {
    Window w;
    const Id id = Id::of("list");
    w.body = [&](Area& area) {
      area.add_space(50);
      scroll_area(area, id, c.scroll, [](Area& list) { list.reserve({10, 40}); });
    };
    w.frame();
    w.frame();  // the content's height is known from the pass before
    ASSERT_TRUE(last_shown(w.ctx, id));
    EXPECT_EQ(last_shown(w.ctx, id)->rect, Rect::from_min_size({0, 50}, {400, c.expected_height}));
  }
}

TEST(ScrollArea, ScrollsSidewaysOnlyWhenAskedAndKeepsEachPositionByItsId) {
  Window w;
  const Id wide = Id::of("wide");
  const Id narrow = Id::of("narrow");
  bool shown = true;
  Rect wide_row, narrow_row;
  w.body = [&](Area& area) {
    if (!shown) return;
    Scroll sideways;
    sideways.sideways = true;
    sideways.max_height = 100;
    scroll_area(area, wide, sideways, [&](Area& list) { wide_row = list.reserve({1000, 40}); });
    scroll_area(area, narrow, 100, [&](Area& list) { narrow_row = list.reserve({1000, 40}); });
  };
  w.frame();
  w.frame();
  // Both rows are cut at the window, but only the sideways area scrolls.
  const Vec2 over_wide{200, wide_row.center().y};
  const Vec2 over_narrow{200, narrow_row.center().y};
  w.frame({InputEvent::moved(over_wide)});
  w.frame({InputEvent::wheel({-1, 0})});
  w.frame();
  EXPECT_GT(scroll_offset(w.ctx, wide).x, 0);
  EXPECT_EQ(wide_row.min.x, -scroll_offset(w.ctx, wide).x);
  w.frame({InputEvent::moved(over_narrow)});
  w.frame({InputEvent::wheel({-1, 0})});
  w.frame();
  EXPECT_EQ(scroll_offset(w.ctx, narrow).x, 0);
  EXPECT_EQ(narrow_row.min.x, 0);

  // Gone for a pass and back: the position is the one it had.
  const Vec2 kept = scroll_offset(w.ctx, wide);
  shown = false;
  w.frame();
  shown = true;
  w.frame();
  EXPECT_EQ(scroll_offset(w.ctx, wide), kept);
  EXPECT_EQ(wide_row.min.x, -kept.x);
}

TEST(ScrollArea, ContentIsClippedToWhatIsVisibleAndScrollToMovesIt) {
  Window w;
  const Id id = Id::of("list");
  Rect first;
  w.body = [&](Area& area) {
    area.add_space(20);
    scroll_area(area, id, 100, [&](Area& list) {
      for (int i = 0; i < 10; ++i) {
        const Rect r = list.reserve({list.available_size().x, 30});
        if (i == 0) first = r;
        list.painter().rect_filled(r, tovik_window::Color32::white());
      }
    });
  };
  w.frame();
  w.frame();
  ASSERT_FALSE(w.ctx.shapes().empty());
  for (const auto& s : w.ctx.shapes()) {
    EXPECT_GE(s.clip.min.y, 20);
    EXPECT_LE(s.clip.max.y, 120);
  }
  scroll_to(w.ctx, id, {0, 45});
  w.frame();
  EXPECT_EQ(first.min.y, 20 - 45);
  EXPECT_EQ(scroll_offset(w.ctx, id), (Vec2{0, 45}));
}

// Rows of buttons in a 100-point area: each row Tab or Shift+Tab lands on is scrolled fully into
// view, moving no further than that; the pointer's scrolling is left alone.
TEST(ScrollArea, TheKeyboardFocusIsScrolledIntoView) {
  Window w;
  const Id id = Id::of("rows");
  std::vector<Rect> rows;
  std::vector<Id> ids;
  Rect slot;
  w.body = [&](Area& area) {
    area.add_space(20);
    rows.clear();
    ids.clear();
    scroll_area(area, id, 100, [&](Area& list) {
      for (int i = 0; i < 8; ++i) {
        const Response r = list.allocate({list.available_size().x, 40}, Sense::Click);
        rows.push_back(r.rect);
        ids.push_back(r.id);
      }
    });
    slot = last_shown(area.ctx(), id)->rect;
  };
  const auto tab = [&](tovik_window::Modifiers m) {
    w.frame({InputEvent::key_event(tovik_window::Key::Tab, true, m)});
    w.frame({InputEvent::key_event(tovik_window::Key::Tab, false, m)});
    w.frame();
  };
  const auto focused_row = [&]() -> std::size_t {
    const auto at = std::find(ids.begin(), ids.end(), w.ctx.focused());
    return std::size_t(at - ids.begin());
  };
  const auto in_view = [&](std::size_t row) {
    return rows.at(row).min.y >= slot.min.y && rows.at(row).max.y <= slot.max.y;
  };
  w.frame();
  w.frame();
  for (std::size_t row = 0; row < 8; ++row) {
    tab(tovik_window::Modifiers::NONE);
    ASSERT_EQ(focused_row(), row);
    EXPECT_TRUE(in_view(row)) << row;
  }
  // The last row sits on the bottom edge: scrolled by no more than needed.
  EXPECT_EQ(rows.back().max.y, slot.max.y);
  for (std::size_t row = 8; row-- > 0;) {
    if (row == 7) continue;
    tab(tovik_window::Modifiers::SHIFT);
    ASSERT_EQ(focused_row(), row);
    EXPECT_TRUE(in_view(row)) << row;
  }
  EXPECT_EQ(scroll_offset(w.ctx, id), (Vec2{0, 0}));
  // Moved away with the wheel, the focused row stays where the pointer put it.
  w.frame({InputEvent::moved(slot.center())});
  w.frame({InputEvent::wheel({0, -3})});
  w.frame();
  EXPECT_GT(scroll_offset(w.ctx, id).y, 0);
  EXPECT_FALSE(in_view(0));
}

TEST(Popup, AnyOpenFollowsTheOnePopupAndTheShadowIsDrawnWhole) {
  Window w;
  EXPECT_FALSE(any_open(w.ctx));
  open(w.ctx, Id::of("menu"));
  EXPECT_TRUE(any_open(w.ctx));
  close(w.ctx);
  EXPECT_FALSE(any_open(w.ctx));

  Frame frame;
  frame.fill = tovik_window::Color32::white();
  frame.shadow = {{0, 4}, 16, 0, tovik_window::Color32::premultiplied(0, 0, 0, 96)};
  Rect shown;
  w.body = [&](Area& area) {
    shown = show_area(area.ctx(), Id::of("floating"), {100, 100}, 120, 60, frame, [](Area&) {});
  };
  w.frame();
  const Rect reach = tovik_window::shadow_extent(shown, frame.shadow);
  bool outermost = false;
  for (const auto& s : w.ctx.shapes()) {
    if (s.rect != reach) continue;
    outermost = true;
    EXPECT_EQ(s.clip.intersect(reach), reach);  // not cut at the floating area's edge
  }
  EXPECT_TRUE(outermost);
}

}  // namespace
}  // namespace tovik_ui::popup
