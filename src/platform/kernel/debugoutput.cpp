// The debugger-output sink. On Windows the lines reach an attached debugger or
// vanish; here they go where XPSPIPELINE_DEBUG_OUTPUT says, read at every call so
// a host or test can redirect them while modules are loaded.
//
// Log lines carry text of the job (a ticket's content, a part's name), so the
// sink is opened as the host opens outputs: a symlink at the name is not
// followed, the open never waits (a FIFO without reader would hold the filter's
// thread past a cancellation), only a regular file or a terminal is written
// ("stderr" names standard error itself), and a new file is made with mode 0600.
// Each entry is written as one line: control characters, line separators and
// bytes that are not UTF-8 inside it are escaped, so no text can start a line of
// its own; only the line ends it finishes with stay.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "platform/debugobserver.h"
#include "platform/kernel.h"
#include "platform/utf8.h"

namespace {

// Opens target as the sink: -1 when it is not a file the sink may write.
int OpenSink(const std::string& target) {
  const int fd =
      ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd)))) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

namespace platform {

std::string DebugOutputProblem(const std::string& target) {
  if (target.empty() || target == "stderr") return std::string();
  errno = 0;
  const int fd = OpenSink(target);
  if (fd >= 0) {
    ::close(fd);
    return std::string();
  }
  if (errno == 0 || errno == ENXIO) return "not a regular file or a terminal";  // ENXIO: a FIFO nobody reads
  if (errno == ELOOP) return "a symbolic link, which the debug log never follows";
  return std::strerror(errno);
}

}  // namespace platform

namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t Utf8Length(const unsigned char* text, std::size_t size, std::size_t i) {
  const unsigned char lead = text[i];
  std::size_t length = 0;
  unsigned min = 0;
  unsigned cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80, cp = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800, cp = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000, cp = lead & 0x07;
  else return 0;
  if (size - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((text[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (text[i + k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// The code point of a well-formed sequence of the given length at text[i].
unsigned CodePoint(const unsigned char* text, std::size_t i, std::size_t length) {
  unsigned cp = text[i] & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
  return cp;
}

// The entry as one line: its line ends kept (the "\r" and "\n" it ends with,
// which hold no text), everything before them that a terminal or reader could
// take for a line break or a control sequence written as an escape.
std::string OneLine(const char* data, std::size_t size) {
  std::size_t body = size;
  if (body > 0 && data[body - 1] == '\n') {
    while (body > 0 && (data[body - 1] == '\n' || data[body - 1] == '\r')) --body;
  }
  const auto* text = reinterpret_cast<const unsigned char*>(data);
  std::string line;
  line.reserve(size + 16);
  char escape[16];
  for (std::size_t i = 0; i < body;) {
    const unsigned char c = text[i];
    if (c >= 0x20 && c < 0x7F) {
      line.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\t': line += "\\t"; break;
        default: std::snprintf(escape, sizeof escape, "\\x%02X", c); line += escape;
      }
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(text, body, i);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      line += escape;
      ++i;
      continue;
    }
    const unsigned cp = CodePoint(text, i, length);
    // C1 controls (NEL, CSI) and the Unicode line and paragraph separators.
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      std::snprintf(escape, sizeof escape, "\\u%04X", cp);
      line += escape;
    } else {
      line.append(data + i, length);
    }
    i += length;
  }
  line.append(data + body, size - body);
  return line;
}

struct Sink {
  std::mutex mutex;
  std::string target;  // the variable's value the open file belongs to
  int fd = -1;

  ~Sink() { Close(); }

  void Close() {
    if (fd >= 0 && fd != STDERR_FILENO) ::close(fd);
    fd = -1;
  }

  void Write(const char* data, std::size_t size) {
    const char* value = std::getenv(platform::kDebugOutputVariable);
    std::lock_guard<std::mutex> lock(mutex);
    const std::string wanted = value ? value : "";
    if (wanted != target) {
      Close();
      target = wanted;
      if (wanted == "stderr") {
        fd = STDERR_FILENO;
      } else if (!wanted.empty()) {
        fd = OpenSink(wanted);
      }
    }
    if (fd < 0) return;
    const std::string line = OneLine(data, size);
    // A terminal that takes nothing now loses the rest of the line rather than
    // hold the caller.
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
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
