#include "scrivener/LogOutputXpsFilter.h"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exception/ErrorIdiom.h"
#include "base/utility/DriverInfo.h"
#include "base/utility/StringUtility.h"
#include "base/xps/filterpipeline/ModuleObjectCount.h"
#include "platform/utf8.h"
#include "scrivener/LogFileCounter.h"

namespace scrivener {

namespace {

using base::exception::HresultError;

// Log-file mode: the pattern yields text with no argument fed. Without literal
// text ("", "%d") the job goes to a temporary file.
bool HasLiteralText(const boost::wformat& pattern) { return pattern.size() != 0; }

// A new, empty temporary file made by the system, or an empty name when none can
// be made.
std::wstring MakeTemporaryFile() {
  wchar_t folder[MAX_PATH] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH, folder);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  wchar_t name[MAX_PATH] = {};
  if (::GetTempFileNameW(folder, L"kes", 0, name) == 0) return std::wstring();
  return name;
}

// The pattern filled with the next counter value. A pattern that expects several
// arguments gets that one value for each, so that every such pattern still names
// a capture file.
std::wstring NameFromPattern(boost::wformat& pattern) {
  const int expected = pattern.remaining_args();
  if (expected > 0) {
    const ULONG number = ::InterlockedIncrement(&LogFileCounter);
    for (int i = 0; i < expected; ++i) pattern % number;
  }
  return pattern.str();
}

// The HRESULT of the file call that just failed: its last error, or E_FAIL when
// the system reports none.
HRESULT LastFileError() {
  const DWORD error = ::GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// A capture that cannot be trusted ends the job: the log line says what failed on
// which file, the exception carries the HRESULT.
[[noreturn]] void ThrowCaptureError(const char* file, int line, HRESULT hr, const char* what,
                                    const std::string& path) {
  base::logging::LogWithErrorId(base::logging::LogLevelError, file, line, hr, "%s: %s", what, path.c_str());
  throw HresultError(hr, file, line);
}

// The file name of a path in generic form: what follows its last '/'.
std::wstring LeafName(const std::wstring& path) {
  const std::wstring::size_type slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The capture file while the job is written into it: either a private file
// beside the capture's name, which takes that name once the job is read whole,
// or the empty temporary file the system made for this job, written in place.
// The private file is renamed and deleted through its handle, in the folder it
// was made in, so a folder swapped for another on the way is never written.
class CaptureFile {
 public:
  CaptureFile() = default;
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;
  // A private file still here (not put in place) goes with the handle.
  ~CaptureFile() {
    if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
  }

  // Creates a new private file named after path: created exclusively, so
  // nothing that stands at a name (a symlink, another job's file) is ever
  // opened, and marked to be deleted unless it is put in place. False, with the
  // last error set, when no such file can be made.
  bool CreatePrivate(const std::wstring& path) {
    static volatile ULONG s_count = 0;
    wchar_t process[16];
    std::swprintf(process, sizeof process / sizeof process[0], L"%lx",
                  static_cast<unsigned long>(::GetCurrentProcessId()));
    for (unsigned attempt = 0; attempt < 10000; ++attempt) {
      wchar_t number[16];
      std::swprintf(number, sizeof number / sizeof number[0], L"%lx",
                    static_cast<unsigned long>(::InterlockedIncrement(&s_count)));
      const std::wstring name = path + L"." + process + L"-" + number + L".part";
      m_handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (m_handle != INVALID_HANDLE_VALUE) return MarkForDeletion(true);
      if (::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
  }
  // Opens the empty file the system made at path for this job, which is the
  // capture file from the start: nothing is renamed over it. False, with the
  // last error set, when it is gone or is no longer an empty file.
  bool OpenPlaceholder(const std::wstring& path) {
    m_inPlace = true;
    m_handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size = {};
    if (::GetFileType(m_handle) != FILE_TYPE_DISK || !::GetFileSizeEx(m_handle, &size) || size.QuadPart != 0) {
      ::SetLastError(ERROR_FILE_EXISTS);
      return false;
    }
    return true;
  }
  // Renames the private file to name in its folder in one step, replacing what
  // stands there (a symlink is replaced, not followed); it then stays.
  bool RenameTo(const std::wstring& name) {
    std::vector<BYTE> buffer(offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), info->FileName);
    if (!MarkForDeletion(false)) return false;
    if (!::SetFileInformationByHandle(m_handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
      const DWORD error = ::GetLastError();
      MarkForDeletion(true);
      ::SetLastError(error);
      return false;
    }
    m_inPlace = true;
    return true;
  }
  HANDLE Handle() const { return m_handle; }
  // The job's bytes stand under a name of their own: the capture's, or its
  // incomplete one.
  bool InPlace() const { return m_inPlace; }

 private:
  bool MarkForDeletion(bool remove) {
    FILE_DISPOSITION_INFO disposition = {remove ? BOOLEAN(TRUE) : BOOLEAN(FALSE)};
    return ::SetFileInformationByHandle(m_handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
  }

  HANDLE m_handle = INVALID_HANDLE_VALUE;
  bool m_inPlace = false;
};

// What stands at the capture's name and may not be replaced by a file: a folder,
// a device, a FIFO or a socket. S_OK when the name is free or holds a file or a
// symlink (which the rename replaces without following).
HRESULT CheckCaptureName(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return S_OK;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
  if (attributes & FILE_ATTRIBUTE_DEVICE) return E_ACCESSDENIED;
  return S_OK;
}

}  // namespace

#define SCRIVENER_THROW_CAPTURE_ERROR(hr, what, path) ThrowCaptureError(__FILE__, __LINE__, (hr), (what), (path))

LogOutputXpsFilter::LogOutputXpsFilter() { ::InterlockedIncrement(&base::xps::filterpipeline::ModuleObjectCount); }

LogOutputXpsFilter::~LogOutputXpsFilter() { ::InterlockedDecrement(&base::xps::filterpipeline::ModuleObjectCount); }

void LogOutputXpsFilter::Run() {
  // A null stream means the shutdown has been requested already; nothing is captured.
  CComPtr<IPrintReadStream> reader;
  GetReader(&reader);
  if (!reader) BASE_THROW_LOGGED(std::runtime_error, "The pipeline gave no IPrintReadStream reader.");
  CComPtr<IPrintWriteStream> writer;
  GetWriter(&writer);
  if (!writer) BASE_THROW_LOGGED(std::runtime_error, "The pipeline gave no IPrintWriteStream writer.");

  // The capture file's name.
  boost::wformat pattern(GetDriverInfo()->GetLogOutputFormat());
  std::wstring name;
  bool temporary = false;
  if (!HasLiteralText(pattern)) {
    name = MakeTemporaryFile();
    temporary = !name.empty();
    if (!temporary) pattern = boost::wformat(base::utility::DefaultLogOutputPattern());
  }
  if (!temporary) name = NameFromPattern(pattern);
  const std::wstring path = base::utility::ToGenericPath(name.c_str());
  // The system's empty file is this filter's own from the start.
  if (temporary) SetCaptureFile(path);

  // The name's bytes as the file system takes them, for the folders on the way.
  std::string file;
  if (!platform::ToFileSystemName(path, file)) {
    SCRIVENER_THROW_CAPTURE_ERROR(HRESULT_FROM_WIN32(ERROR_INVALID_NAME),
                                  "The capture file's name cannot be represented on the file system",
                                  base::utility::StringUtility::ToUtf8(path));
  }
  CaptureFile capture;
  if (temporary) {
    if (!capture.OpenPlaceholder(path)) {
      SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be opened for writing", file);
    }
  } else {
    const boost::filesystem::path filePath(file);
    if (filePath.has_parent_path()) boost::filesystem::create_directories(filePath.parent_path());
    const HRESULT taken = CheckCaptureName(path);
    if (FAILED(taken)) SCRIVENER_THROW_CAPTURE_ERROR(taken, "The capture file cannot be opened for writing", file);
    if (!capture.CreatePrivate(path)) {
      SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be opened for writing", file);
    }
  }

  // Published only once the file is open: the property never names a file that
  // holds something other than this job.
  PublishCaptureFile(path);

  std::vector<BYTE> buffer(kCaptureBlockSize);

  // A job that cannot be read whole keeps what arrived beside the capture,
  // under a name that says so; an older capture of the job's name stays as it
  // was, and the property names the incomplete file.
  const auto keepIncomplete = [&] {
    if (capture.InPlace()) return;
    const std::wstring incomplete = path + kIncompleteSuffix;
    if (capture.RenameTo(LeafName(incomplete))) {
      PublishCaptureFile(incomplete);
      SetCaptureFile(incomplete);
    }
  };

  // The whole job into the file; the writer gets nothing yet.
  ULONGLONG captured = 0;
  unsigned emptyReads = 0;
  for (BOOL endOfFile = FALSE; !endOfFile;) {
    ULONG bytesRead = 0;
    const HRESULT hr = reader->ReadBytes(buffer.data(), kCaptureBlockSize, &bytesRead, &endOfFile);
    if (FAILED(hr)) {
      keepIncomplete();
      BASE_THROW_HRESULT(hr);
    }
    if (bytesRead > kCaptureBlockSize) {
      BASE_THROW_LOGGED(std::runtime_error, "ReadBytes reported more bytes than the buffer holds.");
    }
    if (bytesRead == 0) {
      if (!endOfFile && ++emptyReads >= kMaxEmptyReads) {
        keepIncomplete();
        base::logging::LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__,
                                      HRESULT_FROM_WIN32(ERROR_READ_FAULT),
                                      "ReadBytes gave no byte %u times in a row without reaching the end of the job.",
                                      kMaxEmptyReads);
        BASE_THROW_HRESULT(HRESULT_FROM_WIN32(ERROR_READ_FAULT));
      }
      continue;
    }
    emptyReads = 0;
    DWORD written = 0;
    if (!::WriteFile(capture.Handle(), buffer.data(), bytesRead, &written, nullptr) || written != bytesRead) {
      SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be written", file);
    }
    captured += bytesRead;
  }

  // The whole job is in the file: a private file takes the capture's name in
  // one step. A folder or device that appeared there meanwhile is not replaced.
  if (!capture.InPlace()) {
    const HRESULT stillTaken = CheckCaptureName(path);
    if (FAILED(stillTaken)) SCRIVENER_THROW_CAPTURE_ERROR(stillTaken, "The capture file cannot be put in place", file);
    if (!capture.RenameTo(LeafName(path))) {
      SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be put in place", file);
    }
  }
  SetCaptureFile(path);

  // The job's own file back to the writer, whatever the name holds by now:
  // blocks of kCaptureBlockSize, then the remainder, which is 0 bytes when the
  // job fills its last block. Only what was captured is forwarded: a file that
  // does not hold as many bytes is refused before a byte goes out, and one that
  // grows is refused before the excess goes out.
  LARGE_INTEGER start = {};
  LARGE_INTEGER size = {};
  if (!::SetFilePointerEx(capture.Handle(), start, nullptr, FILE_BEGIN) || !::GetFileSizeEx(capture.Handle(), &size)) {
    SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be read", file);
  }
  if (size.QuadPart < 0 || static_cast<ULONGLONG>(size.QuadPart) != captured) {
    SCRIVENER_THROW_CAPTURE_ERROR(E_FAIL, "The capture file does not hold what was captured", file);
  }
  ULONGLONG forwarded = 0;
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(capture.Handle(), buffer.data(), kCaptureBlockSize, &count, nullptr)) {
      SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be read", file);
    }
    if (forwarded + count > captured) {
      SCRIVENER_THROW_CAPTURE_ERROR(E_FAIL, "The capture file does not hold what was captured", file);
    }
    ULONG bytesWritten = 0;
    BASE_THROW_IF_FAILED(writer->WriteBytes(buffer.data(), count, &bytesWritten));
    forwarded += count;
    if (count < kCaptureBlockSize) break;  // the end of the file
  }
  if (forwarded != captured) {
    SCRIVENER_THROW_CAPTURE_ERROR(E_FAIL, "The capture file does not hold what was captured", file);
  }

  writer->Close();
}

void LogOutputXpsFilter::SetCaptureFile(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(m_captureMutex);
  m_captureFile = path;
}

void LogOutputXpsFilter::PublishCaptureFile(const std::wstring& path) {
  CComPtr<IPrintPipelinePropertyBag> bag(GetPropertyBag());
  CComBSTR value(path.c_str());
  CComVariant property(static_cast<LPCOLESTR>(value));
  bag->AddProperty(kTemporaryXpsFilenameProperty, &property);
}

void LogOutputXpsFilter::OnRunFinished() {}

void LogOutputXpsFilter::OnShutdown() {
  CComPtr<IPrintPipelinePropertyBag> bag(GetPropertyBag());
  // A filter that was never initialised has captured nothing.
  if (!bag) return;
  // The mode is the driver's pattern's, whatever Run did: a log file stays.
  if (HasLiteralText(GetDriverInfo()->GetLogOutputFormat())) return;
  // The file this filter made: the property may name another filter's by now.
  std::wstring own;
  {
    std::lock_guard<std::mutex> lock(m_captureMutex);
    own.swap(m_captureFile);
  }
  if (!own.empty()) ::_wremove(own.c_str());
}

}  // namespace scrivener
