#include "host/core/HostError.h"

#include <cstdio>

namespace host {

HRESULT HresultFromErrno(int err) { return HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(err)); }

std::string DescribeHresult(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  std::string text;
  char* buffer = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (n && buffer) {
    text.assign(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  }
  if (buffer) ::LocalFree(buffer);
  return text.empty() ? std::string(code) : std::string(code) + " (" + text + ")";
}

}  // namespace host
