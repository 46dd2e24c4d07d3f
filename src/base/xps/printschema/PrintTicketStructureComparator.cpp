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

const wchar_t kXmlNamespace[] = L"http://www.w3.org/XML/1998/namespace";

// The namespace that prefix (empty: the default namespace) stands for at node,
// from the declarations of node and its ancestors; false when none declares it.
bool LookupNamespace(IXMLDOMNode* node, const std::wstring& prefix, std::wstring& uri) {
  if (prefix == L"xml") {
    uri = kXmlNamespace;
    return true;
  }
  const CComBSTR declaration((prefix.empty() ? std::wstring(L"xmlns") : L"xmlns:" + prefix).c_str());
  CComPtr<IXMLDOMNode> n(node);
  while (n) {
    const CComPtr<IXMLDOMNamedNodeMap> attributes = AttributesOf(n);
    if (attributes) {
      CComPtr<IXMLDOMNode> found;
      BASE_THROW_IF_FAILED(attributes->getNamedItem(declaration, &found));
      if (found) {
        CComBSTR text;
        BASE_THROW_IF_FAILED(found->get_text(&text));
        uri.assign(text.m_str ? text.m_str : L"", text.Length());
        return true;
      }
    }
    CComPtr<IXMLDOMNode> parent;
    BASE_THROW_IF_FAILED(n->get_parentNode(&parent));
    n = parent;
  }
  if (prefix.empty()) {
    uri.clear();  // no default namespace declared: no namespace
    return true;
  }
  return false;
}

bool IsNamePart(const std::wstring& s) {
  if (s.empty()) return false;
  for (wchar_t c : s) {
    if (c == L':' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') return false;
  }
  return true;
}

// A QName value resolved at node as "{uri}local"; text that is no QName, or
// whose prefix is not declared, stays as it reads (marked apart).
std::wstring ResolvedName(IXMLDOMNode* node, const std::wstring& text) {
  const std::size_t colon = text.find(L':');
  const std::wstring prefix = colon == std::wstring::npos ? std::wstring() : text.substr(0, colon);
  const std::wstring local = colon == std::wstring::npos ? text : text.substr(colon + 1);
  std::wstring uri;
  if (!IsNamePart(local) || (colon != std::wstring::npos && !IsNamePart(prefix)) ||
      !LookupNamespace(node, prefix, uri)) {
    return L"\x2" + text;
  }
  return L"{" + uri + L"}" + local;
}

}  // namespace

bool PrintTicketStructureComparator::Compare(IXMLDOMNode* a, IXMLDOMNode* b) const {
  std::wstring keyA;
  std::wstring keyB;
  Key(a, keyA);
  Key(b, keyB);
  return keyA == keyB;
}

bool PrintTicketStructureComparator::Key(IXMLDOMNode* node, std::wstring& key) const {
  DOMNodeType type = NODE_INVALID;
  BASE_THROW_IF_FAILED(node->get_nodeType(&type));
  if (type != NODE_ELEMENT) {
    // Text nodes and the like match by their node name (#text, a target).
    CComBSTR name;
    BASE_THROW_IF_FAILED(node->get_nodeName(&name));
    key = L"N";
    key.append(name.m_str ? name.m_str : L"", name.Length());
    return true;
  }
  CComBSTR uri;
  CComBSTR local;
  BASE_THROW_IF_FAILED(node->get_namespaceURI(&uri));
  BASE_THROW_IF_FAILED(node->get_baseName(&local));
  key = L"E{";
  key.append(uri.m_str ? uri.m_str : L"", uri.Length());
  key += L"}";
  key.append(local.m_str ? local.m_str : L"", local.Length());
  const CComPtr<IXMLDOMNamedNodeMap> attributes = AttributesOf(node);
  const CComPtr<IXMLDOMNode> name = attributes ? NameAttribute(attributes) : CComPtr<IXMLDOMNode>();
  if (!name) return true;
  CComBSTR text;
  BASE_THROW_IF_FAILED(name->get_text(&text));
  key += L"\x1";
  key += ResolvedName(node, std::wstring(text.m_str ? text.m_str : L"", text.Length()));
  return true;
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
