#pragma once
// A table on areas: columns of fixed widths beside a first column that takes the rest (never less
// than its minimum), a header row and body rows of fixed heights one under the other, separated
// by the style's vertical item spacing. Each cell is an area laid out left to right with its items
// centred vertically, and everything drawn in a cell is clipped to it. A table wider than its area
// (the first column at its minimum) keeps its width: put it in a sideways scroll area.
#include <functional>
#include <optional>
#include <vector>

#include "tovik_ui/area.hpp"

namespace tovik_ui::table {

struct Columns {
  float first_min = 0;        // the first column's least width
  std::vector<float> fixed;   // the exact widths of the other columns, in order
  std::optional<float> gap;   // between neighbouring columns; the style's horizontal item spacing
};

// The width of every column, the first one first, when the table has `available` points.
std::vector<float> column_widths(const Columns& columns, float available, float gap);

// The key under which a table keeps its column widths: the id of the area that holds it with
// "__table_state".
Id state_id(Id area);

class Row {
 public:
  // The next column's cell; `body` draws into it. A row with more cells than columns ignores the
  // rest.
  void cell(const std::function<void(Area&)>& body);
  Rect rect() const { return rect_; }
  // The rectangle of the column `index` in this row.
  Rect cell_rect(std::size_t index) const;
  bool hovered() const { return hovered_; }

 private:
  friend class Table;
  Row(Area& area, Rect rect, const std::vector<float>& widths, float gap);
  Area* area_;
  Rect rect_;
  const std::vector<float>* widths_;
  float gap_;
  std::size_t next_ = 0;
  bool hovered_ = false;
};

class Table {
 public:
  Table(Area& area, Columns columns, float header_height, float row_height);

  // The header row and the body rows, each taking the next slot of the area; a row senses
  // hovering only. Returns whether the row is hovered.
  bool header(const std::function<void(Row&)>& cells);
  bool row(const std::function<void(Row&)>& cells);

  const std::vector<float>& widths() const { return widths_; }
  float gap() const { return gap_; }
  // The whole width: every column and the gaps between them.
  float width() const;

 private:
  bool add(float height, const std::function<void(Row&)>& cells);
  Area* area_;
  std::vector<float> widths_;
  float gap_;
  float header_height_;
  float row_height_;
};

}  // namespace tovik_ui::table
