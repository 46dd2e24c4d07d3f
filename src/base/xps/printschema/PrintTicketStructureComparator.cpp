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

// The namespace that a declaration of prefix (empty: the default namespace) on
// node or its nearest ancestor that has one binds; false when none does.
bool Declared(IXMLDOMNode* node, const std::wstring& prefix, std::wstring& uri) {
  const CComBSTR declaration((prefix.empty() ? std::wstring(L"xmlns") : L"xmlns:" + prefix).c_str());
  CComPtr<IXMLDOMNode> n(node);
  while (n) {
    if (const CComPtr<IXMLDOMNamedNodeMap> attributes = AttributesOf(n)) {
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
  return false;
}

// The namespace that prefix (empty: the default namespace) stands for at node,
// from the declarations of node and its ancestors; false when none declares it.
bool LookupNamespace(IXMLDOMNode* node, const std::wstring& prefix, std::wstring& uri) {
  if (prefix == L"xml") {
    uri = kXmlNamespace;
    return true;
  }
  if (Declared(node, prefix, uri)) return true;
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

// The prefix that the nearest declaration of uri at node (or above it) binds;
// false when none does. An empty prefix: the default namespace.
bool LookupPrefix(IXMLDOMNode* node, const std::wstring& uri, std::wstring& prefix) {
  CComPtr<IXMLDOMNode> n(node);
  while (n) {
    if (const CComPtr<IXMLDOMNamedNodeMap> attributes = AttributesOf(n)) {
      BASE_THROW_IF_FAILED(attributes->reset());
      for (;;) {
        CComPtr<IXMLDOMNode> attribute;
        const HRESULT hr = attributes->nextNode(&attribute);
        BASE_THROW_IF_FAILED(hr);
        if (hr != S_OK || !attribute) break;
        CComBSTR name;
        BASE_THROW_IF_FAILED(attribute->get_nodeName(&name));
        const std::wstring qname(name.m_str ? name.m_str : L"", name.Length());
        if (qname != L"xmlns" && qname.compare(0, 6, L"xmlns:") != 0) continue;
        CComBSTR text;
        BASE_THROW_IF_FAILED(attribute->get_text(&text));
        if (std::wstring(text.m_str ? text.m_str : L"", text.Length()) != uri) continue;
        const std::wstring candidate = qname.size() > 6 ? qname.substr(6) : std::wstring();
        // A nearer declaration of the candidate for another namespace hides it.
        std::wstring bound;
        if (LookupNamespace(node, candidate, bound) && bound == uri) {
          prefix = candidate;
          return true;
        }
      }
    }
    CComPtr<IXMLDOMNode> parent;
    BASE_THROW_IF_FAILED(n->get_parentNode(&parent));
    n = parent;
  }
  return false;
}

// Whether prefix is bound at node within its own (detached) subtree, and to what.
bool BoundWithin(IXMLDOMNode* node, const std::wstring& prefix, std::wstring& uri) {
  return prefix != L"xml" && Declared(node, prefix, uri);
}

void Adapt(IXMLDOMNode* copy, IXMLDOMNode* original, IXMLDOMNode* baseParent) {
  DOMNodeType type = NODE_INVALID;
  BASE_THROW_IF_FAILED(original->get_nodeType(&type));
  if (type != NODE_ELEMENT) return;
  const CComPtr<IXMLDOMNamedNodeMap> originalAttributes = AttributesOf(original);
  const CComPtr<IXMLDOMNode> originalName = originalAttributes ? NameAttribute(originalAttributes) : nullptr;
  if (originalName) {
    CComBSTR text;
    BASE_THROW_IF_FAILED(originalName->get_text(&text));
    const std::wstring value(text.m_str ? text.m_str : L"", text.Length());
    const std::size_t colon = value.find(L':');
    const std::wstring prefix = colon == std::wstring::npos ? std::wstring() : value.substr(0, colon);
    const std::wstring local = colon == std::wstring::npos ? value : value.substr(colon + 1);
    std::wstring uri;
    std::wstring basePrefix;
    std::wstring inCopy;
    if (IsNamePart(local) && (colon == std::wstring::npos || IsNamePart(prefix)) &&
        LookupNamespace(original, prefix, uri) && LookupPrefix(baseParent, uri, basePrefix) && basePrefix != prefix &&
        (!BoundWithin(copy, basePrefix, inCopy) || inCopy == uri)) {
      const CComPtr<IXMLDOMNamedNodeMap> copyAttributes = AttributesOf(copy);
      const CComPtr<IXMLDOMNode> copyName = copyAttributes ? NameAttribute(copyAttributes) : nullptr;
      if (copyName) {
        const std::wstring spelled = basePrefix.empty() ? local : basePrefix + L":" + local;
        BASE_THROW_IF_FAILED(copyName->put_text(CComBSTR(spelled.c_str())));
      }
    }
  }
  CComPtr<IXMLDOMNodeList> copyChildren;
  CComPtr<IXMLDOMNodeList> originalChildren;
  BASE_THROW_IF_FAILED(copy->get_childNodes(&copyChildren));
  BASE_THROW_IF_FAILED(original->get_childNodes(&originalChildren));
  for (;;) {
    CComPtr<IXMLDOMNode> c;
    CComPtr<IXMLDOMNode> o;
    if (copyChildren->nextNode(&c) != S_OK || originalChildren->nextNode(&o) != S_OK || !c || !o) break;
    Adapt(c, o, baseParent);
  }
}

}  // namespace

void PrintTicketStructureComparator::AdaptCopy(IXMLDOMNode* copy, IXMLDOMNode* original,
                                               IXMLDOMNode* baseParent) const {
  Adapt(copy, original, baseParent);
}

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
