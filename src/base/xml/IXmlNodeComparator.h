// Tells XmlMarger which two nodes stand for the same thing.
#pragma once

#include "platform/windows.h"

namespace base {
namespace xml {

class IXmlNodeComparator {
 public:
  virtual ~IXmlNodeComparator() {}
  // baseNode belongs to the document that receives the merge.
  virtual bool Compare(IXMLDOMNode* baseNode, IXMLDOMNode* targetNode) const = 0;
};

}  // namespace xml
}  // namespace base
