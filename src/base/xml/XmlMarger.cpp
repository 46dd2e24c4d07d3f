#include "base/xml/XmlMarger.h"

#include <cwchar>
#include <list>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"

namespace base {
namespace xml {

namespace {

// The XML declaration, which a document holds at most once, as its first child.
bool IsXmlDeclaration(IXMLDOMNode* node) {
  DOMNodeType type = NODE_INVALID;
  BASE_THROW_IF_FAILED(node->get_nodeType(&type));
  if (type != NODE_PROCESSING_INSTRUCTION) return false;
  CComBSTR name;
  BASE_THROW_IF_FAILED(node->get_nodeName(&name));
  return name == L"xml";
}

}  // namespace

XmlMarger::XmlMarger(const IXmlNodeComparator& comparator) : m_pComparator(&comparator), m_pBaseDocument(nullptr) {}

void XmlMarger::Merge(IXMLDOMDocument* pBase, IXMLDOMDocument* pTarget) {
  if (!pBase) BASE_THROW_LOGGED(std::invalid_argument, "pBase is null.");
  if (!pTarget) BASE_THROW_LOGGED(std::invalid_argument, "pTarget is null.");
  m_pBaseDocument = pBase;
  MergeChildren(pBase, pTarget);
}

void XmlMarger::MergeChildren(IXMLDOMNode* base, IXMLDOMNode* target) {
  VARIANT_BOOL hasChildren = VARIANT_FALSE;
  BASE_THROW_IF_FAILED(base->hasChildNodes(&hasChildren));
  if (hasChildren == VARIANT_FALSE) return;  // a base node without children receives nothing
  BASE_THROW_IF_FAILED(target->hasChildNodes(&hasChildren));
  if (hasChildren == VARIANT_FALSE) return;

  CComPtr<IXMLDOMNodeList> baseChildren;
  CComPtr<IXMLDOMNodeList> targetChildren;
  BASE_THROW_IF_FAILED(base->get_childNodes(&baseChildren));
  BASE_THROW_IF_FAILED(target->get_childNodes(&targetChildren));
  LONG nBase = 0;
  LONG nTarget = 0;
  BASE_THROW_IF_FAILED(baseChildren->get_length(&nBase));
  BASE_THROW_IF_FAILED(targetChildren->get_length(&nTarget));

  // Copies are appended after the scan: they are never compared with later target
  // children, and the base children's indices stay put meanwhile.
  std::list<CComPtr<IXMLDOMNode>> pending;
  for (LONG i = 0; i < nTarget; ++i) {
    bool matched = false;
    for (LONG j = 0; j < nBase; ++j) {
      CComPtr<IXMLDOMNode> b;
      CComPtr<IXMLDOMNode> t;
      BASE_THROW_IF_FAILED(baseChildren->get_item(j, &b));
      BASE_THROW_IF_FAILED(targetChildren->get_item(i, &t));
      if (!b || !t) BASE_THROW_LOGGED(std::runtime_error, "Unexpected state.");
      if (m_pComparator->Compare(b, t)) {
        NamespaceAttributeMap declarations;
        CollectNamespaceAttributes(b, declarations);
        CollectNamespaceAttributes(t, declarations);
        AddAttributes(declarations, b);
        MergeChildren(b, t);
        matched = true;  // every base child that matches is merged
      }
    }
    if (!matched) {
      CComPtr<IXMLDOMNode> t;
      BASE_THROW_IF_FAILED(targetChildren->get_item(i, &t));
      if (!t) BASE_THROW_LOGGED(std::runtime_error, "Unexpected state.");
      // A declaration cannot follow the base's content: the base keeps being
      // written with its own.
      if (IsXmlDeclaration(t)) continue;
      CComPtr<IXMLDOMNode> copy;
      BASE_THROW_IF_FAILED(t->cloneNode(VARIANT_TRUE, &copy));
      pending.push_back(copy);
    }
  }
  for (const CComPtr<IXMLDOMNode>& node : pending) BASE_THROW_IF_FAILED(base->appendChild(node, nullptr));
}

void XmlMarger::CollectNamespaceAttributes(IXMLDOMNode* node, NamespaceAttributeMap& map) {
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  HRESULT hr = node->get_attributes(&attributes);
  if (FAILED(hr) || hr == S_FALSE || !attributes) return;  // no attribute map, such as a text node
  for (;;) {
    CComPtr<IXMLDOMNode> attribute;
    hr = attributes->nextNode(&attribute);
    if (FAILED(hr) || hr == S_FALSE || !attribute) break;
    CComBSTR name;
    CComBSTR text;
    BASE_THROW_IF_FAILED(attribute->get_nodeName(&name));
    BASE_THROW_IF_FAILED(attribute->get_text(&text));
    // Prefixed declarations only: the default declaration "xmlns" stays out.
    if (name.Length() >= 6 && std::wmemcmp(name.m_str, L"xmlns:", 6) == 0) map[name] = text;
  }
}

void XmlMarger::AddAttributes(const NamespaceAttributeMap& map, IXMLDOMNode* node) {
  if (map.empty()) return;
  if (!m_pBaseDocument) BASE_THROW_LOGGED(std::logic_error, "invalid function call sequence.");
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  BASE_THROW_IF_FAILED(node->get_attributes(&attributes));
  if (!attributes) return;  // a node that holds no attributes takes no declarations
  for (const auto& entry : map) {
    CComPtr<IXMLDOMAttribute> attribute;
    BASE_THROW_IF_FAILED(m_pBaseDocument->createAttribute(entry.first, &attribute));
    CComVariant value;
    value.vt = VT_BSTR;
    value.bstrVal = entry.second.Copy();
    if (entry.second.m_str && !value.bstrVal) {
      value.vt = VT_EMPTY;
      AtlThrow(E_OUTOFMEMORY);
    }
    BASE_THROW_IF_FAILED(attribute->put_value(value));
    // A declaration that the DOM refuses is skipped.
    attributes->setNamedItem(attribute, nullptr);
  }
}

}  // namespace xml
}  // namespace base
