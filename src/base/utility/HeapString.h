// The narrow twin of HeapWString: the same block layout and growth rule.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/windows.h"

namespace base {
namespace utility {

class HeapString {
 public:
  HeapString() noexcept : m_text(nullptr) {}
  HeapString(const HeapString& other) noexcept;
  HeapString(HeapString&& other) noexcept : m_text(other.m_text) { other.m_text = nullptr; }
  HeapString& operator=(const HeapString& other) noexcept;
  HeapString& operator=(HeapString&& other) noexcept;
  ~HeapString() { Free(); }

  void Free() noexcept;
  void Reserve(std::size_t n) noexcept;
  int Format(const char* fmt, ...) noexcept;
  int FormatV(const char* fmt, va_list args) noexcept;
  // The text; never null (an empty text when the heap has no room for a buffer).
  const char* GetString() noexcept;
  operator const char*() noexcept { return GetString(); }  // NOLINT(google-explicit-constructor)
  std::size_t GetCapacity() const noexcept;

 private:
  std::uint64_t* Header() const noexcept;

  char* m_text;
};

}  // namespace utility
}  // namespace base
