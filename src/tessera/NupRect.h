// Rectangles in sheet units. The type lives in the base library, whose matrix
// helpers take it; the N-up filter names it here.
#pragma once

#include "base/utility/NupRect.h"

namespace tessera {
using base::utility::NupRect;
}  // namespace tessera
