#include "scrivener/LogFileCounter.h"

namespace scrivener {

volatile ULONG LogFileCounter = 0;

}  // namespace scrivener
