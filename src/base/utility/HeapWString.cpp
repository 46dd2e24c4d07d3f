#include "base/utility/HeapWString.h"

#include <cwchar>

#include "base/utility/HeapBlock.h"

namespace base {
namespace utility {

HeapWString::HeapWString(const wchar_t* src) noexcept : m_text(nullptr) {
  if (!src) return;
  const std::size_t n = std::wcslen(src);
  Reserve(n);
  if (n > 0 && GetCapacity() >= n) {
    ::StringCchCopyNW(m_text, GetCapacity(), src, n);
  }
}

HeapWString::HeapWString(const HeapWString& other) noexcept : m_text(heapblock::Duplicate(other.m_text)) {}

HeapWString& HeapWString::operator=(const HeapWString& other) noexcept {
  if (this != &other) {
    Free();
    m_text = heapblock::Duplicate(other.m_text);
  }
  return *this;
}

HeapWString& HeapWString::operator=(HeapWString&& other) noexcept {
  if (this != &other) {
    Free();
    m_text = other.m_text;
    other.m_text = nullptr;
  }
  return *this;
}

std::uint64_t* HeapWString::Header() const noexcept { return heapblock::HeaderOf(m_text); }

std::size_t HeapWString::GetCapacity() const noexcept {
  return m_text ? static_cast<std::size_t>(*Header()) : 0;
}

void HeapWString::Free() noexcept { heapblock::Free(m_text); }

void HeapWString::Reserve(std::size_t n) noexcept { m_text = heapblock::Reserve(m_text, n); }

int HeapWString::Format(const wchar_t* fmt, ...) noexcept {
  va_list args;
  va_start(args, fmt);
  const int n = FormatV(fmt, args);
  va_end(args);
  return n;
}

int HeapWString::FormatV(const wchar_t* fmt, va_list args) noexcept {
  if (!fmt) return -1;
  va_list measure;
  va_copy(measure, args);
  const int len = ::_vscwprintf(fmt, measure);
  va_end(measure);
  if (len < 0) return len;
  Reserve(static_cast<std::size_t>(len));
  // Without room (the heap refused the block) the old text stays as it was.
  if (GetCapacity() <= static_cast<std::size_t>(len)) return -1;
  return ::_vswprintf_s(m_text, GetCapacity(), fmt, args);
}

HeapWString& HeapWString::Append(const wchar_t* src) noexcept {
  if (!src) return *this;
  const std::size_t n = std::wcslen(src) + 1;
  if (!m_text) Reserve(1);
  const std::size_t cur = m_text ? GetLength() : 0;
  Reserve(cur + n);
  const std::size_t capacity = GetCapacity();
  if (m_text && capacity - cur >= n) {
    ::StringCchCopyNW(m_text + cur, capacity - cur, src, n);
  }
  return *this;
}

std::size_t HeapWString::Erase(int pos, int count) noexcept {
  if (!m_text) Reserve(1);
  if (!m_text) return 0;
  const std::size_t len = GetLength();
  std::size_t from = pos < 0 ? 0 : static_cast<std::size_t>(pos);
  std::size_t n = count < 0 ? 0 : static_cast<std::size_t>(count);
  if (from > len) from = len;
  if (n > len - from) n = len - from;
  std::wmemmove(m_text + from, m_text + from + n, len - (from + n) + 1);
  return GetLength();
}

std::size_t HeapWString::GetLength() noexcept {
  if (!m_text) Reserve(1);
  return m_text ? std::wcslen(m_text) : 0;
}

const wchar_t* HeapWString::GetString() noexcept {
  if (!m_text) Reserve(1);
  return m_text ? m_text : L"";
}

}  // namespace utility
}  // namespace base
