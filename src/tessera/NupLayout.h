// The grid of one page count: columns and rows of cells on a sheet.
#pragma once

#include "platform/windows.h"

namespace tessera {

// A copy takes only the columns and rows and derives the rest from them, so
// pages and rotated always agree with the grid.
struct NupLayout {
  NupLayout();
  NupLayout(unsigned short columnCount, unsigned short rowCount);
  NupLayout(const NupLayout& other);
  NupLayout& operator=(const NupLayout& other);

  unsigned short pages;    // columns * rows
  unsigned short columns;
  unsigned short rows;
  // 1 when a cell of an A4 portrait sheet is not higher than it is wide; else
  // 0. The placement itself goes by the cells of the sheet's own imageable
  // area, since on longer paper the same grid has portrait cells.
  INT rotated;

 private:
  void Derive(unsigned short columnCount, unsigned short rowCount);
};

}  // namespace tessera
