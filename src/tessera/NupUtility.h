// The grid of cells on a sheet, in presentation order.
#pragma once

#include <vector>

#include "tessera/NupRect.h"

namespace tessera {
namespace NupUtility {

// The cells of a columns x rows grid over grid, in the order of the presentation
// order direction (0..9). Orders 0 and 1 fill column 0 only. Any other direction
// throws std::logic_error "Unexpected Nup Direction has been specified." (logged);
// a grid without columns or rows has no cells.
std::vector<NupRect> CreateCells(const NupRect& grid, unsigned short columns, unsigned short rows, int direction);

// The width and height every cell of a columns x rows grid over grid has: one
// value for all cells, so that cells of one grid are all treated alike.
NupRect CellSize(const NupRect& grid, unsigned short columns, unsigned short rows);

// cells[index]; an index past the end throws std::logic_error
// "Unexpected pageIndex has been specified." (logged).
const NupRect& GetCell(const std::vector<NupRect>& cells, unsigned int index);

}  // namespace NupUtility
}  // namespace tessera
