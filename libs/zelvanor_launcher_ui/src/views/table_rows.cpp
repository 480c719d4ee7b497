// The table's body: one information row per visible app (picture and name, status, versions,
// release date, author) with the app's action row in its last cell, and a rule under every row
// but the last. Only the actions react to the pointer.
#include <algorithm>
#include <cmath>

#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/table.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/icons.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

using tovik_window::LayoutJob;

constexpr float PICTURE = 38;
constexpr float ACTIONS_WIDTH = 204;
constexpr std::string_view DASH = "—";

// One line of runs in the body style, cut with "…" at the cell's edge (whole text on hover).
void runs(Area& cell, const std::vector<widgets::Span>& spans) {
  const FontId font = cell.style().font(tovik_window::TextStyle::Body);
  LayoutJob job;
  for (const widgets::Span& s : spans) job.append(s.text, {font, 0, s.color, false});
  tovik_ui::elided_label(cell, std::move(job));
}

// Picks the app's own ink for the dark or the light palette, so text in it follows the theme.
Color32 ink_of(const TovikApp& app, const theme::Palette& p) {
  const auto& c = app.ink.in(p.dark);
  return Color32::rgb(c.r, c.g, c.b);
}

}  // namespace

// Places the picture and, beside it, a block with the name above the category. The rule belongs to
// the whole row but is drawn from here, the row's first cell.
void table_app_cell(Area& cell, const TovikApp& app, bool installed, const theme::Palette& p,
                                const TableFrame& frame, bool rule) {
  if (rule) table_rule(cell, p.line, frame.rule_left, frame.rule_right, frame.rule_clip);
  tovik_window::Context& ctx = cell.ctx();
  cell.set_item_spacing(0);
  // Without an image no space is reserved and no image node is announced, so the text block starts
  // nearer the cell's edge.
  if (const auto image = icons::app_image(ctx, app.id, installed)) {
    const Rect r = cell.reserve({PICTURE, PICTURE});
    cell.painter().image(image->texture, r, image->uv);
    ctx.access_node(tovik_window::AccessNode::of(tovik_window::Role::Image,
                                                 i18n::fmt(i18n::t("{name} icon"), {{"name", app.name}}), r));
  }
  cell.add_space(4);
  const float h = cell.max_rect().height();
  // Takes what the picture left of the width; the clamp keeps a very narrow cell from asking for a
  // negative size.
  cell.fixed({std::max(0.0f, cell.available_size().x), h}, Flow::TopDown, [&](Area& block) {
    block.set_item_spacing(2);
    // Space above the two lines that centres them, where the 2 is the block's item spacing set
    // above. With a cell height of 44 and lines of 19.3 and 14.4 it is 8.3 / 2 = 4.15, rounded to
    // the nearest 1/32 as 4.15625. Lines too tall for the cell start at its top.
    const float down = std::round(std::max(0.0f, (h - (frame.name_height + 2 + frame.category_height)) / 2) * 32) / 32;
    block.add_space(down);
    widgets::wordmark_in(block, app, 16, installed);
    const std::string category(i18n::tr_ctx(i18n::current(), app.id, app.category));
    tovik_ui::elided_label(block, LayoutJob::single(category, FontId{12, std::string(tovik_window::PROPORTIONAL)},
                                                    p.text_muted));
  });
}

