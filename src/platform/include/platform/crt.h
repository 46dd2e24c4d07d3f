// The Windows CRT's bounded printf family.
//
// These follow the Windows conventions, not glibc's: in a wide format %s and %c
// take wide arguments (%S, %hs and %C narrow ones); in a narrow format %S takes a
// wide argument. %ws/%ls are wide, %hs narrow everywhere. The I64/I32/I size
// prefixes are understood; an 'l' on an integer means a 32-bit LONG. Narrow texts
// are UTF-8 and wide texts code points, so conversions never depend on the locale.
// %n is refused, as the Windows CRT refuses it.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/wintypes.h"

// Count argument of the _vsn*printf_s functions meaning "cut to the buffer".
#define _TRUNCATE (static_cast<std::size_t>(-1))

typedef int errno_t;

extern "C" {

// Characters the formatting needs, terminator excluded; -1 for a bad format.
int _vscprintf(const char* format, va_list args);
int _vscwprintf(const wchar_t* format, va_list args);

// Format into buffer (size in characters, terminator included). Returns the
// characters written without the terminator, or -1 when the format is bad or the
// result does not fit; then buffer holds an empty string.
int vsprintf_s(char* buffer, std::size_t size, const char* format, va_list args);
int vswprintf_s(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args);
int _vswprintf_s(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args);
int sprintf_s(char* buffer, std::size_t size, const char* format, ...);
int swprintf_s(wchar_t* buffer, std::size_t size, const wchar_t* format, ...);

// Format at most count characters (or as many as fit with _TRUNCATE). Returns the
// characters written, or -1 when the result was cut (the cut text stays, terminated).
int _vsnprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format, va_list args);
int _vsnwprintf_s(wchar_t* buffer, std::size_t size, std::size_t count, const wchar_t* format, va_list args);

// The Win32 error of the last failed CRT or file call of the thread (ERROR_SUCCESS
// when errno is 0), taken from errno as the CRT keeps the two together; file
// streams report their failures through it. Returns 0, or EINVAL for a null pValue.
errno_t _get_doserrno(unsigned long* pValue);

}  // extern "C"
