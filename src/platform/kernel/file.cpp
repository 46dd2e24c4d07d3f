#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/fileapi.h"
#include "platform/kernel.h"
#include "platform/utf8.h"

namespace {

// Open files by handle. Handles are small numbers of their own, never reused
// while the process lives, so a stale or foreign handle is refused instead of
// reaching another file's descriptor.
class FileTable {
 public:
  HANDLE Add(int fd) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_next += 4;
    const HANDLE handle = reinterpret_cast<HANDLE>(m_next);
    m_files[handle] = fd;
    return handle;
  }
  // The descriptor, or -1 (last error set) for a handle that is not an open file.
  int Find(HANDLE handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_files.find(handle);
    if (it != m_files.end()) return it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  int Remove(HANDLE handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_files.find(handle);
    if (it == m_files.end()) return -1;
    const int fd = it->second;
    m_files.erase(it);
    return fd;
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<HANDLE, int> m_files;
  // Far above the values of other handles of the stand-ins and never -1.
  std::uintptr_t m_next = 0x46000000;
};

FileTable& Files() {
  static FileTable* table = new FileTable();  // outlives every static destructor
  return *table;
}

BOOL FailWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL FailWithErrno() { return FailWith(platform::Win32ErrorFromErrno(errno)); }

// The file system's bytes of a wide name; false with ERROR_INVALID_NAME set.
bool NativeName(LPCWSTR name, std::string& out) {
  if (!name) return FailWith(ERROR_INVALID_PARAMETER);
  if (!*name || !platform::ToFileSystemName(name, out)) return FailWith(ERROR_INVALID_NAME);
  return true;
}

}  // namespace

extern "C" {

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, void*, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE) {
  std::string name;
  if (!NativeName(lpFileName, name)) return INVALID_HANDLE_VALUE;
  const bool reads = (dwDesiredAccess & GENERIC_READ) != 0;
  const bool writes = (dwDesiredAccess & GENERIC_WRITE) != 0;
  int flags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!writes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if (dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) flags |= O_NOFOLLOW;
  // Opening without blocking: a FIFO without writer must not hang the caller.
  const int fd = ::open(name.c_str(), flags | O_NONBLOCK, 0600);
  if (fd < 0) {
    // Windows refuses to open a folder as a file with "access denied".
    SetLastError(errno == EEXIST   ? ERROR_FILE_EXISTS
                 : errno == EISDIR ? ERROR_ACCESS_DENIED
                                   : platform::Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return Files().Add(fd);
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              void* lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) return FailWith(ERROR_INVALID_PARAMETER);
  const int fd = Files().Find(hFile);
  if (fd < 0) return FALSE;
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    const ssize_t n = ::read(fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno();
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               void* lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) return FailWith(ERROR_INVALID_PARAMETER);
  const int fd = Files().Find(hFile);
  if (fd < 0) return FALSE;
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    const ssize_t n = ::write(fd, static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return FailWithErrno();
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod) {
  const int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET
                     : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
                     : dwMoveMethod == FILE_END ? SEEK_END
                                                : -1;
  if (whence < 0) return FailWith(ERROR_INVALID_PARAMETER);
  const int fd = Files().Find(hFile);
  if (fd < 0) return FALSE;
  const off_t position = ::lseek(fd, static_cast<off_t>(liDistanceToMove.QuadPart), whence);
  if (position < 0) return FailWith(ERROR_INVALID_PARAMETER);  // before the start
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize) {
  if (!lpFileSize) return FailWith(ERROR_INVALID_PARAMETER);
  const int fd = Files().Find(hFile);
  if (fd < 0) return FALSE;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return FailWithErrno();
  lpFileSize->QuadPart = st.st_size;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  const int fd = Files().Find(hFile);
  if (fd < 0) return FALSE;
  // A device or FIFO has nothing to write through.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return FailWithErrno();
  return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
  const int fd = Files().Remove(hObject);
  if (fd < 0) return FailWith(ERROR_INVALID_HANDLE);
  // The descriptor is gone whatever close answers; its error is a delayed write's.
  if (::close(fd) != 0 && errno != EINTR) return FailWithErrno();
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (dwFlags & ~MOVEFILE_REPLACE_EXISTING) return FailWith(ERROR_INVALID_PARAMETER);
  std::string from;
  std::string to;
  if (!NativeName(lpExistingFileName, from) || !NativeName(lpNewFileName, to)) return FALSE;
  if (dwFlags & MOVEFILE_REPLACE_EXISTING) {
    // rename replaces the name itself: a symlink there is replaced, not followed.
    if (::rename(from.c_str(), to.c_str()) != 0) return FailWithErrno();
    return TRUE;
  }
  // Without replacing: a hard link fails on an existing name; then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return FailWith(errno == EEXIST ? ERROR_ALREADY_EXISTS : platform::Win32ErrorFromErrno(errno));
  }
  ::unlink(from.c_str());
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  std::string name;
  if (!NativeName(lpFileName, name)) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    SetLastError(platform::Win32ErrorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes = FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISLNK(st.st_mode)) attributes = FILE_ATTRIBUTE_REPARSE_POINT;
  else if (S_ISREG(st.st_mode)) attributes = FILE_ATTRIBUTE_NORMAL;
  else attributes = FILE_ATTRIBUTE_DEVICE;
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) && !S_ISLNK(st.st_mode)) {
    attributes = (attributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY;
  }
  return attributes;
}

}  // extern "C"
