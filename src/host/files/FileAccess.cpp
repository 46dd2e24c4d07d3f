#include "host/files/FileAccess.h"

// Before the system headers: <fcntl.h> defines names that the platform headers declare.
#include "host/core/HostError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <cstring>
#include <vector>

namespace host {

namespace fs = std::filesystem;

namespace {

FileError ErrnoError(int err, const std::string& text) {
  return FileError(HresultFromErrno(err), text + ": " + std::strerror(err));
}

// Writes all of size bytes; false with errno set on failure.
bool WriteFully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void FileDescriptor::Reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

fs::path ResolvePath(const fs::path& path) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) throw HostError(HresultFromErrno(ec.value()), "cannot resolve " + path.string() + ": " + ec.message());
  // Every existing part is resolved now; a symbolic link left in the path points nowhere.
  fs::path prefix;
  for (const auto& element : resolved) {
    prefix /= element;
    const fs::file_status status = fs::symlink_status(prefix, ec);
    if (fs::is_symlink(status)) {
      throw HostError(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                      path.string() + " goes through the dangling symbolic link " + prefix.string());
    }
    if (!fs::exists(status)) break;
  }
  return resolved;
}

bool IsInside(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last element of a folder written with a trailing '/'
    if (p == path.end() || *f != *p) return false;
  }
  return true;
}

std::string ResolveInside(const fs::path& folder, const std::string& name, const std::string& key,
                          const std::string& source) {
  // The system reads a path only up to a NUL: "..\0x" would name the parent folder.
  if (name.find('\0') != std::string::npos) {
    throw HostError(E_INVALIDARG, source + ": " + key + " holds a NUL character");
  }
  const fs::path relative(name);
  if (name.empty() || relative.is_absolute()) {
    throw HostError(E_INVALIDARG, source + ": " + key + " must be a relative path inside " + folder.string());
  }
  for (const auto& element : relative) {
    if (element == "..") throw HostError(E_INVALIDARG, source + ": " + key + " leaves its folder: " + name);
  }
  const fs::path resolved = ResolvePath(folder / relative);
  if (!IsInside(folder, resolved)) {
    throw HostError(E_ACCESSDENIED, source + ": " + key + " " + name + " leads outside " + folder.string() +
                                        " (to " + resolved.string() + ")");
  }
  return resolved.string();
}

FileDescriptor OpenRegularFile(const std::string& path, const std::string& what) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) throw ErrnoError(errno, "cannot open " + what + path);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) throw ErrnoError(errno, "cannot open " + what + path);
  if (S_ISDIR(st.st_mode)) throw ErrnoError(EISDIR, "cannot open " + what + path);
  if (!S_ISREG(st.st_mode)) throw HostError(HRESULT_FROM_WIN32(ERROR_INVALID_NAME), what + path + " is not a regular file");
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw ErrnoError(errno, "cannot open " + what + path);
  return fd;
}

std::string ReadLimitedFile(const std::string& path, const std::string& what, std::uintmax_t limit) {
  const FileDescriptor fd = OpenRegularFile(path, what + " ");
  const auto tooLarge = [&] {
    return HostError(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE),
                     "the " + what + " " + path + " is larger than " + std::to_string(limit) + " bytes");
  };
  struct stat st {};
  if (::fstat(fd.Get(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > limit) throw tooLarge();
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ErrnoError(errno, "cannot read the " + what + " " + path);
    }
    // The file may grow while it is read.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) throw tooLarge();
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

FileDescriptor OpenStandardInput() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) throw ErrnoError(errno, "cannot read standard input");
  if (S_ISREG(st.st_mode)) {
    FileDescriptor fd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!fd) throw ErrnoError(errno, "cannot read standard input");
    return fd;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "xpspipeline-stdin-XXXXXX").string();
  FileDescriptor spool(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!spool) throw ErrnoError(errno, "cannot make a temporary file for standard input in " + pattern);
  ::unlink(pattern.c_str());
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, block.data(), block.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ErrnoError(errno, "cannot read standard input");
    }
    if (!WriteFully(spool.Get(), block.data(), static_cast<std::size_t>(n))) {
      throw ErrnoError(errno, "cannot spool standard input to a temporary file");
    }
  }
  return spool;
}

namespace {

// The mode a new file gets: 0666 less the process's umask (read once, before
// threads run, since reading it means setting it).
mode_t NewFileMode() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}
const mode_t kReadUmaskEarly = NewFileMode();

// Six letters or digits that differ from call to call and from process to
// process, for a temporary name that other jobs seldom try.
std::string UniqueSuffix() {
  static std::atomic<std::uint64_t> next{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                         static_cast<std::uint64_t>(::getpid())};
  std::uint64_t x = next.fetch_add(0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i, x /= 62) suffix.push_back(kLetters[x % 62]);
  return suffix;
}

}  // namespace

OutputFile::OutputFile(const std::string& output) : m_output(output), m_mode(NewFileMode()) {
  if (output == "-") {
    m_direct = true;
    m_fd = FileDescriptor(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!m_fd) throw ErrnoError(errno, "cannot write standard output");
    return;
  }
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      throw HostError(HRESULT_FROM_WIN32(ERROR_DIRECTORY), "the output " + output + " is a folder");
    }
    if (!S_ISREG(st.st_mode)) {
      m_direct = true;
      m_fd = FileDescriptor(::open(output.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
      if (!m_fd) throw ErrnoError(errno, "cannot open the output " + output);
      return;
    }
  }
  const fs::path out(output);
  if (out.filename().empty()) {
    throw HostError(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "the output " + output + " is not an existing folder");
  }
  // From here on the output is named only inside this folder.
  const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
  m_folder = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!m_folder) throw ErrnoError(errno, "cannot create the output " + output);
  m_leaf = out.filename().string();
  if (::fstatat(m_folder.Get(), m_leaf.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) m_mode = st.st_mode & 07777;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Create() {
  if (m_direct || m_fd) return;
  // The name says what the file will become and which process writes it.
  const std::string stem = "." + m_leaf + ".part-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    const std::string leaf = stem + UniqueSuffix();
    FileDescriptor fd(
        ::openat(m_folder.Get(), leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) {
      m_temporaryLeaf = leaf;
      m_temporary = (fs::path(m_output).parent_path() / leaf).string();
      m_fd = std::move(fd);
      return;
    }
    if (errno != EEXIST || attempt == 100) throw ErrnoError(errno, "cannot create the output " + m_output);
  }
}

FileDescriptor OutputFile::TakeDescriptor() {
  if (m_temporary.empty()) return std::move(m_fd);
  FileDescriptor copy(::fcntl(m_fd.Get(), F_DUPFD_CLOEXEC, 0));
  if (!copy) throw ErrnoError(errno, "cannot write the output " + m_output);
  return copy;
}

void OutputFile::Commit() {
  if (m_temporary.empty()) return;
  if (::fchmod(m_fd.Get(), m_mode) != 0 ||
      ::renameat(m_folder.Get(), m_temporaryLeaf.c_str(), m_folder.Get(), m_leaf.c_str()) != 0) {
    const int err = errno;
    Discard();
    throw ErrnoError(err, "cannot move the output into place as " + m_output);
  }
  m_temporary.clear();
  m_fd.Reset();
}

void OutputFile::Discard() {
  m_fd.Reset();
  if (!m_temporary.empty()) ::unlinkat(m_folder.Get(), m_temporaryLeaf.c_str(), 0);
  m_temporary.clear();
}

}  // namespace host
