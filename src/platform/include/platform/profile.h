// Initialization (INI) files: the profile-string reader.
#pragma once

#include "platform/wintypes.h"

extern "C" {

// Reads lpKeyName of section lpAppName from the INI file lpFileName into
// lpReturnedString (nSize characters, terminator included), with Windows' rules:
// section and key names compare without regard to case; blanks around names and
// values are trimmed; a value wrapped in matching quotes (" or ') loses them; a
// missing file, section or key (or a key line without '=') gives lpDefault (NULL
// reads as empty; its trailing blanks are dropped) and sets ERROR_FILE_NOT_FOUND.
// The copy is cut to nSize - 1 characters; the result is the number of characters
// copied. With lpAppName NULL the section names, with lpKeyName NULL the key names
// of the section, are copied each terminated, with one more terminator at the end
// (cut to fit, the result is then nSize - 2).
// Files are UTF-8 (with or without BOM) or UTF-16 with a BOM; lines end in LF, CRLF
// or CR; lines starting with ';' are comments. Of repeated sections or keys the
// first one counts. The file is read anew at every call.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName);

}  // extern "C"
