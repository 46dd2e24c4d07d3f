// Streams for tests, owned by the test (see Fake): they hand out bytes of a string,
// record every call and can be told to fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/windows.h"
#include "support/FakeCom.h"

namespace testsupport {

// An ISequentialStream over a string: each read hands out at most chunk bytes and
// answers S_OK, also at the end (as the pipeline's adapters do); the reads after
// the first failAfter (when it is not negative) fail with E_ACCESSDENIED. Writes
// are kept in written.
class StringStream : public Fake<ISequentialStream> {
 public:
  static constexpr ULONG kAsAsked = std::numeric_limits<ULONG>::max();  // no chunk limit

  explicit StringStream(std::string content, ULONG chunk = kAsAsked, int failAfter = -1)
      : data(std::move(content)), m_chunk(chunk), m_failAfter(failAfter) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    requests.push_back(cb);
    if (m_failAfter >= 0 && Reads() > m_failAfter) return E_ACCESSDENIED;
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>({cb, m_chunk, data.size() - position}));
    if (n) std::memcpy(pv, data.data() + position, n);
    position += n;
    *pcbRead = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    written.append(static_cast<const char*>(pv), cb);
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  int Reads() const { return static_cast<int>(requests.size()); }

  std::string data;
  std::size_t position = 0;
  std::vector<ULONG> requests;  // the size each read asked for, the failing ones included
  std::string written;

 private:
  ULONG m_chunk;
  int m_failAfter;
};

// A pipeline read stream over a string.
class FakeReadStream : public Fake<IPrintReadStream> {
 public:
  explicit FakeReadStream(std::string content = {}) : data(std::move(content)) {}

  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override {
    ++seeks;
    if (failSeekAt > 0 && seeks == failSeekAt) return seekFailure;
    LONGLONG base = 0;
    if (dwOrigin == STREAM_SEEK_CUR) base = static_cast<LONGLONG>(position);
    if (dwOrigin == STREAM_SEEK_END) base = static_cast<LONGLONG>(data.size());
    if (dwOrigin > STREAM_SEEK_END || base + dlibMove < 0) return E_INVALIDARG;
    position = static_cast<std::size_t>(base + dlibMove);
    if (plibNewPosition) *plibNewPosition = position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override {
    ++reads;
    requested.push_back(cbRequested);
    if (failReads) return readFailure;
    const std::size_t available = position < data.size() ? data.size() - position : 0;
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(cbRequested, available));
    if (n) std::memcpy(pvBuffer, data.data() + position, n);
    position += n;
    *pcbRead = n;
    *pbEndOfFile = position >= data.size();
    return S_OK;
  }

  std::string data;
  std::size_t position = 0;
  int seeks = 0;
  int reads = 0;
  std::vector<ULONG> requested;
  int failSeekAt = 0;  // the seek call (from 1) that fails
  HRESULT seekFailure = E_FAIL;
  bool failReads = false;
  HRESULT readFailure = E_FAIL;
};

// A pipeline write stream that keeps what it is given.
class FakeWriteStream : public Fake<IPrintWriteStream> {
 public:
  HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) override {
    calls.push_back(cbBuffer);
    if (failAtCall > 0 && static_cast<int>(calls.size()) >= failAtCall) {
      *pcbWritten = reportOnFailure;
      return E_FAIL;
    }
    const ULONG n = std::min(cbBuffer, limitPerCall);
    if (n) bytes.append(static_cast<const char*>(pvBuffer), n);
    *pcbWritten = n;
    return S_OK;
  }
  void STDMETHODCALLTYPE Close() override { closed = true; }

  std::string bytes;
  std::vector<ULONG> calls;
  bool closed = false;
  int failAtCall = 0;         // the call (from 1) from which WriteBytes fails
  ULONG reportOnFailure = 0;  // bytes a failing call reports
  ULONG limitPerCall = 0xFFFFFFFFu;
};

}  // namespace testsupport
