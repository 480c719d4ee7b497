// The settings dialog's frame: a tinted header, the pages in one or two columns inside a scroll
// area that leaves the footer in view, and the footer with "Quit Zelvanor Launcher" and "Done".
#include <algorithm>
#include <cmath>

#include "dialogs/dialogs_internal.hpp"
#include "settings_dialog/settings_dialog_internal.hpp"
#include "tovik_ui/popup.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_core/build_info.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/sheet.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::settings_dialog {
namespace {

using tovik_ui::Flow;
using tovik_window::Color32;
using tovik_window::Rect;
using tovik_window::Vec2;
using zelvanor_launcher_core::platform::Os;

constexpr Vec2 HEADER_MARGIN{24, 18};
// The height in footer_plan for two lines contains this vertical margin as a plain number, so a
// change here has to be made there as well.
constexpr Vec2 FOOTER_MARGIN{24, 16};
constexpr float PAGE_MARGIN = 24;
constexpr float COLUMN_GAP = 32;
constexpr float PAGE_GAP = 14;
constexpr float BUTTON_HEIGHT = 34;
constexpr float HEADING_SIZE = 26;
constexpr float FONT_NOTE_SIZE = 12;

// Replaces the alpha instead of scaling it. The colour goes through its straight form first,
// because changing the alpha of premultiplied channels would also shift the shade.
Color32 with_alpha(Color32 c, std::uint8_t alpha) {
  const tovik_window::Straight s = tovik_window::to_straight(c);
  return Color32::unmultiplied(s.r, s.g, s.b, alpha);
}

std::string product_line() {
  return "Zelvanor" + std::string(" Launcher ") + std::string(zelvanor_launcher_core::build_info::VERSION);
}

// The header band's height: the margins around the taller of the mark and the heading column.
float header_height(Context& ctx, const theme::Palette& p, std::string_view heading, std::string_view line) {
  tovik_window::LayoutJob job;
  const widgets::StyledText styled = widgets::heading(heading, HEADING_SIZE, p.text_strong);
  job.append(styled.text, styled.format);
  // Measures the heading and the line below it, with 4 between them. These sizes have to follow
  // what sheet::hero draws, or the band no longer fits its content.
  const float column = ctx.layout(job).size.y + 4 + widgets::caps(ctx, line, 11, theme::MONO, 1.65f, p.text_faint)->size.y;
  // A column of 40 gives way to the mark's 44, for 36 + 44 = 80 in all; a column of 50 gives 86.
  return 2 * HEADER_MARGIN.y + std::max(44.0f, column);
}

// Paints the tinted band, then the mark and texts, then the two rules. The band must come before
// the texts to lie beneath them, which is why its height is measured ahead instead of being read
// off afterwards.
void header(Area& area, const theme::Palette& p, float width) {
  Context& ctx = area.ctx();
  const std::string heading(i18n::t("Settings"));
  const std::string line = product_line();
  const float height = header_height(ctx, p, heading, line);
  const float top = area.used().max.y;
  const float left = area.max_rect().min.x;
  const Rect band{{left, top}, {left + width, top + height}};
  const tovik_window::Painter painter = area.painter();
  painter.rect_filled(band, with_alpha(p.accent, p.dark ? 23 : 18));
  area.fixed({width, height}, Flow::TopDown, [&](Area& h) {
    h.set_item_spacing(0);
    h.add_space(HEADER_MARGIN.y);
    h.scope(Flow::LeftToRight, [&](Area& inset) {
      inset.set_item_spacing(0);
      inset.add_space(HEADER_MARGIN.x);
      // The lower bound of 1 keeps the width positive when the dialog is narrower than its two
      // margins.
      inset.fixed({std::max(1.0f, width - 2 * HEADER_MARGIN.x), height - 2 * HEADER_MARGIN.y}, Flow::TopDown,
                  [&](Area& row) { sheet::hero(row, icons::brand_mark(), heading, p.text_strong, line, p.text_faint); });
    });
  });
  painter.rect_filled(Rect{{left, top}, {left + width, top + 2}}, p.accent);
  painter.rect_filled(Rect{{left, band.max.y - 1}, {left + width, band.max.y}}, p.line);
}

void page_gap(Area& area) { area.add_space(PAGE_GAP); }

}  // namespace

