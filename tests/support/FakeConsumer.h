// The next filter's writer for tests, owned by the test (see Fake): it records
// every part it is sent and hands out new fixed page parts whose markup it keeps.
#pragma once

#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows.h"
#include "support/FakeCom.h"
#include "support/FakeParts.h"
#include "support/FakeStreams.h"

namespace testsupport {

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
    NewPart part{uri, std::make_unique<FakeFixedPage>(std::string(uri, uri + std::wcslen(uri))),
                 std::make_unique<FakeWriteStream>()};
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
