/*
 * Sizes a table's columns once, then lays its rows out against those widths. The constructor works
 * them out from the width the area has free. Each header or row call reserves a strip as wide as
 * the table, tests it for hover and hands the callback a row that borrows the widths, which its
 * cell calls use up from left to right.
 */
#include "tovik_ui/table.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <numeric>

namespace tovik_ui::table {

std::vector<float> column_widths(const Columns& columns, float available, float gap) {
  std::vector<float> widths;
  widths.reserve(columns.fixed.size() + 1);
  const float fixed = std::accumulate(columns.fixed.begin(), columns.fixed.end(), 0.0f);
  const float gaps = gap * float(columns.fixed.size());
  // The first column takes what the fixed ones and the gaps leave: with 400 available, a gap of 10
  // and fixed widths 80 and 60 it gets 400 - 140 - 20 = 240. A larger first_min wins, and the
  // table then runs past the available width.
  widths.push_back(std::max(columns.first_min, available - fixed - gaps));
  widths.insert(widths.end(), columns.fixed.begin(), columns.fixed.end());
  return widths;
}

Id state_id(Id area) { return area.with("__table_state"); }

Row::Row(Area& area, Rect rect, const std::vector<float>& widths, float gap)
    : area_(&area), rect_(rect), widths_(&widths), gap_(gap) {}

Rect Row::cell_rect(std::size_t index) const {
  float x = rect_.min.x;
  for (std::size_t i = 0; i < index && i < widths_->size(); ++i) x += (*widths_)[i] + gap_;
  const float w = index < widths_->size() ? (*widths_)[index] : 0;
  return Rect{{x, rect_.min.y}, {x + w, rect_.max.y}};
}

void Row::cell(const std::function<void(Area&)>& body) {
  // A cell past the last column is dropped and its body does not run.
  if (next_ >= widths_->size()) return;
  const Rect r = cell_rect(next_++);
  area_->ui().child(r, [&](tovik_window::Ui& ui) {
    Area cell(ui, r, Flow::LeftToRight);
    cell.set_center_vertically(true);
    body(cell);
  });
}

Table::Table(Area& area, Columns columns, float header_height, float row_height)
    : area_(&area),
      gap_(columns.gap.value_or(area.style().spacing.item_spacing.x)),
      header_height_(header_height),
      row_height_(row_height) {
  widths_ = column_widths(columns, area.available_size().x, gap_);
  area.ctx().temp_insert(state_id(area.id()), widths_);
}

float Table::width() const {
  const float sum = std::accumulate(widths_.begin(), widths_.end(), 0.0f);
  return sum + gap_ * float(widths_.empty() ? 0 : widths_.size() - 1);
}

bool Table::header(const std::function<void(Row&)>& cells) { return add(header_height_, cells); }
bool Table::row(const std::function<void(Row&)>& cells) { return add(row_height_, cells); }

bool Table::add(float height, const std::function<void(Row&)>& cells) {
  const Rect r = area_->reserve({width(), height});
  Row row(*area_, r, widths_, gap_);
  // Sensed without an item of its own: a row claiming the hover would take it from its cells.
  row.hovered_ = area_->enabled() && ImGui::ItemHoverable(ImRect(r.min.x, r.min.y, r.max.x, r.max.y), 0);
  // The hover is settled before the cells run, so the callback gets a row whose state is already
  // current.
  cells(row);
  return row.hovered_;
}

}  // namespace tovik_ui::table
