// The imageable area of a sheet as the N-up documents take it: left, top,
// right and bottom edges in micrometres from the sheet's top-left corner.
#pragma once

#include "platform/windows.h"

namespace tessera {

struct NupArea {
  INT left;
  INT top;
  INT right;
  INT bottom;
};

}  // namespace tessera
