// The app list as a grid of equal cards. Neighbouring cards overlap by one point so that their
// one-point borders coincide. A card keeps only its hover animation between frames.
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_core/github.hpp"
#include "zelvanor_launcher_core/version.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

constexpr float CARD_MIN_WIDTH = 320;
constexpr float ROW_STEP = 313;
constexpr float CARD_HEIGHT = 314;
constexpr float HOVER_SECONDS = 0.3f;
// The strip along a card's left and top edges that holds the border of the card before it.
constexpr float SHARED_EDGE = 3;

std::uint8_t mix(std::uint8_t a, std::uint8_t b, float t) {
  return std::uint8_t(std::clamp(std::lround(t * float(a) + (1 - t) * float(b)), 0L, 255L));
}

// `t` of `to` and the rest of `from`, every channel.
Color32 blend(Color32 from, Color32 to, float t) {
  return Color32::premultiplied(mix(to.r, from.r, t), mix(to.g, from.g, t), mix(to.b, from.b, t), mix(to.a, from.a, t));
}

// The pointer lies over `rect` in the region being drawn. Read from the pointer itself rather than
// sensed as an item: an item under the whole card would take the hover from its buttons.
bool pointer_over(Rect rect) {
  if (rect.width() <= 0 || rect.height() <= 0) return false;
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return false;
  const ImVec2 at = ImGui::GetIO().MousePos;
  return ImGui::IsMousePosValid(&at) && rect.contains({at.x, at.y});
}

}  // namespace

int grid_columns(float width) { return std::max(1, int(std::floor(width / CARD_MIN_WIDTH))); }

std::optional<std::string> behind_latest(const UiState& s, const model::AppEntry& entry) {
  const TovikApp& app = *entry.app;
  const auto track = s.settings.versions.find(app.id);
  if (track == s.settings.versions.end() || !track->second.is<VersionTrack::Pinned>()) return std::nullopt;
  const auto list = s.versions.find(app.id);
  if (list == s.versions.end() || !list->second.has_value()) return std::nullopt;
  if (!entry.installed || !entry.installed->version) return std::nullopt;
  const auto stable = zelvanor_launcher_core::github::choose_version(list->second.value(), VersionTrack::Stable{});
  if (!stable || !stable->version || !zelvanor_launcher_core::version::is_newer(*stable->version, *entry.installed->version)) {
    return std::nullopt;
  }
  return stable->version_label();
}

void grid_block(const UiState& s, Actions& out, Area& list, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  const float width = list.available_size().x;
  const int columns = grid_columns(width);
  const int rows = (int(ids.size()) + columns - 1) / columns;
  const Rect grid = list.reserve({width, float(rows) * ROW_STEP + 1});
  if (s.entries.empty()) return;
  const float card_width = (width + float(columns) - 1) / float(columns);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto found = std::find_if(s.entries.begin(), s.entries.end(),
                                    [&](const model::AppEntry& e) { return e.app->id == ids[i]; });
    if (found == s.entries.end()) continue;
    const model::AppEntry copy = *found;
    const float column = float(int(i) % columns);
    const float row = float(int(i) / columns);
    const Vec2 corner{grid.min.x + column * (card_width - 1), grid.min.y + row * ROW_STEP};
    card(s, out, list, Rect::from_min_size(corner, {card_width, CARD_HEIGHT}), copy);
  }
}

CardModel card_model(const UiState& s, const model::AppEntry& entry) {
  CardModel m;
  m.status = s.status_of(entry);
  m.installed_look = model::counts_as_installed(m.status);
  std::optional<std::string> installed_text;
  if (entry.installed && entry.installed->version) installed_text = entry.installed->version->text();
  std::optional<std::string> latest_text;
  const auto* found = entry.latest ? entry.latest->get_if<LatestRelease::Found>() : nullptr;
  if (found != nullptr) {
    latest_text = found->release.version_label();
    m.latest = &found->release;
  }
  if (installed_text && latest_text && m.status == AppStatus::UpdateAvailable) {
    m.spans = {{*installed_text + " → ", false}, {*latest_text, true}};
  } else if (installed_text) {
    m.spans = {{"v" + *installed_text, true}};
    if (const auto behind = behind_latest(s, entry)) {
      m.spans.push_back({" · " + i18n::fmt(i18n::t("latest {version}"), {{"version", *behind}}), false});
    }
  } else if (latest_text) {
    m.spans = {{"v" + *latest_text, true}};
  }
  return m;
}

