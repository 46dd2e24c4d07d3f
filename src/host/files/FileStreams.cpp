#include "host/files/FileStreams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/core/HostError.h"

namespace host {

namespace {
constexpr std::size_t kWriteBuffer = 1 << 20;
// Blocks at least this big go straight to the file: copying them first costs more than the call saves.
constexpr std::size_t kDirectWrite = 64 << 10;
}

HRESULT SeekPosition(ULONGLONG size, ULONGLONG current, LONGLONG move, DWORD origin, ULONGLONG* result) {
  LONGLONG base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(current); break;
    case STREAM_SEEK_END: base = static_cast<LONGLONG>(size); break;
    default: return E_INVALIDARG;
  }
  // Before the start, or beyond what a signed 64-bit offset reaches.
  if (move > 0 ? base > std::numeric_limits<LONGLONG>::max() - move : base + move < 0) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
  }
  *result = static_cast<ULONGLONG>(base + move);
  return S_OK;
}

namespace {

// IPrintReadStream::Seek of a stream of the given size: position moves (and
// newPosition learns where) unless the seek fails.
template <class Position>
HRESULT MovePosition(ULONGLONG size, Position& position, LONGLONG move, DWORD origin, ULONGLONG* newPosition) {
  ULONGLONG target;
  const HRESULT hr = SeekPosition(size, position, move, origin, &target);
  if (FAILED(hr)) return hr;
  position = target;
  if (newPosition) *newPosition = target;
  return S_OK;
}

}  // namespace

FileReadStream::FileReadStream(const std::string& path, std::shared_ptr<JobControl> job)
    : FileReadStream(OpenRegularFile(path, ""), std::move(job)) {}

FileReadStream::FileReadStream(FileDescriptor file, std::shared_ptr<JobControl> job) : m_job(std::move(job)) {
  struct stat st;
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw HostError(HRESULT_FROM_WIN32(ERROR_INVALID_NAME), "the input is not a regular file");
  }
  m_fd = file.Release();
  m_size = static_cast<ULONGLONG>(st.st_size);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

FileReadStream::~FileReadStream() {
  if (m_fd >= 0) ::close(m_fd);
}

HRESULT FileReadStream::Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) {
  return MovePosition(m_size, m_position, dlibMove, dwOrigin, plibNewPosition);
}

