// The frame's order and its state: the first frame, language, zoom, reduced motion, the list's
// groups, the queue and the toasts, the frameless window's edges.
#include <gtest/gtest.h>

#include "app/app_internal.hpp"
#include "window_rig.hpp"
#include "zelvanor_launcher_ui/cjk_font.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace app_test {
namespace {

using app::UiAction;
using tovik_window::CursorIcon;

TEST(Frame, TheFirstFrameOfAWindowDrawsItAndRunsTheQueue) {
  // The fonts a window's context is given are baked before its first pass: that pass draws the
  // whole window, in a new window after attach too.
  Window w;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      w.ctx = tovik_window::Context();
      w.ctx.set_recording(true);
      w.ui->attach(w.ctx);
    }
    const std::size_t sent_before = w.sent().size();
    w.ui->queue(UiAction::CheckNow{});
    w.frame();
    EXPECT_TRUE(w.node("Settings").has_value()) << round;
    EXPECT_FALSE(w.ctx.shapes().empty()) << round;
    EXPECT_TRUE(w.ui->state().pending.empty()) << round;
    EXPECT_GT(w.sent().size(), sent_before) << "the queued check went out, round " << round;
  }
}

TEST(Frame, JapaneseWithoutItsFontStaysEnglishInFullFrames) {
  settings::Settings s;
  s.language = "ja";
  Window w(s);
  if (w.ui->state().cjk_lang) GTEST_SKIP() << "this machine has a Japanese font";
  w.open();
  for (int i = 0; i < 3; ++i) {
    w.frame();
    EXPECT_TRUE(w.node("Settings").has_value()) << "frame " << i;
  }
  EXPECT_EQ(w.ui->state().settings.language, "ja");
}

// The search's answers for the three scripts, stood in for: a face (the embedded Inter's bytes,
// which draw none of their characters, so every one of them stays missing) or none.
struct CjkAnswers {
  CjkAnswers(bool japanese, bool chinese, bool korean = false) {
    auto& fonts = zelvanor_launcher_ui::theme::CJK_FONTS();
    std::lock_guard lock(fonts.mutex);
    fonts.by_code.insert_or_assign("ja", japanese ? face(zelvanor_launcher_ui::cjk_font::Script::Japanese) : nullptr);
    fonts.by_code.insert_or_assign("zh-CN", chinese ? face(zelvanor_launcher_ui::cjk_font::Script::Chinese) : nullptr);
    fonts.by_code.insert_or_assign("ko", korean ? face(zelvanor_launcher_ui::cjk_font::Script::Korean) : nullptr);
  }
  ~CjkAnswers() {
    auto& fonts = zelvanor_launcher_ui::theme::CJK_FONTS();
    std::lock_guard lock(fonts.mutex);
    fonts.by_code.erase("ja");  // other tests of this process search for themselves
    fonts.by_code.erase("zh-CN");
    fonts.by_code.erase("ko");
  }
  static std::shared_ptr<const zelvanor_launcher_ui::cjk_font::CjkFace> face(zelvanor_launcher_ui::cjk_font::Script s) {
    const auto inter = zelvanor_launcher_ui::theme::embedded_font("Inter");
    auto f = std::make_shared<zelvanor_launcher_ui::cjk_font::CjkFace>();
    f->bytes = std::make_shared<const std::vector<std::uint8_t>>(inter.begin(), inter.end());
    f->script = s;
    return f;
  }
};

// Which script's face missing characters ask for next: Korean for Hangul, Japanese first for
// kana, Chinese first for ideographs alone, the other one next (ideographs the first face lacks),
// none that is installed already or that the system has no face for.
TEST(Frame, MissingCharactersAskForTheNextFaceThatMayDrawThem) {
  using Script = zelvanor_launcher_ui::i18n::lang::Script;
  using Missing = tovik_window::Context::MissingCjk;
  const auto all = [](Script) { return true; };
  const auto no_japanese = [](Script s) { return s != Script::Japanese; };
  const struct {
    Missing missing;
    std::vector<Script> installed;
    bool japanese_face;
    std::optional<Script> next;
  } cases[] = {
      {{}, {}, true, std::nullopt},
      {{.han = true}, {}, true, Script::Chinese},
      {{.kana = true}, {}, true, Script::Japanese},
      {{.han = true, .kana = true}, {}, true, Script::Japanese},
      {{.han = true}, {Script::Japanese}, true, Script::Chinese},  // ideographs the Japanese face lacks
      {{.han = true, .kana = true}, {Script::Japanese}, true, Script::Chinese},
      {{.han = true}, {Script::Chinese}, true, Script::Japanese},
      {{.han = true}, {Script::Chinese, Script::Japanese}, true, std::nullopt},
      {{.kana = true}, {}, false, Script::Chinese},  // no Japanese face: a Chinese one has kana too
      {{.han = true}, {Script::Chinese}, false, std::nullopt},
      {{.hangul = true}, {}, true, Script::Korean},
      {{.han = true, .hangul = true}, {}, true, Script::Korean},
      {{.han = true, .hangul = true}, {Script::Korean}, true, Script::Chinese},
      {{.hangul = true}, {Script::Korean, Script::Japanese}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.missing.han << c.missing.kana << c.missing.hangul << " after "
                                    << c.installed.size() << " faces, Japanese " << c.japanese_face);
    const auto next = app::next_text_face(c.missing, c.installed, c.japanese_face ? std::function<bool(Script)>(all)
                                                                                    : std::function<bool(Script)>(no_japanese));
    EXPECT_EQ(next, c.next);
  }
}

