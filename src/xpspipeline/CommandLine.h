// The command line of xpspipeline, parsed with CLI11: the command, its
// options and inputs, or the text to print and the status to exit with (help,
// version, a usage error).
#pragma once

#include <string>
#include <vector>

#include "xpspipeline/TicketSettings.h"

namespace xpspipeline {

struct RunOptions {
  std::string printer;
  std::string output;
  std::string ticket;
  TicketSettings settings;
  std::string user;
  std::string debugLog;
  std::vector<std::string> moduleDirs;
  std::vector<std::string> inputs;
};

struct CommandLine {
  enum Command { None, Run, Info };
  Command command = None;
  RunOptions run;
  std::string infoFile;
  // When exitStatus is 0 or more the program prints out (standard output) and
  // err (standard error) and exits with it: 0 after --help or --version, 2
  // after a usage error (one line naming the problem, then where help is).
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// The usage error line for problem, and the hint that follows it.
std::string UsageErrorText(const std::string& problem);

CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace xpspipeline
