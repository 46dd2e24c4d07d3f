#include "base/utility/HeapWString.h"

#include <cwchar>

namespace base {
namespace utility {

HeapWString::HeapWString(const wchar_t* src) noexcept {
  if (!src) return;
  const std::size_t n = std::wcslen(src);
  Reserve(n);
  if (n > 0 && GetCapacity() >= n) {
    ::StringCchCopyNW(m_text, GetCapacity(), src, n);
  }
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

}  // namespace utility
}  // namespace base