namespace {

// What the painting of one card shares in a frame.
struct CardLook {
  const theme::Palette& p;
  const TovikApp& app;
  float t;          // the hover animation, 0 at rest
  bool emphasised;  // installed, or under the pointer
  Color32 accent;
  Color32 ink;
};

// The card's ground, border, hover bar and the line under its header band.
void card_frame(const tovik_window::Painter& painter, Rect rect, const CardLook& look) {
  const theme::Palette& p = look.p;
  if (look.t > 0) {
    painter.rect_filled(rect, blend(p.bg, look.accent, 0.05f * look.t));
  } else {
    // At rest the card is the page's colour, which lies under it already. Only the edges a
    // neighbour shares are filled, so that the neighbour's border and its soft fringe are
    // covered there as before, not darkened by a second border on top.
    painter.rect_filled(Rect{rect.min, {rect.min.x + SHARED_EDGE, rect.max.y}}, p.bg);
    painter.rect_filled(Rect{rect.min, {rect.max.x, rect.min.y + SHARED_EDGE}}, p.bg);
  }
  painter.rect_stroke(rect, 1, p.line);
  if (look.t > 0) {
    painter.rect_filled(
        Rect{{rect.min.x + 1, rect.min.y + 1}, {rect.min.x + 1 + (rect.width() - 2) * look.t, rect.min.y + 3}}, look.accent);
  }
  painter.rect_filled(Rect{{rect.min.x, rect.min.y + 39}, {rect.max.x, rect.min.y + 40}}, p.line);
}

// Header band: version summary, then the repository link at the right end.
void card_header(tovik_window::Ui& ui, Rect rect, const CardLook& look, const std::vector<CardModel::Span>& spans) {
  const theme::Palette& p = look.p;
  Area header(ui, Rect{{rect.min.x + 20, rect.min.y}, {rect.max.x - 20, rect.min.y + 40}}, Flow::LeftToRight, "header");
  header.set_center_vertically(true);
  const std::string link_text = "GitHub ↗";
  const float link_width = widgets::caps(header.ctx(), link_text, 11, theme::MONO, 1.65f, p.text_muted)->size.x;
  if (!spans.empty()) {
    std::vector<widgets::Span> colored;
    for (const CardModel::Span& s : spans) colored.push_back({s.text, s.marked && look.emphasised ? look.ink : p.text_muted});
    widgets::hud_elided_spans(header, colored, std::max(0.0f, header.available_size().x - link_width - 16));
  }
  header.scope(Flow::RightToLeft, [&](Area& right) {
    right.set_item_spacing(16);
    widgets::hud_link(right, "GitHub", look.app.repo_url());
  });
}

// The picture, the wordmark with its publisher badge and the category under it.
void card_title(Area& body, const CardLook& look) {
  tovik_window::Context& ctx = body.ctx();
  const theme::Palette& p = look.p;
  const TovikApp& app = look.app;
  const FontId name_font{22, std::string(theme::DISPLAY)};
  const FontId tagline_font{13.5f, std::string(tovik_window::PROPORTIONAL)};
  const float title_height = std::max(56.0f, lines_height(ctx, name_font, tagline_font));
  body.row(title_height, Flow::LeftToRight, [&](Area& title) {
    title.set_item_spacing(0);
    const Rect picture = title.reserve({56, title_height});
    ctx.access_node(tovik_window::AccessNode::of(tovik_window::Role::Image,
                                                 i18n::fmt(i18n::t("{name} icon"), {{"name", app.name}}), picture));
    const Rect square = Rect::from_min_size({picture.min.x, picture.center().y - 28 - 4 * look.t}, {56, 56});
    title.painter().shadow(square.shrink(4), tovik_window::Shadow{{0, 6}, 14, 0, Color32::premultiplied(0, 0, 0, 71)}, 12);
    if (const auto image = icons::app_image(ctx, app.id, look.emphasised)) {
      title.painter().image(image->texture, square, image->uv);
    }
    title.add_space(6);
    title.fixed({title.available_size().x, title_height}, Flow::TopDown, [&](Area& column) {
      centered_lines(
          column, 4, app,
          [&](Area& line) {
            widgets::wordmark_in(line, app, 22, look.emphasised);
            widgets::badge(line, i18n::fmt(i18n::t("by {name}"), {{"name", app.publisher_name()}}),
                           app.community ? p.text_muted : p.accent_text);
          },
          tagline_font, p);
    });
  });
}

// One 12-point line painted at the body's next place, named for assistive technology.
void card_line(Area& body, const tovik_window::Painter& painter, const std::string& text, Color32 color) {
  const Vec2 at = body.reserve({body.available_size().x, 16}).min;
  painter.text(at, text, FontId{12, std::string(tovik_window::PROPORTIONAL)}, color);
  body.ctx().access_node(tovik_window::AccessNode::of(tovik_window::Role::Label, text, Rect::from_min_size(at, {1, 16})));
}

// Under the title: the status badge (not for an installed app), the version line when the header
// band has no versions, and the date of the latest release.
void card_lines(const UiState& s, Area& body, const tovik_window::Painter& painter, const CardLook& look,
                const CardModel& model, const model::AppEntry& entry) {
  const theme::Palette& p = look.p;
  const AppStatus status = model.status;
  if (status != AppStatus::UpToDate && status != AppStatus::Installed) {
    const model::StatusText st = model::entry_status_text(entry, status, s.capabilities.can_install);
    body.scope(Flow::LeftToRight, [&](Area& badge_row) {
      const tovik_window::Response r = widgets::badge(badge_row, st.text, model::tone_color(st.tone, p));
      if (const auto* failed = entry.latest ? entry.latest->get_if<LatestRelease::Failed>() : nullptr) {
        tovik_ui::tooltip(badge_row.ctx(), r, i18n::fmt(i18n::t("Couldn't check for updates: {f}"), {{"f", failed->text}}));
      }
    });
    body.add_space(8);
  }
  if (model.spans.empty()) {
    std::string line = version_line(entry, status);
    const auto first = line.find_first_not_of(" \t\r\n");
    line = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
    if (!line.empty()) {
      card_line(body, painter, line, p.text_muted);
      body.add_space(8);
    }
  }
  if (model.latest != nullptr && model.latest->published_at) {
    body.add_space(6);
    card_line(body, painter, i18n::fmt(i18n::t("Last updated: {date}"), {{"date", date_text(*model.latest->published_at)}}),
              p.text_faint);
  }
}

}  // namespace

