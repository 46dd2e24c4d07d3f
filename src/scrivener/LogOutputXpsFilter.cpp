#include "scrivener/LogOutputXpsFilter.h"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exception/ErrorIdiom.h"
#include "base/utility/DriverInfo.h"
#include "base/utility/StringUtility.h"
#include "base/xps/filterpipeline/ModuleObjectCount.h"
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

// The HRESULT of the file operation that just failed: the system's error, or
// E_FAIL when the system reports none.
HRESULT LastFileError() {
  unsigned long error = ERROR_SUCCESS;
  if (_get_doserrno(&error) != 0 || error == ERROR_SUCCESS) return E_FAIL;
  return HRESULT_FROM_WIN32(error);
}

// A capture that cannot be trusted ends the job: the log line says what failed on
// which file, the exception carries the HRESULT.
[[noreturn]] void ThrowCaptureError(const char* file, int line, HRESULT hr, const char* what,
                                    const std::string& path) {
  base::logging::LogWithErrorId(base::logging::LogLevelError, file, line, hr, "%s: %s", what, path.c_str());
  throw HresultError(hr, file, line);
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

  // The folders on the way, then the file. Boost.Filesystem takes the UTF-8 form,
  // so that a name outside ASCII works whatever the locale.
  const std::wstring path = base::utility::ToGenericPath(name.c_str());
  const std::string file = base::utility::StringUtility::ToUtf8(path);
  const boost::filesystem::path filePath(file);
  if (filePath.has_parent_path()) boost::filesystem::create_directories(filePath.parent_path());
  errno = 0;
  std::ofstream capture(file, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!capture.is_open()) {
    const HRESULT hr = LastFileError();
    // The property is not set, so shutdown would not find the system's empty file.
    if (temporary) ::_wremove(name.c_str());
    SCRIVENER_THROW_CAPTURE_ERROR(hr, "The capture file cannot be opened for writing", file);
  }

  // Published only once the file is open: the property never names a file that
  // holds something other than this job.
  {
    CComPtr<IPrintPipelinePropertyBag> bag(GetPropertyBag());
    CComBSTR value(path.c_str());
    CComVariant property(static_cast<LPCOLESTR>(value));
    bag->AddProperty(kTemporaryXpsFilenameProperty, &property);
  }

  std::vector<BYTE> buffer(kCaptureBlockSize);

  // The whole job into the file; the writer gets nothing yet.
  ULONGLONG captured = 0;
  for (BOOL endOfFile = FALSE; !endOfFile;) {
    ULONG bytesRead = 0;
    BASE_THROW_IF_FAILED(reader->ReadBytes(buffer.data(), kCaptureBlockSize, &bytesRead, &endOfFile));
    if (bytesRead > kCaptureBlockSize) {
      BASE_THROW_LOGGED(std::runtime_error, "ReadBytes reported more bytes than the buffer holds.");
    }
    if (bytesRead == 0) continue;
    errno = 0;
    capture.write(reinterpret_cast<const char*>(buffer.data()), bytesRead);
    if (!capture) SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be written", file);
    captured += bytesRead;
  }
  errno = 0;
  capture.close();
  if (capture.fail()) SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be closed", file);

  // The file back to the writer: blocks of kCaptureBlockSize, then the remainder,
  // which is 0 bytes when the job fills its last block. Only what was captured is
  // forwarded: a file that does not hold as many bytes is refused before a byte
  // goes out, and one that grows is refused before the excess goes out.
  errno = 0;
  std::ifstream readBack(file, std::ios::in | std::ios::binary);
  if (!readBack.is_open()) {
    SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be opened for reading", file);
  }
  readBack.seekg(0, std::ios::end);
  const std::streamoff size = readBack.tellg();
  readBack.seekg(0, std::ios::beg);
  if (!readBack || size < 0) SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be read", file);
  if (static_cast<ULONGLONG>(size) != captured) {
    SCRIVENER_THROW_CAPTURE_ERROR(E_FAIL, "The capture file does not hold what was captured", file);
  }
  ULONGLONG forwarded = 0;
  for (;;) {
    errno = 0;
    readBack.read(reinterpret_cast<char*>(buffer.data()), kCaptureBlockSize);
    const auto count = static_cast<ULONG>(readBack.gcount());
    if (readBack.bad()) SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be read", file);
    if (forwarded + count > captured) {
      SCRIVENER_THROW_CAPTURE_ERROR(E_FAIL, "The capture file does not hold what was captured", file);
    }
    ULONG bytesWritten = 0;
    BASE_THROW_IF_FAILED(writer->WriteBytes(buffer.data(), count, &bytesWritten));
    forwarded += count;
    if (!readBack) break;  // the end of the file
  }
  if (!readBack.eof()) SCRIVENER_THROW_CAPTURE_ERROR(LastFileError(), "The capture file cannot be read", file);
  if (forwarded != captured) {
    SCRIVENER_THROW_CAPTURE_ERROR(E_FAIL, "The capture file does not hold what was captured", file);
  }
  readBack.close();

  writer->Close();
}

void LogOutputXpsFilter::OnRunFinished() {}

void LogOutputXpsFilter::OnShutdown() {
  CComPtr<IPrintPipelinePropertyBag> bag(GetPropertyBag());
  // A filter that was never initialised has captured nothing.
  if (!bag) return;
  // The mode is the driver's pattern's, whatever Run did: a log file stays.
  if (HasLiteralText(GetDriverInfo()->GetLogOutputFormat())) return;
  CComVariant value;
  if (SUCCEEDED(bag->GetProperty(kTemporaryXpsFilenameProperty, &value)) && value.vt == VT_BSTR && value.bstrVal) {
    ::_wremove(value.bstrVal);
  }
}

}  // namespace scrivener
