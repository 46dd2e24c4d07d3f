// A structural merge of one MSXML document into another, node by node, guided by a
// comparator: the base keeps all its nodes and values, target nodes without a
// counterpart are appended to their parent's children, and matched elements get
// the union of both elements' "xmlns:" declarations.
#pragma once

#include <map>

#include "base/xml/IXmlNodeComparator.h"
#include "platform/windows.h"

namespace base {
namespace xml {

// Orders attribute names as VarBstrCmp does under the user's default locale.
struct VarBstrLess {
  bool operator()(const CComBSTR& a, const CComBSTR& b) const {
    return ::VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_LT;
  }
};

// Namespace declarations of a merge step: attribute name to value.
using NamespaceAttributeMap = std::map<CComBSTR, CComBSTR, VarBstrLess>;

class XmlMarger {
 public:
  // The comparator is not owned; it outlives the merger.
  explicit XmlMarger(const IXmlNodeComparator& comparator);

  // Merges pTarget into pBase; pTarget is not changed. Throws std::invalid_argument
  // (logged) for a null document, std::runtime_error (logged) for a list that
  // answers no node, HresultError for a failing DOM call. No rollback.
  void Merge(IXMLDOMDocument* pBase, IXMLDOMDocument* pTarget);

  void MergeChildren(IXMLDOMNode* base, IXMLDOMNode* target);
  // Adds the node's "xmlns:p" declarations to map (a name already there takes the
  // node's value).
  void CollectNamespaceAttributes(IXMLDOMNode* node, NamespaceAttributeMap& map);
  // Sets the declarations on node, created by the base document.
  void AddAttributes(const NamespaceAttributeMap& map, IXMLDOMNode* node);

 private:
  const IXmlNodeComparator* m_pComparator;
  IXMLDOMDocument* m_pBaseDocument;  // no reference held
};

}  // namespace xml
}  // namespace base