// In an English window a folder named in Chinese, Japanese or Korean letters gets the system's
// faces for them, one after another while characters stay missing (the stand-ins draw none):
// the first Chinese or Japanese face as the CJK language's, the others after it; text without
// such letters installs none, and the faces stop once none is left to try.
TEST(Frame, TextInChineseJapaneseOrKoreanLettersGetsSystemFacesWhateverTheLanguage) {
  struct Case {
    const char* folder;
    bool japanese, chinese, korean;        // the system has a face for it
    std::optional<std::string> installed;  // the language whose face is installed
    std::vector<std::string> faces;        // the faces after the embedded ones, in order
  };
  const Case cases[] = {
      {"D:\\Apps", true, true, true, std::nullopt, {}},
      {"D:\\\u6587\u66f8\\\u30a2\u30d7\u30ea", true, true, false, "ja", {"CJK", "CJK Chinese"}},
      {"D:\\\u6587\u4ef6", true, true, false, "zh-CN", {"CJK", "CJK Japanese"}},
      {"D:\\\u30a2\u30d7\u30ea", false, true, false, "zh-CN", {"CJK"}},
      {"D:\\\u30a2\u30d7\u30ea", false, false, true, std::nullopt, {}},
      {"D:\\\ud55c\uad6d\uc5b4", true, true, true, std::nullopt, {"CJK Korean"}},
      {"D:\\\ud55c\uad6d\uc5b4\\\u6587\u4ef6", false, true, true, "zh-CN", {"CJK", "CJK Korean"}},
      {"D:\\\ud55c\uad6d\uc5b4", true, true, false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const CjkAnswers answers(c.japanese, c.chinese, c.korean);
    settings::Settings s;
    s.language = "en";
    Window w(s);
    w.open();
    ASSERT_FALSE(w.ctx.fonts().faces.contains("CJK"));
    w.ui->open(app::Dialog::Install{"castren", c.folder});
    for (int i = 0; i < 10; ++i) w.frame();
    std::vector<std::string> faces;
    for (const std::string& face : w.ctx.fonts().families.at("proportional")) {
      if (face.starts_with("CJK")) faces.push_back(face);
    }
    EXPECT_EQ(faces, c.faces);
    EXPECT_EQ(w.ui->state().cjk_lang ? std::optional<std::string>(std::string((*w.ui->state().cjk_lang)->code)) : std::nullopt, c.installed);
    EXPECT_EQ(zelvanor_launcher_ui::i18n::current()->code, "en") << "the interface stays English";
    EXPECT_TRUE(w.ui->state().fonts_ready) << "no face is installed again and again";
  }
}

TEST(Frame, ZoomKeysBelongToTheNotesDialogWhileItIsOpen) {
  Window w;
  w.open();
  // The notes dialog stays open only while the app has a release to show.
  w.ui->feed(found("orvo", core::release::Release{}));
  w.ui->open(app::Dialog::Notes{"orvo"});
  for (int i = 0; i < 25; ++i) w.key(Key::Plus, Modifiers::COMMAND);
  EXPECT_FLOAT_EQ(w.ui->state().zoom, 3.0f);
  EXPECT_FLOAT_EQ(w.ctx.zoom_factor(), 1.0f);
  w.key(Key::Minus, Modifiers::COMMAND);
  EXPECT_NEAR(w.ui->state().zoom, 2.9f, 1e-5);
  w.key(Key::Num0, Modifiers::COMMAND);
  EXPECT_FLOAT_EQ(w.ui->state().zoom, 1.0f);
  // Both ways in one frame cancel out.
  w.frame({InputEvent::key_event(Key::Plus, true, Modifiers::COMMAND), InputEvent::key_event(Key::Minus, true, Modifiers::COMMAND)});
  EXPECT_FLOAT_EQ(w.ui->state().zoom, 1.0f);
}

TEST(Frame, CtrlWheelZoomsTheWindowWithinItsLimits) {
  Window w;
  w.open();
  w.frame({InputEvent::wheel({0, 1}, Modifiers::CTRL)});
  EXPECT_NEAR(w.ctx.zoom_factor(), 1.1f, 1e-4);
  EXPECT_FLOAT_EQ(w.ui->state().zoom, 1.0f);
  for (int i = 0; i < 40; ++i) w.frame({InputEvent::wheel({0, 3}, Modifiers::CTRL)});
  EXPECT_FLOAT_EQ(w.ctx.zoom_factor(), 5.0f);
  for (int i = 0; i < 60; ++i) w.frame({InputEvent::wheel({0, -3}, Modifiers::CTRL)});
  EXPECT_FLOAT_EQ(w.ctx.zoom_factor(), 0.2f);
  w.key(Key::Num0, Modifiers::COMMAND);
  w.frame();
  EXPECT_FLOAT_EQ(w.ctx.zoom_factor(), 1.0f);
}

TEST(Frame, APinchZoomsTheNotesTextWhileTheNotesAreOpenAndTheWindowOtherwise) {
  Window w;
  w.open();
  w.frame({InputEvent::zoom_by(1.5f)});
  EXPECT_FLOAT_EQ(w.ctx.zoom_factor(), 1.5f);
  EXPECT_FLOAT_EQ(w.ui->state().zoom, 1.0f);
  w.frame({InputEvent::zoom_by(0.0f)});  // no scale at all: ignored
  EXPECT_FLOAT_EQ(w.ctx.zoom_factor(), 1.5f);

  w.ui->feed(found("orvo", core::release::Release{}));
  w.ui->open(app::Dialog::Notes{"orvo"});
  w.frame();
  w.frame({InputEvent::zoom_by(2.0f)});
  EXPECT_FLOAT_EQ(w.ui->state().zoom, 2.0f);
  EXPECT_FLOAT_EQ(w.ctx.zoom_factor(), 1.5f);
  w.frame({InputEvent::zoom_by(4.0f)});
  EXPECT_FLOAT_EQ(w.ui->state().zoom, 3.0f) << "within the notes' limits";
}

TEST(Frame, ReducedMotionIsAskedAtMostOncePerSecondAndReachesBothStyles) {
  Window w;
  w.host_log->reduce_motion = true;
  w.open();
  const int asked = w.host_log->reduce_motion_calls;
  for (int i = 0; i < 10; ++i) {
    w.clock += 0.05;
    w.frame();
  }
  EXPECT_EQ(w.host_log->reduce_motion_calls, asked);
  w.clock += 0.6;
  w.frame();
  EXPECT_EQ(w.host_log->reduce_motion_calls, asked + 1);
  for (const auto t : {tovik_window::Theme::Dark, tovik_window::Theme::Light}) {
    EXPECT_EQ(w.ctx.style_of(t).animation_time, 0.0f);
    EXPECT_FALSE(w.ctx.style_of(t).scroll_animation);
  }
  // A theme change replaces the styles; the motion wish goes into the new ones.
  w.ui->edit_settings([](settings::Settings& s) { s.theme = zelvanor_launcher_ui::theme::ThemeChoice::Light; });
  w.frame();
  EXPECT_EQ(w.ctx.style_of(tovik_window::Theme::Light).animation_time, 0.0f);
  w.host_log->reduce_motion = false;
  w.clock += 1.0;
  w.frame();
  EXPECT_GT(w.ctx.style_of(tovik_window::Theme::Dark).animation_time, 0.0f);
}

TEST(Frame, NotInstalledHeadingOnlyBetweenTwoNonEmptyGroups) {
  struct Case {
    std::vector<std::string> installed;
    bool heading;
  };
  for (const Case& c : {Case{{"orvo", "benlo"}, true}, Case{{}, false}, Case{{"orvo", "benlo", "castren", "wefta"}, false}}) {
    Window w;
    for (const auto& e : w.ui->state().entries) {
      const std::string app(e.app->id);
      w.ui->feed({detected(app), found(app, release("1.0.0"))});
    }
    for (const std::string& id : c.installed) w.update_waiting(id, "1.0.0", "1.0.0");
    w.open();
    EXPECT_EQ(w.text("NOT INSTALLED").has_value(), c.heading) << c.installed.size();
    for (const char* name : {"Orvo", "Benlo", "Castren", "Wefta"}) EXPECT_TRUE(w.text(name)) << name;
  }
}

TEST(Frame, AnEmptySearchResultSaysSoInBothViews) {
  for (const auto view : {settings::ViewMode::Grid, settings::ViewMode::Table}) {
    settings::Settings s;
    s.view = view;
    Window w(s);
    w.ui->set_search("no such app");
    w.open();
    const auto text = w.text("NO APPS MATCH");
    ASSERT_TRUE(text);
    EXPECT_FALSE(w.text("Orvo"));
  }
}

TEST(Frame, TheLastHiddenAppShownAgainPutsTheFilterBack) {
  settings::Settings s;
  s.hidden.insert("orvo");
  s.filter = settings::Filter::Hidden;
  Window w(s);
  w.open();
  EXPECT_EQ(w.ui->state().settings.filter, settings::Filter::Hidden);
  // Shown again from anywhere (the settings dialog's record, say): the change is what resets it.
  settings::Settings shown = w.ui->state().settings;
  shown.hidden.clear();
  w.ui->queue(app::UiAction::Settings{shown});
  w.frame();
  EXPECT_EQ(w.ui->state().settings.filter, settings::Filter::All);
}

TEST(Frame, QueuedToastsBecomeVisibleTheFourNewestStay) {
  Window w;
  w.open();
  w.ui->queue_toast("one", false);
  w.ui->queue_toast("two", false);
  w.frame();
  for (const char* t : {"three", "four", "five", "six"}) w.ui->queue_toast(t, false);
  w.frame();
  ASSERT_EQ(w.ui->state().toasts.size(), 4u);
  std::vector<std::string> shown;
  for (const auto& t : w.ui->state().toasts) shown.push_back(t.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"three", "four", "five", "six"}));
  EXPECT_TRUE(w.ui->state().queued_toasts.empty());
}

