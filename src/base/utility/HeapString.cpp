#include "base/utility/HeapString.h"

#include "base/utility/HeapBlock.h"

namespace base {
namespace utility {

HeapString::HeapString(const HeapString& other) noexcept : m_text(heapblock::Duplicate(other.m_text)) {}

HeapString& HeapString::operator=(const HeapString& other) noexcept {
  if (this != &other) {
    Free();
    m_text = heapblock::Duplicate(other.m_text);
  }
  return *this;
}

HeapString& HeapString::operator=(HeapString&& other) noexcept {
  if (this != &other) {
    Free();
    m_text = other.m_text;
    other.m_text = nullptr;
  }
  return *this;
}

std::uint64_t* HeapString::Header() const noexcept { return heapblock::HeaderOf(m_text); }

std::size_t HeapString::GetCapacity() const noexcept { return m_text ? static_cast<std::size_t>(*Header()) : 0; }

void HeapString::Free() noexcept { heapblock::Free(m_text); }

void HeapString::Reserve(std::size_t n) noexcept { m_text = heapblock::Reserve(m_text, n); }

int HeapString::Format(const char* fmt, ...) noexcept {
  va_list args;
  va_start(args, fmt);
  const int n = FormatV(fmt, args);
  va_end(args);
  return n;
}

int HeapString::FormatV(const char* fmt, va_list args) noexcept {
  if (!fmt) return -1;
  va_list measure;
  va_copy(measure, args);
  const int len = ::_vscprintf(fmt, measure);
  va_end(measure);
  if (len < 0) return len;
  Reserve(static_cast<std::size_t>(len));
  if (GetCapacity() <= static_cast<std::size_t>(len)) return -1;
  return ::vsprintf_s(m_text, GetCapacity(), fmt, args);
}

const char* HeapString::GetString() noexcept {
  if (!m_text) Reserve(1);
  return m_text ? m_text : "";
}

}  // namespace utility
}  // namespace base
