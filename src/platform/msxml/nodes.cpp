// The node objects and IXMLDOMNode's behaviour.
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "dom.h"
#include "strings.h"

namespace platform {
namespace msxml {

namespace {

const char kXmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";

Document& OwnerOf(xmlNodePtr node) { return *static_cast<Document*>(node->doc->_private); }

// The node types the DOM shows as children.
bool Visible(xmlNodePtr n) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return true;
    default:
      return false;
  }
}

std::string DeclarationName(xmlNsPtr ns) { return ns->prefix ? "xmlns:" + std::string(View(ns->prefix)) : "xmlns"; }

xmlNsPtr FindDeclaration(xmlNodePtr element, const xmlChar* prefix) {
  for (xmlNsPtr d = element->nsDef; d; d = d->next) {
    if (tree::SamePrefix(d->prefix, prefix)) return d;
  }
  return nullptr;
}

std::string AttributeName(xmlAttrPtr a) { return tree::QualifiedName(a->ns ? a->ns->prefix : nullptr, a->name); }

xmlAttrPtr FindAttribute(xmlNodePtr element, const std::string& qname) {
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    if (AttributeName(a) == qname) return a;
  }
  return nullptr;
}

// The text a variant stands for (attribute values).
HRESULT VariantText(const VARIANT& v, std::string* out) {
  const VARIANT* p = &Deref(v);
  switch (p->vt) {
    case VT_BSTR:
      *out = Utf8(p->bstrVal);
      return S_OK;
    case VT_I1:
      *out = std::to_string(static_cast<int>(p->cVal));
      return S_OK;
    case VT_I2:
      *out = std::to_string(p->iVal);
      return S_OK;
    case VT_I4:
    case VT_INT:
      *out = std::to_string(p->lVal);
      return S_OK;
    case VT_I8:
      *out = std::to_string(p->llVal);
      return S_OK;
    case VT_UI1:
      *out = std::to_string(p->bVal);
      return S_OK;
    case VT_UI2:
      *out = std::to_string(p->uiVal);
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      *out = std::to_string(p->ulVal);
      return S_OK;
    case VT_UI8:
      *out = std::to_string(p->ullVal);
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Moves the node objects of a subtree to doc (the subtree was adopted).
void ReownSubtree(xmlNodePtr subtree, Document* doc) {
  auto reown = [doc](void* priv) {
    if (priv) static_cast<NodeWrapper*>(priv)->Reown(doc);
  };
  if (subtree->type == XML_ATTRIBUTE_NODE) {
    reown(subtree->_private);
    return;
  }
  tree::ForEachNode(subtree, [&](xmlNodePtr n) {
    reown(n->_private);
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr a = n->properties; a; a = a->next) reown(a->_private);
    }
  });
}

// Detaches a child into its document's orphans.
void DetachChild(xmlNodePtr child) {
  Document& owner = OwnerOf(child);
  tree::Localize(child, owner.Pool());
  owner.AddOrphan(child);  // before the unlink: the only step that can fail
  tree::UnlinkChild(child);
  child->extra &= static_cast<unsigned short>(~tree::kSpaceBefore);
}

HRESULT SetDeclarationValue(Document& doc, NodeRef ref, const std::string& value) {
  if (!ref.node) {
    xmlChar* href = xmlStrdup(X(value));
    if (!href) throw std::bad_alloc();
    xmlFree(const_cast<xmlChar*>(ref.ns->href));
    ref.ns->href = href;
    return S_OK;
  }
  xmlNsPtr result = nullptr;
  return DeclareNamespace(doc, ref.node, ref.ns->prefix, X(value), &result);
}

}  // namespace

NodeIdentity* IdentityOf(IUnknown* p) { return p ? dynamic_cast<NodeIdentity*>(p) : nullptr; }

void Sync(Document& doc) { doc.SyncPending(); }

