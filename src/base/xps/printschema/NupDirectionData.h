// The N-up presentation order: the private feature
// JobNUpContiguouslyPresentationOrder (job scope, fixed prefix "ns0000").
#pragma once

#include "base/xps/printschema/KeywordTables.h"
#include "base/xps/printschema/PrintTicketFunctionOption.h"

namespace base {
namespace xps {
namespace printschema {

class NupDirectionData final
    : public PrintTicketFunctionOption<NupDirectionSchema::eFeature, NupDirectionSchema::eOption> {
 public:
  NupDirectionData(int featureId, int optionId) noexcept : PrintTicketFunctionOption(featureId, optionId) {}

  FeatureScope GetScope() override { return FeatureIdOrUnset() == 0 ? FeatureScopeJob : FeatureScopeNone; }
  int GetFeatureIdForScope(FeatureScope scope) override {
    if (scope != FeatureScopeJob) ThrowScopeNotSupported();
    return NupDirectionSchema::JobNUpContiguouslyPresentationOrder;
  }
  const FeatureSchema& GetFeatureSchema() override { return NupDirectionFeature::Instance(); }
  const OptionSchema& GetOptionSchema() override { return NupDirectionOption::Instance(); }
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
