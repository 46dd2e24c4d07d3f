#include "platform/debugobserver.h"

namespace platform {
namespace {
thread_local DebugOutputObserver t_observer;
thread_local bool t_inObserver = false;  // an observer that logs is not called again
}  // namespace

void SetThreadDebugOutputObserver(DebugOutputObserver observer) { t_observer = std::move(observer); }

void NotifyDebugOutputObserver(const char* data, std::size_t size) noexcept {
  if (!t_observer || t_inObserver) return;
  t_inObserver = true;
  try {
    t_observer(std::string(data, size));
  } catch (...) {
    // The observer loses this text; the sink still gets it.
  }
  t_inObserver = false;
}

}  // namespace platform
