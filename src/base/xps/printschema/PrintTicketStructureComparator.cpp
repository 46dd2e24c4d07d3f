#include "base/xps/printschema/PrintTicketStructureComparator.h"

#include "base/exception/ErrorIdiom.h"

namespace base {
namespace xps {
namespace printschema {

namespace {

bool EqualText(BSTR a, BSTR b) { return ::VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ; }

// The node's attribute map, or null for a node that has none (S_FALSE).
CComPtr<IXMLDOMNamedNodeMap> AttributesOf(IXMLDOMNode* node) {
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  BASE_THROW_IF_FAILED(node->get_attributes(&attributes));
  return attributes;
}

// The "name" attribute's node, or null when the map has none.
CComPtr<IXMLDOMNode> NameAttribute(IXMLDOMNamedNodeMap* map) {
  CComPtr<IXMLDOMNode> attribute;
  const CComBSTR name(L"name");
  BASE_THROW_IF_FAILED(map->getNamedItem(name, &attribute));
  return attribute;
}

}  // namespace

bool PrintTicketStructureComparator::Compare(IXMLDOMNode* a, IXMLDOMNode* b) const {
  CComBSTR nameA;
  CComBSTR nameB;
  BASE_THROW_IF_FAILED(a->get_nodeName(&nameA));
  BASE_THROW_IF_FAILED(b->get_nodeName(&nameB));
  if (!EqualText(nameA, nameB)) return false;

  const CComPtr<IXMLDOMNamedNodeMap> mapA = AttributesOf(a);
  const CComPtr<IXMLDOMNamedNodeMap> mapB = AttributesOf(b);
  if (!mapA && !mapB) return true;
  if (!mapA || !mapB) return false;
  return CompareAttribute(mapA, mapB);
}

bool PrintTicketStructureComparator::CompareAttribute(IXMLDOMNamedNodeMap* a, IXMLDOMNamedNodeMap* b) {
  const CComPtr<IXMLDOMNode> nameA = NameAttribute(a);
  const CComPtr<IXMLDOMNode> nameB = NameAttribute(b);
  if (!nameA && !nameB) return true;
  if (!nameA || !nameB) return false;
  CComBSTR textA;
  CComBSTR textB;
  BASE_THROW_IF_FAILED(nameA->get_text(&textA));
  BASE_THROW_IF_FAILED(nameB->get_text(&textB));
  return EqualText(textA, textB);
}

}  // namespace printschema
}  // namespace xps
}  // namespace base
