#include "base/xps/printschema/NupData.h"

#include <stdexcept>

namespace base {
namespace xps {
namespace printschema {

void NupData::Read(IXMLDOMDocument2* pPrintTicket) {
  PrintTicketHandler handler(pPrintTicket);
  const std::vector<Qname>& features = GetFeatureSchema().GetQnames();
  for (std::size_t i = 0; i < features.size(); ++i) {
    const wchar_t* name = features[i].localName.c_str();
    if (FAILED(handler.HasKeywordFeature(name))) continue;
    SetFeatureId(static_cast<int>(i));
    CComBSTR text;
    if (FAILED(handler.GetScoredPropertyValue(name, L"PagesPerSheet", &text, SchemaNamespaceKeywords)) ||
        text.Length() == 0) {
      continue;
    }
    const int pages = PrintSchemaHandler::ToInteger(text);
    if (pages < 0) BASE_THROW_LOGGED(std::runtime_error, "PagesPerSheet is negative. invalid printticket format.");
    m_pagesPerSheet = static_cast<std::uint16_t>(pages);
  }
}

FeatureScope NupData::GetScope() {
  switch (FeatureIdOrUnset()) {
    case NupSchema::JobNUpAllDocumentsContiguously:
      return FeatureScopeJob;
    case NupSchema::DocumentNUp:
      return FeatureScopeDocument;
    default:
      return FeatureScopeNone;
  }
}

int NupData::GetFeatureIdForScope(FeatureScope scope) {
  switch (scope) {
    case FeatureScopeJob:
      return NupSchema::JobNUpAllDocumentsContiguously;
    case FeatureScopeDocument:
      return NupSchema::DocumentNUp;
    default:
      ThrowScopeNotSupported();
  }
}

const NupData::OptionSchema& NupData::GetOptionSchema() {
  throw exception::NotImplementedException("Nup has no option.");
}

}  // namespace printschema
}  // namespace xps
}  // namespace base
