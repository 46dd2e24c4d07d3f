// File system services: the temporary folder, temporary files, files opened by
// handle, renaming, attributes and removal. Wide names reach the file system
// byte for byte (platform::ToFileSystemName); a name that cannot be represented
// fails with ERROR_INVALID_NAME.
#pragma once

#include "platform/wintypes.h"

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;

enum FILE_INFO_BY_HANDLE_CLASS {
  FileBasicInfo = 0,
  FileStandardInfo = 1,
  FileNameInfo = 2,
  FileRenameInfo = 3,
  FileDispositionInfo = 4,
};

struct FILE_RENAME_INFO {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  DWORD FileNameLength;  // in bytes, without a terminator
  WCHAR FileName[1];
};

struct FILE_DISPOSITION_INFO {
  BOOLEAN DeleteFile;
};

extern "C" {

// The temporary folder: $TMPDIR when it is set and not empty, else /tmp/, fully
// qualified as Windows gives it (a relative $TMPDIR is taken from the current
// folder, "." and ".." resolved by name) and always ending in '/'. Returns the
// characters copied without the terminator, or, when nBufferLength is too small,
// the size needed with the terminator (nothing copied).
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

// Opens or creates a file (the dispositions CREATE_NEW ... TRUNCATE_EXISTING).
// A file this call creates has mode 0600: only its owner may use it. CREATE_NEW
// never opens what stands at the name, a symlink included; with
// FILE_FLAG_OPEN_REPARSE_POINT no disposition follows a symlink at the name
// (ERROR_CANT_RESOLVE_FILENAME). A folder cannot be opened (ERROR_ACCESS_DENIED).
// Security attributes and the template are not used; sharing is not enforced.
// With DELETE access the folder the file was opened in is held with it, so that
// SetFileInformationByHandle renames or deletes the file in that folder even
// when the folder's path has come to name another one since.
// INVALID_HANDLE_VALUE on failure, with GetLastError set.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, void* lpSecurityAttributes,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Reads up to nNumberOfBytesToRead bytes; TRUE with 0 bytes read at the end of
// the file. Overlapped reads are not served (ERROR_INVALID_PARAMETER).
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              void* lpOverlapped);
// Writes all the bytes, or fails (ERROR_DISK_FULL, ...).
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               void* lpOverlapped);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer,
                      DWORD dwMoveMethod);
BOOL GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize);
// Writes the file's data through to the disk.
BOOL FlushFileBuffers(HANDLE hFile);
// Closes a handle of CreateFileW; ERROR_INVALID_HANDLE for any other value. A
// file marked for deletion is deleted now.
BOOL CloseHandle(HANDLE hObject);
// FILE_TYPE_DISK for a regular file, FILE_TYPE_CHAR for a device, FILE_TYPE_PIPE
// for a FIFO or socket; FILE_TYPE_UNKNOWN with ERROR_INVALID_HANDLE for a value
// that is not an open file.
DWORD GetFileType(HANDLE hFile);
// On a handle opened with DELETE access: FileRenameInfo renames the file within
// the folder it was opened in (RootDirectory null, FileName a name without a
// folder; ERROR_INVALID_NAME otherwise), replacing a file or symlink at that
// name when ReplaceIfExists is set (ERROR_ALREADY_EXISTS when it is not);
// FileDispositionInfo with DeleteFile set deletes the file when the handle is
// closed, under the name it has then. ERROR_ACCESS_DENIED without DELETE
// access; other classes are not served (ERROR_INVALID_PARAMETER).
BOOL SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                LPVOID lpFileInformation, DWORD dwBufferSize);
// Renames a file. With MOVEFILE_REPLACE_EXISTING a file or symlink at the new
// name is replaced in one step (a symlink itself, never its target); without it
// an existing new name fails with ERROR_ALREADY_EXISTS. Other flags are refused.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
// What stands at the name itself (a symlink is not followed): a folder, a
// symlink (REPARSE_POINT), a device, FIFO or socket (DEVICE), or a file
// (NORMAL, with READONLY when no one may write it); INVALID_FILE_ATTRIBUTES with
// GetLastError set when nothing does.
DWORD GetFileAttributesW(LPCWSTR lpFileName);

// The CRT's file removal: 0 when the file is deleted, else -1 with errno set
// (EACCES for a directory, as the CRT answers, ENOENT for a missing file, EINVAL
// for a null path). Paths are UTF-8 on disk.
int _wremove(const wchar_t* path);

}  // extern "C"
