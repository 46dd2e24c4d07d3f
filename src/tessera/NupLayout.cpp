#include "tessera/NupLayout.h"

namespace tessera {

NupLayout::NupLayout() { Derive(1, 1); }

NupLayout::NupLayout(unsigned short columnCount, unsigned short rowCount) { Derive(columnCount, rowCount); }

NupLayout::NupLayout(const NupLayout& other) { Derive(other.columns, other.rows); }

NupLayout& NupLayout::operator=(const NupLayout& other) {
  Derive(other.columns, other.rows);
  return *this;
}

void NupLayout::Derive(unsigned short columnCount, unsigned short rowCount) {
  columns = columnCount;
  rows = rowCount;
  pages = static_cast<unsigned short>(columns * rows);
  // A4 portrait in tenths of a millimetre, in integer division. A grid without
  // cells has nothing to turn.
  const INT a4Width = 2100;
  const INT a4Height = 2970;
  rotated = (columns != 0 && rows != 0 && a4Width / INT(columns) >= a4Height / INT(rows)) ? 1 : 0;
}

}  // namespace tessera
