#include "tessera/NupDirectionRemap.h"

namespace tessera {

const std::map<int, int> NupDirectionRemap = {
    {0, 1}, {1, 0}, {2, 7}, {3, 6}, {4, 3}, {5, 2}, {6, 9}, {7, 8}, {8, 5}, {9, 4},
};

}  // namespace tessera
