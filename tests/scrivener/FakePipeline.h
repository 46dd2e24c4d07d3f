// Pipeline objects for driving a log output filter without a host: streams that
// hand out and record bytes and a property bag, with the shared manager control
// and communicator, all owned by the test.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/windows.h"
#include "support/FakeCom.h"
#include "support/FakePipeline.h"

namespace scrivenertest {

using Bytes = std::vector<BYTE>;

// Deterministic bytes of a job; seed tells jobs apart.
inline Bytes JobBytes(std::size_t size, unsigned seed = 1) {
  Bytes out(size);
  unsigned x = seed * 2654435761u + 12345u;
  for (BYTE& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<BYTE>(x >> 16);
  }
  return out;
}

using testsupport::Fake;
using testsupport::FakeCommunicator;
using testsupport::FakeManagerControl;

class FakeWriteStream : public Fake<IPrintWriteStream> {
 public:
  HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) override {
    sizes.push_back(cbBuffer);
    if (static_cast<int>(sizes.size()) == failAtCall) return failWith;
    const BYTE* b = static_cast<const BYTE*>(pvBuffer);
    bytes.insert(bytes.end(), b, b + cbBuffer);
    if (pcbWritten) *pcbWritten = cbBuffer;
    return S_OK;
  }
  void STDMETHODCALLTYPE Close() override { ++closes; }

  std::vector<ULONG> sizes;  // every WriteBytes call, the failing one included
  Bytes bytes;
  int closes = 0;
  int failAtCall = 0;  // 1-based; 0: never
  HRESULT failWith = E_FAIL;
};

// Hands out data in reads of the sizes given (the last size repeats; none: as
// much as asked), ending with the last bytes or with an extra empty read, and
// fails with failWith once failAfter bytes have been read.
class FakeReadStream : public Fake<IPrintReadStream> {
 public:
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override {
    ++reads;
    if (watched && !watched->sizes.empty()) writerTouchedWhileReading = true;
    if (onRead) onRead();
    *pcbRead = 0;
    *pbEndOfFile = FALSE;
    if (position >= failAfter) return failWith;
    std::size_t n = cbRequested;
    if (!chunks.empty()) n = std::min<std::size_t>(n, chunks[std::min(chunks.size(), reads) - 1]);
    n = std::min(n, data.size() - position);
    n = std::min(n, failAfter - position);
    if (n) std::memcpy(pvBuffer, data.data() + position, n);
    position += n;
    *pcbRead = static_cast<ULONG>(n) + overReport;
    if (position == data.size() && (endWithLastBytes || n == 0)) *pbEndOfFile = TRUE;
    return S_OK;
  }

  Bytes data;
  std::vector<ULONG> chunks;
  bool endWithLastBytes = true;
  std::size_t failAfter = std::numeric_limits<std::size_t>::max();
  HRESULT failWith = E_FAIL;
  ULONG overReport = 0;  // bytes claimed beyond those given
  const FakeWriteStream* watched = nullptr;
  std::function<void()> onRead;  // called at the start of every read

  std::size_t position = 0;
  std::size_t reads = 0;
  bool writerTouchedWhileReading = false;
};

class FakePropertyBag : public Fake<IPrintPipelinePropertyBag> {
 public:
  HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t* pszName, const VARIANT* pVar) override {
    ++adds[pszName];
    properties[pszName] = *pVar;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) override {
    ++gets[pszName];
    const auto it = properties.find(pszName);
    if (it == properties.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    ::VariantInit(pVar);
    return ::VariantCopy(pVar, &it->second);
  }
  BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t* pszName) override { return properties.erase(pszName) ? TRUE : FALSE; }

  void SetPrinterHandle(HANDLE printer) {
    CComVariant handle;
    handle.vt = VT_BYREF | VT_UI1;  // as the pipeline passes handles
    handle.byref = printer;
    properties[L"PrinterHandle"] = handle;
  }
  // The string property of that name, or "<none>".
  std::wstring String(const wchar_t* name) const {
    const auto it = properties.find(name);
    if (it == properties.end() || it->second.vt != VT_BSTR) return L"<none>";
    return it->second.bstrVal;
  }

  std::map<std::wstring, CComVariant> properties;
  std::map<std::wstring, int> adds;
  std::map<std::wstring, int> gets;
};

// One job's pipeline around one filter made by factory. The filter is released
// before the fakes go.
class Pipeline {
 public:
  Pipeline(IClassFactory* factory, HANDLE printer, Bytes job = Bytes()) {
    reader.data = std::move(job);
    reader.watched = &writer;
    communicator.reader = static_cast<IPrintReadStream*>(&reader);
    communicator.writer = static_cast<IPrintWriteStream*>(&writer);
    bag.SetPrinterHandle(printer);
    created = factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&filter));
  }
  ~Pipeline() {
    if (filter) filter->Release();
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  HRESULT Initialize() { return filter->InitializeFilter(&communicator, &bag, &control); }
  HRESULT Start() { return filter->StartOperation(); }
  HRESULT Shutdown() { return filter->ShutdownOperation(); }
  // InitializeFilter, then StartOperation; the result of the one that failed.
  HRESULT Run() {
    const HRESULT hr = Initialize();
    return FAILED(hr) ? hr : Start();
  }
  std::wstring CapturePath() const { return bag.String(L"OP_TemporaryXpsFilename"); }

  FakeReadStream reader;
  FakeWriteStream writer;
  FakePropertyBag bag;
  FakeManagerControl control;
  FakeCommunicator communicator;
  HRESULT created = E_FAIL;
  IPrintPipelineFilter* filter = nullptr;
};

// The WriteBytes sizes a job of size bytes is forwarded in: full blocks, then the
// remainder, which is 0 when the job fills its last block.
inline std::vector<ULONG> ForwardedSizes(std::size_t size) {
  std::vector<ULONG> sizes(size / 102400, 102400);
  sizes.push_back(static_cast<ULONG>(size % 102400));
  return sizes;
}

}  // namespace scrivenertest
