// gallery: a real window with the palettes, every text style in both themes with German and
// Russian text, and the pictures.
//
//   gallery [--theme dark|light] [--page styles|widgets|sheets|dialog] [--frames N] [--bench] [--demo]
//
// --frames N draws N frames without waiting and closes the window; --bench draws every frame
// without waiting, finishes the GL work after each swap and prints "frames=N median_cpu_us=X";
// --demo shows the bare ImGui demo window instead (the benchmark's reference); the dialog page is
// the widget page under a dialog on the modal layer.
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tovik_window/ui.hpp"
#include "tovik_window/window.hpp"
#include "controls_section.hpp"
#include "widgets_page.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/theme.hpp"

namespace {
using namespace tovik_window;
namespace theme = zelvanor_launcher_ui::theme;
namespace icons = zelvanor_launcher_ui::icons;

constexpr std::string_view GERMAN = "Größere Änderungen übernehmen: Straße, Fußgänger, Öffnen";
constexpr std::string_view RUSSIAN = "Доступно обновление — установить сейчас? Съешь ещё мягких булок";

// Counts time spent running on a processor, summed over the process's threads. Waiting adds
// nothing, and parallel work can add more than the wall clock shows.
double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Per-frame CPU time of the whole process (the renderer's threads included) between frames.
struct FrameClock {
  std::vector<double> samples;
  // Negative means no tick yet. The first tick only sets the starting point, so N ticks leave N -
  // 1 samples.
  double last = -1;
  void tick() {
    double now = process_cpu_seconds();
    if (last >= 0) samples.push_back(now - last);
    last = now;
  }
  // Sorts the samples in place, so their frame order is lost. With an even count it takes the
  // upper of the two middle values: of 1, 2, 3 and 4 it picks 3. Without samples the result is 0.
  double median_us() {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2] * 1e6;
  }
};

// The pointer to member lets one table read the same slot from either palette.
struct PaletteRow {
  const char* name;
  Color32 theme::Palette::*field;
};
// The order here is the order of the swatches from left to right. Fifteen entries fit the default
// width of 1120: the last swatch starts at 72 + 14 * 69 = 1038 and ends at 1101, while a sixteenth
// would end at 1170.
const PaletteRow FIELDS[] = {
    {"bg", &theme::Palette::bg},
    {"bg_alt", &theme::Palette::bg_alt},
    {"text", &theme::Palette::text},
    {"text_strong", &theme::Palette::text_strong},
    {"text_muted", &theme::Palette::text_muted},
    {"text_faint", &theme::Palette::text_faint},
    {"line", &theme::Palette::line},
    {"line_strong", &theme::Palette::line_strong},
    {"accent", &theme::Palette::accent},
    {"accent_text", &theme::Palette::accent_text},
    {"inverse", &theme::Palette::inverse},
    {"on_inverse", &theme::Palette::on_inverse},
    {"good", &theme::Palette::good},
    {"warn", &theme::Palette::warn},
    {"bad", &theme::Palette::bad},
};

// Shows the page chosen on the command line. The constructor sets up fonts, theme and image
// loaders before the first frame, ui() draws one frame, and the destructor prints the benchmark
// result, so that line appears only once the app is destroyed.
class Gallery final : public App {
 public:
  enum class Page { Styles, Widgets, Sheets, Dialog };
  Gallery(Context& ctx, ThemePreference preference, bool bench, Page page)
      : bench_(bench), page_(page), dark_(preference != ThemePreference::Light) {
    theme::install_fonts(ctx);
    // Uses the same test as dark_: whatever is not Light counts as dark, which keeps the flag
    // given to the pages in step with the applied theme.
    theme::apply(ctx, preference == ThemePreference::Light ? theme::ThemeChoice::Light : theme::ThemeChoice::Dark);
    ctx.install_image_loaders();
  }
  ~Gallery() override {
    // One is added because the first frame gives no sample: three frames leave two samples and
    // print "frames=3".
    if (bench_) std::printf("frames=%zu median_cpu_us=%.1f\n", clock_.samples.size() + 1, clock_.median_us());
  }

  void ui(Context& ctx) override {
    // Ticks before drawing, so a sample runs from the start of one frame to the start of the next
    // and includes the work done after ui() returns.
    if (bench_) clock_.tick();
    ctx.central_panel([&](Ui& ui) {
      switch (page_) {
        case Page::Widgets: gallery::draw_widgets_page(ctx, ui, dark_); break;
        case Page::Dialog:
          // The page comes first, since the dialog is meant to lie over a finished page.
          gallery::draw_widgets_page(ctx, ui, dark_);
          gallery::draw_dialog(ctx);
          break;
        case Page::Sheets: gallery::draw_sheets_page(ctx, ui, dark_); break;
        case Page::Styles: draw(ctx, ui); break;
      }
    });
  }

 private:
  static void text(const Painter& p, Context& ctx, Vec2 at, std::string_view s, const FontId& font, Color32 c) {
    p.galley(at, ctx.layout(LayoutJob::single(std::string(s), font, c)));
  }

