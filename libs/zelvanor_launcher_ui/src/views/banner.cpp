/*
 * Draws the strip that offers a newer release of the launcher itself and follows that update while
 * it runs. launcher_update_banner decides whether there is anything to show, paints the frame and
 * the sentence from the left, and leaves the rest of the row to banner_actions, which fills it
 * from the right. A running launcher job replaces the offer with a progress bar worded by
 * progress_of. Update, cancel and dismiss clicks are queued in the caller's actions, while
 * Download opens a link.
 */
#include "views/views_internal.hpp"

#include <algorithm>

#include "tovik_ui/paint.hpp"
#include "tovik_ui/text.hpp"
#include "dialogs/dialogs.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

// Height of the content; with the vertical margins the strip is 34 + 2 * 10 = 54 points high.
constexpr float ROW = 34;
constexpr Vec2 MARGIN{16, 10};

// Replaces the alpha by way of straight channels, because the colour channels of a premultiplied
// colour already contain the old one.
Color32 with_alpha(Color32 c, std::uint8_t alpha) {
  const tovik_window::Straight s = tovik_window::to_straight(c);
  return Color32::unmultiplied(s.r, s.g, s.b, alpha);
}

// An empty fraction means that the share done is unknown.
struct Progress {
  std::string caption;
  std::optional<float> fraction;
};

// Only a download with a known total has a fraction, capped at 1 in case more arrives than was
// announced. Reconnecting is worded like a download of unknown size, and any phase not tested here
// gets the installing text.
Progress progress_of(const JobPhase& phase) {
  if (const auto* d = phase.get_if<JobPhase::Downloading>()) {
    if (d->total > 0) {
      // The same sizes as the app rows show for their downloads.
      return {i18n::fmt(i18n::t("Downloading {done} of {total}"),
                        {{"done", size_text(d->done)}, {"total", size_text(d->total)}}),
              std::min(1.0f, float(double(d->done) / double(d->total)))};
    }
    return {std::string(i18n::t("Downloading…")), std::nullopt};
  }
  if (phase.is<JobPhase::Reconnecting>()) return {std::string(i18n::t("Downloading…")), std::nullopt};
  if (phase.is<JobPhase::Verifying>()) return {std::string(i18n::t("Verifying…")), std::nullopt};
  if (phase.is<JobPhase::Waiting>()) return {std::string(i18n::t("Waiting for other installs…")), std::nullopt};
  return {std::string(i18n::t("Installing, then restarting…")), std::nullopt};
}

}  // namespace

// Expects an area that runs from right to left: what is drawn first stands furthest right, so the
// cross is at the edge and "What's new" nearest the sentence.
void banner_actions(const UiState& s, Actions& out, tovik_ui::Area& area, const zelvanor_launcher_core::release::Release& release) {
  const theme::Palette& p = theme::palette(area.ctx());
  if (s.launcher_job) {
    // The launcher's update can be cancelled only while it waits for other installs; later phases
    // show the bar alone.
    if (s.launcher_job->is<JobPhase::Waiting>()) {
      const auto r = widgets::glyph_button(area, widgets::Glyph::Cross, i18n::t("Cancel update"));
      tovik_ui::tooltip(area.ctx(), r, i18n::t("Stop waiting; the update can be started again later"));
      if (r.clicked) out.emplace_back(UiAction::Send{Command::Cancel{std::string(app::LAUNCHER_ID)}});
    }
    const Progress shown = progress_of(*s.launcher_job);
    widgets::progress(area, shown.fraction, shown.caption, p.accent, 220);
    // Leaves before the offer, so the update can't be dismissed or started a second time from here
    // while a job exists.
    return;
  }
  if (widgets::glyph_button(area, widgets::Glyph::Cross, i18n::t("Dismiss")).clicked) {
    out.emplace_back(UiAction::DismissLauncherRelease{});
  }
  // A launcher that can't replace itself offers the download for this platform instead.
  if (s.capabilities.can_update_self) {
    const auto r = widgets::button(area, i18n::t("Update and restart"), widgets::ButtonKind::Primary);
    tovik_ui::tooltip(area.ctx(), r, i18n::t("Downloads the new version, replaces this one and opens it again"));
    if (r.clicked) out.emplace_back(UiAction::Send{Command::UpdateLauncher{}});
  } else if (widgets::button(area, i18n::t("Download"), widgets::ButtonKind::Primary).clicked) {
    widgets::open_external_link(area.ctx(), dialogs::launcher_download_url(release, s.platform));
  }
  widgets::hud_link(area, i18n::t("What's new"), release.html_url);
}

// Returns whether the strip was drawn. It takes no space while a dialog is open or no release is
// known.
bool launcher_update_banner(const UiState& s, Actions& out, tovik_ui::Area& area) {
  if (s.dialog || !s.launcher_release) return false;
  const zelvanor_launcher_core::release::Release release = *s.launcher_release;
  tovik_window::Context& ctx = area.ctx();
  const theme::Palette& p = theme::palette(ctx);
  const float width = area.available_size().x;
  const Rect frame = area.reserve({width, ROW + 2 * MARGIN.y});
  // The fill is a faint tint of the accent, about 10% on a dark palette and 7% on a light one,
  // with a border at 60%.
  tovik_ui::paint::boxed(area.painter(), frame, with_alpha(p.accent, p.dark ? 26 : 18),
                         tovik_window::Stroke{1, with_alpha(p.accent, 153)});
  const Rect inner{{frame.min.x + MARGIN.x, frame.min.y + MARGIN.y}, {frame.max.x - MARGIN.x, frame.max.y - MARGIN.y}};
  area.ui().child(inner, [&](tovik_window::Ui& child) {
    tovik_ui::Area row(child, inner, tovik_ui::Flow::LeftToRight, "launcher-banner");
    row.set_center_vertically(true);
    row.set_item_spacing(0);
    // Laid out before anything is painted, because the filled box takes its size from the text: 8
    // points of padding at each side, 4 above and below.
    const auto tag = widgets::caps(ctx, i18n::t("Update"), 11, theme::MONO_BOLD, 1.65f, Color32::white());
    const Rect tag_rect = row.reserve({tag->size.x + 16, tag->size.y + 8});
    row.painter().rect_filled(tag_rect, p.accent);
    row.painter().galley(tag_rect.center() - tag->size * 0.5f, *tag, Color32::white());
    row.add_space(4);
    tovik_ui::label(row, tovik_window::LayoutJob::single(
                             i18n::fmt(i18n::t("Zelvanor Launcher {version} is available."),
                                       {{"version", release.version_label()}}),
                             tovik_window::FontId{row.style().font(tovik_window::TextStyle::Body).size,
                                                  std::string(theme::MEDIUM)},
                             p.text_strong));
    row.scope(tovik_ui::Flow::RightToLeft, [&](tovik_ui::Area& right) {
      right.set_center_vertically(true);
      right.set_item_spacing(8);  // also the gap before "What's new"
      banner_actions(s, out, right, release);
    });
  });
  return true;
}

}  // namespace zelvanor_launcher_ui::views
