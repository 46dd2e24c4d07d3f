#include "host/pipeline/SignalWatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace host {

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM};

extern "C" void OnSignal(int signal) {
  const int saved = errno;
  const char number = static_cast<char>(signal);
  // A full pipe already holds a signal for the watcher: this one may go.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
  errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
  if (g_pipe[0] >= 0) throw std::logic_error("a signal watcher is already installed");
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the signal pipe");
  ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
  m_thread = std::thread([this] { Watch(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  const char stop = 0;
  while (::write(g_pipe[1], &stop, 1) < 0 && errno == EINTR) {
  }
  m_thread.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void SignalWatcher::Watch() {
  for (;;) {
    char number = 0;
    const ssize_t n = ::read(g_pipe[0], &number, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || number == 0) return;
    int expected = 0;
    m_received.compare_exchange_strong(expected, number);
    m_onSignal(number);
  }
}

}  // namespace host
