// The narrow twin of HeapWString: the same block layout and growth rule.
#pragma once

#include "base/utility/BasicHeapString.h"
#include "platform/windows.h"

namespace base {
namespace utility {

class HeapString : public BasicHeapString<char> {};

}  // namespace utility
}  // namespace base
