#include "host/pipeline/Pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/pipeline/ByteChannel.h"
#include "host/files/FileAccess.h"
#include "host/files/FileStreams.h"
#include "host/pipeline/FilterServices.h"
#include "host/core/HostError.h"
#include "host/pipeline/PartChannel.h"
#include "host/pipeline/PropertyBag.h"
#include "host/package/XpsPackageReader.h"
#include "host/package/XpsPackageWriter.h"
#include "platform/debugobserver.h"
#include "platform/utf8.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Counts finished filters, so that ShutdownOperation waits for the whole job.
class Latch {
 public:
  explicit Latch(std::size_t count) : m_count(count) {}
  void CountDown() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count > 0 && --m_count == 0) m_done.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_count == 0; });
  }
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_done.wait_for(lock, timeout, [&] { return m_count == 0; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  std::size_t m_count;
};

// What one filter is connected to.
struct Stage {
  const FilterSpec* spec = nullptr;
  CComPtr<IPrintPipelineFilter> filter;
  CComPtr<IUnknown> reader;
  CComPtr<IUnknown> writer;
  std::shared_ptr<ByteChannel> output;  // the channel this filter writes, if any
  std::shared_ptr<ByteChannel> input;   // the channel this filter reads, if any
  std::shared_ptr<PartChannel> partInput;  // the parts this filter reads, if any
  CComPtr<ConsumerBase> consumer;          // the writer, when this filter sends parts
  // When this filter's parts become a package: the queue that the package
  // writer's thread reads, and the package it writes.
  std::shared_ptr<PartChannel> packageParts;
  CComPtr<PackageConsumer> package;
  CComPtr<ManagerControl> control;
  FilterReport report;
  std::string readingPart;  // the part the filter last was handed or read, if any
};

// "-" is a standard stream.
std::string DisplayName(const std::string& path, const char* standard) { return path == "-" ? standard : path; }

std::string FilterLabel(const FilterSpec& spec) { return "filter '" + spec.name + "' (" + spec.dll + ")"; }

// Clears a thread's impersonation that a filter left behind, and says so.
bool ResetImpersonation() {
  if (!platform::IsImpersonating()) return false;
  ::SetThreadToken(nullptr, nullptr);
  return true;
}

// A filter's COM method that throws fails instead of ending the host.
template <class F>
HRESULT Guarded(F&& call) noexcept {
  return platform::ComGuard(std::forward<F>(call));
}

// The message of an error line of the filters' log ("file(line) : message",
// or "file(line) : ErrorID:n(0xn) message" with n not 0), else empty.
std::string LoggedError(const std::string& text) {
  const std::size_t mark = text.find(") : ");
  if (mark == std::string::npos || text.find('(') > mark) return std::string();
  std::string message = text.substr(mark + 4);
  if (message.rfind("ErrorID:", 0) == 0) {
    if (message.rfind("ErrorID:0(", 0) == 0) return std::string();  // information and warnings
    const std::size_t end = message.find(") ");
    message = end == std::string::npos ? std::string() : message.substr(end + 2);
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message.find('\n') == std::string::npos ? message : std::string();
}

// Keeps the last errors a filter logs on its own thread for the job's message.
class LoggedErrors {
 public:
  explicit LoggedErrors(std::vector<std::string>& errors) {
    platform::SetThreadDebugOutputObserver([&errors](const std::string& text) {
      std::string message = LoggedError(text);
      if (message.empty()) return;
      if (errors.size() == 8) errors.erase(errors.begin());
      errors.push_back(std::move(message));
    });
  }
  ~LoggedErrors() { platform::SetThreadDebugOutputObserver(nullptr); }
  LoggedErrors(const LoggedErrors&) = delete;
  LoggedErrors& operator=(const LoggedErrors&) = delete;
};

void RunStage(Stage& stage, IPrintPipelinePropertyBag* properties, JobControl& job, Latch& finished) {
  FilterReport& report = stage.report;
  LoggedErrors errors(report.loggedErrors);
  ReadingPartRecord reading(stage.readingPart);
  CComPtr<Communicator> communicator = MakeCom<Communicator>(stage.reader.p, stage.writer.p);
  report.initialize =
      Guarded([&] { return stage.filter->InitializeFilter(communicator, properties, stage.control); });
  report.leftImpersonating |= ResetImpersonation();
  if (FAILED(report.initialize)) {
    job.Cancel(report.initialize, stage.spec->name);
  } else {
    report.started = true;
    report.start = Guarded([&] { return stage.filter->StartOperation(); });
    report.leftImpersonating |= ResetImpersonation();
    if (FAILED(report.start)) {
      job.Cancel(report.start, stage.spec->name);
    } else {
      // A filter that returns has written all it will write.
      if (stage.consumer) stage.consumer->CloseForFilter();
      if (stage.output) stage.output->Close();
    }
    // Nothing reads this filter's input any more: the filter before it must not wait.
    if (stage.input) stage.input->Abandon();
    if (stage.partInput) stage.partInput->Abandon();
  }
  finished.CountDown();
  finished.Wait();
  report.shutdown = Guarded([&] { return stage.filter->ShutdownOperation(); });
  report.leftImpersonating |= ResetImpersonation();
  report.filterFinished = stage.control->Finished();
}

// The package writer's thread: the parts a filter sent, in order, into the
// package; it ends the package once the filter has closed its writer.
void WritePackage(Stage& stage, JobControl& job) {
  PartChannel& parts = *stage.packageParts;
  PackageConsumer& package = *stage.package;
  for (;;) {
    CComPtr<IUnknown> part;
    HRESULT hr = parts.Pop(&part);
    if (SUCCEEDED(hr) && !part) {
      if (stage.consumer->ClosedBySender()) {
        package.CloseSender();
      } else {
        package.CloseForFilter();
      }
      return;
    }
    if (SUCCEEDED(hr)) {
      if (CComQIPtr<IXpsDocument> document{part}) {
        hr = package.SendXpsDocument(document);
      } else if (CComQIPtr<IFixedDocumentSequence> sequence{part}) {
        hr = package.SendFixedDocumentSequence(sequence);
      } else if (CComQIPtr<IFixedDocument> fixedDocument{part}) {
        hr = package.SendFixedDocument(fixedDocument);
      } else if (CComQIPtr<IFixedPage> page{part}) {
        hr = package.SendFixedPage(page);
      } else {
        hr = package.SendXpsUnknown(part);
      }
    }
    if (FAILED(hr)) {
      // The package consumer failed the job with its reason; this covers the rest.
      job.Fail(hr, "cannot write the output package: " + DescribeHresult(hr));
      break;
    }
  }
  parts.Abandon();  // the filter must not wait on a queue nobody reads
}

// Who stopped the job, and the part it was reading when it did.
std::string StoppedBy(const std::vector<Stage>& stages, const std::string& name) {
  std::string by = "the job was stopped by filter '" + name + "'";
  for (const Stage& stage : stages) {
    if (stage.report.name == name && !stage.readingPart.empty()) return by + " while reading " + stage.readingPart;
  }
  return by;
}

// Why a filter stopped the job, in its own words: the last error it logged that
// says more than the system text of the HRESULT it stopped with.
std::string FilterReason(const std::vector<Stage>& stages, const std::string& name, HRESULT hr) {
  const std::string described = DescribeHresult(hr);
  for (const Stage& stage : stages) {
    if (stage.report.name != name) continue;
    const auto& errors = stage.report.loggedErrors;
    for (auto it = errors.rbegin(); it != errors.rend(); ++it) {
      const std::string system = " (" + *it + ")";
      const bool restatesHresult =
          described.size() >= system.size() && described.compare(described.size() - system.size(), system.size(), system) == 0;
      if (!restatesHresult) return *it;
    }
  }
  return std::string();
}

}  // namespace

PipelineHost::PipelineHost(const std::string& printerFolder, std::vector<std::string> moduleFolders)
    : m_printer(PrinterDefinition::Load(printerFolder)),
      m_config(PipelineConfig::Load(m_printer.pipelineConfig)),
      m_modules(std::move(moduleFolders)) {
  m_registration = std::make_unique<RegisteredPrinter>(m_printer);
}

PipelineHost::~PipelineHost() = default;

bool PipelineHost::Interrupt(const std::string& why) {
  std::lock_guard<std::mutex> lock(m_runningMutex);
  if (m_interruptedBy.empty()) m_interruptedBy = why;
  for (RunningJob* running : m_running) {
    if (running->job->Cancel(HRESULT_FROM_WIN32(ERROR_CANCELLED), m_interruptedBy)) running->interrupted = true;
  }
  return !m_running.empty();
}

bool PipelineHost::Interrupted() const {
  std::lock_guard<std::mutex> lock(m_runningMutex);
  return !m_interruptedBy.empty();
}

JobResult PipelineHost::Run(const JobOptions& options) {
  JobResult result;
  auto job = std::make_shared<JobControl>();
  const std::size_t count = m_config.filters.size();
  std::vector<Stage> stages(count);
  CComPtr<FileReadStream> input;
  CComPtr<FileWriteStream> output;
  CComPtr<PackageProvider> packageInput;  // when the first filter reads parts
  std::unique_ptr<OutputFile> target;
  RunningJob running{job};
  bool registered = false;
  ULONGLONG total = 0;
  ULONGLONG inputRead = 0;
  // The message of a job that Interrupt cancelled, and whether it did.
  auto interrupted = [&]() -> bool {
    std::lock_guard<std::mutex> lock(m_runningMutex);
    if (!running.interrupted) return false;
    result.interrupted = true;
    result.hr = job->Reason();
    result.message = "the job was interrupted by " + job->CancelledBy() + ": " + DescribeHresult(result.hr);
    return true;
  };
  HANDLE token = platform::IssueUserToken(options.userName);

  try {
    // Opening may wait (for the end of standard input, for a FIFO's reader)
    // before the job counts as running: nothing temporary exists yet.
    input = MakeCom<FileReadStream>(options.input == "-" ? OpenStandardInput() : OpenRegularFile(options.input, ""), job);
    input->InjectFault(options.inputFaultOffset, options.inputFaultHr);
    target = std::make_unique<OutputFile>(options.output);
    {
      std::lock_guard<std::mutex> lock(m_runningMutex);
      m_running.push_back(&running);
      registered = true;
      if (!m_interruptedBy.empty() && job->Cancel(HRESULT_FROM_WIN32(ERROR_CANCELLED), m_interruptedBy)) {
        running.interrupted = true;
      }
    }
    if (job->IsCancelled()) throw HostError(job->Reason(), "the job was cancelled before it started");
    target->Create();
    output = MakeCom<FileWriteStream>(target->TakeDescriptor(), job);
    if (options.recordOutputWrites) output->RecordWrites();
    for (std::size_t i = 0; i < count; ++i) {
      Stage& stage = stages[i];
      stage.spec = &m_config.filters[i];
      const bool sendsParts = KindOf(stage.spec->output) == StreamKind::Parts;
      if (i == 0) {
        if (KindOf(stage.spec->input) == StreamKind::Parts) {
          // Standard input was spooled to a file the stream reads; a package needs the file.
          packageInput = options.input == "-" ? MakeCom<PackageProvider>(static_cast<IPrintReadStream*>(input.p), job)
                                              : MakeCom<PackageProvider>(options.input, job);
          stage.reader = static_cast<IXpsDocumentProvider*>(packageInput.p);
        } else {
          stage.reader = static_cast<IPrintReadStream*>(input.p);
        }
      }
      // Parts that become a package are written behind a part queue, on a thread
      // of their own, so that the filter goes on while they are compressed.
      auto packageBehindQueue = [&](IPrintWriteStream* out) {
        auto channel = std::make_shared<PartChannel>(job, options.partCapacity);
        job->AddWaker([weak = std::weak_ptr<PartChannel>(channel)] {
          if (auto c = weak.lock()) c->Wake();
        });
        stage.consumer = MakeCom<ChannelConsumer>(channel).p;
        stage.writer = static_cast<IXpsDocumentConsumer*>(stage.consumer.p);
        stage.packageParts = channel;
        stage.package = MakeCom<PackageConsumer>(out, job, options.compressionWorkers);
        stage.package->InjectWorkerFault(options.workerFaultEntry, options.workerFaultHr);
      };
      if (i + 1 == count) {
        if (sendsParts) {
          packageBehindQueue(output.p);
        } else {
          stage.writer = static_cast<IPrintWriteStream*>(output.p);
        }
      } else if (sendsParts && KindOf(m_config.filters[i + 1].input) == StreamKind::Parts) {
        auto channel = std::make_shared<PartChannel>(job, options.partCapacity);
        job->AddWaker([weak = std::weak_ptr<PartChannel>(channel)] {
          if (auto c = weak.lock()) c->Wake();
        });
        stage.consumer = MakeCom<ChannelConsumer>(channel).p;
        stage.writer = static_cast<IXpsDocumentConsumer*>(stage.consumer.p);
        stages[i + 1].partInput = channel;
        stages[i + 1].reader = static_cast<IXpsDocumentProvider*>(MakeCom<ChannelProvider>(channel).p);
      } else {
        // Bytes between the two, or parts written as a package into the bytes,
        // or bytes read as a package into parts.
        auto channel = std::make_shared<ByteChannel>(job, options.channelCapacity);
        job->AddWaker([weak = std::weak_ptr<ByteChannel>(channel)] {
          if (auto c = weak.lock()) c->Wake();
        });
        CComPtr<IPrintWriteStream> channelWriter = channel->CreateWriter();
        if (sendsParts) {
          packageBehindQueue(channelWriter.p);  // the package writer ends the bytes
        } else {
          stage.output = channel;
          stage.writer = channelWriter.p;
        }
        stages[i + 1].input = channel;
        CComPtr<IPrintReadStream> channelReader = channel->CreateReader();
        if (KindOf(m_config.filters[i + 1].input) == StreamKind::Parts) {
          stages[i + 1].reader = static_cast<IXpsDocumentProvider*>(MakeCom<PackageProvider>(channelReader.p, job).p);
        } else {
          stages[i + 1].reader = channelReader.p;
        }
      }
      if (stage.consumer) stage.consumer->InjectWriteFault({options.partWriteFaultOffset, options.partWriteFaultHr});
      stage.control = MakeCom<ManagerControl>(job, stage.spec->name);
      stage.report.name = stage.spec->name;
    }
    // Build every filter before any runs, so a missing module fails the job cleanly.
    for (Stage& stage : stages) {
      CComPtr<IClassFactory> factory = m_modules.GetFactory(*stage.spec, m_printer.driverFolder);
      const HRESULT hr = factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&stage.filter));
      if (FAILED(hr) || !stage.filter) {
        throw HostError(FAILED(hr) ? hr : E_POINTER, FilterLabel(*stage.spec) + " could not be created");
      }
    }

    CComPtr<PropertyBag> properties = MakeCom<PropertyBag>();
    properties->SetHandle(L"PrinterHandle", m_registration->Handle());
    properties->SetString(L"PrinterName", m_registration->Name());
    properties->SetHandle(L"UserSecurityToken", token);
    CComPtr<MemoryReadStreamFactory> ticket = MakeCom<MemoryReadStreamFactory>(options.userTicket);
    properties->SetObject(L"PerUserPrintTicket", static_cast<IPrintReadStreamFactory*>(ticket.p));

    Latch finished(count);
    std::vector<std::thread> threads;
    threads.reserve(2 * count);  // the filters' and the package writers'
    // A thread that cannot start (no memory left for its stack) fails the job;
    // those started end as a cancelled job ends, and are joined on every path.
    struct JoinAll {
      std::vector<std::thread>& threads;
      ~JoinAll() {
        for (auto& t : threads) {
          if (t.joinable()) t.join();
        }
      }
    } joinAll{threads};
    std::size_t filtersStarted = 0;
    try {
      for (Stage& stage : stages) {
        threads.emplace_back([&stage, &properties, &job, &finished] { RunStage(stage, properties, *job, finished); });
        ++filtersStarted;
      }
      for (Stage& stage : stages) {
        if (stage.package) threads.emplace_back([&stage, &job] { WritePackage(stage, *job); });
      }
    } catch (const std::system_error& e) {
      job->Fail(HresultFromErrno(e.code().value()), std::string("cannot start the job's threads: ") + e.what());
      for (std::size_t i = filtersStarted; i < count; ++i) finished.CountDown();
    }
    // The input may be read to its end while a filter still writes (a capture
    // is copied on after it is complete): the job is not done before it ends.
    // A package is read out of order: its progress is the compressed bytes of
    // the entries read so far, scaled to the file's size.
    total = input->Size();
    auto read = [&]() -> ULONGLONG {
      if (!packageInput) return input->Position();
      const double entries = static_cast<double>(packageInput->BytesTotal());
      const double done = static_cast<double>(packageInput->BytesRead());
      return entries > 0 ? static_cast<ULONGLONG>(done / entries * static_cast<double>(total)) : 0;
    };
    while (!finished.WaitFor(std::chrono::milliseconds(250))) {
      if (options.progress) options.progress(std::min(read(), total ? total - 1 : 0), total);
    }
    for (auto& t : threads) t.join();
    // Parts a filter skipped were never read: a package job that went through is whole.
    inputRead = packageInput ? total : input->Position();

    for (Stage& stage : stages) result.filters.push_back(stage.report);
    result.properties = properties->Strings();
    result.outputWrites = output->RecordedWrites();
    const bool sendsParts = !stages.empty() && stages.back().consumer;
    result.outputClosedByFilter = sendsParts ? stages.back().consumer->ClosedBySender() : output->IsClosed();
    if (!output->IsClosed()) output->Close();

    // A filter that stops because the output failed stops for the output's reason.
    const bool outputFailedFirst = FAILED(output->Status()) && (!job->IsCancelled() || job->Reason() == output->Status());
    if (job->IsCancelled() && !outputFailedFirst) {
      if (!interrupted()) {
        result.hr = job->Reason();
        const std::string detail = job->Message();
        std::string reason = FilterReason(stages, job->CancelledBy(), result.hr);
        // The PrintTicket provider does not know a printer without PrintCapabilities.
        if (result.hr == HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME) && m_printer.capabilities.empty()) {
          reason = "the printer '" + m_printer.name + "' has no PrintCapabilities document: name one with capabilities = FILE under [tickets] in " +
                   (fs::path(m_printer.folder) / "printer.ini").string();
        }
        const std::string by = StoppedBy(stages, job->CancelledBy());
        result.message = !detail.empty() ? detail + " [" + DescribeHresult(result.hr) + "]"
                         : reason.empty() ? by + ": " + DescribeHresult(result.hr)
                                          : by + ": " + reason + " [" + DescribeHresult(result.hr) + "]";
      }
    } else if (outputFailedFirst) {
      result.hr = output->Status();
      result.message = "cannot write " + DisplayName(options.output, "standard output") + ": " + DescribeHresult(result.hr);
    }
  } catch (const HostError& e) {
    if (!interrupted()) {
      result.hr = e.Hresult();
      // A file's error ends with the system's reason already.
      result.message = dynamic_cast<const FileError*>(&e) ? std::string(e.what())
                                                          : std::string(e.what()) + " [" + DescribeHresult(result.hr) + "]";
    }
  } catch (const std::exception& e) {
    result.hr = E_FAIL;
    result.message = std::string(e.what()) + " [" + DescribeHresult(result.hr) + "]";
  }

  // Release every object of the job before modules may unload.
  for (Stage& stage : stages) {
    stage.filter.Release();
    stage.reader.Release();
    stage.writer.Release();
    stage.control.Release();
    stage.consumer.Release();
    stage.package.Release();
  }
  stages.clear();
  input.Release();
  packageInput.Release();
  platform::RevokeUserToken(token);

  if (output) {
    if (!output->IsClosed()) output->Close();
    output.Release();
  }
  if (target) {
    if (result.Succeeded()) {
      try {
        target->Commit();
      } catch (const HostError& e) {
        result.hr = e.Hresult();
        result.message = std::string(e.what()) + " [" + DescribeHresult(result.hr) + "]";
      }
    } else {
      target->Discard();  // the old output stays
    }
    target.reset();
  }
  if (registered) {
    std::lock_guard<std::mutex> lock(m_runningMutex);
    m_running.erase(std::find(m_running.begin(), m_running.end(), &running));
  }
  if (options.progress && total && result.Succeeded()) options.progress(inputRead, total);
  return result;
}

}  // namespace host
