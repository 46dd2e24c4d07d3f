#include "base/utility/StringUtility.h"

#include <boost/shared_array.hpp>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"

namespace base {
namespace utility {

int StringUtility::WideCharToUtf8(const wchar_t* pWideCharStr, char* out, int size) {
  if (!pWideCharStr) BASE_THROW_LOGGED(std::invalid_argument, "pWideCharStr is null.");
  return ::WideCharToMultiByte(CP_UTF8, 0, pWideCharStr, -1, out, size, nullptr, nullptr);
}

std::string StringUtility::ToUtf8(const std::wstring& text) {
  const std::size_t length = std::char_traits<wchar_t>::length(text.c_str());
  if (length == 0) return std::string();
  if (length <= 0x1FFFFFFF) {
    // One conversion into room for the worst case (four bytes a character).
    std::string out(4 * length, '\0');
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(length), &out[0],
                                           static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return out;
  }
  const int size = WideCharToUtf8(text.c_str(), nullptr, 0);
  if (size == 0) return std::string();
  boost::shared_array<char> buffer(new char[static_cast<std::size_t>(size)]);
  if (WideCharToUtf8(text.c_str(), buffer.get(), size) == 0) return std::string();
  return std::string(buffer.get());
}

}  // namespace utility
}  // namespace base