HRESULT WrapNode(xmlNodePtr node, IXMLDOMNode** out) {
  *out = nullptr;
  if (!node) return S_FALSE;
  if (node->type == XML_DOCUMENT_NODE) {
    auto* tree = reinterpret_cast<xmlDocPtr>(node);
    auto* doc = static_cast<Document*>(tree->_private);
    // A tree that a later load replaced has no document object any more.
    if (!doc || doc->Tree() != tree) return S_FALSE;
    doc->AddRef();
    *out = doc;
    return S_OK;
  }
  if (node->_private) {
    *out = static_cast<NodeWrapper*>(node->_private)->Interface();
    (*out)->AddRef();
    return S_OK;
  }
  Document* owner = &OwnerOf(node);
  switch (node->type) {
    case XML_ELEMENT_NODE:
      *out = new ElementObject(owner, node);
      return S_OK;
    case XML_ATTRIBUTE_NODE:
      *out = new AttributeObject(owner, node);
      return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      *out = new PlainNodeObject(owner, node);
      return S_OK;
    default:
      return S_FALSE;
  }
}

NodeWrapper::NodeWrapper(Document* doc, xmlNodePtr node) : m_doc(doc), m_node(node) {
  m_doc->AddRef();
  m_doc->WrapperAdded();
  m_node->_private = this;
}

NodeWrapper::~NodeWrapper() {
  m_node->_private = nullptr;
  m_doc->WrapperRemoved();
  m_doc->Release();
}

void NodeWrapper::Reown(Document* doc) {
  if (doc == m_doc) return;
  doc->AddRef();
  doc->WrapperAdded();
  Document* old = m_doc;
  m_doc = doc;
  old->WrapperRemoved();
  old->Release();
}

HRESULT DeclareNamespace(Document& doc, xmlNodePtr element, const xmlChar* prefix, const xmlChar* href,
                         xmlNsPtr* result) {
  *result = nullptr;
  if (!href) href = BAD_CAST "";
  // The xml and xmlns prefixes are bound for good.
  if (prefix && (!*prefix || xmlStrEqual(prefix, BAD_CAST "xmlns") || xmlStrEqual(prefix, BAD_CAST "xml"))) {
    return E_FAIL;
  }
  if (prefix && !*href) return E_FAIL;  // a prefix cannot be undeclared in XML 1.0
  auto conflicts = [&](xmlNsPtr used) {
    return used && tree::SamePrefix(used->prefix, prefix) && !xmlStrEqual(used->href, href);
  };
  if (conflicts(element->ns) || (!prefix && !element->ns && *href)) return E_FAIL;
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    if (a->ns && a->ns->prefix && conflicts(a->ns)) return E_FAIL;
  }
  // Nodes below that took the prefix from above (or from the declaration being
  // changed) keep their namespace: they float until written out.
  tree::NsPool& pool = doc.Pool();
  auto declaredBelow = [element](xmlNodePtr e, xmlNsPtr ns) {
    for (xmlNodePtr n = e; n && n != element; n = n->parent) {
      for (xmlNsPtr d = n->nsDef; d; d = d->next) {
        if (d == ns) return true;
      }
    }
    return false;
  };
  tree::ForEachElement(element, [&](xmlNodePtr e) {
    if (e != element && conflicts(e->ns) && !declaredBelow(e, e->ns)) e->ns = pool.Get(e->ns->prefix, e->ns->href);
    if (e == element) return;
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
      if (a->ns && a->ns->prefix && conflicts(a->ns) && !declaredBelow(e, a->ns)) {
        a->ns = pool.Get(a->ns->prefix, a->ns->href);
      }
    }
  });
  if (xmlNsPtr existing = FindDeclaration(element, prefix)) {
    xmlChar* copy = xmlStrdup(href);
    if (!copy) throw std::bad_alloc();
    xmlFree(const_cast<xmlChar*>(existing->href));
    existing->href = copy;
    *result = existing;
  } else {
    *result = xmlNewNs(element, href, prefix);
    if (!*result) throw std::bad_alloc();
    tree::Stamp(*result);
  }
  tree::AttributesChanged();
  tree::Resolve(element, pool);
  return S_OK;
}

