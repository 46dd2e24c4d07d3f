#include "tessera/NupUtility.h"

#include <cmath>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"

namespace tessera {
namespace NupUtility {

namespace {

// One presentation order: which loop runs outside, and where each loop starts
// and ends (inclusive), with first and last standing for 0 and count - 1.
struct Order {
  bool rowsOutside;
  bool columnFromLast;
  bool columnToLast;
  bool rowFromLast;
  bool rowToLast;
};

// Indexed by direction.
const Order kOrders[] = {
    // 0 RightorBottom: rows top to bottom, column 0 only
    {true, false, false, false, true},
    // 1 LeftorTop: column 0 only, rows bottom to top
    {false, false, false, true, false},
    // 2 RightBottom: rows top to bottom, columns left to right
    {true, false, true, false, true},
    // 3 BottomRight: columns left to right, rows top to bottom
    {false, false, true, false, true},
    // 4 LeftBottom: rows top to bottom, columns right to left
    {true, true, false, false, true},
    // 5 BottomLeft: columns right to left, rows top to bottom
    {false, true, false, false, true},
    // 6 RightTop: rows bottom to top, columns left to right
    {true, false, true, true, false},
    // 7 TopRight: columns left to right, rows bottom to top
    {false, false, true, true, false},
    // 8 LeftTop: rows bottom to top, columns right to left
    {true, true, false, true, false},
    // 9 TopLeft: columns right to left, rows bottom to top
    {false, true, false, true, false},
};

// The values from start to end inclusive, stepping towards end.
std::vector<int> Steps(int start, int end) {
  std::vector<int> values;
  const int step = start <= end ? 1 : -1;
  for (int value = start;; value += step) {
    values.push_back(value);
    if (value == end) break;
  }
  return values;
}

}  // namespace

NupRect CellSize(const NupRect& grid, unsigned short columns, unsigned short rows) {
  if (columns == 0 || rows == 0) return NupRect{0.0f, 0.0f, 0.0f, 0.0f};
  return NupRect{0.0f, 0.0f, std::fabs((grid.right - grid.left) / static_cast<float>(columns)),
                 std::fabs((grid.bottom - grid.top) / static_cast<float>(rows))};
}

std::vector<NupRect> CreateCells(const NupRect& grid, unsigned short columns, unsigned short rows, int direction) {
  if (direction < 0 || direction >= static_cast<int>(sizeof(kOrders) / sizeof(kOrders[0]))) {
    BASE_THROW_LOGGED(std::logic_error, "Unexpected Nup Direction has been specified.");
  }
  std::vector<NupRect> cells;
  if (columns == 0 || rows == 0) return cells;

  const NupRect size = CellSize(grid, columns, rows);
  const float cw = size.right;
  const float ch = size.bottom;
  const Order& order = kOrders[direction];
  const int lastColumn = columns - 1;
  const int lastRow = rows - 1;
  const std::vector<int> columnSteps =
      Steps(order.columnFromLast ? lastColumn : 0, order.columnToLast ? lastColumn : 0);
  const std::vector<int> rowSteps = Steps(order.rowFromLast ? lastRow : 0, order.rowToLast ? lastRow : 0);

  const auto add = [&](int c, int r) {
    NupRect cell;
    cell.left = static_cast<float>(c) * cw + grid.left;
    cell.top = static_cast<float>(r) * ch + grid.top;
    cell.right = cell.left + cw;
    cell.bottom = cell.top + ch;
    cells.push_back(cell);
  };
  if (order.rowsOutside) {
    for (int r : rowSteps)
      for (int c : columnSteps) add(c, r);
  } else {
    for (int c : columnSteps)
      for (int r : rowSteps) add(c, r);
  }
  return cells;
}

const NupRect& GetCell(const std::vector<NupRect>& cells, unsigned int index) {
  if (index >= cells.size()) BASE_THROW_LOGGED(std::logic_error, "Unexpected pageIndex has been specified.");
  return cells[index];
}

}  // namespace NupUtility
}  // namespace tessera
