// Pages per sheet of the N-up features: JobNUpAllDocumentsContiguously (job
// scope) and DocumentNUp (document scope). N-up has no option table.
#pragma once

#include <cstdint>

#include "base/xps/printschema/KeywordTables.h"
#include "base/xps/printschema/PrintTicketFunctionOption.h"

namespace base {
namespace xps {
namespace printschema {

class NupData final : public PrintTicketFunctionOption<NupSchema::eFeature, NupSchema::eOption> {
 public:
  NupData(int featureId, int optionId, std::uint16_t pagesPerSheet) noexcept
      : PrintTicketFunctionOption(featureId, optionId), m_pagesPerSheet(pagesPerSheet) {}

  using PrintTicketFunctionOption::Write;
  // Each N-up feature in table order that the ticket carries sets the feature id
  // and, when it has a PagesPerSheet value, the pages per sheet (low 16 bits), so
  // DocumentNUp wins. A negative value is logged and thrown as std::runtime_error.
  void Read(IXMLDOMDocument2* pPrintTicket) override;
  // N-up is written by nobody: does nothing.
  void Write(IXMLDOMDocument2* /*pPrintTicket*/, FeatureScope /*scope*/) override {}

  FeatureScope GetScope() override;
  int GetFeatureIdForScope(FeatureScope scope) override;
  const FeatureSchema& GetFeatureSchema() override { return NupFeature::Instance(); }
  // Throws NotImplementedException "Nup has no option.".
  const OptionSchema& GetOptionSchema() override;

  // Read directly by the owner to choose the layout.
  std::uint16_t m_pagesPerSheet;
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
