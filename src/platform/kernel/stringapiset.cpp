#include "platform/stringapiset.h"

#include <new>
#include <string>

#include "platform/kernel.h"
#include "platform/utf8.h"

namespace {

bool Invalid(char32_t cp) { return cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF); }

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The end of both conversions: the size the result needs when capacity is 0,
// else the result copied into buffer.
template <class Text, class C>
int Deliver(const Text& result, C* buffer, int capacity) {
  if (result.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
  if (capacity == 0) return static_cast<int>(result.size());
  if (result.size() > static_cast<std::size_t>(capacity)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  result.copy(buffer, result.size());
  return static_cast<int>(result.size());
}

}  // namespace

extern "C" {

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (CodePage != CP_UTF8 || (dwFlags & ~WC_ERR_INVALID_CHARS) != 0 || lpDefaultChar || lpUsedDefaultChar ||
      !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::size_t count =
      cchWideChar == -1 ? std::char_traits<wchar_t>::length(lpWideCharStr) + 1 : static_cast<std::size_t>(cchWideChar);
  const std::wstring_view text(lpWideCharStr, count);
  if (dwFlags & WC_ERR_INVALID_CHARS) {
    for (wchar_t c : text) {
      if (Invalid(static_cast<char32_t>(c))) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
  }
  try {
    // Encoded in place when the buffer has room for the worst case; else into a
    // scratch string, so a buffer too small is left untouched.
    if (cbMultiByte > 0 && static_cast<std::size_t>(cbMultiByte) / 4 >= count) {
      return static_cast<int>(platform::EncodeUtf8(text, lpMultiByteStr));
    }
    return Deliver(platform::ToUtf8(text), lpMultiByteStr, cbMultiByte);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if (CodePage != CP_UTF8 || (dwFlags & ~MB_ERR_INVALID_CHARS) != 0 || !lpMultiByteStr || cbMultiByte == 0 ||
      cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::size_t count =
      cbMultiByte == -1 ? std::char_traits<char>::length(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
  try {
    const std::string_view bytes(lpMultiByteStr, count);
    const std::wstring out = platform::FromUtf8(bytes);
    if (dwFlags & MB_ERR_INVALID_CHARS) {
      // FromUtf8 marks malformed input with U+FFFD; a U+FFFD that was in the input
      // round-trips to the same bytes.
      if (platform::ToUtf8(out) != bytes) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
    return Deliver(out, lpWideCharStr, cchWideChar);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // extern "C"
