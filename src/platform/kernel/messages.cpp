// FormatMessageA over a table of the system texts the system meets.
#include <cstring>

#include "platform/kernel.h"

namespace {

struct Message {
  DWORD code;  // a Win32 error code or a full HRESULT
  const char* text;
};

// Win32 error codes; HRESULT_FROM_WIN32 of each resolves to the same text.
const Message kWin32Messages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_INVALID_LEVEL, "The system call level is not correct."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_NO_TOKEN, "An attempt was made to reference a token that does not exist."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_UNKNOWN_PRINTER_DRIVER, "The printer driver is unknown."},
    {ERROR_INVALID_PRINTER_NAME, "The printer name is invalid."},
};

// HRESULTs outside FACILITY_WIN32.
const Message kHresultMessages[] = {
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x8000000Au, "The data necessary to complete this operation is not yet available."},
    {0x80040110u, "Class does not support aggregation (or class object is remote)"},
    {0x80040111u, "ClassFactory cannot supply requested class"},
    {0x80040154u, "Class not registered"},
    {0x80020005u, "Type mismatch."},
    {0x80020008u, "Bad variable type."},
    {0x8002000Au, "Out of present range."},
    // The PrintTicket API's results.
    {0x80040003u, "The PrintTicket is not valid."},                   // E_PRINTTICKET_FORMAT
    {0x80040004u, "The PrintCapabilities document is not valid."},    // E_PRINTCAPABILITIES_FORMAT
    {0x80040005u, "The delta PrintTicket is not valid."},             // E_DELTA_PRINTTICKET_FORMAT
    // The MSXML stand-in's own refusals, as its parse errors word them.
    {0xC00CF001u, "DTD is prohibited."},
    {0xC00CF002u, "The maximum element depth was exceeded."},
    {0x800C0006u, "The system cannot locate the object specified."},  // INET_E_OBJECT_NOT_FOUND
};

// The MSXML stand-in reports a markup error as 0xC00C0000 with libxml2's error
// number in the low word; each gets the MSXML text for the same fault.
const Message kXmlParseMessages[] = {
    {1, "The document exceeds a limit of the parser (a name, text or attribute value too long)."},
    {2, "Not enough memory resources are available to complete this operation."},
    {3, "Invalid at the top level of the document."},
    {4, "XML document must have a top level element."},
    {5, "The document ends early or holds more than its top level element."},  // libxml2 has one code for both
    {6, "Invalid character for hexidecimal digit."},
    {7, "Invalid character for decimal digit."},
    {8, "Invalid unicode character value for this platform."},
    {9, "An Invalid character was found in text content."},
    {10, "Unexpected end of file."},
    {11, "Invalid at the top level of the document."},
    {12, "Invalid at the top level of the document."},
    {14, "Unexpected end of file."},
    {15, "Invalid at the top level of the document."},
    {16, "Invalid at the top level of the document."},
    {22, "An invalid character was found inside an entity reference."},
    {23, "A semi colon character was expected."},
    {24, "An invalid character was found inside an entity reference."},
    {25, "A semi colon character was expected."},
    {26, "Reference to undefined entity."},
    {27, "Reference to undefined entity."},
    {31, "System does not support the specified encoding."},
    {32, "System does not support the specified encoding."},
    {33, "A string literal was expected, but no opening quote character was found."},
    {34, "A string literal was not closed."},
    {35, "A namespace declaration is not valid."},
    {38, "The character '<' cannot be used in an attribute value."},
    {39, "A string literal was expected, but no opening quote character was found."},
    {40, "A string literal was not closed."},
    {41, "Missing equals sign between attribute and attribute value."},
    {42, "Duplicate attribute."},
    {43, "A string literal was expected, but no opening quote character was found."},
    {44, "A string literal was not closed."},
    {45, "A comment was not closed."},
    {46, "Invalid syntax in PI declaration."},
    {47, "Processing instruction was not closed."},
    {56, "Invalid xml declaration."},
    {57, "Invalid syntax for an xml declaration."},
    {61, "A declaration was not closed."},
    {62, "The literal string ']]>' is not allowed in element content."},
    {63, "A CDATA section was not closed."},
    {64, "Invalid xml declaration."},
    {65, "Required white space was missing."},
    {68, "A name was started with an invalid character."},
    {69, "An Invalid character was found in text content."},
    {72, "Invalid at the top level of the document."},
    {73, "The character '>' was expected."},
    {74, "Element was not closed."},
    {75, "Missing equals sign between attribute and attribute value."},
    {76, "End tag does not match the start tag."},
    {77, "Element was not closed."},
    {80, "Incorrect syntax was used in a comment."},
    {81, "An Invalid character was found in text content."},
    {84, "Invalid syntax for an xml declaration."},
    {85, "Element was not closed."},
    {86, "Only one top level element is allowed in an XML document."},
    {89, "An entity refers to itself."},
    {96, "Invalid xml declaration."},
    {108, "Invalid xml declaration."},
    {109, "Invalid xml declaration."},
    {110, "The document exceeds a limit of the parser (a name too long)."},
    {200, "The namespace prefix 'xml' or 'xmlns' is reserved."},
    {201, "Reference to undeclared namespace prefix."},
    {202, "Multiple colons are not allowed in a name."},
    {203, "Duplicate attribute."},
    {204, "A namespace declaration may not be empty."},
    {205, "Multiple colons are not allowed in a name."},
};

const char* Lookup(DWORD id) {
  for (const Message& m : kHresultMessages) {
    if (m.code == id) return m.text;
  }
  if ((id & 0xFFFF0000u) == 0xC00C0000u) {
    for (const Message& m : kXmlParseMessages) {
      if (m.code == (id & 0xFFFFu)) return m.text;
    }
    return nullptr;
  }
  DWORD win32 = id;
  if ((id & 0xFFFF0000u) == 0x80070000u) {
    win32 = id & 0xFFFFu;
  } else if (id > 0xFFFFu) {
    return nullptr;
  }
  for (const Message& m : kWin32Messages) {
    if (m.code == win32) return m.text;
  }
  return nullptr;
}

}  // namespace

extern "C" DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD, LPSTR lpBuffer,
                                DWORD nSize, void*) {
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || lpSource || !lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* text = Lookup(dwMessageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const std::size_t len = std::strlen(text) + 2;  // with "\r\n"
  char* out;
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    out = static_cast<char*>(LocalAlloc(LMEM_FIXED, (len + 1 > nSize ? len + 1 : nSize)));
    if (!out) return 0;
    *reinterpret_cast<char**>(lpBuffer) = out;
  } else {
    if (nSize < len + 1) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    out = lpBuffer;
  }
  std::memcpy(out, text, len - 2);
  std::memcpy(out + len - 2, "\r\n", 3);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(len);
}
