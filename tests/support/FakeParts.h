// XPS parts and a part reader for tests, owned by the test (see Fake): fixed
// document sequences, documents and pages with or without a PrintTicket, an
// XPS document, a part that is both an XPS document and a page, an unknown
// part, and an IXpsDocumentProvider that hands out a given list of parts. The
// fakes can write what is asked of them into a shared journal, so a test can
// check the order of calls across them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows.h"
#include "support/FakeCom.h"
#include "support/FakeStreams.h"

namespace testsupport {

// Calls in the order the fakes saw them, such as "ticket page1" or "part 3".
using Journal = std::vector<std::string>;

// A part's PrintTicket: every GetStream hands out the same stream over the
// ticket's text, rewound.
class FakePartPrintTicket : public Fake<IPartPrintTicket> {
 public:
  explicit FakePartPrintTicket(std::string xml) : stream(std::move(xml)) {}

  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override {
    *uri = ::SysAllocString(L"/ticket.xml");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override {
    ++streamRequests;
    if (FAILED(streamResult)) return streamResult;
    stream.position = 0;
    stream.AddRef();
    *ppStream = &stream;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions) override { return E_NOTIMPL; }

  FakeReadStream stream;
  HRESULT streamResult = S_OK;
  int streamRequests = 0;
};

// The IPartBase and PrintTicket side of a sequence, document or page. Without a
// ticket GetPrintTicket answers HRESULT_FROM_WIN32(ERROR_NOT_FOUND), as the
// pipeline does for a part that has none; ticketResult, when it is a failure,
// is answered instead.
template <class I>
class FakeTicketPart : public Fake<I> {
 public:
  explicit FakeTicketPart(std::string partName = "part", IPartPrintTicket* partTicket = nullptr,
                          Journal* callJournal = nullptr)
      : name(std::move(partName)), ticket(partTicket), journal(callJournal) {}

  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override {
    *uri = ::SysAllocString(std::wstring(name.begin(), name.end()).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) override {
    ++ticketRequests;
    if (journal) journal->push_back("ticket " + name);
    *ppPrintTicket = nullptr;
    if (FAILED(ticketResult)) return ticketResult;
    if (!ticket) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    ticket->AddRef();
    *ppPrintTicket = ticket;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket*) override { return E_NOTIMPL; }

  std::string name;
  IPartPrintTicket* ticket;  // not owned; null: the part has none
  Journal* journal;          // not owned; may be null
  HRESULT ticketResult = S_OK;
  int ticketRequests = 0;
};

using FakeFixedDocumentSequence = FakeTicketPart<IFixedDocumentSequence>;
using FakeFixedDocument = FakeTicketPart<IFixedDocument>;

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

// A fixed page: its markup (each GetStream hands out a new stream over it) and
// its resource parts. As a sheet it keeps the parts attached to it.
class FakeFixedPage : public FakeTicketPart<IFixedPage> {
 public:
  using FakeTicketPart<IFixedPage>::FakeTicketPart;
  FakeFixedPage(std::string partName, std::string content) : FakeTicketPart<IFixedPage>(std::move(partName)) {
    markup = std::move(content);
  }

  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override {
    if (failGetStream) return E_ACCESSDENIED;
    streams.push_back(std::make_unique<FakeReadStream>(markup));
    *ppStream = streams.back().get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPagePart(const wchar_t*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetWriteStream(IPrintWriteStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPagePart(IUnknown* pUnk) override {
    if (FAILED(setPagePartResult)) return setPagePartResult;
    attached.push_back(pUnk);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteResource(const wchar_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetXpsPartIterator(IXpsPartIterator** pXpsPartIt) override {
    if (FAILED(iteratorResult)) return iteratorResult;
    iterator.AddRef();
    *pXpsPartIt = &iterator;
    return S_OK;
  }

  // Adds a resource part that the iterator hands out.
  void AddResource(IUnknown* part, const std::wstring& partName) { iterator.parts.emplace_back(partName, part); }

  std::string markup;
  std::vector<std::unique_ptr<FakeReadStream>> streams;
  FakePartIterator iterator;
  std::vector<IUnknown*> attached;  // the parts SetPagePart was given
  bool failGetStream = false;
  HRESULT iteratorResult = S_OK;
  HRESULT setPagePartResult = S_OK;
};

class FakeXpsDocument : public Fake<IXpsDocument> {
 public:
  HRESULT STDMETHODCALLTYPE GetThumbnail(IPartThumbnail**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnail(IPartThumbnail*) override { return E_NOTIMPL; }
};

// A part that answers both IXpsDocument and IFixedPage, one reference count
// for both faces.
class FakeXpsDocumentAndPage : public FakeFixedPage, public IXpsDocument {
 public:
  using FakeFixedPage::FakeFixedPage;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IXpsDocument)) {
      *ppv = static_cast<IXpsDocument*>(this);
      FakeFixedPage::AddRef();
      return S_OK;
    }
    return FakeFixedPage::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return FakeFixedPage::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return FakeFixedPage::Release(); }
  HRESULT STDMETHODCALLTYPE GetThumbnail(IPartThumbnail**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnail(IPartThumbnail*) override { return E_NOTIMPL; }
};

// A part that answers none of the XPS document, sequence, document and page.
class FakeUnknownPart : public Fake<IPartDiscardControl> {
 public:
  HRESULT STDMETHODCALLTYPE GetDiscardProperties(BSTR*, BSTR*) override { return E_NOTIMPL; }
};

// A reader that hands out the given parts in order (each with a reference for
// the caller) and then answers S_OK with no part. From the call failAtCall (1
// for the first), GetXpsPart answers failure instead.
class FakeDocumentProvider : public Fake<IXpsDocumentProvider> {
 public:
  explicit FakeDocumentProvider(std::vector<IUnknown*> given = {}, Journal* callJournal = nullptr)
      : parts(std::move(given)), journal(callJournal) {}

  HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** ppIXpsPart) override {
    ++calls;
    if (journal) journal->push_back("part " + std::to_string(calls));
    *ppIXpsPart = nullptr;
    if (failAtCall > 0 && calls >= failAtCall) return failure;
    if (next < parts.size()) {
      parts[next]->AddRef();
      *ppIXpsPart = parts[next++];
    }
    return S_OK;
  }

  std::vector<IUnknown*> parts;  // not owned
  Journal* journal;
  std::size_t next = 0;
  int calls = 0;
  int failAtCall = 0;
  HRESULT failure = E_FAIL;
};

}  // namespace testsupport
