// The pipeline's side of a filter for tests, owned by the test (see Fake): a
// communicator that hands out a given reader and writer, a manager control that
// records shutdown requests, a property bag with the properties a filter reads,
// and the factory of the user's PrintTicket stream.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows.h"
#include "support/FakeCom.h"
#include "support/FakeParts.h"
#include "support/FakeStreams.h"

namespace testsupport {

class FakeCommunicator : public Fake<IInterFilterCommunicator> {
 public:
  HRESULT STDMETHODCALLTYPE RequestReader(void** ppIReader) override {
    ++readerRequests;
    if (journal) journal->push_back("RequestReader");
    return Hand(reader, readerResult, ppIReader);
  }
  HRESULT STDMETHODCALLTYPE RequestWriter(void** ppIWriter) override {
    ++writerRequests;
    return Hand(writer, writerResult, ppIWriter);
  }

  IUnknown* reader = nullptr;  // not owned
  IUnknown* writer = nullptr;
  HRESULT readerResult = S_OK;
  HRESULT writerResult = S_OK;
  int readerRequests = 0;
  int writerRequests = 0;
  Journal* journal = nullptr;

 private:
  static HRESULT Hand(IUnknown* object, HRESULT result, void** out) {
    if (FAILED(result)) return result;
    if (object) object->AddRef();
    *out = object;
    return S_OK;
  }
};

class FakeManagerControl : public Fake<IPrintPipelineManagerControl> {
 public:
  HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT hrReason, IImgErrorInfo*) override {
    shutdowns.push_back(hrReason);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FilterFinished() override {
    ++finished;
    return S_OK;
  }

  std::vector<HRESULT> shutdowns;
  int finished = 0;
};

// The factory of the user's PrintTicket stream ("PerUserPrintTicket").
class FakeReadStreamFactory : public Fake<IPrintReadStreamFactory> {
 public:
  explicit FakeReadStreamFactory(std::string xml = {}) : stream(std::move(xml)) {}

  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override {
    ++streamRequests;
    if (FAILED(result)) return result;
    stream.AddRef();
    *ppStream = &stream;
    return S_OK;
  }

  FakeReadStream stream;
  HRESULT result = S_OK;
  int streamRequests = 0;
};

// A property bag holding what the test put in it. Handles are stored as the
// pipeline passes them (VT_BYREF); a name in failures answers that HRESULT;
// every read is journaled as "read <name>".
class FakePropertyBag : public Fake<IPrintPipelinePropertyBag> {
 public:
  ~FakePropertyBag() override {
    for (auto& entry : values) ::VariantClear(&entry.second);
  }

  void SetHandle(const std::wstring& name, HANDLE handle) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BYREF | VT_UI1;
    v.byref = handle;
    Put(name, v);
  }
  void SetString(const std::wstring& name, const wchar_t* text) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(text);
    Put(name, v);
  }
  void SetObject(const std::wstring& name, IUnknown* object) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    if (object) object->AddRef();
    Put(name, v);
  }
  void SetEmpty(const std::wstring& name) {
    VARIANT v;
    ::VariantInit(&v);
    Put(name, v);
  }

  HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t* pszName, const VARIANT* pVar) override {
    VARIANT v;
    ::VariantInit(&v);
    const HRESULT hr = ::VariantCopy(&v, pVar);
    if (FAILED(hr)) return hr;
    Put(pszName, v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) override {
    reads.push_back(pszName);
    if (journal) journal->push_back("read " + std::string(reads.back().begin(), reads.back().end()));
    const auto failure = failures.find(pszName);
    if (failure != failures.end()) return failure->second;
    const auto found = values.find(pszName);
    if (found == values.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    ::VariantInit(pVar);
    return ::VariantCopy(pVar, &found->second);
  }
  BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t* pszName) override {
    const auto found = values.find(pszName);
    if (found == values.end()) return FALSE;
    ::VariantClear(&found->second);
    values.erase(found);
    return TRUE;
  }

  std::map<std::wstring, VARIANT> values;
  std::map<std::wstring, HRESULT> failures;
  std::vector<std::wstring> reads;
  Journal* journal = nullptr;

 private:
  void Put(const std::wstring& name, VARIANT v) {
    auto found = values.find(name);
    if (found != values.end()) {
      ::VariantClear(&found->second);
      found->second = v;
    } else {
      values.emplace(name, v);
    }
  }
};

}  // namespace testsupport
