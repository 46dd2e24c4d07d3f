#include "base/utility/BasicHeapString.h"

#include "base/utility/HeapBlock.h"

namespace base {
namespace utility {

namespace {

// The printf family of each character type: measuring, then writing.
int Measure(const char* fmt, va_list args) { return ::_vscprintf(fmt, args); }
int Measure(const wchar_t* fmt, va_list args) { return ::_vscwprintf(fmt, args); }
int Print(char* out, std::size_t capacity, const char* fmt, va_list args) {
  return ::vsprintf_s(out, capacity, fmt, args);
}
int Print(wchar_t* out, std::size_t capacity, const wchar_t* fmt, va_list args) {
  return ::_vswprintf_s(out, capacity, fmt, args);
}

}  // namespace

template <class C>
BasicHeapString<C>::BasicHeapString(const BasicHeapString& other) noexcept
    : m_text(heapblock::Duplicate(other.m_text)) {}

template <class C>
BasicHeapString<C>& BasicHeapString<C>::operator=(const BasicHeapString& other) noexcept {
  if (this != &other) {
    Free();
    m_text = heapblock::Duplicate(other.m_text);
  }
  return *this;
}

template <class C>
BasicHeapString<C>& BasicHeapString<C>::operator=(BasicHeapString&& other) noexcept {
  if (this != &other) {
    Free();
    m_text = other.m_text;
    other.m_text = nullptr;
  }
  return *this;
}

template <class C>
std::size_t BasicHeapString<C>::GetCapacity() const noexcept {
  return m_text ? static_cast<std::size_t>(*heapblock::HeaderOf(m_text)) : 0;
}

template <class C>
void BasicHeapString<C>::Free() noexcept {
  heapblock::Free(m_text);
}

template <class C>
void BasicHeapString<C>::Reserve(std::size_t n) noexcept {
  m_text = heapblock::Reserve(m_text, n);
}

template <class C>
int BasicHeapString<C>::Format(const C* fmt, ...) noexcept {
  va_list args;
  va_start(args, fmt);
  const int n = FormatV(fmt, args);
  va_end(args);
  return n;
}

template <class C>
int BasicHeapString<C>::FormatV(const C* fmt, va_list args) noexcept {
  if (!fmt) return -1;
  va_list measure;
  va_copy(measure, args);
  const int len = Measure(fmt, measure);
  va_end(measure);
  if (len < 0) return len;
  Reserve(static_cast<std::size_t>(len));
  // Without room (the heap refused the block) the old text stays as it was.
  if (GetCapacity() <= static_cast<std::size_t>(len)) return -1;
  return Print(m_text, GetCapacity(), fmt, args);
}

template <class C>
const C* BasicHeapString<C>::GetString() noexcept {
  static const C kEmpty[1] = {};
  if (!m_text) Reserve(1);
  return m_text ? m_text : kEmpty;
}

template class BasicHeapString<char>;
template class BasicHeapString<wchar_t>;

}  // namespace utility
}  // namespace base
