// The log output filter: stores the whole job, as bytes, in a capture file named
// by the driver's LogOutput pattern, then forwards the file's bytes to the next
// filter and records the file's path in the property bag.
#pragma once

#include "base/xps/filterpipeline/XpsFilterBase.h"

namespace scrivener {

// The property that names the capture file, in generic form.
constexpr const wchar_t* kTemporaryXpsFilenameProperty = L"OP_TemporaryXpsFilename";
// The size of every block moved in either direction.
constexpr ULONG kCaptureBlockSize = 102400;

class LogOutputXpsFilter : public base::xps::filterpipeline::XpsFilterBase {
 public:
  LogOutputXpsFilter();
  ~LogOutputXpsFilter() override;

 protected:
  // Captures the job and forwards it. Throws when the pipeline gives no reader or
  // writer (std::runtime_error), when a read or write of the pipeline fails
  // (HresultError with its HRESULT), when a folder on the way cannot be made
  // (Boost.Filesystem's error), and when the capture file cannot be written or
  // read back as it was written (HresultError with the system's error, E_FAIL when
  // there is none). The writer is closed only when the whole job was forwarded.
  void Run() override;
  void OnRunFinished() override;
  // In temporary-file mode (a pattern without literal text) deletes the file the
  // property names; a log file stays.
  void OnShutdown() override;
};

}  // namespace scrivener