  // Places everything by fixed coordinates; only the two text panels and the outer frame follow
  // the window's width. A block that grows must be moved by hand against the ones below it:
  // swatches from 66, panels from 150 to 496, pictures from 516.
  void draw(Context& ctx, Ui& ui) {
    const theme::Palette& pal = theme::palette(ctx);
    Painter p = ui.painter();
    Rect window = ui.max_rect();
    const Style& style = ctx.style();
    text(p, ctx, {24, 18}, "Zelvanor Launcher · Galerie · Галерея", style.font(TextStyle::Heading), pal.text_strong);

    // Palettes: every colour of both palettes, with its name.
    float y = 66;
    for (const theme::Palette* row : {&theme::LIGHT, &theme::DARK}) {
      text(p, ctx, {24, y + 7}, row->dark ? "DARK" : "LIGHT", {11, std::string(theme::MONO)}, pal.text_muted);
      for (std::size_t i = 0; i < std::size(FIELDS); ++i) {
        Rect swatch = Rect::from_min_size({72 + float(i) * 69, y}, {63, 26});
        // Translucent slots show over their own palette's background.
        if ((row->*FIELDS[i].field).a != 255 && row->bg != pal.bg) p.rect_filled(swatch, row->bg);
        p.rect_filled(swatch, row->*FIELDS[i].field);
        p.rect_stroke(swatch, 1, pal.line);
        // Names stand only above the light row, which is drawn first; the dark row has the same
        // columns, so one set of names serves both.
        if (!row->dark) text(p, ctx, {swatch.min.x, y - 13}, FIELDS[i].name, {9, std::string(theme::MONO)}, pal.text_muted);
      }
      y += 34;
    }

    // Text styles in both themes, each on its own palette's background.
    float panel_w = (window.width() - 48 - 16) / 2;
    for (int side = 0; side < 2; ++side) {
      const theme::Palette& tp = side == 0 ? theme::DARK : theme::LIGHT;
      // At a width of 1120 each panel is (1120 - 48 - 16) / 2 = 528 wide. The dark one spans 24 to
      // 552 and the light one 568 to 1096, which leaves margins of 24 and a gap of 16.
      Rect panel = Rect::from_min_size({24 + side * (panel_w + 16), 150}, {panel_w, 346});
      if (tp.bg != pal.bg) p.rect_filled(panel, tp.bg);  // the window's own background shows through
      p.rect_stroke(panel, 1, tp.line_strong);
      float ty = panel.min.y + 12;
      // The sizes and font names in these labels are plain text and don't follow the style, so a
      // change to a text style needs the same change here.
      const std::pair<TextStyle, const char*> styles[] = {
          {TextStyle::Heading, "HEADING · 24 · DISPLAY"}, {TextStyle::Body, "BODY · 14 · PROPORTIONAL"},
          {TextStyle::Button, "BUTTON · 13.5 · MEDIUM"},  {TextStyle::Monospace, "MONOSPACE · 13 · MONOSPACE"},
          {TextStyle::Small, "SMALL · 12 · PROPORTIONAL"},
      };
      for (auto [ts, label] : styles) {
        FontId font = style.font(ts);
        text(p, ctx, {panel.min.x + 14, ty}, label, {11, std::string(theme::MONO)}, tp.text_muted);
        ty += 16;
        for (std::string_view sample : {GERMAN, RUSSIAN}) {
          LayoutJob job = LayoutJob::single(std::string(sample), font, tp.text);
          // Leaves the inset of 14 on both sides. Together with the limit of one row, a long
          // sample can't wrap and push the later styles down.
          job.max_width = panel_w - 28;
          job.max_rows = 1;
          Galley g = ctx.layout(job);
          p.galley({panel.min.x + 14, ty}, g);
          // Moves on by the measured height, as each style has its own line height.
          ty += g.size.y + 2;
        }
        ty += 8;
      }
      // The five tones of status texts.
      const std::pair<const char*, Color32> tones[] = {{"Installiert", tp.good}, {"Update verfügbar", tp.warn},
                                                       {"Ошибка", tp.bad},      {"Verfügbar", tp.accent_text},
                                                       {"Проверка…", tp.text_faint}};
      float tx = panel.min.x + 14;
      for (auto [word, c] : tones) {
        Galley g = ctx.layout(LayoutJob::single(word, style.font(TextStyle::Small), c));
        // Set from the panel's bottom edge, independent of ty, so the tones keep their place when
        // the samples above change height.
        p.galley({tx, panel.max.y - 26}, g);
        tx += g.size.x + 14;
      }
    }

    // Pictures: the apps in colour and grey, the service marks tinted with the text colour.
    float px = 24;
    // Each group takes 4 * 72 + 16 = 304 points: colour starts at 24 and grey at 328. With the
    // further 8 after the loop, the service marks start at 640.
    for (bool colored : {true, false}) {
      for (std::string_view id : {"orvo", "benlo", "castren", "wefta"}) {
        // A picture that can't be had leaves a gap, because px moves on either way and the others
        // stay in place.
        if (auto img = icons::app_image(ctx, id, colored)) p.image(img->texture, Rect::from_min_size({px, 516}, {64, 64}));
        px += 72;
      }
      px += 16;
    }
    px += 8;
    for (std::string_view name : {"X", "YouTube", "Discord", "Website", "TikTok", "GitHub", "LinkedIn", "Instagram"}) {
      if (auto src = icons::social(name)) {
        // The marks are 24 high and start at 536, so they share the centre line of the 64-point
        // pictures, 548.
        if (auto img = ctx.try_load_image(*src, {24, 24})) {
          p.image(img->texture, Rect::from_min_size({px, 536}, {24, 24}), {{0, 0}, {1, 1}}, pal.text);
        }
      }
      px += 36;
    }
    text(p, ctx, {24, 596}, "Orvo · Benlo · Castren · Wefta — farbig und grau / в цвете и в сером",
         style.font(TextStyle::Small), pal.text_muted);
    // The borderless window's one-point frame.
    p.rect_stroke(window, 1, pal.line_strong);
  }