// Leaves 64 of the width and 48 of the height free around the dialog, within limits: content of
// 1200 by 700 gives 1000 by 652, and a tiny window still gives at least 1 by 1.
BodySize body_size(Vec2 content) {
  return {std::min(std::max(content.x - 64, 1.0f), 1000.0f), std::min(std::max(content.y - 48, 1.0f), 820.0f)};
}

void left_column(const UiState& ui, Actions& out, settings::Settings& draft, Area& area, Host& /*host*/) {
  const theme::Palette& p = theme::palette(area.ctx());
  // The language page edits this copy, so that apply_language below can compare the picked code
  // with the one still in the draft.
  std::string code = draft.language;
  sheet::panel_with_heading(area, i18n::t("Language"), p.text_faint,
                            [&](Area& body, tovik_window::Id title) { language_page(body, code, ui.cjk_lang, title); });
  page_gap(area);
  // The system language is worked out only when a setting follows it.
  const bool follows_system = !Lang::from_code(code) || !Lang::from_code(draft.language);
  const Lang system = follows_system ? i18n::system_lang() : Lang::english();
  if (const auto now = apply_language(draft, code, ui.cjk_lang, system)) {
    i18n::set_current(*now);
    area.ctx().request_repaint();
  }
  // Asked after apply_language, so the note fits the language picked in this very frame.
  if (font_missing(draft, system)) {
    tovik_ui::label(area,
                    tovik_window::LayoutJob::single(
                        std::string(i18n::t("No font for this language was found on this system, so the interface "
                                            "stays in English. Installing one (for example Noto Sans CJK) and "
                                            "restarting fixes it.")),
                        tovik_window::FontId{FONT_NOTE_SIZE, std::string(tovik_window::PROPORTIONAL)}, p.warn),
                    true);
    page_gap(area);
  }

  // Queued on each draw of the page, not just when the dialog opens, so the receiver has to cope
  // with repeats.
  out.emplace_back(app::UiAction::RequestVersions{std::string(app::LAUNCHER_ID)});
  sheet::panel(area, i18n::t("Updates"), p.text_faint, [&](Area& body) { updates_page(ui, out, draft, body); });
  page_gap(area);

  sheet::panel(area, i18n::t("Appearance"), p.text_faint,
               [&](Area& body) { appearance_page(body, draft.theme, draft.hide_community_apps); });
  page_gap(area);
}

// The install folder, the package kinds and the background panel depend on can_install, so a host
// with a tray but no installing shows only the community panel here. An OS other than Windows and
// Linux gets no panel for package kinds.
void right_column(const UiState& ui, Actions& out, settings::Settings& draft, Area& area, Host& host) {
  const theme::Palette& p = theme::palette(area.ctx());
  if (ui.capabilities.can_install) {
    sheet::panel(area, i18n::t("Default install folder"), p.text_faint, [&](Area& body) { install_page(ui, draft, body, host); });
    page_gap(area);
    if (ui.platform.os == Os::Windows) {
      sheet::panel(area, i18n::t("Installing on Windows"), p.text_faint,
                   [&](Area& body) { windows_kinds(body, draft.preferred_kinds); });
      page_gap(area);
    } else if (ui.platform.os == Os::Linux) {
      sheet::panel(area, i18n::t("Installing on Linux"), p.text_faint,
                   [&](Area& body) { linux_kinds(body, draft.preferred_kinds); });
      page_gap(area);
    }
    if (background_shown(host)) {
      sheet::panel(area, i18n::t("Running in the background"), p.text_faint,
                   [&](Area& body) { background_page(out, draft, body, host); });
      page_gap(area);
    }
  }
  sheet::panel(area, i18n::t("Community"), p.text_faint, [&](Area& body) { community_page(body, ui.community_url); });
  page_gap(area);
}