TEST(Frame, TheFrameThatAppliesTheThemeAsksForOneThatShowsIt) {
  using Choice = zelvanor_launcher_ui::theme::ThemeChoice;
  for (const auto choice : {Choice::Light, Choice::Dark}) {
    settings::Settings s;
    s.theme = choice;
    Window w(s);
    const auto& applied = w.frame();
    ASSERT_TRUE(applied.repaint_after.has_value());
    EXPECT_EQ(*applied.repaint_after, std::chrono::nanoseconds(0));
    w.frame();
    EXPECT_FALSE(w.frame().repaint_after.has_value()) << "a window left alone stays idle";
    // A change from the settings is shown the same way.
    w.ui->edit_settings([&](settings::Settings& s) { s.theme = choice == Choice::Light ? Choice::Dark : Choice::Light; });
    const auto& changed = w.frame();
    ASSERT_TRUE(changed.repaint_after.has_value());
    EXPECT_EQ(*changed.repaint_after, std::chrono::nanoseconds(0));
  }
}

TEST(Frame, AJobOrACheckKeepsFramesComing) {
  Window w;
  w.open();
  EXPECT_FALSE(w.frame().repaint_after.has_value());
  w.ui->feed(Event::CheckStarted{});
  const auto& out = w.frame();
  ASSERT_TRUE(out.repaint_after);
  EXPECT_LE(*out.repaint_after, std::chrono::milliseconds(50));
}

