#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fileapi.h"
#include "platform/kernel.h"
#include "platform/utf8.h"

namespace {

// The folder's full path, as Windows makes one: a relative folder is taken from
// the current folder, and "." and ".." elements are resolved by name. Empty when
// the current folder cannot be told.
std::string FullPath(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || path[0] != '/') {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE || cwd.size() > (1u << 20)) return std::string();
      cwd.resize(cwd.size() * 2);
    }
    path = std::string(cwd.data()) + "/" + path;
  }
  std::vector<std::string> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string element = path.substr(start, end - start);
    if (element == "..") {
      if (!elements.empty()) elements.pop_back();
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
    start = end + 1;
  }
  std::string full = "/";
  for (const auto& element : elements) full += element + "/";
  return full;
}

}  // namespace

extern "C" {

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = FullPath(dir && *dir ? dir : "/tmp/");
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  // The folder's bytes reach the file system unchanged through the wide name.
  const std::wstring path = platform::FromFileSystemName(folder);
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
