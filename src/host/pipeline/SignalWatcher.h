// SIGINT and SIGTERM turned into calls on a thread of the watcher's own: the
// signal handler only writes the signal's number to a pipe, so nothing but that
// runs in signal context.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace host {

class SignalWatcher {
 public:
  // Installs the handlers; onSignal runs on the watcher's thread, once per
  // signal received. One watcher at a time in a process.
  explicit SignalWatcher(std::function<void(int signal)> onSignal);
  // Puts the default dispositions back and stops the thread.
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // The first signal received, or 0.
  int Received() const { return m_received.load(); }

 private:
  void Watch();

  std::function<void(int)> m_onSignal;
  std::atomic<int> m_received{0};
  std::thread m_thread;
};

}  // namespace host
