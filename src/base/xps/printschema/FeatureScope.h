// The scope of a PrintTicket feature as the feature data objects number it. Not
// the PrintTicket API's EPrintTicketScope (0 page, 1 document, 2 job).
#pragma once

namespace base {
namespace xps {
namespace printschema {

enum FeatureScope : int {
  FeatureScopeNone = 0,
  FeatureScopeJob = 1,
  FeatureScopeDocument = 2,
  FeatureScopePage = 3,
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