TEST(Frame, BorderAndResizeBandOnlyOnANormalFramelessWindow) {
  struct Case {
    bool own_chrome;
    std::optional<bool> maximized;
    float band;
  };
  for (const Case& c : {Case{true, std::nullopt, 5}, Case{true, false, 5}, Case{true, true, 0}, Case{false, false, 0}}) {
    Window w;
    w.host_log->title_bar = c.own_chrome;
    w.viewport.maximized = c.maximized;
    w.open();
    EXPECT_EQ(w.ctx.resize_band(), c.band);
    if (c.band > 0) {
      // The window's hit test reads the band: a press 3 from the left and 10 from the top begins
      // a north-west resize, as the cursor there says.
      EXPECT_EQ(tovik_window::resize_direction(Rect{{0, 0}, w.screen}, {3, 10}, w.ctx.resize_band_with_corners()),
                tovik_window::ResizeDirection::NorthWest);
    }
    bool border = false;
    for (const Shape& s : w.ctx.shapes()) {
      border |= s.kind == Shape::Kind::StrokeRect && s.layer == tovik_window::Layer::Foreground &&
                s.rect == Rect{{0, 0}, w.screen};
    }
    EXPECT_EQ(border, c.band > 0);
  }
}

TEST(Frame, ResizeCursorFollowsTheEdgesAndCorners) {
  const Rect window{{0, 0}, {800, 600}};
  struct Case {
    Vec2 at;
    std::optional<CursorIcon> cursor;
  };
  for (const Case& c : {
           Case{{3, 10}, CursorIcon::ResizeNwSe},   // 3 from the left, 10 from the top
           Case{{14, 2}, CursorIcon::ResizeNwSe},
           Case{{16, 2}, CursorIcon::ResizeVertical},
           Case{{797, 10}, CursorIcon::ResizeNeSw},
           Case{{2, 590}, CursorIcon::ResizeNeSw},
           Case{{790, 598}, CursorIcon::ResizeNwSe},
           Case{{400, 598}, CursorIcon::ResizeVertical},
           Case{{798, 300}, CursorIcon::ResizeHorizontal},
           Case{{5, 300}, std::nullopt},
           Case{{400, 300}, std::nullopt},
           Case{{-1, 300}, std::nullopt},
       }) {
    EXPECT_EQ(app::resize_cursor(window, c.at), c.cursor) << c.at.x << "," << c.at.y;
  }
  // North-east before south-east where both corners reach (a window under 30 points high).
  EXPECT_EQ(app::resize_cursor(Rect{{0, 0}, {40, 20}}, {38, 8}), CursorIcon::ResizeNeSw);
}

