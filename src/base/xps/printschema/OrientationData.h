// The page orientation: PageOrientation (page scope) with Landscape, Portrait,
// ReverseLandscape or ReversePortrait.
#pragma once

#include "base/xps/printschema/KeywordTables.h"
#include "base/xps/printschema/PrintTicketFunctionOption.h"

namespace base {
namespace xps {
namespace printschema {

class OrientationData final : public PrintTicketFunctionOption<OrientationSchema::eFeature, OrientationSchema::eOption> {
 public:
  OrientationData(int featureId, int optionId) noexcept : PrintTicketFunctionOption(featureId, optionId) {}

  FeatureScope GetScope() override { return FeatureIdOrUnset() == 0 ? FeatureScopePage : FeatureScopeNone; }
  int GetFeatureIdForScope(FeatureScope scope) override {
    if (scope != FeatureScopeJob && scope != FeatureScopeDocument && scope != FeatureScopePage) {
      ThrowScopeNotSupported();
    }
    return OrientationSchema::PageOrientation;
  }
  const FeatureSchema& GetFeatureSchema() override { return OrientationFeature::Instance(); }
  const OptionSchema& GetOptionSchema() override { return OrientationOption::Instance(); }
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
