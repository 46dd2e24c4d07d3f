// File system services: the temporary folder, temporary files, file removal.
#pragma once

#include "platform/wintypes.h"

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

extern "C" {

// The temporary folder: $TMPDIR when it is set and not empty, else /tmp/, always
// ending in '/'. Returns the characters copied without the terminator, or, when
// nBufferLength is too small, the size needed with the terminator (nothing copied).
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

// The name lpPathName/<prefix><hex>.tmp, where prefix is the first three
// characters of lpPrefixString (null: none) and hex the number in upper-case
// hexadecimal, written to lpTempFileName (MAX_PATH characters). With uUnique 0 a
// number not yet taken in the folder is chosen and the file is created, empty,
// exclusively and with mode 0600; the number is returned (never 0). With another
// uUnique its lower 16 bits name the file, nothing is created and uUnique is
// returned. 0 on failure, with GetLastError set: ERROR_INVALID_PARAMETER for a
// null folder or name buffer, ERROR_BUFFER_OVERFLOW for a folder longer than
// MAX_PATH - 14, ERROR_DIRECTORY for a folder that is missing or no folder, the
// error of the creation otherwise (ERROR_FILE_EXISTS when every number is taken).
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);

// The CRT's file removal: 0 when the file is deleted, else -1 with errno set
// (EACCES for a directory, as the CRT answers, ENOENT for a missing file, EINVAL
// for a null path). Paths are UTF-8 on disk.
int _wremove(const wchar_t* path);

}  // extern "C"
