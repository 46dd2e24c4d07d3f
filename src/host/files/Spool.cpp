#include "host/files/Spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/core/ComObject.h"
#include "host/files/FileStreams.h"
#include "host/core/HostError.h"

namespace host {

namespace {

constexpr std::size_t kFirstBlock = 16u << 10;
constexpr std::size_t kLargestBlock = 1u << 20;
constexpr std::size_t kFileBuffer = 256u << 10;

HRESULT LastErrno() { return HresultFromErrno(errno); }

// An unnamed file in the temporary folder: O_TMPFILE where the file system has
// it, else a new name made exclusively (mode 0600) and unlinked at once.
FileDescriptor MakePrivateFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
#ifdef O_TMPFILE
  FileDescriptor unnamed(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (unnamed) return unnamed;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return FileDescriptor();
#endif
  std::string pattern = folder + "/xpspipeline-part-XXXXXX";
  FileDescriptor named(::mkostemp(pattern.data(), O_CLOEXEC));
  if (named) ::unlink(pattern.c_str());
  return named;
}

bool WriteAll(int fd, const BYTE* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class SpoolReadStream : public ComObject<IPrintReadStream> {
 public:
  explicit SpoolReadStream(std::shared_ptr<const Spool> spool) : m_spool(std::move(spool)) {}

  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override {
    ULONGLONG target = 0;
    const HRESULT hr = SeekPosition(m_spool->Size(), m_position, dlibMove, dwOrigin, &target);
    if (FAILED(hr)) return hr;
    m_position = target;
    if (plibNewPosition) *plibNewPosition = target;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override {
    if (pcbRead) *pcbRead = 0;
    if (pbEndOfFile) *pbEndOfFile = FALSE;
    if (!pvBuffer || !pcbRead || !pbEndOfFile) return E_POINTER;
    std::size_t read = 0;
    const HRESULT hr = m_spool->ReadAt(m_position, pvBuffer, cbRequested, &read);
    if (FAILED(hr)) return hr;
    m_position += read;
    *pcbRead = static_cast<ULONG>(read);
    *pbEndOfFile = m_position >= m_spool->Size() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  std::shared_ptr<const Spool> m_spool;
  ULONGLONG m_position = 0;
};

}  // namespace

Spool::Spool(std::size_t memoryLimit) : m_memoryLimit(memoryLimit) {}

HRESULT Spool::Append(const void* data, std::size_t size) noexcept {
  if (FAILED(m_status)) return m_status;
  if (m_sealed) return E_UNEXPECTED;
  if (size == 0) return S_OK;
  if (m_size + size > m_faultOffset) return m_status = m_faultHr;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  if (!m_file && m_size + size > m_memoryLimit) {
    if (FAILED(ToFile())) return m_status;
  }
  m_size += size;
  while (size > 0) {
    if (m_blocks.empty() || m_lastUsed == m_blockSizes.back()) {
      if (m_file) {
        if (FAILED(Flush())) return m_status;
      } else {
        const std::size_t next = m_blocks.empty() ? kFirstBlock : std::min(m_blockSizes.back() * 2, kLargestBlock);
        try {
          m_blocks.reserve(m_blocks.size() + 1);
          m_blockSizes.reserve(m_blockSizes.size() + 1);
        } catch (const std::bad_alloc&) {
          return m_status = E_OUTOFMEMORY;
        }
        std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[next]);
        if (!block) return m_status = E_OUTOFMEMORY;
        m_blocks.push_back(std::move(block));
        m_blockSizes.push_back(next);
        m_lastUsed = 0;
      }
    }
    const std::size_t n = std::min(size, m_blockSizes.back() - m_lastUsed);
    std::memcpy(m_blocks.back().get() + m_lastUsed, bytes, n);
    m_lastUsed += n;
    bytes += n;
    size -= n;
  }
  return S_OK;
}

HRESULT Spool::ToFile() noexcept {
  FileDescriptor file = MakePrivateFile();
  if (!file) return m_status = LastErrno();
  for (std::size_t i = 0; i < m_blocks.size(); ++i) {
    const std::size_t used = i + 1 == m_blocks.size() ? m_lastUsed : m_blockSizes[i];
    if (!WriteAll(file.Get(), m_blocks[i].get(), used)) return m_status = LastErrno();
    m_fileSize += used;
  }
  m_blocks.clear();
  m_blockSizes.clear();
  BYTE* buffer = new (std::nothrow) BYTE[kFileBuffer];
  if (!buffer) return m_status = E_OUTOFMEMORY;
  m_blocks.emplace_back(buffer);  // capacity reserved by the blocks just cleared
  m_blockSizes.push_back(kFileBuffer);
  m_lastUsed = 0;
  m_file = std::move(file);
  return S_OK;
}

HRESULT Spool::Flush() noexcept {
  if (!m_file || m_lastUsed == 0) return S_OK;
  if (!WriteAll(m_file.Get(), m_blocks.back().get(), m_lastUsed)) return m_status = LastErrno();
  m_fileSize += m_lastUsed;
  m_lastUsed = 0;
  return S_OK;
}

HRESULT Spool::Seal() noexcept {
  if (m_sealed || FAILED(m_status)) return m_status;
  if (m_file) {
    if (FAILED(Flush())) return m_status;
    m_blocks.clear();  // the file holds everything
    m_blockSizes.clear();
  }
  m_sealed = true;
  return S_OK;
}

HRESULT Spool::ReadAt(ULONGLONG offset, void* out, std::size_t size, std::size_t* read) const noexcept {
  *read = 0;
  if (FAILED(m_status)) return m_status;
  if (!m_sealed) return E_UNEXPECTED;
  if (offset >= m_size) return S_OK;
  size = static_cast<std::size_t>(std::min<ULONGLONG>(size, m_size - offset));
  BYTE* target = static_cast<BYTE*>(out);
  if (m_file) {
    while (*read < size) {
      const ssize_t n = ::pread(m_file.Get(), target + *read, size - *read, static_cast<off_t>(offset + *read));
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastErrno();
      }
      if (n == 0) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);  // the file lost bytes
      *read += static_cast<std::size_t>(n);
    }
    return S_OK;
  }
  ULONGLONG start = 0;
  for (std::size_t i = 0; i < m_blocks.size() && *read < size; ++i) {
    const std::size_t used = i + 1 == m_blocks.size() ? m_lastUsed : m_blockSizes[i];
    const ULONGLONG at = offset + *read;
    if (at < start + used) {
      const std::size_t from = static_cast<std::size_t>(at - start);
      const std::size_t n = std::min(size - *read, used - from);
      std::memcpy(target + *read, m_blocks[i].get() + from, n);
      *read += n;
    }
    start += used;
  }
  return S_OK;
}

CComPtr<IPrintReadStream> OpenSpool(std::shared_ptr<const Spool> spool) {
  return CComPtr<IPrintReadStream>(MakeCom<SpoolReadStream>(std::move(spool)).p);
}

}  // namespace host
