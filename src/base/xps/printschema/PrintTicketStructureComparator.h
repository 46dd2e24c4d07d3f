// The rule by which the PrintTicket merge tells that two nodes stand for the same
// thing: equal qualified names, and "name" attributes that are equal or both
// absent. Names and values are compared as plain text, prefixes included.
#pragma once

#include "base/xml/IXmlNodeComparator.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

class PrintTicketStructureComparator : public base::xml::IXmlNodeComparator {
 public:
  ~PrintTicketStructureComparator() override {}
  // Throws HresultError for a failing DOM call.
  bool Compare(IXMLDOMNode* a, IXMLDOMNode* b) const override;
  static bool CompareAttribute(IXMLDOMNamedNodeMap* a, IXMLDOMNamedNodeMap* b);
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