namespace {

// The footer's plan: both buttons on one line when they fit.
struct FooterPlan {
  std::string quit_text;
  std::string done_text;
  bool quit = false;    // only where the backend installs
  bool narrow = false;  // the buttons on two lines
  // Worked out by footer_plan and used twice: to limit the scroll area and to size the footer when
  // it is drawn.
  float height = 0;
};
// Runs before the pages are drawn, since the scroll area must know how much height the footer will
// take. Without the quit button there is nothing to share the line with, so the plan stays on one
// line at any width.
FooterPlan footer_plan(Area& area, float width, bool can_install) {
  Context& ctx = area.ctx();
  FooterPlan plan{std::string(i18n::t("Quit Zelvanor Launcher")), std::string(i18n::t("Done")), can_install};
  const Vec2 spacing = area.style().spacing.item_spacing;
  if (can_install) {
    // The minimum of 90 is the one that footer passes to the button, so the measured and the drawn
    // width agree.
    const float done_w = std::max(widgets::button_label(ctx, plan.done_text)->size.x + 32, 90.0f);
    const float quit_w = std::max(widgets::button_label(ctx, plan.quit_text)->size.x + 32, 0.0f);
    // With 90 for "Done", 190 for "Quit", a spacing of 8 and 48 of margins the line needs 336, so
    // a width of 300 puts the buttons on two lines.
    plan.narrow = width < done_w + quit_w + spacing.x + 2 * FOOTER_MARGIN.x;
  }
  // The 68 is two buttons of 34 and the 32 two margins of 16. With a spacing of 8 the footer is
  // 108 high on two lines and 66 on one.
  plan.height = plan.narrow ? spacing.y + 68 + 32 : 2 * FOOTER_MARGIN.y + BUTTON_HEIGHT;
  return plan;
}

// The pages in one or two columns, inside a scroll area at most `max_height` high.
void pages_area(const UiState& ui, Actions& out, settings::Settings& draft, Area& area, Host& host, float width,
                float max_height) {
  const theme::Palette& p = theme::palette(area.ctx());
  const bool wide = width >= TWO_COLUMNS_FROM;
  area.scope(Flow::TopDown, [&](Area& outer) {
    outer.set_item_spacing(0);
    const tovik_window::Visuals plain = sheet::accent_scroll(outer.ui(), p.bg, p.dark, p.accent);
    tovik_ui::popup::Scroll scroll;
    scroll.max_height = max_height;
    tovik_ui::popup::scroll_area(outer, tovik_window::Id::of("zelvanor-settings-scroll"), scroll, [&](Area& inner) {
      // Puts the visuals returned by accent_scroll on the inner area, so the pages are not drawn
      // with those the outer area uses for scrolling.
      inner.ui().set_visuals(plain);
      inner.set_item_spacing(0);
      inner.add_space(PAGE_MARGIN);
      inner.scope(Flow::LeftToRight, [&](Area& inset) {
        inset.set_item_spacing(0);
        inset.add_space(PAGE_MARGIN);
        inset.scope(Flow::TopDown, [&](Area& pages) {
          pages.set_width(std::max(1.0f, width - 2 * PAGE_MARGIN));
          if (wide) {
            // Rounded down so that both columns and the gap fit: a dialog width of 1000 leaves 952
            // inside the margins, and (952 - 32) / 2 gives columns of 460.
            const float column = std::floor((pages.available_size().x - COLUMN_GAP) * 0.5f);
            sheet::columns(
                pages, COLUMN_GAP, column, [&](Area& l) { left_column(ui, out, draft, l, host); },
                [&](Area& r) { right_column(ui, out, draft, r, host); });
          } else {
            left_column(ui, out, draft, pages, host);
            right_column(ui, out, draft, pages, host);
          }
        });
      });
      // Reserved rather than spaced, so the scroll area counts it in its content.
      inner.reserve({1, PAGE_MARGIN});
    });
  });
}

// The footer with "Quit Zelvanor Launcher" (which asks the host to end the program) and "Done";
// true when "Done" was pressed.
bool footer(Area& area, Host& host, const FooterPlan& plan, float width) {
  const Vec2 spacing = area.style().spacing.item_spacing;
  bool done = false;
  area.fixed({width, plan.height}, Flow::TopDown, [&](Area& footer) {
    footer.set_item_spacing(0);
    footer.add_space(FOOTER_MARGIN.y);
    footer.scope(Flow::LeftToRight, [&](Area& inset) {
      inset.set_item_spacing(0);
      inset.add_space(FOOTER_MARGIN.x);
      const float inner_width = std::max(1.0f, width - 2 * FOOTER_MARGIN.x);
      inset.scope(Flow::TopDown, [&](Area& lines) {
        lines.set_width(inner_width);
        lines.set_item_spacing(0);
        // Ending the program goes straight to the host and not through the queued actions, and it
        // leaves `done` false.
        auto quit = [&](Area& row) {
          if (widgets::button(row, plan.quit_text, widgets::ButtonKind::Secondary).clicked) host.quit();
        };
        auto done_button = [&](Area& row) {
          // Laid out from the right, which puts "Done" at the right edge whether or not a quit
          // button shares the row.
          row.scope(Flow::RightToLeft, [&](Area& end) {
            end.set_center_vertically(true);
            done = widgets::button(end, plan.done_text, widgets::ButtonKind::Primary, 90).clicked;
          });
        };
        // The narrow plan comes up only where the quit button exists, so it is drawn here without
        // asking plan.quit.
        if (plan.narrow) {
          lines.row(BUTTON_HEIGHT, Flow::LeftToRight, quit);
          lines.add_space(spacing.y);
          lines.row(BUTTON_HEIGHT, Flow::LeftToRight, done_button);
        } else {
          lines.row(BUTTON_HEIGHT, Flow::LeftToRight, [&](Area& row) {
            if (plan.quit) quit(row);
            done_button(row);
          });
        }
      });
    });
  });
  return done;
}

}  // namespace

