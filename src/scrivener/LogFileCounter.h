#pragma once

#include "platform/windows.h"

namespace scrivener {

// The number of the last numbered capture file of this process: 0 when the module
// is loaded, changed only by interlocked increment, so the first numbered capture
// gets 1. Every log output filter of the process shares it.
extern volatile ULONG LogFileCounter;

}  // namespace scrivener
