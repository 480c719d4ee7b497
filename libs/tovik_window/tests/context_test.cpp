/*
 * Drives a Context without a real window, one pass for each call of run, and checks what comes
 * out. A pass takes raw input, calls the body with the context, and returns the repaint delay,
 * viewport commands and links; recorded shapes and access nodes are read from the context
 * afterwards. Pointer state, theme and temporary memory live in the context between passes, so the
 * order of the runs matters. Layout and missing-glyph notes are checked on the same type, and the
 * last test covers the functions that pick a resize direction and its cursor from a point at the
 * window's edge.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tovik_window/context.hpp"
#include "tovik_window/ui.hpp"
#include "screen.hpp"

namespace tovik_window {
namespace {

// A click takes three passes with the legacy input model: move, press, release.
TEST(Context, HeadlessPassesSenseAClickAndRecordWhatWasDrawn) {
  Context ctx;
  ctx.set_recording(true);
  int clicks = 0;
  // The same body serves every pass, so `clicks` adds up over the whole test. The fill colour
  // depends on hovering, which lets the recorded shape tell whether the pointer was sensed.
  auto frame = [&](Context& c) {
    c.central_panel([&](Ui& ui) {
      Response r = ui.allocate({100, 30}, Sense::Click);
      ui.painter().rect_filled(r.rect, r.hovered ? Color32::rgb(1, 2, 3) : Color32::premultiplied(10, 10, 10, 128));
      ui.painter().rect_stroke(r.rect, 1, Color32::white());
      c.access_node(AccessNode::of(Role::Button, "Install", r.rect));
      if (r.clicked) ++clicks;
    });
  };
  ctx.run(screen(), frame);
  ASSERT_GE(ctx.shapes().size(), 2u);
  // Shapes are recorded in the order they were painted: the fill comes first, then its outline.
  EXPECT_EQ(ctx.shapes()[0].kind, Shape::Kind::FilledRect);
  EXPECT_EQ(ctx.shapes()[0].color, Color32::premultiplied(10, 10, 10, 128));
  EXPECT_EQ(ctx.shapes()[0].rect, (Rect{{0, 0}, {100, 30}}));
  EXPECT_EQ(ctx.shapes()[1].kind, Shape::Kind::StrokeRect);
  ASSERT_EQ(ctx.access_nodes().size(), 1u);
  EXPECT_EQ(ctx.access_nodes()[0].label, "Install");

  // The move has a pass of its own, so the button is already hovered when the press arrives.
  ctx.run(screen({InputEvent::moved({50, 15})}), frame);
  ctx.run(screen({InputEvent::button_event({50, 15}, true)}), frame);
  // Index 0 now holds this pass's fill: the shapes of earlier passes are gone. The press alone
  // counts as no click; that comes with the release.
  EXPECT_EQ(ctx.shapes()[0].color, Color32::rgb(1, 2, 3));
  EXPECT_EQ(clicks, 0);
  ctx.run(screen({InputEvent::button_event({50, 15}, false)}), frame);
  EXPECT_EQ(clicks, 1);
  // A press outside and a release inside is no click.
  ctx.run(screen({InputEvent::button_event({300, 200}, true)}), frame);
  ctx.run(screen({InputEvent::button_event({50, 15}, false)}), frame);
  EXPECT_EQ(clicks, 1);
}

TEST(Context, ReportsTheSmallestRepaintDelayAndCallsBackFromAnyThread) {
  Context ctx;
  // Atomic because the callback also runs on the thread started below.
  std::atomic<int> calls{0};
  ctx.set_request_repaint_callback([&](std::chrono::nanoseconds) { ++calls; });
  auto out = ctx.run(no_window(), [](Context& c) {
    c.request_repaint_after(std::chrono::seconds(60));
    c.request_repaint_after(std::chrono::seconds(5));
  });
  ASSERT_TRUE(out.repaint_after);
  // The delays asked for in one pass are merged and the shortest is returned, so 60 and 5 seconds
  // give 5.
  EXPECT_EQ(*out.repaint_after, std::chrono::seconds(5));
  // The delay belongs to its pass: one that asks for nothing returns none.
  EXPECT_FALSE(ctx.run(no_window(), [](Context&) {}).repaint_after);
  // The thread works on a copy of the context, yet the callback set on the original is called, so
  // copies share their state. The join makes sure the call has happened before the count is read.
  std::thread([copy = ctx]() mutable { copy.request_repaint(); }).join();
  // Two calls come from the requests inside the first pass and one from the thread. Requests are
  // not merged for the callback, even though the pass returns a single delay.
  EXPECT_EQ(calls.load(), 3);
}

TEST(Context, CollectsViewportCommandsAndLinksOfThePass) {
  Context ctx;
  // open_urls() hands out the pass's own list, so a link erased inside the body is absent from the
  // output.
  auto out = ctx.run(screen(), [](Context& c) {
    c.send_viewport_command(ViewportCommand::visible(false));
    c.open_url({"https://example.org/a"});
    c.open_url({"discord://x"});
    // The shell takes some links out before the framework opens the rest.
    std::erase_if(c.open_urls(), [](const OpenUrl& u) { return u.url.starts_with("discord:"); });
  });
  EXPECT_EQ(out.viewport_commands, std::vector{ViewportCommand::visible(false)});
  EXPECT_EQ(out.open_urls, std::vector{OpenUrl{"https://example.org/a"}});
  // Commands are handed over once; the next pass starts with an empty list.
  EXPECT_TRUE(ctx.run(screen(), [](Context&) {}).viewport_commands.empty());
}

TEST(Context, ThemeFollowsThePreferenceThenTheSystemThenDark) {
  Context ctx;
  // Neither a preference nor a system theme is known yet, so the last fallback applies.
  EXPECT_EQ(ctx.theme(), Theme::Dark);
  RawInput light = screen();
  light.system_theme = Theme::Light;
  // The system theme arrives with the input, so it takes a pass to become known. The preference
  // set below counts at once, without another pass.
  ctx.run(light, [](Context&) {});
  EXPECT_EQ(ctx.theme(), Theme::Light);
  ctx.set_theme_preference(ThemePreference::Dark);
  EXPECT_EQ(ctx.theme(), Theme::Dark);
}

TEST(Context, TemporaryMemoryIsTypedAndClears) {
  Context ctx;
  Id key = Id::of("grey-app-icon").with("orvo");
  EXPECT_NE(key, Id::of("grey-app-icon").with("benlo"));
  ctx.temp_insert(key, 42);
  EXPECT_EQ(ctx.temp_get<int>(key), 42);
  // A value is found only under the type it was stored with; asking for another gives an empty
  // result, not a conversion.
  EXPECT_FALSE(ctx.temp_get<std::string>(key));
  ctx.temp_clear();
  EXPECT_FALSE(ctx.temp_get<int>(key));
}

TEST(Context, LayoutCutsTheLastRowWithTheOverflowCharacter) {
  Context ctx;
  LayoutJob job = LayoutJob::single("abcdefghijklmnopqrstuvwxyz", FontId{13}, Color32::white());
  // Laid out without limits first, to learn the natural width from which the cut is derived.
  Galley full = ctx.layout(job);
  EXPECT_FALSE(full.elided);
  // Half the natural width with a single row cannot hold all 26 letters, so the text has to be
  // cut.
  job.max_width = full.size.x / 2;
  job.max_rows = 1;
  Galley cut = ctx.layout(job);
  EXPECT_TRUE(cut.elided);
  // The overflow character counts towards the width: the row makes room for it and does not run
  // over the limit.
  EXPECT_LE(cut.size.x, job.max_width);
  EXPECT_TRUE(cut.text().ends_with("\u2026"));
  EXPECT_EQ(ctx.layout(LayoutJob::single("a\nb", FontId{13}, Color32::white())).rows, 2);
  // Invalid bytes lay out as one replacement character each maximal invalid part.
  EXPECT_EQ(ctx.layout(LayoutJob::single("a\xFF\xE2\x82" "b", FontId{13}, Color32::white())).text(),
            "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}

// Text the default face cannot draw notes which script's face it needs, laid out or in a field;
// Latin, punctuation and arrows note nothing.
TEST(Context, NotesTheScriptsOfCharactersNoFaceDraws) {
  const struct {
    const char* text;
    bool han, kana, hangul;
  } cases[] = {
      {"D:\\Apps \u2014 \u2192 \u00e9", false, false, false},
      {"\u7b80\u4f53", true, false, false},              // simplified Chinese
      {"\u30a2\u30d7\u30ea", false, true, false},        // katakana
      {"\u3042\u6587", true, true, false},
      {"\ud55c\uad6d\uc5b4", false, false, true},        // Hangul syllables
      {"\u3131\u1100", false, false, true},              // Hangul letters, compatibility and conjoining
      {"\uff21\u3001", true, false, false},              // full-width forms and CJK punctuation
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text goes through both ways of noting, field and layout, and both have to report the
    // same scripts.
    for (bool field : {false, true}) {
      // A fresh context each time, so scripts noted for an earlier text cannot show up here.
      Context ctx;
      ctx.run(screen(), [](Context&) {});
      if (field) {
        ctx.note_missing_glyphs(c.text, FontId{13});
      } else {
        ctx.layout(LayoutJob::single(c.text, FontId{13}, Color32::white()));
      }
      const Context::MissingCjk missing = ctx.take_missing_cjk();
      EXPECT_EQ(missing.han, c.han) << field;
      EXPECT_EQ(missing.kana, c.kana) << field;
      EXPECT_EQ(missing.hangul, c.hangul) << field;
      // In the Hangul rows the first take returned true, so false here shows that taking clears
      // the notes.
      EXPECT_FALSE(ctx.take_missing_cjk().hangul) << "taken once";
    }
  }
}

}  // namespace
}  // namespace tovik_window

namespace tovik_window {
namespace {

TEST(ResizeDirection, CornersReachFifteenPointsAlongEachEdgeAndAreTriedInOrder) {
  // The band is 5 points deep along the edges, and corners reach 15 points along them.
  const ResizeBand band{5, 15};
  const Rect window{{0, 0}, {800, 600}};
  using D = ResizeDirection;
  struct Case {
    Vec2 at;
    std::optional<D> direction;
  };
  // Both limits are exclusive. At (14, 2) the point is in the top band and 14 < 15 from the left,
  // so it is north-west; at (15, 2) only north is left. At (5, 300) the point is just past the
  // band, and at (-1, 300) outside the window, so neither resizes.
  for (const Case& c : {
           Case{{3, 10}, D::NorthWest},  // 3 from the left, 10 from the top
           Case{{14, 2}, D::NorthWest},
           Case{{15, 2}, D::North},
           Case{{2, 15}, D::West},
           Case{{790, 3}, D::NorthEast},
           Case{{797, 14}, D::NorthEast},
           Case{{4, 590}, D::SouthWest},
           Case{{790, 598}, D::SouthEast},
           Case{{400, 598}, D::South},
           Case{{798, 300}, D::East},
           Case{{5, 300}, std::nullopt},
           Case{{400, 300}, std::nullopt},
           Case{{-1, 300}, std::nullopt},
       }) {
    EXPECT_EQ(resize_direction(window, c.at, band), c.direction) << c.at.x << "," << c.at.y;
  }
  // Where two corners overlap, north-east comes before south-east and north-west before
  // south-west.
  const Rect small{{0, 0}, {40, 20}};
  // The point is 2 from the right, 8 from the top and 12 from the bottom. Both distances are under
  // 15, so both right-hand corners match and the order decides.
  EXPECT_EQ(resize_direction(small, {38, 8}, band), D::NorthEast);
  EXPECT_EQ(resize_direction(small, {2, 8}, band), D::NorthWest);
  // Opposite corners share a diagonal, so the cursor names the axis and not the single corner.
  EXPECT_EQ(resize_cursor(D::NorthEast), CursorIcon::ResizeNeSw);
  EXPECT_EQ(resize_cursor(D::SouthEast), CursorIcon::ResizeNwSe);
  // No band, no resizing; a corner shorter than the band is the band.
  EXPECT_EQ(resize_direction(window, {1, 1}, ResizeBand{}), std::nullopt);
  // With a corner length of 0 the band's 5 is used: 3 and 4 are both below it, so the point is a
  // corner and not a plain edge.
  EXPECT_EQ(resize_direction(window, {3, 4}, ResizeBand{5, 0}), D::NorthWest);
}

}  // namespace
}  // namespace tovik_window
