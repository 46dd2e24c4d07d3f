// The debugger-output sink. On Windows the lines reach an attached debugger or
// vanish; here they go where XPSPIPELINE_DEBUG_OUTPUT says, read at every call so
// a host or test can redirect them while modules are loaded.
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>

#include "platform/debugobserver.h"
#include "platform/kernel.h"
#include "platform/utf8.h"

namespace {

struct Sink {
  std::mutex mutex;
  std::string target;  // the variable's value the open file belongs to
  std::FILE* file = nullptr;

  ~Sink() {
    if (file && file != stderr) std::fclose(file);
  }

  void Write(const char* data, std::size_t size) {
    const char* value = std::getenv(platform::kDebugOutputVariable);
    std::lock_guard<std::mutex> lock(mutex);
    const std::string wanted = value ? value : "";
    if (wanted != target) {
      if (file && file != stderr) std::fclose(file);
      file = nullptr;
      target = wanted;
      if (wanted == "stderr") {
        file = stderr;
      } else if (!wanted.empty()) {
        file = std::fopen(wanted.c_str(), "ab");
      }
    }
    if (!file) return;
    std::fwrite(data, 1, size, file);
    std::fflush(file);
  }
};

Sink& TheSink() {
  static Sink* sink = new Sink;  // lives to the end: modules may log while the process exits
  return *sink;
}

}  // namespace

extern "C" void OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  const std::size_t size = std::strlen(lpOutputString);
  platform::NotifyDebugOutputObserver(lpOutputString, size);
  TheSink().Write(lpOutputString, size);
}

extern "C" void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (!lpOutputString) return;
  const std::string text = platform::ToUtf8(lpOutputString);
  platform::NotifyDebugOutputObserver(text.data(), text.size());
  TheSink().Write(text.data(), text.size());
}
