#include "host/package/PartConsumer.h"

#include "host/core/HostError.h"
#include "host/package/PartNames.h"
#include "platform/utf8.h"

namespace host {

HRESULT ConsumerBase::Send(PartKind kind, IUnknown* part) {
  if (!part) return E_POINTER;
  return platform::ComGuard([&] {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_closed) return E_UNEXPECTED;
    }
    const HRESULT written = CheckWritten(kind, part);
    return FAILED(written) ? written : Accept(kind, part);
  });
}

// A part cut short by a failed write (the page, or a resource it carries)
// fails the job, whatever the filter does with the answer.
HRESULT ConsumerBase::CheckWritten(PartKind kind, IUnknown* part) {
  auto check = [&](IUnknown* candidate) {
    PartState* state = HostPartState(candidate);
    const HRESULT hr = state ? state->WriteFailure() : S_OK;
    if (FAILED(hr) && m_job) {
      m_job->Fail(hr, "the part '" + state->Name() + "' was not written whole (" + DescribeHresult(hr) +
                          "), so it is not sent");
    }
    return hr;
  };
  HRESULT hr = check(part);
  CComQIPtr<IFixedPage> page(part);
  if (SUCCEEDED(hr) && kind == PartKind::Page && page) {
    CComPtr<IXpsPartIterator> resources;
    if (SUCCEEDED(page->GetXpsPartIterator(&resources)) && resources) {
      for (resources->Reset(); SUCCEEDED(hr) && !resources->IsDone(); resources->Next()) {
        BSTR uri = nullptr;
        CComPtr<IUnknown> resource;
        if (SUCCEEDED(resources->Current(&uri, &resource))) hr = check(resource);
        ::SysFreeString(uri);
      }
    }
  }
  return hr;
}

HRESULT ConsumerBase::SendXpsUnknown(IUnknown* pUnknown) { return Send(PartKind::Unknown, pUnknown); }
HRESULT ConsumerBase::SendXpsDocument(IXpsDocument* pIXpsDocument) { return Send(PartKind::XpsDocument, pIXpsDocument); }
HRESULT ConsumerBase::SendFixedDocumentSequence(IFixedDocumentSequence* pIFixedDocumentSequence) {
  return Send(PartKind::Sequence, pIFixedDocumentSequence);
}
HRESULT ConsumerBase::SendFixedDocument(IFixedDocument* pIFixedDocument) {
  return Send(PartKind::Document, pIFixedDocument);
}
HRESULT ConsumerBase::SendFixedPage(IFixedPage* pIFixedPage) { return Send(PartKind::Page, pIFixedPage); }

HRESULT ConsumerBase::Close(bool bySender) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_closed) {
    m_closed = true;
    m_closedBySender = bySender;
    m_closeResult = platform::ComGuard([&] { return Finish(); });
    return m_closeResult;
  }
  return S_OK;  // closing again changes nothing
}

HRESULT ConsumerBase::CloseSender() {
  return platform::ComGuard([&] { return Close(true); });
}
HRESULT ConsumerBase::CloseForFilter() { return Close(false); }

bool ConsumerBase::ClosedBySender() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closedBySender;
}

HRESULT ConsumerBase::GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                      IPrintWriteStream** ppWriteStream) {
  if (ppNewObject) *ppNewObject = nullptr;
  if (ppWriteStream) *ppWriteStream = nullptr;
  if (!uri || !ppNewObject || !ppWriteStream) return E_POINTER;
  return platform::ComGuard([&] { return NewEmptyPart(uri, riid, ppNewObject, ppWriteStream); });
}

HRESULT ConsumerBase::NewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                   IPrintWriteStream** ppWriteStream) {
  std::string name = platform::ToUtf8(uri);
  if (name.find('/') == std::string::npos) name = "/Generated/" + name;
  try {
    name = ResolvePartName("/", name);  // a relative name is taken from the package root
  } catch (const HostError&) {
    return E_INVALIDARG;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return E_UNEXPECTED;
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    const std::size_t cut = dot == std::string::npos || dot < slash ? name.size() : dot;
    std::string unique = name;
    for (unsigned n = 2; !m_names.insert(PartNameKey(unique)).second; ++n) {
      unique = name.substr(0, cut) + "_" + std::to_string(n) + name.substr(cut);
    }
    name = unique;
  }
  return CreateEmptyPart(name, riid, ppNewObject, ppWriteStream, m_fault);
}

}  // namespace host
