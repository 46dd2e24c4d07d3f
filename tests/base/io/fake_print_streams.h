// Pipeline streams for the adapter tests: they record every call and can be told
// to fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace testsupport {

class FakeReadStream : public IPrintReadStream {
 public:
  explicit FakeReadStream(std::string content) : data(std::move(content)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintReadStream)) {
      *ppv = static_cast<IPrintReadStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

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
  ULONG refs = 1;
  int seeks = 0;
  int reads = 0;
  std::vector<ULONG> requested;
  int failSeekAt = 0;  // the seek call (from 1) that fails
  HRESULT seekFailure = E_FAIL;
  bool failReads = false;
  HRESULT readFailure = E_FAIL;
};

class FakeWriteStream : public IPrintWriteStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintWriteStream)) {
      *ppv = static_cast<IPrintWriteStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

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
  ULONG refs = 1;
  bool closed = false;
  int failAtCall = 0;        // the call (from 1) from which WriteBytes fails
  ULONG reportOnFailure = 0;  // bytes a failing call reports
  ULONG limitPerCall = 0xFFFFFFFFu;
};

}  // namespace testsupport