namespace ops {

HRESULT NodeName(Document&, NodeRef ref, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (ref.IsNamespace()) return ReturnBstr(DeclarationName(ref.ns), out);
  xmlNodePtr n = ref.node;
  switch (n->type) {
    case XML_ELEMENT_NODE:
      return ReturnBstr(tree::QualifiedName(n->ns ? n->ns->prefix : nullptr, n->name), out);
    case XML_ATTRIBUTE_NODE:
      return ReturnBstr(AttributeName(reinterpret_cast<xmlAttrPtr>(n)), out);
    case XML_TEXT_NODE:
      return ReturnBstr(std::wstring_view(L"#text"), out);
    case XML_CDATA_SECTION_NODE:
      return ReturnBstr(std::wstring_view(L"#cdata-section"), out);
    case XML_COMMENT_NODE:
      return ReturnBstr(std::wstring_view(L"#comment"), out);
    case XML_PI_NODE:
      return ReturnBstr(View(n->name), out);
    case XML_DOCUMENT_NODE:
      return ReturnBstr(std::wstring_view(L"#document"), out);
    default:
      return E_FAIL;
  }
}

HRESULT NodeValue(Document&, NodeRef ref, VARIANT* out) {
  if (!out) return E_INVALIDARG;
  ::VariantInit(out);
  if (ref.IsNamespace()) return ReturnVariantText(View(ref.ns->href), out);
  xmlNodePtr n = ref.node;
  switch (n->type) {
    case XML_ATTRIBUTE_NODE:
      return ReturnVariantText(tree::AttributeValue(reinterpret_cast<xmlAttrPtr>(n)), out);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return ReturnVariantText(View(n->content), out);
    default:
      out->vt = VT_NULL;
      return S_FALSE;
  }
}

HRESULT NodeType(Document&, NodeRef ref, DOMNodeType* out) {
  if (!out) return E_INVALIDARG;
  if (ref.IsNamespace()) {
    *out = NODE_ATTRIBUTE;
    return S_OK;
  }
  switch (ref.node->type) {
    case XML_ELEMENT_NODE:
      *out = NODE_ELEMENT;
      break;
    case XML_ATTRIBUTE_NODE:
      *out = NODE_ATTRIBUTE;
      break;
    case XML_TEXT_NODE:
      *out = NODE_TEXT;
      break;
    case XML_CDATA_SECTION_NODE:
      *out = NODE_CDATA_SECTION;
      break;
    case XML_COMMENT_NODE:
      *out = NODE_COMMENT;
      break;
    case XML_PI_NODE:
      *out = NODE_PROCESSING_INSTRUCTION;
      break;
    case XML_DOCUMENT_NODE:
      *out = NODE_DOCUMENT;
      break;
    default:
      *out = NODE_INVALID;
      break;
  }
  return S_OK;
}

HRESULT ParentNode(Document&, NodeRef ref, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (ref.IsNamespace() || ref.node->type == XML_ATTRIBUTE_NODE || ref.node->type == XML_DOCUMENT_NODE) return S_FALSE;
  return WrapNode(ref.node->parent, out);
}

HRESULT ChildNodes(Document&, NodeRef, IUnknown* self, IXMLDOMNodeList** out) {
  if (!out) return E_INVALIDARG;
  *out = new ChildList(self, IdentityOf(self));
  return S_OK;
}

HRESULT Attributes(Document&, NodeRef ref, IUnknown* self, IXMLDOMNamedNodeMap** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (ref.IsNamespace() || ref.node->type != XML_ELEMENT_NODE) return S_FALSE;
  *out = new AttributeMap(self, IdentityOf(self));
  return S_OK;
}

HRESULT RemoveChild(Document&, NodeRef ref, IXMLDOMNode* child, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  NodeIdentity* id = IdentityOf(child);
  if (!id || ref.IsNamespace()) return E_INVALIDARG;
  NodeRef c = id->Ref();
  if (c.IsNamespace() || c.node->type == XML_ATTRIBUTE_NODE || c.node->parent != ref.node) return E_INVALIDARG;
  DetachChild(c.node);
  if (out) {
    *out = child;
    child->AddRef();
  }
  return S_OK;
}

HRESULT AppendChild(Document&, NodeRef ref, IXMLDOMNode* child, IXMLDOMNode** out) {
  if (out) *out = nullptr;
  NodeIdentity* id = IdentityOf(child);
  if (!id) return E_INVALIDARG;
  if (ref.IsNamespace()) return E_FAIL;
  xmlNodePtr parent = ref.node;
  if (parent->type != XML_ELEMENT_NODE && parent->type != XML_DOCUMENT_NODE) return E_FAIL;
  NodeRef c = id->Ref();
  if (c.IsNamespace()) return E_FAIL;
  xmlNodePtr n = c.node;
  if (!Visible(n)) return E_FAIL;
  if (tree::IsXmlDeclaration(n)) {
    // A declaration stands only first in a document, and a document has one; its
    // text must be a declaration's, or the document would be written unreadable.
    if (parent->type != XML_DOCUMENT_NODE || !tree::IsDeclarationContent(std::string(View(n->content)))) return E_FAIL;
    for (xmlNodePtr k = parent->children; k; k = k->next) {
      if (k != n && Visible(k)) return E_FAIL;
    }
  }
  if (parent->type == XML_DOCUMENT_NODE) {
    // A document holds one element and no text.
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) return E_FAIL;
    if (n->type == XML_ELEMENT_NODE) {
      xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent));
      if (root && root != n) return E_FAIL;
    }
  }
  if (tree::IsInclusiveAncestor(n, parent)) return E_FAIL;
  Document& target = OwnerOf(parent);
  Document& source = OwnerOf(n);
  // The only step that can fail comes first; the rest only relinks.
  tree::Localize(n, target.Pool());
  if (n->parent) {
    tree::UnlinkChild(n);
  } else {
    source.RemoveOrphan(n);
  }
  n->extra &= static_cast<unsigned short>(~tree::kSpaceBefore);
  if (n->doc != parent->doc) xmlSetTreeDoc(n, parent->doc);
  tree::LinkLastChild(parent, n);
  tree::Resolve(n, target.Pool());
  if (&source != &target) ReownSubtree(n, &target);
  if (out) {
    *out = child;
    child->AddRef();
  }
  return S_OK;
}

