#include <cstdlib>
#include <string>

#include "platform/fileapi.h"
#include "platform/kernel.h"
#include "platform/utf8.h"

extern "C" {

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const char* dir = std::getenv("TMPDIR");
  std::wstring path = dir && *dir ? platform::FromUtf8(dir) : std::wstring(L"/tmp/");
  if (path.back() != L'/') path.push_back(L'/');
  if (path.size() + 1 > 0xFFFFFFFFu) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  const auto needed = static_cast<DWORD>(path.size() + 1);
  if (!lpBuffer || nBufferLength < needed) return needed;
  path.copy(lpBuffer, path.size());
  lpBuffer[path.size()] = 0;
  return needed - 1;
}

}  // extern "C"
