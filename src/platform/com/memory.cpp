#include <chrono>
#include <cstdlib>

#include "platform/objidl.h"

extern "C" {

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // A zero-byte request still gets a block of its own, as on Windows.
  return std::malloc(cb ? cb : 1);
}

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

HRESULT CoFileTimeNow(FILETIME* lpFileTime) {
  if (!lpFileTime) return E_INVALIDARG;
  // 100-ns intervals between 1601-01-01 and 1970-01-01.
  constexpr ULONGLONG kEpochDelta = 116444736000000000ULL;
  const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const ULONGLONG ticks = kEpochDelta + static_cast<ULONGLONG>(since1970.count() / 100);
  lpFileTime->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return S_OK;
}

}  // extern "C"
