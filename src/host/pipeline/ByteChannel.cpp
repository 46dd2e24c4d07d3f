#include "host/pipeline/ByteChannel.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

class ChannelWriter : public ComObject<IPrintWriteStream> {
 public:
  // A writer let go without Close does not end the stream: the host decides from
  // how the filter finished whether the job's bytes are complete.
  explicit ChannelWriter(std::shared_ptr<ByteChannel> channel) : m_channel(std::move(channel)) {}

  HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pvBuffer && cbBuffer) return E_POINTER;
    const HRESULT hr = platform::ComGuard([&] { return m_channel->Write(static_cast<const BYTE*>(pvBuffer), cbBuffer); });
    if (SUCCEEDED(hr) && pcbWritten) *pcbWritten = cbBuffer;
    return hr;
  }
  void STDMETHODCALLTYPE Close() override { m_channel->Close(); }

 private:
  std::shared_ptr<ByteChannel> m_channel;
};

class ChannelReader : public ComObject<IPrintReadStream> {
 public:
  explicit ChannelReader(std::shared_ptr<ByteChannel> channel) : m_channel(std::move(channel)) {}

  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override {
    // A pipe only answers where it stands.
    if (dwOrigin == STREAM_SEEK_CUR && dlibMove == 0) {
      if (plibNewPosition) *plibNewPosition = m_channel->Position();
      return S_OK;
    }
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override {
    if (pcbRead) *pcbRead = 0;
    if (pbEndOfFile) *pbEndOfFile = FALSE;
    if (!pvBuffer || !pcbRead || !pbEndOfFile) return E_POINTER;
    std::size_t read = 0;
    bool end = false;
    const HRESULT hr = platform::ComGuard([&] { return m_channel->Read(static_cast<BYTE*>(pvBuffer), cbRequested, &read, &end); });
    *pcbRead = static_cast<ULONG>(read);
    *pbEndOfFile = end ? TRUE : FALSE;
    return hr;
  }

 private:
  std::shared_ptr<ByteChannel> m_channel;
};

}  // namespace

ByteChannel::ByteChannel(std::shared_ptr<JobControl> job, std::size_t capacityBytes)
    : m_job(std::move(job)), m_capacity(std::max<std::size_t>(capacityBytes, 1)) {}

void ByteChannel::Wake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_changed.notify_all();
}

HRESULT ByteChannel::Write(const BYTE* data, std::size_t size) {
  std::unique_lock<std::mutex> lock(m_mutex);
  std::size_t done = 0;
  do {
    m_changed.wait(lock,
                   [&] { return m_job->IsCancelled() || m_closed || m_abandoned || m_buffered < m_capacity; });
    if (m_job->IsCancelled()) return m_job->Reason();
    if (m_closed) return E_UNEXPECTED;
    if (m_abandoned) return S_OK;
    if (size == 0) return S_OK;
    // Big writes are split so that one call never holds more than the capacity.
    const std::size_t n = std::min(size - done, m_capacity - m_buffered);
    m_chunks.emplace_back(data + done, data + done + n);
    m_buffered += n;
    done += n;
    m_changed.notify_all();
  } while (done < size);
  return S_OK;
}

void ByteChannel::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = true;
  m_changed.notify_all();
}

void ByteChannel::Abandon() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_abandoned = true;
  m_chunks.clear();
  m_buffered = 0;
  m_changed.notify_all();
}

HRESULT ByteChannel::Read(BYTE* out, std::size_t size, std::size_t* read, bool* endOfFile) {
  *read = 0;
  *endOfFile = false;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_job->IsCancelled() || m_buffered > 0 || m_closed || size == 0; });
  if (m_job->IsCancelled()) return m_job->Reason();
  std::size_t done = 0;
  while (done < size && !m_chunks.empty()) {
    std::vector<BYTE>& front = m_chunks.front();
    const std::size_t n = std::min(size - done, front.size() - m_frontOffset);
    std::memcpy(out + done, front.data() + m_frontOffset, n);
    done += n;
    m_frontOffset += n;
    if (m_frontOffset == front.size()) {
      m_chunks.pop_front();
      m_frontOffset = 0;
    }
  }
  m_buffered -= done;
  m_readPosition += done;
  *read = done;
  *endOfFile = m_closed && m_buffered == 0;
  m_changed.notify_all();
  return S_OK;
}

ULONGLONG ByteChannel::Position() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_readPosition;
}

CComPtr<IPrintWriteStream> ByteChannel::CreateWriter() {
  return CComPtr<IPrintWriteStream>(MakeCom<ChannelWriter>(shared_from_this()).p);
}

CComPtr<IPrintReadStream> ByteChannel::CreateReader() {
  return CComPtr<IPrintReadStream>(MakeCom<ChannelReader>(shared_from_this()).p);
}

}  // namespace host