HRESULT HasChildNodes(Document&, NodeRef ref, VARIANT_BOOL* out) {
  if (!out) return E_INVALIDARG;
  *out = VARIANT_FALSE;
  // Attribute values are not shown as child nodes here.
  if (ref.IsNamespace() || ref.node->type == XML_ATTRIBUTE_NODE) return S_FALSE;
  for (xmlNodePtr c = ref.node->children; c; c = c->next) {
    if (Visible(c)) {
      *out = VARIANT_TRUE;
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CloneNode(Document& doc, NodeRef ref, VARIANT_BOOL deep, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (ref.IsNamespace()) {
    xmlNsPtr record = tree::NewDeclaration(ref.ns->prefix, ref.ns->href);
    try {
      *out = new NamespaceObject(&doc, record);
    } catch (...) {
      xmlFreeNs(record);
      throw;
    }
    return S_OK;
  }
  xmlNodePtr n = ref.node;
  if (n->type == XML_DOCUMENT_NODE) return OwnerOf(n).CloneDocument(deep != VARIANT_FALSE, out);
  Document& owner = OwnerOf(n);
  xmlNodePtr copy = nullptr;
  if (n->type == XML_ATTRIBUTE_NODE) {
    copy = reinterpret_cast<xmlNodePtr>(tree::CloneAttribute(reinterpret_cast<xmlAttrPtr>(n), n->doc, owner.Pool()));
  } else {
    copy = tree::Clone(n, n->doc, deep != VARIANT_FALSE, owner.Pool());
  }
  if (!copy) return E_FAIL;
  owner.AddNewOrphan(copy);
  return WrapNode(copy, out);
}

HRESULT GetText(Document&, NodeRef ref, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // An attribute's text is its value with leading and trailing white space
  // trimmed, as MSXML gives it (nodeValue keeps the value as it is).
  auto trimmed = [](std::string_view value) {
    const char* blanks = " \t\r\n";
    const std::size_t first = value.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::string();
    return std::string(value.substr(first, value.find_last_not_of(blanks) - first + 1));
  };
  std::string text;
  if (ref.IsNamespace()) {
    text = trimmed(View(ref.ns->href));
  } else {
    xmlNodePtr n = ref.node;
    switch (n->type) {
      case XML_ELEMENT_NODE:
      case XML_DOCUMENT_NODE:
        text = tree::JoinedText(n);
        break;
      case XML_ATTRIBUTE_NODE:
        text = trimmed(tree::AttributeValue(reinterpret_cast<xmlAttrPtr>(n)));
        break;
      default:
        text = View(n->content);
        break;
    }
  }
  const HRESULT hr = ReturnBstr(text, out);
  // A node without text answers S_FALSE (with an empty string).
  return (SUCCEEDED(hr) && text.empty()) ? S_FALSE : hr;
}

HRESULT PutText(Document& doc, NodeRef ref, BSTR text) {
  const std::string value = Utf8(text);
  if (ref.IsNamespace()) return SetDeclarationValue(doc, ref, value);
  xmlNodePtr n = ref.node;
  switch (n->type) {
    case XML_ATTRIBUTE_NODE:
      tree::SetAttributeValue(reinterpret_cast<xmlAttrPtr>(n), value);
      return S_OK;
    case XML_PI_NODE:
      // A document's declaration keeps a declaration's text.
      if (tree::IsXmlDeclaration(n) && n->parent && n->parent->type == XML_DOCUMENT_NODE &&
          !tree::IsDeclarationContent(value)) {
        return E_FAIL;
      }
      xmlNodeSetContent(n, X(value));
      return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
      xmlNodeSetContent(n, X(value));
      return S_OK;
    case XML_ELEMENT_NODE: {
      // The element's children give way to one text node.
      xmlNodePtr fresh = value.empty() ? nullptr : xmlNewDocText(n->doc, X(value));
      if (!value.empty() && !fresh) throw std::bad_alloc();
      try {
        while (n->children) DetachChild(n->children);
      } catch (...) {
        if (fresh) xmlFreeNode(fresh);
        throw;
      }
      n->extra &= static_cast<unsigned short>(~tree::kSpaceAtEnd);
      if (fresh) tree::LinkLastChild(n, fresh);
      return S_OK;
    }
    default:
      return E_FAIL;
  }
}

HRESULT NodeTypedValue(Document& doc, NodeRef ref, VARIANT* out) {
  if (!out) return E_INVALIDARG;
  ::VariantInit(out);
  BSTR text = nullptr;
  const HRESULT hr = GetText(doc, ref, &text);
  if (FAILED(hr)) return hr;
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

HRESULT Xml(Document&, NodeRef ref, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (ref.IsNamespace()) {
    xmlChar* escaped = xmlEncodeSpecialChars(nullptr, ref.ns->href);
    if (!escaped) throw std::bad_alloc();
    const std::string text = DeclarationName(ref.ns) + "=\"" + std::string(View(escaped)) + "\"";
    xmlFree(escaped);
    return ReturnBstr(text, out);
  }
  xmlNodePtr n = ref.node;
  if (n->type == XML_DOCUMENT_NODE) {
    std::string text;
    for (xmlNodePtr c = n->children; c; c = c->next) {
      if (!Visible(c)) continue;
      // The text is characters, not bytes: the declaration names no encoding here.
      if (tree::IsXmlDeclaration(c)) {
        text += "<?xml " + tree::WithoutEncoding(std::string(View(c->content))) + "?>";
      } else {
        text += tree::SerializeNode(c);
      }
      text += "\r\n";
    }
    return ReturnBstr(text, out);
  }
  return ReturnBstr(tree::SerializeNode(n), out);
}

HRESULT SelectNodes(Document& doc, NodeRef ref, BSTR query, IXMLDOMNodeList** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::vector<xmlNodePtr> nodes;
  const HRESULT hr = Select(doc, ref, query, &nodes);
  if (FAILED(hr)) return hr;
  std::vector<CComPtr<IXMLDOMNode>> objects;
  objects.reserve(nodes.size());
  for (xmlNodePtr n : nodes) {
    CComPtr<IXMLDOMNode> object;
    if (WrapNode(n, &object) == S_OK) objects.push_back(object);
  }
  *out = new SnapshotList(std::move(objects));
  return S_OK;
}

HRESULT SelectSingleNode(Document& doc, NodeRef ref, BSTR query, IXMLDOMNode** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::vector<xmlNodePtr> nodes;
  const HRESULT hr = Select(doc, ref, query, &nodes);
  if (FAILED(hr)) return hr;
  for (xmlNodePtr n : nodes) {
    if (WrapNode(n, out) == S_OK) return S_OK;
  }
  return S_FALSE;
}

HRESULT NamespaceUri(Document&, NodeRef ref, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (ref.IsNamespace()) return ReturnBstr(std::string_view(kXmlnsNamespace), out);
  xmlNodePtr n = ref.node;
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns) return ReturnBstr(View(n->ns->href), out);
  return ReturnBstr(std::string_view(), out);
}

HRESULT Prefix(Document&, NodeRef ref, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (ref.IsNamespace()) return ReturnBstr(std::string_view(ref.ns->prefix ? "xmlns" : ""), out);
  xmlNodePtr n = ref.node;
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix) {
    return ReturnBstr(View(n->ns->prefix), out);
  }
  return ReturnBstr(std::string_view(), out);
}

HRESULT BaseName(Document&, NodeRef ref, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (ref.IsNamespace()) return ReturnBstr(ref.ns->prefix ? View(ref.ns->prefix) : std::string_view("xmlns"), out);
  xmlNodePtr n = ref.node;
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
      return ReturnBstr(View(n->name), out);
    default:
      return ReturnBstr(std::string_view(), out);
  }
}

HRESULT SetAttributeNode(Document& doc, xmlNodePtr element, IUnknown* elementObject, IUnknown* attribute,
                         IXMLDOMNode** replaced) {
  if (replaced) *replaced = nullptr;
  NodeIdentity* id = IdentityOf(attribute);
  if (!id) return E_INVALIDARG;
  NodeRef a = id->Ref();
  if (a.IsNamespace()) {
    auto* declaration = dynamic_cast<NamespaceObject*>(id);
    if (declaration->Attached()) return a.node == element ? S_OK : E_FAIL;  // in use by another element
    xmlNsPtr record = declaration->Declaration();
    CComPtr<IXMLDOMNode> oldObject;
    if (xmlNsPtr existing = FindDeclaration(element, record->prefix)) {
      // The replaced declaration goes on as an unattached copy.
      xmlNsPtr old = tree::NewDeclaration(existing->prefix, existing->href);
      try {
        oldObject.Attach(new NamespaceObject(&doc, old));
      } catch (...) {
        xmlFreeNs(old);
        throw;
      }
    }
    xmlNsPtr result = nullptr;
    const HRESULT hr = DeclareNamespace(doc, element, record->prefix, record->href, &result);
    if (FAILED(hr)) return hr;
    // The object now shows the element's declaration.
    declaration->AttachTo(elementObject, element, result);
    if (replaced) *replaced = oldObject.Detach();
    return S_OK;
  }
  xmlNodePtr n = a.node;
  if (n->type != XML_ATTRIBUTE_NODE) return E_FAIL;
  auto* attr = reinterpret_cast<xmlAttrPtr>(n);
  if (attr->parent) return attr->parent == element ? S_OK : E_FAIL;  // in use by another element
  Document& target = OwnerOf(element);
  Document& source = OwnerOf(n);
  xmlAttrPtr old = FindAttribute(element, AttributeName(attr));
  // The steps that can fail come first; the rest only relinks.
  if (old) tree::LocalizeAttribute(old, target.Pool());
  if (n->doc != element->doc) tree::LocalizeAttribute(attr, target.Pool());
  if (old) target.AddOrphan(reinterpret_cast<xmlNodePtr>(old));
  if (old) xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(old));
  source.RemoveOrphan(n);
  if (n->doc != element->doc) xmlSetTreeDoc(n, element->doc);
  tree::LinkLastAttribute(element, attr);
  tree::AttributesChanged();
  tree::ResolveAttribute(element, attr, target.Pool());
  if (&source != &target) ReownSubtree(n, &target);
  if (old && replaced) WrapNode(reinterpret_cast<xmlNodePtr>(old), replaced);
  return S_OK;
}

}  // namespace ops

