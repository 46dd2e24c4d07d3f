#include "base/exception/HresultError.h"

#include <boost/format.hpp>

namespace base {
namespace exception {

HresultError::HresultError(HRESULT hr, const char* file, int line)
    : m_hr(hr), m_text((boost::format("%s(%d) : %s\n") % (file ? file : "") % line % FormatSystemMessage(hr)).str()) {}

std::string HresultError::FormatSystemMessage(HRESULT hr) {
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (length == 0 || !buffer) {
    if (buffer) ::LocalFree(buffer);
    return (boost::format("Unknown error 0x%x\n") % static_cast<std::uint32_t>(hr)).str();
  }
  std::string text(buffer, length);
  ::LocalFree(buffer);
  return text;
}

}  // namespace exception
}  // namespace base