void card(const UiState& s, Actions& out, Area& list, Rect rect, const model::AppEntry& entry) {
  tovik_window::Context& ctx = list.ctx();
  const theme::Palette& p = theme::palette(ctx);
  const TovikApp& app = *entry.app;

  const tovik_window::Id hover_id = list.id().with("card-hover").with(app.id);
  const Rect visible = rect.intersect(list.ui().clip_rect());
  const bool over = pointer_over(visible);
  const float t = ctx.animate_bool(hover_id, over, s.reduce_motion ? 0.0f : HOVER_SECONDS);

  const CardModel model = card_model(s, entry);
  const Color32 own = Color32::rgb(app.color.r, app.color.g, app.color.b);
  const auto& ink = app.ink.in(p.dark);
  const CardLook look{p, app, t, model.installed_look || over, model.installed_look ? own : blend(p.text_muted, own, t),
                      Color32::rgb(ink.r, ink.g, ink.b)};

  list.ui().child(rect, [&](tovik_window::Ui& ui) {
    ui.set_clip_rect(ui.clip_rect().intersect(list.ui().clip_rect()).intersect(rect.expand(16)));
    const tovik_window::Painter painter = ui.painter();
    card_frame(painter, rect, look);
    card_header(ui, rect, look, model.spans);

    Area body(ui, Rect{{rect.min.x + 20, rect.min.y + 58}, {rect.max.x - 20, rect.max.y - 20}}, Flow::TopDown, "body");
    body.set_item_spacing(0);
    card_title(body, look);
    body.add_space(14);
    card_lines(s, body, painter, look, model, entry);

    // The action row, at the bottom of the body.
    Area actions(ui, Rect{{rect.min.x + 20, rect.max.y - 20 - 34}, {rect.max.x - 20, rect.max.y - 20}}, Flow::LeftToRight,
                 "actions");
    actions.set_center_vertically(true);
    actions_in(s, out, actions, entry, model.status, rect.width() - 40, true);
  });
}

}  // namespace zelvanor_launcher_ui::views
