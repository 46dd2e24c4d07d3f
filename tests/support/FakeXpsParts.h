// XPS parts and a document consumer for tests, owned by the test (see Fake):
// fixed pages with markup and resource parts, a part iterator, SAX attributes,
// and a writer that records every part it is sent.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows.h"
#include "support/FakeCom.h"
#include "support/FakeStreams.h"

namespace testsupport {

// A resource part (a font, an image...) that only tells its name.
class FakeResource : public Fake<IPartBase> {
 public:
  explicit FakeResource(std::wstring partName = L"/Resources/font.ttf") : name(std::move(partName)) {}
  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override {
    *uri = ::SysAllocString(name.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions) override { return E_NOTIMPL; }

  std::wstring name;
};

// Walks a list of (name, part) pairs; Current fails at the index failAt.
class FakePartIterator : public Fake<IXpsPartIterator> {
 public:
  void STDMETHODCALLTYPE Reset() override {
    ++resets;
    index = 0;
  }
  HRESULT STDMETHODCALLTYPE Current(BSTR* pUri, IUnknown** ppXpsPart) override {
    if (static_cast<int>(index) == failAt) return currentFailure;
    *pUri = ::SysAllocString(parts[index].first.c_str());
    *ppXpsPart = parts[index].second;
    if (*ppXpsPart) (*ppXpsPart)->AddRef();
    return S_OK;
  }
  BOOL STDMETHODCALLTYPE IsDone() override { return index >= parts.size() ? TRUE : FALSE; }
  void STDMETHODCALLTYPE Next() override { ++index; }

