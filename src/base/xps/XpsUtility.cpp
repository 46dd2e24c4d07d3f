#include "base/xps/XpsUtility.h"

#include <boost/format.hpp>
#include <string>

#include "base/exception/ErrorIdiom.h"

namespace base {
namespace xps {

volatile ULONG FixedPagePartCounter = 0;

void XpsUtility::CreateFixedPagePart(IXpsDocumentConsumer* writer, const wchar_t* prefix, IFixedPage** page,
                                     IPrintWriteStream** stream) {
  if (!writer || !page || !stream) BASE_THROW_LOGGED(std::invalid_argument, "invalid argument is specified.");
  const ULONG number = ::InterlockedIncrement(&FixedPagePartCounter);
  const std::wstring name = (boost::wformat(L"%s_%u.xaml") % (prefix ? prefix : L"") % number).str();
  BASE_THROW_IF_FAILED(writer->GetNewEmptyPart(name.c_str(), IID_IFixedPage, reinterpret_cast<void**>(page), stream));
}

HRESULT XpsUtility::CopyPageParts(IFixedPage* source, IFixedPage* target) {
  if (!source || !target) return E_POINTER;
  IXpsPartIterator* iterator = nullptr;
  HRESULT hr = source->GetXpsPartIterator(&iterator);
  if (FAILED(hr)) return hr;
  if (!iterator) return E_POINTER;

  hr = S_OK;
  iterator->Reset();
  while (!iterator->IsDone()) {
    BSTR name = nullptr;
    IUnknown* part = nullptr;
    hr = iterator->Current(&name, &part);
    if (SUCCEEDED(hr)) {
      hr = target->SetPagePart(part);
      if (SUCCEEDED(hr)) iterator->Next();
    }
    if (part) part->Release();
    ::SysFreeString(name);
    if (FAILED(hr)) break;
  }
  iterator->Release();
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace xps
}  // namespace base
