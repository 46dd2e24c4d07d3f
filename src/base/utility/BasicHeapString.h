// What HeapWString and HeapString share: a growable string in one block of the
// process heap, an 8-byte header with the capacity (in characters, terminator
// included), then the characters. The capacity is 128 times a power of two,
// always above the length asked for.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace base {
namespace utility {

template <class C>
class BasicHeapString {
 public:
  BasicHeapString() noexcept : m_text(nullptr) {}
  // The block is released with the string; Free releases it earlier. A copy gets
  // a block of its own (none when the heap has no room).
  BasicHeapString(const BasicHeapString& other) noexcept;
  BasicHeapString(BasicHeapString&& other) noexcept : m_text(other.m_text) { other.m_text = nullptr; }
  BasicHeapString& operator=(const BasicHeapString& other) noexcept;
  BasicHeapString& operator=(BasicHeapString&& other) noexcept;
  ~BasicHeapString() { Free(); }

  void Free() noexcept;
  // Room for n characters and the terminator; the text stays. A failed
  // allocation leaves the string as it was.
  void Reserve(std::size_t n) noexcept;
  // Replaces the text with the formatting of fmt; the characters written, or a
  // negative value when the format cannot be measured or the heap has no room
  // (the text is then unchanged).
  int Format(const C* fmt, ...) noexcept;
  int FormatV(const C* fmt, va_list args) noexcept;
  // The text; never null (an empty text when the heap has no room for a buffer).
  const C* GetString() noexcept;
  operator const C*() noexcept { return GetString(); }  // NOLINT(google-explicit-constructor)
  // The header's capacity, 0 without a buffer.
  std::size_t GetCapacity() const noexcept;

 protected:
  C* m_text;
};

extern template class BasicHeapString<char>;
extern template class BasicHeapString<wchar_t>;

}  // namespace utility
}  // namespace base