  bool bench_;
  Page page_;
  bool dark_;
  FrameClock clock_;
};

// Measures with the same clock and prints the same line as Gallery, so the two results can be
// compared directly.
class Demo final : public App {
 public:
  explicit Demo(bool bench) : bench_(bench) {}
  ~Demo() override {
    if (bench_) std::printf("frames=%zu median_cpu_us=%.1f\n", clock_.samples.size() + 1, clock_.median_us());
  }
  void ui(Context&) override {
    if (bench_) clock_.tick();
    // Needs an ImGui frame already begun, so it may run only from within ui().
    ImGui::ShowDemoWindow();
  }

 private:
  bool bench_;
  FrameClock clock_;
};

}  // namespace

int main(int argc, char** argv) {
  ThemePreference preference = ThemePreference::Dark;
  std::optional<long> frames;
  bool bench = false;
  bool demo = false;
  Gallery::Page page = Gallery::Page::Styles;
  bool ok = true;
  // Stops at the first bad argument. An option that needs a value but comes last fails its own
  // test, falls through to the final branch and ends in the usage text.
  for (int i = 1; i < argc && ok; ++i) {
    std::string_view a = argv[i];
    if (a == "--theme" && i + 1 < argc) {
      const std::string_view v = argv[++i];
      // An unknown value becomes Dark here, but ok turns false on the next line and main returns
      // before using it.
      preference = v == "light" ? ThemePreference::Light : ThemePreference::Dark;
      ok = v == "light" || v == "dark";
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::atol(argv[++i]);
    } else if (a == "--page" && i + 1 < argc) {
      const std::string_view v = argv[++i];
      page = v == "widgets" ? Gallery::Page::Widgets
             : v == "sheets" ? Gallery::Page::Sheets
             : v == "dialog" ? Gallery::Page::Dialog
                             : Gallery::Page::Styles;
      ok = v == "widgets" || v == "sheets" || v == "dialog" || v == "styles";
    } else if (a == "--bench") {
      bench = true;
    } else if (a == "--demo") {
      demo = true;
    } else {
      ok = false;
    }
  }
  if (!ok) {
    std::fprintf(stderr,
                 "usage: gallery [--theme dark|light] [--page styles|widgets|sheets|dialog] [--frames N] [--bench] [--demo]\n");
    // Exit status 2 means a wrong command line; 1 means the window could not be run.
    return 2;
  }
  WindowOptions options;
  options.title = demo ? "ImGui demo" : "Zelvanor gallery";
  options.app_id = "org.zelvanor.gallery";
  options.inner_size = {1120, 760};
  options.min_inner_size = Vec2{720, 500};
  // Without the system's decorations the window has no border, which is why the styles page
  // strokes one itself.
  options.decorated = false;
  // A window at rest draws nothing: a frame budget counts frames drawn.
  options.continuous = bench || frames.has_value();
  options.finish_each_frame = bench;
  // Stays empty without --frames, which sets no limit.
  options.max_frames = frames;
  options.persistence_path = std::nullopt;
  // The icon is optional: if it is missing or can't be decoded, the window still opens without it.
  if (auto src = icons::app("orvo")) {
    if (auto img = decode_image(src->bytes)) options.icon = std::move(*img);
  }
  // The app is made inside the callback because it needs the context, which exists only once the
  // window is being created. Capturing by reference works as main's variables outlive the run.
  auto status = run_native(options.title, std::move(options), [&](CreationContext& cc) -> std::unique_ptr<App> {
    if (demo) return std::make_unique<Demo>(bench);
    return std::make_unique<Gallery>(cc.ctx, preference, bench, page);
  });
  if (!status) {
    std::fprintf(stderr, "gallery: %s\n", status.error().text().c_str());
    return 1;
  }
  return 0;
}
