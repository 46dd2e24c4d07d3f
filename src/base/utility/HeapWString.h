// A growable wide string in one block of the process heap: an 8-byte header with
// the capacity (in characters, terminator included), then the characters. The
// capacity is 128 times a power of two, always above the length asked for.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/windows.h"

namespace base {
namespace utility {

class HeapWString {
 public:
  HeapWString() noexcept : m_text(nullptr) {}
  // A copy of src (null or empty: no buffer).
  explicit HeapWString(const wchar_t* src) noexcept;
  // The block is released with the string; Free releases it earlier. A copy gets
  // a block of its own (none when the heap has no room).
  HeapWString(const HeapWString& other) noexcept;
  HeapWString(HeapWString&& other) noexcept : m_text(other.m_text) { other.m_text = nullptr; }
  HeapWString& operator=(const HeapWString& other) noexcept;
  HeapWString& operator=(HeapWString&& other) noexcept;
  ~HeapWString() { Free(); }

  void Free() noexcept;
  // Room for n characters and the terminator; the text stays. A failed
  // allocation leaves the string as it was.
  void Reserve(std::size_t n) noexcept;
  // Replaces the text with the formatting of fmt; the characters written, or a
  // negative value when the format cannot be measured or the heap has no room
  // (the text is then unchanged).
  int Format(const wchar_t* fmt, ...) noexcept;
  int FormatV(const wchar_t* fmt, va_list args) noexcept;
  HeapWString& Append(const wchar_t* src) noexcept;
  // Removes count characters from pos (negative values count as 0, values beyond
  // the text are cut to it); gives the new length.
  std::size_t Erase(int pos, int count) noexcept;
  std::size_t GetLength() noexcept;
  // The text; never null (an empty text when the heap has no room for a buffer).
  const wchar_t* GetString() noexcept;
  operator const wchar_t*() noexcept { return GetString(); }  // NOLINT(google-explicit-constructor)
  // The header's capacity, 0 without a buffer.
  std::size_t GetCapacity() const noexcept;

 private:
  std::uint64_t* Header() const noexcept;

  wchar_t* m_text;
};

}  // namespace utility
}  // namespace base
