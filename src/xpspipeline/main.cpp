// xpspipeline: runs print jobs through a printer's filter pipeline.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/files/FileAccess.h"
#include "host/core/HostError.h"
#include "host/package/XpsPackageInfo.h"
#include "host/pipeline/Pipeline.h"
#include "host/pipeline/SignalWatcher.h"
#include "host/printer/UserTicket.h"
#include "platform/utf8.h"
#include "xpspipeline/CommandLine.h"
#include "xpspipeline/TicketSettings.h"

namespace fs = std::filesystem;

namespace {

// Where the filter modules lie relative to the executable: beside bin/ in the
// build tree, and in the installed module folder, so a moved or DESTDIR
// install finds its own modules.
std::vector<std::string> DefaultModuleDirs(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0, ec);
  const fs::path bin = self.parent_path();
  std::vector<std::string> dirs{(bin.parent_path() / "lib").string()};
#ifdef XPSPIPELINE_MODULE_DIR_FROM_BIN
  dirs.push_back((bin / XPSPIPELINE_MODULE_DIR_FROM_BIN).lexically_normal().string());
#endif
  return dirs;
}

// A file a job names, to tell whether two names are the same file.
struct FileIdentity {
  std::string resolved;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;

  explicit FileIdentity(const std::string& path) {
    std::error_code ec;
    resolved = fs::weakly_canonical(fs::absolute(path, ec), ec).string();
    if (ec) resolved = fs::absolute(path, ec).lexically_normal().string();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      exists = true;
      device = st.st_dev;
      inode = st.st_ino;
    }
  }
  bool operator==(const FileIdentity& other) const {
    return resolved == other.resolved || (exists && other.exists && device == other.device && inode == other.inode);
  }
};

struct JobFiles {
  std::string input;
  std::string output;
};

// Why the jobs may not run together: two outputs that are one file, or an
// output that would replace an input. Empty when they may.
std::string FindClash(const std::vector<JobFiles>& jobs) {
  std::vector<std::unique_ptr<FileIdentity>> inputs;
  std::vector<std::unique_ptr<FileIdentity>> outputs;
  for (const JobFiles& job : jobs) {
    inputs.push_back(job.input == "-" ? nullptr : std::make_unique<FileIdentity>(job.input));
    outputs.push_back(job.output == "-" ? nullptr : std::make_unique<FileIdentity>(job.output));
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!outputs[i]) continue;
    for (std::size_t j = i + 1; j < jobs.size(); ++j) {
      if (outputs[j] && *outputs[i] == *outputs[j]) {
        return "the inputs " + jobs[i].input + " and " + jobs[j].input + " would both be written to " + jobs[i].output;
      }
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      if (!inputs[j] || !(*outputs[i] == *inputs[j])) continue;
      if (i == j) return "the output " + jobs[i].output + " of " + jobs[i].input + " is that input itself";
      return "the output " + jobs[i].output + " of " + jobs[i].input + " would replace the input " + jobs[j].input;
    }
  }
  return std::string();
}

std::string LoginName() {
  const char* user = std::getenv("USER");
  return user && *user ? user : "user";
}

class Progress {
 public:
  explicit Progress(std::string name) : m_name(std::move(name)), m_tty(::isatty(STDERR_FILENO) != 0) {}
  ~Progress() {
    if (m_shown && m_tty) std::fputc('\n', stderr);
  }
  void operator()(ULONGLONG done, ULONGLONG total) {
    if (total < kThreshold) return;  // small jobs finish before a line would help
    const int percent = static_cast<int>(done * 100 / total);
    if (!m_tty && percent < m_lastPercent + 10 && percent != 100) return;
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    m_shown = true;
    std::fprintf(stderr, "%sxpspipeline: %s: %3d%% (%.1f of %.1f MB)%s", m_tty ? "\r" : "", m_name.c_str(), percent,
                 done / 1e6, total / 1e6, m_tty ? "" : "\n");
    std::fflush(stderr);
  }

 private:
  static constexpr ULONGLONG kThreshold = 4 << 20;
  std::string m_name;
  bool m_tty;
  bool m_shown = false;
  int m_lastPercent = -10;
};

// An error of the host as the user reads it: a file's error already ends with
// the system's reason, others name the HRESULT and its text.
std::string Describe(const host::HostError& e) {
  if (dynamic_cast<const host::FileError*>(&e)) return e.what();
  return std::string(e.what()) + " [" + host::DescribeHresult(e.Hresult()) + "]";
}

// A job's message, led by the job's input unless it names the input already.
std::string JobMessage(const std::string& input, const std::string& message) {
  const std::string name = input == "-" ? "standard input" : input;
  // Named as a word of its own ("cannot open a.xps: ..."), not inside another name.
  for (std::size_t at = message.find(name); at != std::string::npos; at = message.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at == 0 || message[at - 1] == ' ') && (end == message.size() || message[end] == ':' || message[end] == ' ')) {
      return message;
    }
  }
  return name + ": " + message;
}

// The debug log is opened (and created) now, as the sink opens it, so that a log
// that cannot be written refuses the run before any job, rather than losing the lines.
std::string CheckDebugLog(const std::string& path) {
  const std::string problem = platform::DebugOutputProblem(path);
  return problem.empty() ? problem : "cannot open the debug log " + path + ": " + problem;
}