// Draws the dialog for one frame and tells whether "Done" was pressed. Heights are settled first:
// the header is drawn and measured, the footer planned, and the pages get the rest, so the footer
// stays in view however long the pages are.
bool dialog(const UiState& ui, Actions& out, Area& area, Host& host) {
  Context& ctx = area.ctx();
  const theme::Palette& p = theme::palette(ctx);
  const BodySize size = body_size(ctx.screen_rect().size());
  area.set_width(size.width);
  // The pages edit a draft of the settings, queued ahead of what they queue when it changed.
  // What they change shows in the next frame (a theme is applied there, the closed dialog
  // leaves); that frame is asked for, or the window would wait for the next input.
  settings::Settings draft = ui.settings;
  // A position and not an iterator, because the pages append to `out` and may make it reallocate.
  const std::size_t mark = out.size();

  const float top = area.used().max.y;
  header(area, p, size.width);
  const float header_taken = area.used().max.y - top;
  const FooterPlan plan = footer_plan(area, size.width, ui.capabilities.can_install);

  const float left = area.max_rect().min.x;
  // For a limit of 652 with a header of 80 and a footer of 66 the pages may take 504; the 2 leaves
  // room for the rule below them. In a very low window the result stops at 0.
  pages_area(ui, out, draft, area, host, size.width, std::max(0.0f, size.max_height - header_taken - plan.height - 2));
  const float rule = area.used().max.y;
  area.painter().rect_filled(Rect{{left, rule}, {left + size.width, rule + 1}}, p.line);
  area.add_space(1);

  const bool done = footer(area, host, plan, size.width);
  const bool changed = draft != ui.settings;
  if (changed) {
    // Placed ahead of the pages' own actions, so those are handled with the new settings in force;
    // actions queued before this dialog keep their place. The draft is moved from and must not be
    // read after this.
    out.insert(out.begin() + std::ptrdiff_t(mark), app::UiAction::Settings{std::move(draft)});
  }
  if (done || changed) ctx.request_repaint();
  return done;
}

}  // namespace zelvanor_launcher_ui::settings_dialog

// The alternative of `Dialog` draws through this module.
bool zelvanor_launcher_ui::app::dialog::Settings::body(const DialogBody& b) { return settings_dialog::dialog(b.state, b.out, b.area, b.host); }