HRESULT ElementObject::setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) {
  return Guard([&] {
    if (replaced) *replaced = nullptr;
    Sync(*m_doc);
    CComPtr<IXMLDOMNode> old;
    const HRESULT hr = ops::SetAttributeNode(*m_doc, m_node, static_cast<IXMLDOMElement*>(this), attribute, &old);
    if (SUCCEEDED(hr) && old && replaced) old->QueryInterface(uuidof<IXMLDOMAttribute>(), reinterpret_cast<void**>(replaced));
    return hr;
  });
}

HRESULT AttributeObject::get_name(BSTR* name) { return get_nodeName(name); }

HRESULT AttributeObject::get_value(VARIANT* value) { return get_nodeValue(value); }

HRESULT AttributeObject::put_value(VARIANT value) {
  return Guard([&] {
    Sync(*m_doc);
    std::string text;
    const HRESULT hr = VariantText(value, &text);
    if (FAILED(hr)) return hr;
    tree::SetAttributeValue(reinterpret_cast<xmlAttrPtr>(m_node), text);
    return S_OK;
  });
}

NamespaceObject::NamespaceObject(Document* doc, xmlNsPtr ns) : m_doc(doc), m_ns(ns) { m_doc->AddRef(); }

NamespaceObject::NamespaceObject(Document* doc, IUnknown* elementObject, xmlNodePtr element, xmlNsPtr ns)
    : m_doc(doc), m_elementObject(elementObject), m_element(element), m_ns(ns) {
  m_doc->AddRef();
}

