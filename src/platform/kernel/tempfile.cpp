#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cwchar>
#include <string>

#include "platform/fileapi.h"
#include "platform/kernel.h"
#include "platform/utf8.h"

namespace {

// Space left after the folder for the prefix, four hex digits, ".tmp" and the
// terminator, as Windows reserves it.
constexpr std::size_t kNameReserve = 14;

std::wstring FileName(const std::wstring& folder, const std::wstring& prefix, unsigned number) {
  wchar_t hex[16];
  std::swprintf(hex, sizeof hex / sizeof hex[0], L"%X", number & 0xFFFFu);
  return folder + prefix + hex + L".tmp";
}

// Where the search for a free number starts: different per process and per call,
// so that callers seldom walk over each other's files.
unsigned NextStart() {
  static std::atomic<unsigned> next{static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ (static_cast<unsigned>(::getpid()) << 4))};
  return next.fetch_add(1);
}

}  // namespace

extern "C" {

UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring folder = lpPathName;
  if (!folder.empty() && folder.back() != L'/') folder.push_back(L'/');
  if (folder.size() > MAX_PATH - kNameReserve) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::wstring prefix = lpPrefixString ? lpPrefixString : L"";
  if (prefix.size() > 3) prefix.resize(3);

  if (uUnique != 0) {
    const std::wstring name = FileName(folder, prefix, uUnique);
    name.copy(lpTempFileName, name.size());
    lpTempFileName[name.size()] = 0;
    return uUnique;
  }

  std::string native;
  if (!platform::ToFileSystemName(folder + prefix, native)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }

  const unsigned start = NextStart();
  for (unsigned i = 0; i <= 0xFFFFu; ++i) {
    const unsigned number = (start + i) & 0xFFFFu;
    if (number == 0) continue;  // 0 is the failure answer
    const std::wstring name = FileName(folder, prefix, number);
    platform::ToFileSystemName(name, native);  // the folder and prefix convert, so the name does
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      name.copy(lpTempFileName, name.size());
      lpTempFileName[name.size()] = 0;
      return number;
    }
    if (errno != EEXIST) {
      // The file itself is new, so a missing name is a folder that is missing or
      // no folder.
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_DIRECTORY : platform::Win32ErrorFromErrno(errno));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

int _wremove(const wchar_t* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  std::string native;
  if (!platform::ToFileSystemName(path, native)) {
    errno = EINVAL;
    return -1;
  }
  if (::unlink(native.c_str()) == 0) return 0;
  // The CRT refuses a directory with EACCES; Linux says EISDIR.
  if (errno == EISDIR) errno = EACCES;
  return -1;
}

}  // extern "C"
