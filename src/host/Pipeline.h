// Runs print jobs through a printer's filter pipeline: every filter on its own
// thread, bounded channels between neighbours, the job's input and output as
// files.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ModuleCache.h"
#include "host/PipelineConfig.h"
#include "host/PrinterDefinition.h"

namespace host {

struct JobOptions {
  std::string input;
  std::string output;
  std::vector<BYTE> userTicket;    // the user's PrintTicket ("PerUserPrintTicket")
  std::wstring userName = L"user";
  // Called about four times a second while the job runs, with the input bytes read so far.
  std::function<void(ULONGLONG done, ULONGLONG total)> progress;
  std::size_t channelCapacity = 1 << 20;  // bytes buffered between two byte-stream filters
  std::size_t partCapacity = 16;          // parts queued between two XPS-part filters

  // For tests: keep the sizes of the last filter's WriteBytes calls, and make
  // the input fail with inputFaultHr once a read would pass inputFaultOffset.
  bool recordOutputWrites = false;
  ULONGLONG inputFaultOffset = ~0ull;
  HRESULT inputFaultHr = E_FAIL;
};

struct FilterReport {
  std::string name;
  HRESULT initialize = S_OK;
  HRESULT start = S_OK;
  HRESULT shutdown = S_OK;
  bool started = false;
  bool filterFinished = false;   // the filter told its manager control
  bool leftImpersonating = false;  // the filter's thread still impersonated after a call
};

struct JobResult {
  HRESULT hr = S_OK;
  std::string message;  // empty on success
  std::vector<FilterReport> filters;
  std::map<std::wstring, std::wstring> properties;  // the string properties at the job's end
  std::vector<ULONG> outputWrites;                  // with recordOutputWrites
  bool outputClosedByFilter = false;                // the last filter closed its writer
  bool Succeeded() const { return SUCCEEDED(hr); }
};

class PipelineHost {
 public:
  // Reads the printer definition and its pipeline configuration and registers
  // the printer with the spooler; throws HostError.
  PipelineHost(const std::string& printerFolder, std::vector<std::string> moduleFolders);
  ~PipelineHost();

  // Runs one job. The output file is written only when the job succeeds.
  JobResult Run(const JobOptions& options);

  const PrinterDefinition& Printer() const { return m_printer; }
  ModuleCache& Modules() { return m_modules; }

 private:
  PrinterDefinition m_printer;
  PipelineConfig m_config;
  std::unique_ptr<RegisteredPrinter> m_registration;
  ModuleCache m_modules;
};

}  // namespace host
