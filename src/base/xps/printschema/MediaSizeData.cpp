#include "base/xps/printschema/MediaSizeData.h"

#include <stdexcept>

namespace base {
namespace xps {
namespace printschema {

void MediaSizeData::SetOptionId(int id) {
  if (IsNamedId(id)) {
    SetSize(GetMediaSizeById(id).size);
  } else {
    PrintTicketFunctionOption::SetOptionId(id);
  }
}

int MediaSizeData::GetFeatureIdForScope(FeatureScope scope) {
  if (scope != FeatureScopeJob && scope != FeatureScopeDocument && scope != FeatureScopePage) {
    ThrowScopeNotSupported();
  }
  return MediaSizeSchema::PageMediaSize;
}

int MediaSizeData::TryGetOptionId() {
  try {
    return GetOptionId();
  } catch (const exception::InvalidOptionIdError&) {
    return -1;
  }
}

int MediaSizeData::TryGetFeatureId() { return FeatureIdOrUnset(); }

MediaSize MediaSizeData::GetMediaSize() {
  const int id = GetOptionId();
  const MediaSize& row = GetMediaSizeById(id);
  if (IsNamedId(id)) return row;
  const MediaSize& named = row.id == MediaSizeSchema::OptionUnknown ? GetMediaSizeById(MediaSizeSchema::CustomMediaSize)
                                                                     : row;
  return MediaSize{named.ns, named.name, named.id, MediaSizeValue{m_width, m_height}};
}

void MediaSizeData::SetSize(const MediaSizeValue& size) {
  const int rowId = GetMediaSizeBySize(size).id;
  if (IsNamedId(rowId)) {
    PrintTicketFunctionOption::SetOptionId(rowId);
  } else if (rowId == MediaSizeSchema::OptionUnknown) {
    const int current = TryGetOptionId();
    if (current == -1 || IsNamedId(current)) PrintTicketFunctionOption::SetOptionId(MediaSizeSchema::CustomMediaSize);
  }
  m_width = size.width;
  m_height = size.height;
}

void MediaSizeData::ReadProperties(PrintSchemaHandler& handler, const Qname& feature) {
  int height = 0;
  int width = 0;
  const HRESULT hrHeight =
      handler.GetScoredPropertyInteger(feature.localName.c_str(), L"MediaSizeHeight", &height, feature.ns);
  const HRESULT hrWidth =
      handler.GetScoredPropertyInteger(feature.localName.c_str(), L"MediaSizeWidth", &width, feature.ns);
  if (SUCCEEDED(hrHeight) && SUCCEEDED(hrWidth)) {
    m_width = width;
    m_height = height;
    return;
  }
  const int id = GetOptionId();
  if (!IsNamedId(id)) throw std::runtime_error("Unexpected print ticket format. informations lack.");
  const MediaSizeValue& size = GetMediaSizeById(id).size;
  m_width = size.width;
  m_height = size.height;
}

void MediaSizeData::WriteProperties(PrintSchemaHandler& handler, IXMLDOMElement* pOption, FeatureScope /*scope*/) {
  const int id = GetOptionId();
  const MediaSizeValue& size = GetMediaSizeById(id).size;
  if (IsNamedId(id) && (m_height != size.height || m_width != size.width)) {
    throw std::runtime_error("unexpected paper size was specified.");
  }
  if (!pOption) BASE_THROW_HRESULT(E_POINTER);
  CComPtr<IXMLDOMElement> height;
  BASE_THROW_IF_FAILED(handler.CreateIntegerScoredProperty(L"MediaSizeHeight", m_height, &height));
  CComPtr<IXMLDOMNode> appended;
  BASE_THROW_IF_FAILED(pOption->appendChild(height, &appended));
  CComPtr<IXMLDOMElement> width;
  BASE_THROW_IF_FAILED(handler.CreateIntegerScoredProperty(L"MediaSizeWidth", m_width, &width));
  appended.Release();
  BASE_THROW_IF_FAILED(pOption->appendChild(width, &appended));
}

}  // namespace printschema
}  // namespace xps
}  // namespace base
