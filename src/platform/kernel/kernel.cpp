#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/kernel.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;

// The one process heap. Blocks carry their size in front so HeapSize can answer.
int g_processHeapTag;
HANDLE ProcessHeapHandle() { return &g_processHeapTag; }

struct BlockHeader {
  SIZE_T size;
  SIZE_T pad;  // keeps the user block 16-byte aligned
};

BlockHeader* HeaderOf(LPCVOID mem) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(mem)) - sizeof(BlockHeader));
}

bool CheckHeap(HANDLE heap) {
  if (heap != ProcessHeapHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}
}  // namespace

extern "C" {

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

HANDLE GetProcessHeap() { return ProcessHeapHandle(); }

LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (!CheckHeap(hHeap)) return nullptr;
  if (dwBytes > static_cast<SIZE_T>(-1) / 2) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* block = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(1, sizeof(BlockHeader) + dwBytes)
                                              : std::malloc(sizeof(BlockHeader) + dwBytes);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(block);
  header->size = dwBytes;
  return header + 1;
}

LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  if (!CheckHeap(hHeap)) return nullptr;
  if (!lpMem) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BlockHeader* old = HeaderOf(lpMem);
  const SIZE_T oldSize = old->size;
  if (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) {
    if (dwBytes <= oldSize) {
      old->size = dwBytes;
      return lpMem;
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (dwBytes > static_cast<SIZE_T>(-1) / 2) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + dwBytes));
  if (!header) {  // the old block stays valid
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  header->size = dwBytes;
  if ((dwFlags & HEAP_ZERO_MEMORY) && dwBytes > oldSize) {
    std::memset(reinterpret_cast<char*>(header + 1) + oldSize, 0, dwBytes - oldSize);
  }
  return header + 1;
}

BOOL HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  if (!CheckHeap(hHeap)) return FALSE;
  if (lpMem) std::free(HeaderOf(lpMem));
  return TRUE;
}

SIZE_T HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  if (!CheckHeap(hHeap) || !lpMem) return static_cast<SIZE_T>(-1);
  return HeaderOf(lpMem)->size;
}

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, uBytes ? uBytes : 1) : std::malloc(uBytes ? uBytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

}  // extern "C"

namespace platform {

DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;  // what Windows answers for a write past the file system's file size limit
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EISDIR: return ERROR_DIRECTORY;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EIO: return ERROR_WRITE_FAULT;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace platform
