// The presentation order that replaces a sheet's order when its grid is turned
// (see NupPlacement::ComputeTransform), keyed by the order 0..9.
#pragma once

#include <map>

namespace tessera {

extern const std::map<int, int> NupDirectionRemap;

}  // namespace tessera