NamespaceObject::~NamespaceObject() {
  if (!m_element && m_ns) xmlFreeNs(m_ns);
  m_doc->Release();
}

HRESULT NamespaceObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv && IsEqualIID(riid, uuidof<IXMLDOMNode>())) {
    *ppv = static_cast<IXMLDOMNode*>(this);
    AddRef();
    return S_OK;
  }
  return com::AnswerInterface<IXMLDOMAttribute>(this, riid, ppv);
}

Document& NamespaceObject::Owner() {
  if (m_element) return IdentityOf(m_elementObject)->Owner();
  return *m_doc;
}

HRESULT NamespaceObject::get_name(BSTR* name) { return get_nodeName(name); }

HRESULT NamespaceObject::get_value(VARIANT* value) { return get_nodeValue(value); }

HRESULT NamespaceObject::put_value(VARIANT value) {
  return Guard([&] {
    Document& doc = Owner();
    Sync(doc);
    std::string text;
    const HRESULT hr = VariantText(value, &text);
    if (FAILED(hr)) return hr;
    return SetDeclarationValue(doc, Ref(), text);
  });
}

void NamespaceObject::AttachTo(IUnknown* elementObject, xmlNodePtr element, xmlNsPtr ns) {
  if (!m_element && m_ns) xmlFreeNs(m_ns);
  m_elementObject = elementObject;
  m_element = element;
  m_ns = ns;
}

