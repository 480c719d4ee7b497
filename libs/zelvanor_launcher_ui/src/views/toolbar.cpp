// The toolbar above the list: check for updates, the hidden apps, the search field, cards or
// table, the sort order and updating every app with an update. One row when the window is wide
// enough, else a second row takes the sort picker and the update button.
#include <string>

#include "views/views_internal.hpp"
#include "tovik_ui/area.hpp"
#include "tovik_ui/combo.hpp"
#include "tovik_ui/controls.hpp"
#include "tovik_ui/menu.hpp"
#include "tovik_ui/text.hpp"
#include "tovik_ui/text_field.hpp"
#include "tovik_window/a11y.hpp"
#include "zelvanor_launcher_ui/views.hpp"
#include "zelvanor_launcher_ui/i18n.hpp"
#include "zelvanor_launcher_ui/theme.hpp"
#include "zelvanor_launcher_ui/widgets.hpp"

namespace zelvanor_launcher_ui::views {
namespace {

using settings::Filter;
using settings::SortKey;
using settings::ViewMode;
using tovik_window::AccessNode;
using tovik_window::Response;
using tovik_window::Role;
using tovik_window::Sense;

// A fixed id, not derived from the area around the field, so it does not depend on where in the
// toolbar the field is placed.
const tovik_window::Id SEARCH_FIELD = tovik_window::Id::of("toolbar-search");
constexpr std::uint64_t SORT_PICKER_SALT = 0x50727420;  // any value unique in the window

// The four sort choices of the picker, in menu order.
struct SortChoice {
  // The English text doubles as the translation key; it is translated when the picker draws it.
  std::string_view text;
  SortKey key;
  bool descending;
};
// shown_choice returns positions in this array as plain numbers, so reordering or inserting an
// entry means changing both.
constexpr SortChoice SORT_CHOICES[] = {
    {"Name (A–Z)", SortKey::Name, false},
    {"Name (Z–A)", SortKey::Name, true},
    {"Recently updated", SortKey::Released, true},
    {"Frequently used", SortKey::Frequent, true},
};

// The choice the stored order shows as: keys no picker entry names read as "Name (A–Z)".
std::size_t shown_choice(const settings::Settings& s) {
  // The direction is ignored for Frequent and Released: Released in ascending order, which a click
  // in the table header can set, still shows as "Recently updated". Status falls through to 0.
  if (s.sort == SortKey::Frequent) return 3;
  if (s.sort == SortKey::Released) return 2;
  if (s.sort == SortKey::Name && s.sort_descending) return 1;
  return 0;
}

void sort_label(Area& area, const theme::Palette& p) { widgets::hud(area, i18n::t("Sort"), p.text_faint); }

// What the toolbar's draft changed (the view, the list filter, the order), each as its own edit.
void queue_changes(const settings::Settings& was, const settings::Settings& draft, Actions& out) {
  // Compares with the settings the draft started from, so a control that was used but ended on the
  // same value queues nothing.
  if (draft.view != was.view) out.emplace_back(UiAction::Change{SettingsChange::View{draft.view}});
  if (draft.filter != was.filter) out.emplace_back(UiAction::Change{SettingsChange::ListFilter{draft.filter}});
  if (draft.sort != was.sort || draft.sort_descending != was.sort_descending) {
    out.emplace_back(UiAction::Change{SettingsChange::SortBy{draft.sort, draft.sort_descending}});
  }
}

}  // namespace

// Queues a check and returns true only for a click while no check is running.
bool check_button(const UiState& s, Actions& out, tovik_ui::Area& area, const theme::Palette& p) {
  // A running check leaves the button sensing hover alone, so its tooltip still works while it
  // cannot be clicked.
  const Response r = area.allocate({34, 34}, s.checking ? Sense::Hover : Sense::Focusable);
  const tovik_window::Painter painter = area.painter();
  const bool live = r.hovered && !s.checking;
  if (live) {
    painter.rect_filled(r.rect, p.bg_alt);
    area.ctx().set_cursor(tovik_window::CursorIcon::PointingHand);
  }
  painter.rect_stroke(r.rect, 1, p.line);
  if (s.checking) {
    // Shrinking the 34-point square by 9 on each side leaves exactly the 16 points the spinner
    // takes.
    Area inner(area.ui(), r.rect.shrink(9), Flow::TopDown, "check-spinner");
    tovik_ui::spinner(inner, 16, p.text_muted);
  } else {
    widgets::paint_glyph(painter, r.rect, widgets::Glyph::Refresh, live ? p.text_strong : p.text_muted);
  }
  const std::string text(i18n::t("Check for updates"));
  AccessNode node = AccessNode::of(Role::Button, text, r.rect, r.id);
  node.enabled = !s.checking;
  node.hovered = r.hovered;
  area.ctx().access_node(std::move(node));
  tovik_ui::tooltip(area.ctx(), r, text);
  if (s.checking || !r.clicked) return false;
  out.push_back(UiAction::CheckNow{});
  return true;
}

// Writes the choice into the draft only; the caller must pass the draft to queue_changes for it to
// take effect.
void sort_picker(tovik_ui::Area& area, settings::Settings& draft) {
  const std::size_t shown = shown_choice(draft);
  tovik_ui::combo::ComboBox combo = tovik_ui::combo::ComboBox::with(SORT_PICKER_SALT, std::nullopt);
  combo.width = 190;
  combo.access_label = std::string(i18n::t("Sort"));
  tovik_ui::combo::TextPiece face;
  face.text = std::string(i18n::t(SORT_CHOICES[shown].text));
  face.font = tovik_window::FontId{13, std::string(tovik_window::PROPORTIONAL)};
  combo.selected_text = {face};
  tovik_ui::combo::show_ui(combo, area, [&](Area& menu) {
    for (std::size_t k = 0; k < std::size(SORT_CHOICES); ++k) {
      const SortChoice& c = SORT_CHOICES[k];
      tovik_ui::menu::Row row;
      row.selected = k == shown;
      if (tovik_ui::menu::selectable(menu, i18n::t(c.text), row).clicked) {
        // Key and direction are set together, as two entries share the key Name and differ in
        // direction alone.
        draft.sort = c.key;
        draft.sort_descending = c.descending;
      }
    }
  });
}

// The count only words the label; which apps get an install is decided from the entries at the
// click.
void update_all_button(const UiState& s, Actions& out, tovik_ui::Area& area, std::size_t updates) {
  const std::string label =
      updates == 1 ? std::string(i18n::t("Update 1 app"))
                   : i18n::fmt(i18n::t("Update all ({count})"), {{"count", std::to_string(updates)}});
  if (!widgets::button(area, label, widgets::ButtonKind::Primary).clicked) return;
  for (const model::AppEntry& e : s.entries) {
    // An app that already has a job is passed over, so it is not sent a second install on top.
    // Each remaining one gets its own command.
    if (e.job || !s.in_filter(e, Filter::Updates)) continue;
    out.push_back(UiAction::Send{Command::Install{std::string(e.app->id)}});
  }
}

// Draws the main row and tells the caller through compact whether the sort picker and the update
// button were left out for lack of room; toolbar_compact_row draws those.
void toolbar_row(const UiState& s, Actions& out, tovik_ui::Area& area, bool& compact, const theme::Palette& p, std::size_t updates) {
  // The row's controls edit a draft of the settings, queued when it changed.
  settings::Settings draft = s.settings;
  std::string text = s.search;
  check_button(s, out, area, p);
  // The button exists only while some app is hidden.
  if (!draft.hidden.empty()) {
    const bool on = draft.filter == Filter::Hidden;
    const std::string label = std::string(i18n::t("Hidden Apps")) + " " + std::to_string(draft.hidden.size());
    const Response r =
        widgets::button(area, label, on ? widgets::ButtonKind::Primary : widgets::ButtonKind::Secondary);
    tovik_ui::tooltip(area.ctx(), r, i18n::t("Apps you hid"));
    // Switching it off leads to All, not to the filter in force before: Updates, then two clicks
    // here, ends at All.
    if (r.clicked) draft.filter = on ? Filter::All : Filter::Hidden;
  }
  // What the rest of the row can still use: the space before its first item counts as taken.
  compact = area.available_size().x - area.item_spacing() < TOOLBAR_BREAK;
  // Items are placed from the right edge inwards, so the code reads in reverse of the screen: the
  // view toggle is outermost and the update button comes last. The width above must be measured
  // before this, once the left-hand buttons have taken their share.
  area.scope(Flow::RightToLeft, [&](Area& right) {
    right.set_center_vertically(true);
    view_toggle(right, draft.view);
    right.add_space(4);
    tovik_ui::text_field::TextField field;
    field.id = SEARCH_FIELD;
    field.hint = std::string(i18n::t("Search apps"));
    field.width = 200;
    field.min_height = 34;
    field.margin = {10, 0};
    field.access_label = field.hint;
    tovik_ui::text_field::show(right, text, field);
    // Leaves only this block; the search text and the draft's changes are still queued below.
    if (compact) return;
    // Tests the draft, which the view toggle above may just have changed, so the picker follows
    // the click in the same pass. In the table the column titles do the sorting.
    if (draft.view == ViewMode::Grid) {
      sort_picker(right, draft);
      // Laid out once just to measure it: the label is dropped when it and one gap would not fit
      // in the space left.
      const auto label = widgets::caps(right.ctx(), i18n::t("Sort"), 11, theme::MONO, 1.65f, p.text_faint);
      if (label->size.x + right.item_spacing() <= right.available_size().x) sort_label(right, p);
    }
    if (s.capabilities.can_install && updates > 0) update_all_button(s, out, right, updates);
  });
  if (text != s.search) out.emplace_back(UiAction::Search{std::move(text)});
  queue_changes(s.settings, draft, out);
}

// Starts from the stored settings again, not from toolbar_row's draft. Only the order can change
// here, so the two rows never queue the same edit twice. A view switched in the first row during
// this pass is not yet seen here.
void toolbar_compact_row(const UiState& s, Actions& out, tovik_ui::Area& area, const theme::Palette& p, std::size_t updates) {
  settings::Settings draft = s.settings;
  if (draft.view == ViewMode::Grid) {
    sort_label(area, p);
    sort_picker(area, draft);
  }
  area.scope(Flow::RightToLeft, [&](Area& right) {
    right.set_center_vertically(true);
    if (s.capabilities.can_install && updates > 0) update_all_button(s, out, right, updates);
  });
  queue_changes(s.settings, draft, out);
}

}  // namespace zelvanor_launcher_ui::views