  std::vector<std::pair<std::wstring, IUnknown*>> parts;
  std::size_t index = 0;
  int resets = 0;
  int failAt = -1;
  HRESULT currentFailure = E_FAIL;
};

// A fixed page: its name, its markup (each GetStream hands out a new stream over
// it) and its resource parts. As a sheet it keeps the parts attached to it.
class FakeFixedPage : public Fake<IFixedPage> {
 public:
  explicit FakeFixedPage(std::wstring partName = L"/Documents/1/Pages/1.fpage", std::string content = {})
      : name(std::move(partName)), markup(std::move(content)) {}

  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override {
    if (failGetUri) return E_FAIL;
    *uri = ::SysAllocString(name.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override {
    if (failGetStream) return E_ACCESSDENIED;
    streams.push_back(std::make_unique<FakeReadStream>(markup));
    *ppStream = streams.back().get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) override {
    *ppPrintTicket = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPagePart(const wchar_t*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetWriteStream(IPrintWriteStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPagePart(IUnknown* pUnk) override {
    if (failSetPagePart) return setPagePartFailure;
    attached.push_back(pUnk);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteResource(const wchar_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetXpsPartIterator(IXpsPartIterator** pXpsPartIt) override {
    if (failIterator) return E_OUTOFMEMORY;
    iterator.AddRef();
    *pXpsPartIt = &iterator;
    return S_OK;
  }

  // Adds a resource part that the iterator hands out.
  void AddResource(IUnknown* part, const std::wstring& partName) { iterator.parts.emplace_back(partName, part); }

  std::wstring name;
  std::string markup;
  std::vector<std::unique_ptr<FakeReadStream>> streams;
  FakePartIterator iterator;
  std::vector<IUnknown*> attached;  // the parts SetPagePart was given
  bool failGetUri = false;
  bool failGetStream = false;
  bool failIterator = false;
  bool failSetPagePart = false;
  HRESULT setPagePartFailure = E_FAIL;
};

// SAX attributes over a list of (qualified name, local name, value); getName or
// getValue fails at the index failNameAt or failValueAt.
class FakeAttributes : public Fake<ISAXAttributes> {
 public:
  struct Attribute {
    std::wstring qName;
    std::wstring localName;
    std::wstring value;
  };

  FakeAttributes() = default;
  explicit FakeAttributes(std::vector<Attribute> list) : attributes(std::move(list)) {}

  HRESULT STDMETHODCALLTYPE getLength(int* pnLength) override {
    if (failLength) return E_FAIL;
    *pnLength = static_cast<int>(attributes.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getName(int nIndex, const wchar_t** ppwchUri, int* pcchUri, const wchar_t** ppwchLocalName,
                                    int* pcchLocalName, const wchar_t** ppwchQName, int* pcchQName) override {
    if (nIndex == failNameAt || nIndex < 0 || nIndex >= static_cast<int>(attributes.size())) return E_INVALIDARG;
    const Attribute& a = attributes[static_cast<std::size_t>(nIndex)];
    *ppwchUri = L"";
    *pcchUri = 0;
    *ppwchLocalName = a.localName.data();
    *pcchLocalName = static_cast<int>(a.localName.size());
    *ppwchQName = a.qName.data();
    *pcchQName = static_cast<int>(a.qName.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getValue(int nIndex, const wchar_t** ppwchValue, int* pcchValue) override {
    if (nIndex == failValueAt || nIndex < 0 || nIndex >= static_cast<int>(attributes.size())) return E_INVALIDARG;
    const Attribute& a = attributes[static_cast<std::size_t>(nIndex)];
    *ppwchValue = a.value.data();
    *pcchValue = static_cast<int>(a.value.size());
    return S_OK;
  }

  std::vector<Attribute> attributes;
  bool failLength = false;
  int failNameAt = -1;
  int failValueAt = -1;
};

// The next filter's writer: records what it is sent, in order, and hands out new
// parts whose markup is kept. Each call can be told to fail.
class FakeConsumer : public Fake<IXpsDocumentConsumer> {
 public:
  // One part made by GetNewEmptyPart: its name, the part and its write stream.
  struct NewPart {
    std::wstring name;
    std::unique_ptr<FakeFixedPage> page;
    std::unique_ptr<FakeWriteStream> stream;
  };

  HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown* pUnknown) override { return Record("unknown", pUnknown); }
  HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument* p) override { return Record("xpsdocument", p); }
  HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence* p) override {
    return Record("sequence", p);
  }
  HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument* p) override { return Record("document", p); }
  HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* p) override {
    // A sheet is recorded with the markup it holds when it is sent.
    for (const NewPart& part : created) {
      if (static_cast<IFixedPage*>(part.page.get()) == p) {
        sentSheets.push_back(part.stream->bytes);
        sheetClosedWhenSent.push_back(part.stream->closed);
      }
    }
    return Record("page", p);
  }
  HRESULT STDMETHODCALLTYPE CloseSender() override {
    ++closes;
    sent.push_back({"close", nullptr});
    return failClose ? E_FAIL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                            IPrintWriteStream** ppWriteStream) override {
    requestedIid = riid;
    if (failNewPartAt > 0 && static_cast<int>(created.size()) + 1 >= failNewPartAt) return E_OUTOFMEMORY;
    NewPart part{uri, std::make_unique<FakeFixedPage>(uri), std::make_unique<FakeWriteStream>()};
    part.page->AddRef();
    part.stream->AddRef();
    *ppNewObject = static_cast<IFixedPage*>(part.page.get());
    *ppWriteStream = part.stream.get();
    created.push_back(std::move(part));
    return S_OK;
  }

  // The kinds sent, in order ("document", "page", "close"...).
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const auto& entry : sent) kinds.push_back(entry.first);
    return kinds;
  }

  std::vector<std::pair<std::string, IUnknown*>> sent;
  std::vector<NewPart> created;
  std::vector<std::string> sentSheets;  // the markup of each sheet sent, in order
  std::vector<bool> sheetClosedWhenSent;
  IID requestedIid{};
  int closes = 0;
  bool failClose = false;
  int failNewPartAt = 0;    // the part (from 1) from which GetNewEmptyPart fails
  std::string failSendOf;   // a kind whose Send fails
  HRESULT sendFailure = E_FAIL;

 private:
  HRESULT Record(const char* kind, IUnknown* part) {
    if (failSendOf == kind) return sendFailure;
    sent.push_back({kind, part});
    return S_OK;
  }
};

}  // namespace testsupport
