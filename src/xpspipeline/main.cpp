// xpspipeline: runs print jobs through a printer's filter pipeline.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "host/XpsPackageInfo.h"
#include "host/Pipeline.h"
#include "platform/utf8.h"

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
    "under the input's file name (several inputs need a folder).\n"
    "\n"
    "options:\n"
    "  --printer DIR      the printer definition folder (printer.ini, driver/)\n"
    "  -o, --output PATH  the output file, or folder for several inputs\n"
    "  --ticket FILE      the user's PrintTicket (default: the printer's default ticket)\n"
    "  --user NAME        the user the job runs for (default: the login name)\n"
    "  --debug-log FILE   append the filters' debugger output to FILE ('stderr' for the terminal)\n"
    "  --module-dir DIR   where filter modules are looked for after the driver folder\n"
    "  -h, --help         this text\n"
    "\n"
    "The exit status is 0 only when every job succeeded.\n";

struct Options {
  std::string printer;
  std::string output;
  std::string ticket;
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

bool ReadFile(const std::string& path, std::vector<BYTE>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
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

  std::error_code ec;
  const bool many = o.inputs.size() > 1;
  const bool outputIsFolder = fs::is_directory(o.output, ec);
  if (many && !outputIsFolder) {
    std::cerr << "xpspipeline: error: with several inputs, " << o.output << " must be an existing folder\n";
    return 2;
  }

  try {
    host::PipelineHost pipeline(o.printer, o.moduleDirs);
    std::vector<BYTE> ticket;
    const std::string ticketPath = o.ticket.empty() ? pipeline.Printer().defaultTicket : o.ticket;
    if (!ticketPath.empty() && !ReadFile(ticketPath, &ticket)) {
      std::cerr << "xpspipeline: error: cannot read the PrintTicket " << ticketPath << "\n";
      return 1;
    }
    int status = 0;
    for (const auto& inputPath : o.inputs) {
      host::JobOptions job;
      job.input = inputPath;
      job.output = outputIsFolder ? (fs::path(o.output) / fs::path(inputPath).filename()).string() : o.output;
      job.userTicket = ticket;
      job.userName = platform::FromUtf8(o.user.empty() ? LoginName() : o.user);
      Progress progress(fs::path(inputPath).filename().string());
      job.progress = std::ref(progress);
      const host::JobResult result = pipeline.Run(job);
      if (!result.Succeeded()) {
        std::cerr << "xpspipeline: error: " << inputPath << ": " << result.message << "\n";
        status = 1;
      }
    }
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
