// The log output filter: stores the whole job, as bytes, in a capture file named
// by the driver's LogOutput pattern, then forwards the file's bytes to the next
// filter and records the file's path in the property bag.
#pragma once

#include <mutex>
#include <string>

#include "base/xps/filterpipeline/XpsFilterBase.h"

namespace scrivener {

// The property that names the capture file, in generic form.
constexpr const wchar_t* kTemporaryXpsFilenameProperty = L"OP_TemporaryXpsFilename";
// What a capture that could not be read whole is kept under: the capture's
// name followed by this.
constexpr const wchar_t* kIncompleteSuffix = L".incomplete";
// The size of every block moved in either direction.
constexpr ULONG kCaptureBlockSize = 102400;
// Reads in a row that may bring no byte without reaching the end of the job
// before the job is given up.
constexpr unsigned kMaxEmptyReads = 1000;

class LogOutputXpsFilter : public base::xps::filterpipeline::XpsFilterBase {
 public:
  LogOutputXpsFilter();
  ~LogOutputXpsFilter() override;

 protected:
  // Captures the job and forwards it. The job is written to a private file of
  // its own (created exclusively, mode 0600) beside the capture file, which is
  // renamed into place once the job is read; a temporary capture is written
  // into the empty file the system made for it. The copy-back reads that open
  // file, so jobs that name the same capture at the same time never mix. A job
  // whose read fails leaves an older capture as it was: its bytes so far are
  // kept as the capture's name followed by kIncompleteSuffix, which the
  // property then names. Throws when
  // the pipeline gives no reader or writer (std::runtime_error), when a read or
  // write of the pipeline fails or the reader keeps giving nothing
  // (HresultError), when a folder on the way cannot be made (Boost.Filesystem's
  // error), and when the capture file cannot be made, written or read back as it
  // was written (HresultError with the system's error, E_FAIL when there is
  // none). The writer is closed only when the whole job was forwarded.
  void Run() override;
  void OnRunFinished() override;
  // In temporary-file mode (a pattern without literal text) deletes the capture
  // file this filter made; a log file stays.
  void OnShutdown() override;

 private:
  void SetCaptureFile(const std::wstring& path);
  // Names path (generic form) in the property bag's "OP_TemporaryXpsFilename".
  void PublishCaptureFile(const std::wstring& path);

  // The capture file this filter made, for OnShutdown to delete: a filter never
  // deletes another filter's capture, even when the property names that one.
  std::mutex m_captureMutex;
  std::wstring m_captureFile;
};

}  // namespace scrivener