int Run(xpspipeline::RunOptions o, const char* argv0) {
  const std::string logProblem = CheckDebugLog(o.debugLog);
  if (!logProblem.empty()) {
    std::cerr << "xpspipeline: error: " << logProblem << "\n";
    return 2;
  }
  if (!o.debugLog.empty()) ::setenv(platform::kDebugOutputVariable, o.debugLog.c_str(), 1);
  for (const std::string& dir : DefaultModuleDirs(argv0)) o.moduleDirs.push_back(dir);

  if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1) {
    std::cerr << "xpspipeline: error: standard input can be read by one job only\n";
    return 2;
  }
  std::error_code ec;
  const bool many = o.inputs.size() > 1;
  const bool outputIsFolder = o.output != "-" && fs::is_directory(o.output, ec);
  if (many && !outputIsFolder) {
    std::cerr << "xpspipeline: error: with several inputs, " << o.output << " must be an existing folder\n";
    return 2;
  }
  std::vector<JobFiles> jobs;
  for (const auto& input : o.inputs) {
    if (input == "-" && outputIsFolder) {
      std::cerr << "xpspipeline: error: standard input has no file name: give -o FILE or -o - for it\n";
      return 2;
    }
    jobs.push_back({input, outputIsFolder ? (fs::path(o.output) / fs::path(input).filename()).string() : o.output});
  }
  const std::string clash = FindClash(jobs);
  if (!clash.empty()) {
    std::cerr << "xpspipeline: error: " << clash << "; nothing was run\n";
    return 2;
  }
  // A reader that goes away, or a file grown past the size limit, makes the write
  // fail (and the job with it), rather than end the process with its files left.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);

  try {
    host::PipelineHost pipeline(o.printer, o.moduleDirs);
    // SIGINT and SIGTERM cancel the running job, which removes its temporary
    // files on its way out. With no job running nothing is left to remove, and
    // a second signal ends a job that does not stop.
    host::SignalWatcher signals([&pipeline](int signal) {
      static std::atomic<int> seen{0};
      const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
      if (seen.fetch_add(1) > 0 || !pipeline.Interrupt(name)) ::_exit(128 + signal);
    });
    if (!o.settings.media.empty() && !pipeline.Printer().capabilities.empty()) {
      // The printer's own sizes: a size it does not offer is refused, not
      // replaced by its default.
      const std::string& capabilities = pipeline.Printer().capabilities;
      try {
        o.settings.media = xpspipeline::ChooseOfferedMedia(
            o.settings.media,
            xpspipeline::OfferedMediaSizes(host::ReadLimitedFile(capabilities, "PrintCapabilities", host::kTicketFileLimit)),
            pipeline.Printer().name);
      } catch (const std::invalid_argument& e) {
        std::cerr << "xpspipeline: error: " << e.what() << "\n";
        return 2;
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(capabilities + ": " + e.what());
      }
    }
    std::vector<BYTE> ticket;
    const std::string ticketPath = o.ticket.empty() ? pipeline.Printer().defaultTicket : o.ticket;
    if (!ticketPath.empty()) {
      const std::string bytes = host::ReadLimitedFile(ticketPath, "PrintTicket", host::kTicketFileLimit);
      ticket.assign(bytes.begin(), bytes.end());
    }
    if (!o.settings.Empty() || !ticket.empty()) {
      try {
        const std::string edited =
            xpspipeline::ApplyTicketSettings(std::string(ticket.begin(), ticket.end()), o.settings);
        ticket.assign(edited.begin(), edited.end());
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(ticketPath + ": " + e.what());
      }
    }
    host::CheckUserTicket(pipeline.Printer().name, ticket,
                          ticketPath.empty() ? "the PrintTicket of the command line's options" : ticketPath,
                          platform::FromUtf8(o.user.empty() ? LoginName() : o.user));
    int status = 0;
    for (const JobFiles& files : jobs) {
      if (pipeline.Interrupted()) break;
      host::JobOptions job;
      job.input = files.input;
      job.output = files.output;
      job.userTicket = ticket;
      job.userName = platform::FromUtf8(o.user.empty() ? LoginName() : o.user);
      Progress progress(files.input == "-" ? "standard input" : fs::path(files.input).filename().string());
      job.progress = std::ref(progress);
      const host::JobResult result = pipeline.Run(job);
      if (!result.Succeeded()) {
        std::cerr << "xpspipeline: error: " << JobMessage(files.input, result.message) << "\n";
        status = 1;
      }
    }
    if (signals.Received()) return 128 + signals.Received();
    return status;
  } catch (const host::HostError& e) {
    std::cerr << "xpspipeline: error: " << Describe(e) << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "xpspipeline: error: " << e.what() << "\n";
    return 1;
  }
}

int Info(const std::string& file) {
  try {
    // Opened first so that a missing file or a folder is named as such, not
    // as a damaged package.
    host::OpenRegularFile(file, "");
    host::DescribePackage(file, std::cout);
    return 0;
  } catch (const host::FileError& e) {
    std::cerr << "xpspipeline: error: " << e.what() << "\n";
    return 1;
  } catch (const host::HostError& e) {
    std::cerr << "xpspipeline: error: " << JobMessage(file, Describe(e)) << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const xpspipeline::CommandLine line = xpspipeline::ParseCommandLine(argc, argv);
  if (line.exitStatus >= 0) {
    std::cout << line.out;
    std::cerr << line.err;
    return line.exitStatus;
  }
  if (line.command == xpspipeline::CommandLine::Info) return Info(line.infoFile);
  return Run(line.run, argv[0]);
}
