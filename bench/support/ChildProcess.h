// A benchmark's child processes: each run as its own process and measured
// (wall and CPU time, peak resident memory, exit status).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

// A child process's wall time, peak resident memory and exit status.
struct Measure {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time, all threads
  long peakKb = 0;
  int status = -1;  // exit status; -1 when it did not exit normally
};

struct ChildOptions {
  std::filesystem::path stdoutFile;  // empty: /dev/null
  bool keepStderr = false;           // false: /dev/null
  std::map<std::string, std::string> setEnv;
  std::vector<std::string> unsetEnv;
};

// Runs argv (argv[0] a path) and waits for it; wait4's rusage gives the peak memory.
Measure RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace benchsupport
