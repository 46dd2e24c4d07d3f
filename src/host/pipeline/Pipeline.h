// Runs print jobs through a printer's filter pipeline: every filter on its own
// thread, bounded channels between neighbours, the job's input and output as
// files.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/JobControl.h"
#include "host/printer/ModuleCache.h"
#include "host/printer/PipelineConfig.h"
#include "host/printer/PrinterDefinition.h"
#include "host/package/ZipWriter.h"

namespace host {

struct JobOptions {
  std::string input;   // a regular file, or "-": standard input
  std::string output;  // a file, a FIFO or device (written directly), or "-": standard output
  std::vector<BYTE> userTicket;    // the user's PrintTicket ("PerUserPrintTicket")
  std::wstring userName = L"user";
  // Called about four times a second while the job runs, with the input bytes read so far.
  std::function<void(ULONGLONG done, ULONGLONG total)> progress;
  std::size_t channelCapacity = 1 << 20;  // bytes buffered between two byte-stream filters
  std::size_t partCapacity = 16;          // parts queued between two XPS-part filters
  // The threads that compress an output package's parts (0: the package writer's own thread).
  unsigned compressionWorkers = ZipWriter::DefaultWorkers();

  // For tests: keep the sizes of the last filter's WriteBytes calls, and make
  // the input fail with inputFaultHr once a read would pass inputFaultOffset.
  bool recordOutputWrites = false;
  ULONGLONG inputFaultOffset = ~0ull;
  HRESULT inputFaultHr = E_FAIL;
  // And make the write stream of every new part a filter makes fail with
  // partWriteFaultHr once the part would pass partWriteFaultOffset bytes.
  ULONGLONG partWriteFaultOffset = ~0ull;
  HRESULT partWriteFaultHr = S_OK;
  // And make the output package's entry numbered workerFaultEntry (from 0) fail
  // on its worker with workerFaultHr.
  std::size_t workerFaultEntry = ~std::size_t(0);
  HRESULT workerFaultHr = S_OK;
};

struct FilterReport {
  std::string name;
  HRESULT initialize = S_OK;
  HRESULT start = S_OK;
  HRESULT shutdown = S_OK;
  bool started = false;
  bool filterFinished = false;   // the filter told its manager control
  bool leftImpersonating = false;  // the filter's thread still impersonated after a call
  std::vector<std::string> loggedErrors;  // the last errors the filter logged on its thread, oldest first
};

struct JobResult {
  HRESULT hr = S_OK;
  std::string message;  // empty on success
  std::vector<FilterReport> filters;
  std::map<std::wstring, std::wstring> properties;  // the string properties at the job's end
  std::vector<ULONG> outputWrites;                  // with recordOutputWrites
  bool outputClosedByFilter = false;                // the last filter closed its writer
  bool interrupted = false;                         // Interrupt cancelled the job
  bool Succeeded() const { return SUCCEEDED(hr); }
};

class PipelineHost {
 public:
  // Reads the printer definition and its pipeline configuration and registers
  // the printer with the spooler; throws HostError.
  PipelineHost(const std::string& printerFolder, std::vector<std::string> moduleFolders);
  ~PipelineHost();

  // Runs one job. A regular output file is replaced only when the job succeeds.
  JobResult Run(const JobOptions& options);

  // Cancels the running jobs as a shutdown request does (reason ERROR_CANCELLED,
  // why names the cause) and every job that starts later. Safe from any thread;
  // answers whether a job was running (one may hold temporary files).
  bool Interrupt(const std::string& why);
  bool Interrupted() const;

  const PrinterDefinition& Printer() const { return m_printer; }
  ModuleCache& Modules() { return m_modules; }

 private:
  PrinterDefinition m_printer;
  PipelineConfig m_config;
  std::unique_ptr<RegisteredPrinter> m_registration;
  ModuleCache m_modules;

  struct RunningJob {
    std::shared_ptr<JobControl> job;
    bool interrupted = false;
  };
  mutable std::mutex m_runningMutex;
  std::vector<RunningJob*> m_running;
  std::string m_interruptedBy;  // set once, by Interrupt
};

}  // namespace host
