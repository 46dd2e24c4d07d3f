// The page counts the N-up filter supports and their grids.
#pragma once

#include "tessera/NupLayout.h"

namespace tessera {

// Filled while the module loads and only read afterwards.
class NupLayouts {
 public:
  // Stores the rows for 1, 2, 4, 6, 8, 9 and 16 pages per sheet (again, if called again).
  static void Register();
  // The layout of a page count; one that is not supported throws std::logic_error
  // "Nup number you specified is not registered." (logged).
  static const NupLayout& Get(unsigned short pagesPerSheet);
};

}  // namespace tessera
