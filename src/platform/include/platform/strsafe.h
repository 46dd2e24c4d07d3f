// The bounded, always-terminating string copies of strsafe.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

constexpr std::size_t STRSAFE_MAX_CCH = 2147483647;
constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);
constexpr HRESULT STRSAFE_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT STRSAFE_E_END_OF_FILE = static_cast<HRESULT>(0x80070026u);

extern "C" {

// Copies at most cchToCopy characters of pszSrc (fewer when its terminator comes
// first) into pszDest, which holds cchDest characters, and terminates the copy.
// S_OK; STRSAFE_E_INSUFFICIENT_BUFFER when the copy had to be cut (pszDest then
// holds the cut, terminated text); STRSAFE_E_INVALID_PARAMETER when cchDest is 0 or
// either count exceeds STRSAFE_MAX_CCH, or pszDest is null (pszDest is then left
// alone, or emptied when it has room). A null pszSrc copies as the empty string.
HRESULT StringCchCopyNW(STRSAFE_LPWSTR pszDest, std::size_t cchDest, STRSAFE_LPCWSTR pszSrc, std::size_t cchToCopy);

}  // extern "C"
