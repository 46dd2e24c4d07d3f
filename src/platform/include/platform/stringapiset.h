// Code page conversions between wide text and multibyte text. Only UTF-8 is
// served: wide texts are code points (wchar_t is 32-bit), so one character beyond
// U+FFFF is one wchar_t and four UTF-8 bytes.
#pragma once

#include "platform/wintypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

using LPCCH = const char*;
using LPCWCH = const wchar_t*;
using LPBOOL = BOOL*;

extern "C" {

// Converts cchWideChar characters of lpWideCharStr (-1: up to and including its
// terminator) to UTF-8. With cbMultiByte 0 the bytes needed are returned and
// nothing is written; else the bytes written, or 0 with ERROR_INSUFFICIENT_BUFFER
// when they do not fit. A surrogate or a value beyond U+10FFFF becomes U+FFFD, or
// fails with ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS. CodePage must
// be CP_UTF8, and lpDefaultChar and lpUsedDefaultChar null (ERROR_INVALID_PARAMETER
// otherwise, as Windows answers for UTF-8; other code pages give the same error).
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar);

// The reverse: cbMultiByte bytes of UTF-8 (-1: up to and including the terminator)
// to wide characters. Malformed bytes become U+FFFD, or fail with
// ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);

}  // extern "C"
