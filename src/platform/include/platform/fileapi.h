// File system services: the temporary folder.
#pragma once

#include "platform/wintypes.h"

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

extern "C" {

// The temporary folder: $TMPDIR when it is set and not empty, else /tmp/, always
// ending in '/'. Returns the characters copied without the terminator, or, when
// nBufferLength is too small, the size needed with the terminator (nothing copied).
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);

}  // extern "C"
