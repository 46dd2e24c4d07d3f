#include "platform/strsafe.h"

extern "C" {

HRESULT StringCchCopyNW(STRSAFE_LPWSTR pszDest, std::size_t cchDest, STRSAFE_LPCWSTR pszSrc, std::size_t cchToCopy) {
  if (!pszDest || cchDest == 0 || cchDest > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  if (cchToCopy > STRSAFE_MAX_CCH) {
    *pszDest = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  std::size_t n = 0;
  if (pszSrc) {
    while (n < cchToCopy && n < cchDest - 1 && pszSrc[n] != 0) {
      pszDest[n] = pszSrc[n];
      ++n;
    }
  }
  pszDest[n] = 0;
  // Cut when the destination filled up before the source (or the count) ran out.
  const bool cut = pszSrc && n == cchDest - 1 && n < cchToCopy && pszSrc[n] != 0;
  return cut ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

}  // extern "C"
