// Wide text to UTF-8.
#pragma once

#include <string>

#include "platform/windows.h"

namespace base {
namespace utility {

class StringUtility {
 public:
  StringUtility() = delete;

  // WideCharToMultiByte to UTF-8 of the terminated text pWideCharStr: with out
  // null and size 0 the bytes needed with the terminating zero, else the bytes
  // written with it; 0 on failure. Throws std::invalid_argument (logged) for a
  // null pWideCharStr.
  static int WideCharToUtf8(const wchar_t* pWideCharStr, char* out, int size);
  // The UTF-8 form of text, up to its first zero character; empty when the
  // conversion fails.
  static std::string ToUtf8(const std::wstring& text);
};

}  // namespace utility
}  // namespace base
