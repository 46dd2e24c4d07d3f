// xpspipeline: runs print jobs through a printer's filter pipeline.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/FileAccess.h"
#include "host/HostError.h"
#include "host/XpsPackageInfo.h"
#include "host/Pipeline.h"
#include "host/SignalWatcher.h"
#include "host/UserTicket.h"
#include "platform/utf8.h"
#include "xpspipeline/TicketSettings.h"

namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "usage: xpspipeline run --printer DIR [options] INPUT... -o OUTPUT\n"
    "       xpspipeline info FILE.xps\n"
    "\n"
    "info lists what an XPS package holds: its documents, their pages with their\n"
    "sizes (in 1/96 inch and mm), PrintTickets and resources.\n"
    "\n"
    "Runs each INPUT as one job through the printer's filter pipeline. OUTPUT is\n"
    "the output file, or an existing folder that receives one output per input\n"
    "under the input's file name (several inputs need a folder). An INPUT '-' is\n"
    "standard input, an OUTPUT '-' standard output.\n"
    "\n"
    "options:\n"
    "  --printer DIR      the printer definition folder (printer.ini, driver/)\n"
    "  -o, --output PATH  the output file, or folder for several inputs\n"
    "  --ticket FILE      the user's PrintTicket (default: the printer's default ticket)\n"
    "  --nup N            pages per sheet: 1, 2, 4, 6, 8, 9 or 16\n"
    "  --order NAME       the N-up presentation order (RightBottom, BottomRight, ...)\n"
    "  --media NAME       the media size, a Print Schema name (ISOA4, NorthAmericaLetter, ...)\n"
    "  --orientation NAME Portrait, Landscape, ReversePortrait or ReverseLandscape\n"
    "                     (these four write their features into the user's PrintTicket)\n"
    "  --user NAME        the user the job runs for (default: the login name)\n"
    "  --debug-log FILE   append the filters' debugger output to FILE ('stderr' for the terminal)\n"
    "  --module-dir DIR   where filter modules are looked for after the driver folder\n"
    "  -h, --help         this text\n"
    "\n"
    "The exit status is 0 only when every job succeeded: 1 when a job failed, 2 for\n"
    "a bad invocation, 130 or 143 when SIGINT or SIGTERM cancelled the job.\n";

struct Options {
  std::string printer;
  std::string output;
  std::string ticket;
  xpspipeline::TicketSettings settings;
  std::string user;
  std::string debugLog;
  std::vector<std::string> moduleDirs;
  std::vector<std::string> inputs;
};

[[noreturn]] void UsageError(const std::string& message) {
  std::cerr << "xpspipeline: " << message << "\n\n" << kUsage;
  std::exit(2);
}

Options ParseRun(int argc, char** argv) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) UsageError(std::string(name) + " needs a value");
      return argv[++i];
    };
    if (arg == "--printer") {
      o.printer = value("--printer");
    } else if (arg == "-o" || arg == "--output") {
      o.output = value("--output");
    } else if (arg == "--ticket") {
      o.ticket = value("--ticket");
    } else if (arg == "--nup" || arg == "--order" || arg == "--media" || arg == "--orientation") {
      const std::string text = value(arg.c_str());
      try {
        if (arg == "--nup") o.settings.pagesPerSheet = xpspipeline::ParsePagesPerSheet(text);
        if (arg == "--order") o.settings.order = xpspipeline::ParseOrder(text);
        if (arg == "--media") o.settings.media = xpspipeline::ParseMedia(text);
        if (arg == "--orientation") o.settings.orientation = xpspipeline::ParseOrientation(text);
      } catch (const std::invalid_argument& e) {
        UsageError(e.what());
      }
    } else if (arg == "--user") {
      o.user = value("--user");
    } else if (arg == "--debug-log") {
      o.debugLog = value("--debug-log");
    } else if (arg == "--module-dir") {
      o.moduleDirs.push_back(value("--module-dir"));
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      std::exit(0);
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      UsageError("unknown option " + arg);
    } else {
      o.inputs.push_back(arg);
    }
  }
  if (o.printer.empty()) UsageError("--printer is required");
  if (o.inputs.empty()) UsageError("no input given");
  if (o.output.empty()) UsageError("-o OUTPUT is required");
  return o;
}

std::string DefaultModuleDir(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0, ec);
  return (self.parent_path().parent_path() / "lib").string();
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

int Run(int argc, char** argv) {
  Options o = ParseRun(argc, argv);
  if (!o.debugLog.empty()) ::setenv(platform::kDebugOutputVariable, o.debugLog.c_str(), 1);
  o.moduleDirs.push_back(DefaultModuleDir(argv[0]));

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
        std::cerr << "xpspipeline: error: " << (files.input == "-" ? "standard input" : files.input) << ": "
                  << result.message << "\n";
        status = 1;
      }
    }
    if (signals.Received()) return 128 + signals.Received();
    return status;
  } catch (const host::HostError& e) {
    std::cerr << "xpspipeline: error: " << e.what() << " [" << host::DescribeHresult(e.Hresult()) << "]\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "xpspipeline: error: " << e.what() << "\n";
    return 1;
  }
}

int Info(int argc, char** argv) {
  if (argc != 3) UsageError("info takes one XPS file");
  try {
    host::DescribePackage(argv[2], std::cout);
    return 0;
  } catch (const host::HostError& e) {
    std::cerr << "xpspipeline: error: " << argv[2] << ": " << e.what() << " [" << host::DescribeHresult(e.Hresult())
              << "]\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) UsageError("no command given");
  const std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "run") return Run(argc, argv);
  if (command == "info") return Info(argc, argv);
  UsageError("unknown command " + command);
}
