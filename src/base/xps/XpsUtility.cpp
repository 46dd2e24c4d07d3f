#include "base/xps/XpsUtility.h"

#include <boost/format.hpp>
#include <cwctype>
#include <string>
#include <vector>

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

namespace {

// RFC 3986 scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
bool HasScheme(const std::wstring& reference) {
  const std::size_t colon = reference.find(L':');
  if (colon == std::wstring::npos || colon == 0 || !std::iswalpha(reference[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const wchar_t c = reference[i];
    if (!std::iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return false;
  }
  return true;
}

}  // namespace

std::wstring XpsUtility::ResolvePartUri(const std::wstring& partName, const std::wstring& reference) {
  if (reference.empty() || reference[0] == L'/' || reference[0] == L'#' || reference[0] == L'?' ||
      HasScheme(reference) || partName.empty() || partName[0] != L'/') {
    return reference;
  }
  const std::size_t suffixAt = reference.find_first_of(L"?#");
  const std::wstring path = reference.substr(0, suffixAt);
  const std::wstring suffix = suffixAt == std::wstring::npos ? std::wstring() : reference.substr(suffixAt);

  // The folder of the base part, without the part's own name, then the reference.
  const std::wstring merged = partName.substr(0, partName.rfind(L'/') + 1) + path;
  std::vector<std::wstring> segments;
  std::size_t start = 1;  // past the leading '/'
  bool endsInFolder = false;
  while (start <= merged.size()) {
    std::size_t end = merged.find(L'/', start);
    if (end == std::wstring::npos) end = merged.size();
    const std::wstring segment = merged.substr(start, end - start);
    const bool last = end == merged.size();
    if (segment == L"..") {
      if (!segments.empty()) segments.pop_back();
      endsInFolder = last;
    } else if (segment == L".") {
      endsInFolder = last;
    } else if (!segment.empty() || last) {
      segments.push_back(segment);
      endsInFolder = false;
    }
    start = end + 1;
  }
  std::wstring resolved;
  for (const std::wstring& segment : segments) {
    resolved += L'/';
    resolved += segment;
  }
  if (resolved.empty() || endsInFolder) resolved += L'/';
  return resolved + suffix;
}

}  // namespace xps
}  // namespace base