HRESULT FileReadStream::ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) {
  if (pcbRead) *pcbRead = 0;
  if (pbEndOfFile) *pbEndOfFile = FALSE;
  if (!pvBuffer || !pcbRead || !pbEndOfFile) return E_POINTER;
  if (m_job && m_job->IsCancelled()) return m_job->Reason();
  if (m_position + cbRequested > m_faultOffset) return m_faultHr;
  std::size_t done = 0;
  while (done < cbRequested) {
    const ssize_t n = ::pread(m_fd, static_cast<char*>(pvBuffer) + done, cbRequested - done,
                              static_cast<off_t>(m_position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return HresultFromErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The file ended before the size it had when it was opened: it was cut while
  // the job read it. The job fails rather than read nothing for ever.
  if (done < cbRequested && m_position + done < m_size) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
  m_position += done;
  *pcbRead = static_cast<ULONG>(done);
  *pbEndOfFile = m_position >= m_size ? TRUE : FALSE;
  return S_OK;
}

FileWriteStream::FileWriteStream(const std::string& path, std::shared_ptr<JobControl> job) : m_job(std::move(job)) {
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (m_fd < 0) {
    const int err = errno;
    throw HostError(HresultFromErrno(err), "cannot create " + path + ": " + std::strerror(err));
  }
  m_buffer.reserve(kWriteBuffer);
}

struct FileWriteStream::WakePipe {
  int fds[2] = {-1, -1};
  ~WakePipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
};

FileWriteStream::FileWriteStream(FileDescriptor file, std::shared_ptr<JobControl> job)
    : m_fd(file.Release()), m_job(std::move(job)) {
  m_buffer.reserve(kWriteBuffer);
  struct stat st {};
  if (!m_job || ::fstat(m_fd, &st) != 0 || S_ISREG(st.st_mode)) return;
  // A FIFO or device may block a write for good: write without blocking and
  // wait in poll, which the job's cancellation wakes.
  auto wake = std::make_shared<WakePipe>();
  const int flags = ::fcntl(m_fd, F_GETFL);
  if (flags < 0 || ::pipe2(wake->fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  if (::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  m_savedFlags = flags;
  m_wake = wake;
  m_job->AddWaker([wake] {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake->fds[1], &byte, 1);
  });
}

void FileWriteStream::RestoreFlags() {
  // The descriptor may share its flags with another process (standard output).
  if (m_fd >= 0 && m_savedFlags >= 0) ::fcntl(m_fd, F_SETFL, m_savedFlags);
  m_savedFlags = -1;
}

FileWriteStream::~FileWriteStream() {
  RestoreFlags();
  if (m_fd >= 0) ::close(m_fd);
}

HRESULT FileWriteStream::WriteAll(const BYTE* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(m_fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && m_wake) {
        // The job's reason, not the stream's own failure.
        if (m_job->IsCancelled()) return m_job->Reason();
        pollfd wait[2] = {{m_fd, POLLOUT, 0}, {m_wake->fds[0], POLLIN, 0}};
        if (::poll(wait, 2, -1) < 0 && errno != EINTR) {
          m_status = HresultFromErrno(errno);
          return m_status;
        }
        continue;
      }
      m_status = HresultFromErrno(errno);
      return m_status;
    }
    done += static_cast<std::size_t>(n);
  }
  return S_OK;
}

HRESULT FileWriteStream::Flush() {
  const HRESULT hr = WriteAll(m_buffer.data(), m_buffer.size());
  m_buffer.clear();
  return hr;
}

HRESULT FileWriteStream::WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!pvBuffer && cbBuffer) return E_POINTER;
  if (m_recording && FAILED(platform::ComGuard([&] { m_writes.push_back(cbBuffer); }))) return E_OUTOFMEMORY;
  if (m_job && m_job->IsCancelled()) return m_job->Reason();
  if (FAILED(m_status)) return m_status;
  if (m_closed) return E_UNEXPECTED;
  const auto* bytes = static_cast<const BYTE*>(pvBuffer);
  if (m_buffer.size() + cbBuffer > kWriteBuffer) {
    if (FAILED(Flush())) return m_status;
  }
  if (cbBuffer >= kDirectWrite) {
    if (FAILED(Flush()) || FAILED(WriteAll(bytes, cbBuffer))) return m_status;
  } else {
    const HRESULT kept = platform::ComGuard([&] { m_buffer.insert(m_buffer.end(), bytes, bytes + cbBuffer); });
    if (FAILED(kept)) return kept;
  }
  if (pcbWritten) *pcbWritten = cbBuffer;
  return S_OK;
}

void FileWriteStream::Close() {
  if (m_closed) return;
  m_closed = true;
  if (SUCCEEDED(m_status)) Flush();
  RestoreFlags();
  if (m_fd >= 0) {
    if (::close(m_fd) != 0 && SUCCEEDED(m_status)) m_status = HresultFromErrno(errno);
    m_fd = -1;
  }
}

HRESULT MemoryReadStream::Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) {
  return MovePosition(m_bytes->size(), m_position, dlibMove, dwOrigin, plibNewPosition);
}

HRESULT MemoryReadStream::ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) {
  if (pcbRead) *pcbRead = 0;
  if (pbEndOfFile) *pbEndOfFile = FALSE;
  if (!pvBuffer || !pcbRead || !pbEndOfFile) return E_POINTER;
  const ULONGLONG size = m_bytes->size();
  const ULONGLONG start = std::min(m_position, size);
  const ULONGLONG n = std::min<ULONGLONG>(cbRequested, size - start);
  if (n) std::memcpy(pvBuffer, m_bytes->data() + start, static_cast<std::size_t>(n));
  m_position = start + n;
  *pcbRead = static_cast<ULONG>(n);
  *pbEndOfFile = m_position >= size ? TRUE : FALSE;
  return S_OK;
}

HRESULT MemoryReadStreamFactory::GetStream(IPrintReadStream** ppStream) {
  if (!ppStream) return E_POINTER;
  *ppStream = new (std::nothrow) MemoryReadStream(m_bytes);
  return *ppStream ? S_OK : E_OUTOFMEMORY;
}

}  // namespace host