xmlNodePtr ChildList::Parent() {
  Sync(m_parent->Owner());
  NodeRef r = m_parent->Ref();
  if (r.IsNamespace() || r.node->type == XML_ATTRIBUTE_NODE) return nullptr;
  return r.node;
}

void ChildList::Revalidate(xmlNodePtr parent) {
  const std::uintptr_t stamp = parent ? tree::ChildrenStamp(parent) : 0;
  if (parent == m_seenParent && stamp == m_seenStamp) return;
  m_seenParent = parent;
  m_seenStamp = stamp;
  m_placeNode = nullptr;
  m_placeIndex = -1;
  m_length = -1;
}

HRESULT ChildList::get_item(LONG index, IXMLDOMNode** item) {
  return Guard([&] {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    xmlNodePtr parent = Parent();
    Revalidate(parent);
    if (!parent || index < 0) return S_FALSE;
    if (m_length >= 0 && index >= m_length) return S_FALSE;
    // From the kept place when the index lies at or after it, else from the start.
    xmlNodePtr c = parent->children;
    LONG i = 0;
    if (m_placeNode && index >= m_placeIndex) {
      c = m_placeNode;
      i = m_placeIndex;
    } else {
      while (c && !Visible(c)) c = c->next;
    }
    while (c && i < index) {
      c = c->next;
      while (c && !Visible(c)) c = c->next;
      ++i;
    }
    if (!c) return S_FALSE;
    m_placeNode = c;
    m_placeIndex = i;
    return WrapNode(c, item);
  });
}