TEST(Frame, ARefusedLinkBecomesAnErrorToastNamingIt) {
  struct Case {
    const char* language;
    const char* shown;
  };
  for (const Case& c : {Case{"en", "Refused to open an unsafe link: javascript:alert(1)"},
                        Case{"de", "Unsicherer Link wurde nicht geöffnet: javascript:alert(1)"}}) {
    settings::Settings s;
    s.language = c.language;
    Window w(s);
    w.open();
    w.ui->feed(Event::Notices{{[] {
                                 zelvanor_launcher_core::feed::Notice n;
                                 n.id = "n1";
                                 n.title = "Read this";
                                 n.link = "javascript:alert(1)";
                                 return n;
                               }()},
                               {}});
    w.frame();
    w.click(w.node("Learn more") ? "Learn more" : "Mehr erfahren");
    EXPECT_TRUE(w.opened.empty()) << c.language;
    ASSERT_FALSE(w.ui->state().toasts.empty()) << c.language;
    EXPECT_TRUE(w.ui->state().toasts.back().error);
    EXPECT_TRUE(w.text(c.shown)) << c.language << ": the toast is drawn in the window's language";
  }
}

core::release::Release newer_launcher() {
  core::release::Release r = release("0.15.0");
  r.html_url = "https://github.com/quenz/zelvanor-launcher/releases/tag/v0.15.0";
  return r;
}

TEST(Frame, TheLauncherBannerLeadsThePageWithItsGapButNotUnderADialog) {
  Window plain;
  plain.open();
  const float toolbar_top = plain.node("Check for updates")->rect.min.y;

  Window w;
  w.ui->feed(Event::LauncherRelease{newer_launcher()});
  w.ui->close();  // its dialog put aside: the banner stays
  w.open();
  const auto label = w.text("Zelvanor Launcher 0.15.0 is available.");
  ASSERT_TRUE(label);
  // The banner's box: its 1-point outline, from the page's top edge.
  std::optional<Rect> box;
  for (const Shape& s : w.ctx.shapes()) {
    if (s.kind == Shape::Kind::StrokeRect && s.rect.contains(label->rect.center()) && !box) box = s.rect;
  }
  ASSERT_TRUE(box);
  EXPECT_FLOAT_EQ(box->min.y, toolbar_top) << "the banner takes the toolbar's place at the top";
  EXPECT_FLOAT_EQ(w.node("Check for updates")->rect.min.y, box->max.y + 14);

  // Under a dialog: no banner, and no room kept for it.
  w.ui->open(app::Dialog::Settings{});
  w.frame();
  w.frame();
  EXPECT_FALSE(w.text("Zelvanor Launcher 0.15.0 is available."));
  EXPECT_FLOAT_EQ(w.node("Check for updates")->rect.min.y, toolbar_top);
}

}  // namespace
}  // namespace app_test
