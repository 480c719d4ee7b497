// The footer: when and from where the apps were checked, a warning while GitHub holds requests
// back, and the links to the website, the repository and the community chat.
#include <algorithm>
#include <cmath>
#include <string>

#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/text.hpp"
#include "zelvanor_launcher_core/addresses.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

using zelvanor_launcher_core::protocol::AnswerSource;

// Shown as they are: names of the two places releases come from.
constexpr std::string_view FEED_NAME = "Zelvanor API";
constexpr std::string_view GITHUB_NAME = "GitHub";
constexpr float NOTE_SIZE = 12;
// The launcher's repository page on GitHub.
const std::string& repository_url() {
  // Joined once, on the first call; the returned reference then stays valid until the program
  // exits.
  static const std::string url = std::string(zelvanor_launcher_core::addresses::GITHUB_WEB_ORIGIN) + "/" +
                                 std::string(zelvanor_launcher_core::addresses::LAUNCHER_REPOSITORY);
  return url;
}

}  // namespace

std::string footer_status(const UiState& s, std::int64_t now) {
  // The order of these returns decides what wins: a running check hides earlier results, and a
  // failure is reported only once last_check is set. The dereference of last_check further down
  // relies on the second return.
  if (s.checking) return std::string(i18n::t("Checking for updates…"));
  if (!s.settings.last_check) return std::string(i18n::t("Not checked yet"));
  if (s.check_failed) return i18n::fmt(i18n::t("Couldn't check for updates: {f}"), {{"f", i18n::msg(*s.check_failed)}});
  bool feed = false;
  bool github = false;
  for (const model::AppEntry& e : s.entries) {
    if (!e.latest || !e.latest_source) continue;
    // Only a found release or a definite "no release" counts as an answer, so an entry in another
    // state does not credit its source. Any source other than Feed is counted as GitHub.
    if (!e.latest->is<LatestRelease::Found>() && !e.latest->is<LatestRelease::NoRelease>()) continue;
    (*e.latest_source == AnswerSource::Feed ? feed : github) = true;
  }
  const std::string ago = ago_text(*s.settings.last_check, now);
  std::string sources;
  if (feed && github) {
    sources = i18n::fmt(i18n::t("{a} and {b}"), {{"a", FEED_NAME}, {"b", GITHUB_NAME}});
  } else if (feed || github) {
    sources = feed ? FEED_NAME : GITHUB_NAME;
  }
  // No entry qualified, so the time stands alone without a dangling "using".
  if (sources.empty()) return i18n::fmt(i18n::t("Checked {ago}"), {{"ago", ago}});
  return i18n::fmt(i18n::t("Checked {ago} · using {sources}"), {{"ago", ago}, {"sources", sources}});
}

std::optional<HoldNote> hold_note(const UiState& s, std::int64_t now) {
  // A hold that ends exactly now is already over and gives no note.
  if (!s.github_hold_until || *s.github_hold_until <= now) return std::nullopt;
  // Whole minutes are rounded down but kept at 1 or more: 150 seconds left gives 2, and 40 seconds
  // gives 1 instead of 0.
  const std::string min = std::to_string(std::max<std::int64_t>((*s.github_hold_until - now) / 60, 1));
  return HoldNote{"· " + i18n::fmt(i18n::t("GitHub's hourly limit was reached; full details return in {min} min"),
                                   {{"min", min}}),
                  "· " + i18n::fmt(i18n::t("GitHub limit hit; back in {min} min"), {{"min", min}})};
}

void footer(const UiState& s, tovik_ui::Area& area, const theme::Palette& p, std::int64_t now) {
  tovik_window::Context& ctx = area.ctx();
  const std::string status = footer_status(s, now);
  const std::optional<HoldNote> note = hold_note(s, now);
  area.set_center_vertically(true);
  // The links go in before the status scope, so they claim their room first and the text is
  // measured against what remains.
  widgets::icon_links(area, 13,
                      {
                          {std::string(i18n::t("Website")), std::string(i18n::t("Website")), "Website",
                           zelvanor_launcher_core::addresses::MAKER_WEBSITE},
                          {std::string(i18n::t("GitHub")), std::string(i18n::t("GitHub")), "GitHub", repository_url()},
                          {std::string(i18n::t("Discord")), std::string(i18n::t("Join the Zelvanor community on Discord")),
                           "Discord", s.community_url},
                      });
  area.add_space(8);
  area.scope(Flow::LeftToRight, [&](Area& left) {
    left.set_center_vertically(true);
    const float width = left.available_size().x;
    const tovik_window::FontId font{NOTE_SIZE, std::string(tovik_window::PROPORTIONAL)};
    float note_width = 0;
    bool short_form = false;
    if (note) {
      // The item spacing is counted because the note is drawn as a separate item after the status.
      note_width = ctx.text_size(note->long_form, font).x + left.item_spacing();
      // The long note may take up to 70% of the width. With 600 available the limit is 420, so a
      // note needing 450 is swapped for the short form and measured again.
      if (note_width > 0.7f * width) {
        short_form = true;
        note_width = ctx.text_size(note->short_form, font).x + left.item_spacing();
      }
    }
    // The status gets what the note leaves, with a floor of 30%: at width 600, a note of 200
    // leaves 400, while a note of 500 still leaves the status 180 instead of 100. Without a note,
    // note_width is 0 and the status may use the full width.
    widgets::hud_elided_spans(left, {{status, p.text_faint}}, std::max(width - note_width, 0.3f * width));
    if (!note) return;
    const std::string& text = short_form ? note->short_form : note->long_form;
    const tovik_window::Response r = tovik_ui::label(left, tovik_window::LayoutJob::single(text, font, p.warn));
    // The tooltip gives back the wording that the short form dropped.
    if (short_form) tovik_ui::tooltip(ctx, r, note->long_form);
  });
}

}  // namespace zelvanor_launcher_ui::views