HRESULT ChildList::get_length(LONG* length) {
  return Guard([&] {
    if (!length) return E_INVALIDARG;
    *length = 0;
    xmlNodePtr parent = Parent();
    Revalidate(parent);
    if (!parent) return S_OK;
    if (m_length < 0) {
      LONG n = 0;
      for (xmlNodePtr c = parent->children; c; c = c->next) {
        if (Visible(c)) ++n;
      }
      m_length = n;
    }
    *length = m_length;
    return S_OK;
  });
}

HRESULT SnapshotList::get_item(LONG index, IXMLDOMNode** item) {
  if (!item) return E_INVALIDARG;
  *item = nullptr;
  if (index < 0 || static_cast<std::size_t>(index) >= m_nodes.size()) return S_FALSE;
  return m_nodes[static_cast<std::size_t>(index)].CopyTo(item);
}

HRESULT SnapshotList::get_length(LONG* length) {
  if (!length) return E_INVALIDARG;
  *length = static_cast<LONG>(m_nodes.size());
  return S_OK;
}

HRESULT AttributeMap::Item(LONG index, IXMLDOMNode** item) {
  *item = nullptr;
  Document& doc = m_element->Owner();
  Sync(doc);
  xmlNodePtr element = m_element->Ref().node;
  if (index < 0) return S_FALSE;
  // The order is worked out once while the attributes stay as they are.
  const std::uint64_t generation = tree::AttributesGeneration();
  if (element != m_orderedFor || generation != m_orderedAt) {
    m_ordered = tree::OrderedAttributes(element);
    m_orderedFor = element;
    m_orderedAt = generation;
  }
  if (static_cast<std::size_t>(index) >= m_ordered.size()) return S_FALSE;
  const tree::AttributeEntry e = m_ordered[static_cast<std::size_t>(index)];
  if (e.ns) {
    *item = new NamespaceObject(&doc, m_keep, element, e.ns);
    return S_OK;
  }
  return WrapNode(reinterpret_cast<xmlNodePtr>(e.attr), item);
}

HRESULT AttributeMap::getNamedItem(BSTR name, IXMLDOMNode** item) {
  return Guard([&] {
    if (!item) return E_INVALIDARG;
    *item = nullptr;
    if (!name) return E_INVALIDARG;
    Document& doc = m_element->Owner();
    Sync(doc);
    xmlNodePtr element = m_element->Ref().node;
    const std::string qname = Utf8(name);
    if (qname == "xmlns" || qname.compare(0, 6, "xmlns:") == 0) {
      const std::string prefix = qname.size() > 6 ? qname.substr(6) : std::string();
      if (xmlNsPtr d = FindDeclaration(element, qname == "xmlns" ? nullptr : X(prefix))) {
        *item = new NamespaceObject(&doc, m_keep, element, d);
        return S_OK;
      }
      return S_FALSE;
    }
    if (xmlAttrPtr a = FindAttribute(element, qname)) return WrapNode(reinterpret_cast<xmlNodePtr>(a), item);
    return S_FALSE;
  });
}

HRESULT AttributeMap::setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** replaced) {
  return Guard([&] {
    if (replaced) *replaced = nullptr;
    if (!newItem) return E_INVALIDARG;
    Document& doc = m_element->Owner();
    Sync(doc);
    return ops::SetAttributeNode(doc, m_element->Ref().node, m_keep, newItem, replaced);
  });
}

HRESULT AttributeMap::get_item(LONG index, IXMLDOMNode** item) {
  return Guard([&] {
    if (!item) return E_INVALIDARG;
    return Item(index, item);
  });
}

HRESULT AttributeMap::get_length(LONG* length) {
  return Guard([&] {
    if (!length) return E_INVALIDARG;
    Sync(m_element->Owner());
    xmlNodePtr element = m_element->Ref().node;
    LONG n = 0;
    for (xmlNsPtr d = element->nsDef; d; d = d->next) ++n;
    for (xmlAttrPtr a = element->properties; a; a = a->next) ++n;
    *length = n;
    return S_OK;
  });
}

HRESULT ParseError::Text(const std::wstring& v, BSTR* p) {
  if (!p) return E_INVALIDARG;
  return ReturnBstr(std::wstring_view(v), p);
}

}  // namespace msxml
}  // namespace platform