// Adds the rows in the order of ids, which carries the caller's filtering and sorting; the entries
// are only searched for a match. It runs after table_header on the same table.
void table_rows(const UiState& s, Actions& out, tovik_ui::table::Table& t, const std::vector<std::string>& ids, const theme::Palette& p,
                            const TableFrame& frame) {
  // The check for an empty list keeps the unsigned subtraction from wrapping round.
  const std::size_t last = ids.empty() ? 0 : ids.size() - 1;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto found = std::find_if(s.entries.begin(), s.entries.end(),
                                    [&](const model::AppEntry& e) { return e.app->id == ids[i]; });
    // An id without an entry gives no row. table() leaves the same ids out of its height, so the
    // two tests must stay alike.
    if (found == s.entries.end()) continue;
    // The app and the release used by the cells below are reached through this copy, so it has to
    // live until the row is done.
    const model::AppEntry entry = *found;
    const TovikApp& app = *entry.app;
    const AppStatus status = s.status_of(entry);
    const bool installed = model::counts_as_installed(status);
    // Null when there is no check result or the result is not a found release; the version and
    // date cells both choose their text by it.
    const auto* release = entry.latest ? entry.latest->get_if<LatestRelease::Found>() : nullptr;

    t.row([&](tovik_ui::table::Row& row) {
      row.cell([&](Area& cell) { table_app_cell(cell, app, installed, p, frame, i < last); });

      row.cell([&](Area& cell) {
        // An idle app that is up to date shows the plain text for Installed. A job or a partial
        // sends it to entry_status_text even while its status is UpToDate.
        const model::StatusText st = status == AppStatus::UpToDate && !entry.job && !entry.partial
                                         ? model::status_text(AppStatus::Installed, s.capabilities.can_install)
                                         : model::entry_status_text(entry, status, s.capabilities.can_install);
        const tovik_window::Response badge = widgets::badge(cell, st.text, model::tone_color(st.tone, p));
        // A failed check leaves the badge as it is and puts the reason in its tooltip.
        if (const auto* failed = entry.latest ? entry.latest->get_if<LatestRelease::Failed>() : nullptr) {
          tovik_ui::tooltip(cell.ctx(), badge, i18n::fmt(i18n::t("Couldn't check for updates: {f}"), {{"f", failed->text}}));
        }
      });

      row.cell([&](Area& cell) {
        const std::optional<std::string> have = entry.installed_label();
        // The first case that fits wins. Version 1.2 with an update to 1.3 reads "1.2 → 1.3", the
        // new one in the app's ink; an installed version otherwise stands alone or with the latest
        // one after it; an app with no installed label shows the release faintly, or a dash if
        // none was found.
        if (status == AppStatus::UpdateAvailable && have && release != nullptr) {
          runs(cell, {{*have + " → ", p.text}, {release->release.version_label(), ink_of(app, p)}});
        } else if (have) {
          std::vector<widgets::Span> spans{{*have, p.text}};
          if (const auto behind = behind_latest(s, entry)) {
            spans.push_back({" · " + i18n::fmt(i18n::t("latest {version}"), {{"version", *behind}}), p.text_faint});
          }
          runs(cell, spans);
        } else if (release != nullptr) {
          runs(cell, {{release->release.version_label(), p.text_faint}});
        } else {
          runs(cell, {{std::string(DASH), p.text_faint}});
        }
      });

      row.cell([&](Area& cell) {
        // A found release may still lack a date, which shows as a dash just like no release at
        // all.
        if (release != nullptr && release->release.published_at) {
          const std::int64_t at = *release->release.published_at;
          const tovik_window::Response r = [&] {
            const std::string date = date_text(at);
            return tovik_ui::elided_label(cell, LayoutJob::single(date, cell.style().font(tovik_window::TextStyle::Body),
                                                                  p.text_muted));
          }();
          // The age is counted from the frame's single moment, so rows of one pass cannot disagree
          // about the time.
          tovik_ui::tooltip(cell.ctx(), r, ago_text(at, frame.now));
        } else {
          runs(cell, {{std::string(DASH), p.text_muted}});
        }
      });

      row.cell([&](Area& cell) { runs(cell, {{std::string(app.publisher_name()), p.text_muted}}); });

      // Gets the status worked out above, so the buttons and the badge go by the same one.
      row.cell([&](Area& cell) { actions_in(s, out, cell, entry, status, ACTIONS_WIDTH, true); });
    });
  }
}

}  // namespace zelvanor_launcher_ui::views
