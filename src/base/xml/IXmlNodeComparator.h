// Tells XmlMarger which two nodes stand for the same thing.
#pragma once

#include <string>

#include "platform/windows.h"

namespace base {
namespace xml {

class IXmlNodeComparator {
 public:
  virtual ~IXmlNodeComparator() {}
  // baseNode belongs to the document that receives the merge.
  virtual bool Compare(IXMLDOMNode* baseNode, IXMLDOMNode* targetNode) const = 0;
  // A comparator that can name what a node stands for gives it here: two nodes
  // that both have a key match exactly when their keys are equal, so the merge
  // finds a node's counterparts by looking its key up instead of comparing it
  // with every sibling. False (the default): no key, Compare decides.
  virtual bool Key(IXMLDOMNode* node, std::wstring& key) const {
    (void)node;
    (void)key;
    return false;
  }
  // Called with the deep copy of a target node that has no counterpart, before
  // it is appended under baseParent: a comparator that reads names may spell
  // the copy's names as the base spells them. The default leaves it as it is.
  virtual void AdaptCopy(IXMLDOMNode* copy, IXMLDOMNode* original, IXMLDOMNode* baseParent) const {
    (void)copy;
    (void)original;
    (void)baseParent;
  }
};

}  // namespace xml
}  // namespace base
