// A growable wide string in one block of the process heap (see BasicHeapString).
#pragma once

#include <cstddef>

#include "base/utility/BasicHeapString.h"
#include "platform/windows.h"

namespace base {
namespace utility {

class HeapWString : public BasicHeapString<wchar_t> {
 public:
  HeapWString() noexcept = default;
  // A copy of src (null or empty: no buffer).
  explicit HeapWString(const wchar_t* src) noexcept;

  HeapWString& Append(const wchar_t* src) noexcept;
  // Removes count characters from pos (negative values count as 0, values beyond
  // the text are cut to it); gives the new length.
  std::size_t Erase(int pos, int count) noexcept;
  std::size_t GetLength() noexcept;
};

}  // namespace utility
}  // namespace base
