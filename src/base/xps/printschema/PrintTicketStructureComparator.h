// The rule by which the PrintTicket merge tells that two nodes stand for the
// same thing: elements of the same expanded name (namespace URI and local
// name) whose "name" attributes name the same qualified name or are both
// absent; other nodes by their node name. A "name" value is a QName: its prefix
// is resolved with the declarations in scope, so a ticket written with other
// prefixes merges as the same ticket written with the base's prefixes would.
// A value that is no QName, or whose prefix is not declared, is compared as
// text.
#pragma once

#include <string>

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
  // What the node stands for under the rule above; every node has one. Throws
  // HresultError for a failing DOM call.
  bool Key(IXMLDOMNode* node, std::wstring& key) const override;
  // Spells the "name" values of a copy that joins the base with the prefixes
  // the base declares for their namespaces (where it declares one that the copy
  // does not bind otherwise), so the merged ticket reads as if the delta had
  // been written with the base's prefixes. Throws HresultError.
  void AdaptCopy(IXMLDOMNode* copy, IXMLDOMNode* original, IXMLDOMNode* baseParent) const override;
  // The "name" attributes of two maps as plain text: equal, or both absent.
  static bool CompareAttribute(IXMLDOMNamedNodeMap* a, IXMLDOMNamedNodeMap* b);
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
