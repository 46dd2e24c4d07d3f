#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/fileapi.h"
#include "platform/kernel.h"
#include "platform/utf8.h"

namespace {

// An open file, and for a handle with DELETE access the folder it was opened
// in and its name there.
struct OpenFile {
  int fd = -1;
  int folder = -1;
  std::string leaf;
  bool deleteOnClose = false;
};

// Open files by handle. Handles are small numbers of their own, never reused
// while the process lives, so a stale or foreign handle is refused instead of
// reaching another file's descriptor.
class FileTable {
 public:
  HANDLE Add(OpenFile file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_next += 4;
    const HANDLE handle = reinterpret_cast<HANDLE>(m_next);
    m_files[handle] = std::move(file);
    return handle;
  }
  // The descriptor, or -1 (last error set) for a handle that is not an open file.
  int Find(HANDLE handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_files.find(handle);
    if (it != m_files.end()) return it->second.fd;
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // Runs change on the open file under the table's lock; FALSE with
  // ERROR_INVALID_HANDLE for a handle that is not an open file.
  template <class Change>
  BOOL Update(HANDLE handle, Change change) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_files.find(handle);
    if (it == m_files.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    return change(it->second);
  }
  bool Remove(HANDLE handle, OpenFile& file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_files.find(handle);
    if (it == m_files.end()) return false;
    file = std::move(it->second);
    m_files.erase(it);
    return true;
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<HANDLE, OpenFile> m_files;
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
  OpenFile file;
  if (dwDesiredAccess & DELETE) {
    // The file is opened inside its folder's descriptor, which it keeps.
    const std::string::size_type slash = name.rfind('/');
    file.leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (file.leaf.empty() || file.leaf == "." || file.leaf == "..") {
      SetLastError(ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    file.folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (file.folder < 0) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : platform::Win32ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
  }
  // Opening without blocking: a FIFO without writer must not hang the caller.
  const int fd = file.folder >= 0 ? ::openat(file.folder, file.leaf.c_str(), flags | O_NONBLOCK, 0600)
                                  : ::open(name.c_str(), flags | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int err = errno;
    if (file.folder >= 0) ::close(file.folder);
    errno = err;
    // Windows refuses to open a folder as a file with "access denied".
    SetLastError(errno == EEXIST   ? ERROR_FILE_EXISTS
                 : errno == EISDIR ? ERROR_ACCESS_DENIED
                                   : platform::Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    if (file.folder >= 0) ::close(file.folder);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd = fd;
  return Files().Add(std::move(file));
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
  OpenFile file;
  if (!Files().Remove(hObject, file)) return FailWith(ERROR_INVALID_HANDLE);
  if (file.deleteOnClose) ::unlinkat(file.folder, file.leaf.c_str(), 0);
  if (file.folder >= 0) ::close(file.folder);
  // The descriptor is gone whatever close answers; its error is a delayed write's.
  if (::close(file.fd) != 0 && errno != EINTR) return FailWithErrno();
  return TRUE;
}

DWORD GetFileType(HANDLE hFile) {
  const int fd = Files().Find(hFile);
  if (fd < 0) return FILE_TYPE_UNKNOWN;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    FailWithErrno();
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                LPVOID lpFileInformation, DWORD dwBufferSize) {
  if (!lpFileInformation) return FailWith(ERROR_INVALID_PARAMETER);
  if (FileInformationClass == FileDispositionInfo) {
    if (dwBufferSize < sizeof(FILE_DISPOSITION_INFO)) return FailWith(ERROR_INVALID_PARAMETER);
    const bool remove = static_cast<const FILE_DISPOSITION_INFO*>(lpFileInformation)->DeleteFile != 0;
    return Files().Update(hFile, [&](OpenFile& file) -> BOOL {
      if (file.folder < 0) return FailWith(ERROR_ACCESS_DENIED);
      file.deleteOnClose = remove;
      return TRUE;
    });
  }
  if (FileInformationClass != FileRenameInfo) return FailWith(ERROR_INVALID_PARAMETER);
  const auto* info = static_cast<const FILE_RENAME_INFO*>(lpFileInformation);
  constexpr std::size_t kHeader = offsetof(FILE_RENAME_INFO, FileName);
  if (dwBufferSize < kHeader || info->FileNameLength % sizeof(WCHAR) != 0 ||
      info->FileNameLength > dwBufferSize - kHeader) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  if (info->RootDirectory) return FailWith(ERROR_INVALID_PARAMETER);
  const std::wstring wide(info->FileName, info->FileNameLength / sizeof(WCHAR));
  std::string leaf;
  if (wide.empty() || wide.find_first_of(L"/\\") != std::wstring::npos || wide.find(L'\0') != std::wstring::npos ||
      !platform::ToFileSystemName(wide, leaf) || leaf == "." || leaf == "..") {
    return FailWith(ERROR_INVALID_NAME);
  }
  const bool replace = info->ReplaceIfExists != 0;
  return Files().Update(hFile, [&](OpenFile& file) -> BOOL {
    if (file.folder < 0) return FailWith(ERROR_ACCESS_DENIED);
    int done = 0;
    if (replace) {
      // rename replaces the name itself: a symlink there is replaced, not followed.
      done = ::renameat(file.folder, file.leaf.c_str(), file.folder, leaf.c_str());
    } else {
      done = ::renameat2(file.folder, file.leaf.c_str(), file.folder, leaf.c_str(), RENAME_NOREPLACE);
      if (done != 0 && errno == EINVAL) {
        // A file system without RENAME_NOREPLACE: a hard link fails on an existing name.
        done = ::linkat(file.folder, file.leaf.c_str(), file.folder, leaf.c_str(), 0);
        if (done == 0) ::unlinkat(file.folder, file.leaf.c_str(), 0);
      }
    }
    if (done != 0) {
      return FailWith(errno == EEXIST   ? ERROR_ALREADY_EXISTS
                      : errno == EISDIR ? ERROR_ACCESS_DENIED
                                        : platform::Win32ErrorFromErrno(errno));
    }
    file.leaf = leaf;
    return TRUE;
  });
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
