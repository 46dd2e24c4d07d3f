// The DOM objects of the MSXML 6 stand-in over libxml2 trees.
//
// Ownership: a Document owns its libxml2 tree(s), the detached subtrees made or
// removed through it (its orphans) and its floating namespaces; everything is freed
// when the Document goes. Every node object holds a reference to the Document that
// owns its node (and moves that reference along when its node is adopted by another
// document), so a node object never outlives its node. A libxml2 node's _private
// field points to its one node object, if any; an xmlDoc's to its Document.
#pragma once

#include <libxml/tree.h>

#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../com/comobject.h"
#include "parser.h"
#include "platform/atl.h"
#include "platform/msxml6.h"
#include "tree.h"

namespace platform {
namespace msxml {

class Document;

// A DOM node: a libxml2 node (attributes and documents cast to xmlNodePtr), or a
// namespace declaration (ns) with its element (node, null while unattached).
struct NodeRef {
  xmlNodePtr node = nullptr;
  xmlNsPtr ns = nullptr;
  bool IsNamespace() const { return ns != nullptr; }
};

// What the stand-in's node objects show one another.
class NodeIdentity {
 public:
  virtual NodeRef Ref() = 0;
  virtual Document& Owner() = 0;

 protected:
  ~NodeIdentity() = default;
};

// The stand-in's own node behind an interface; null for foreign objects.
NodeIdentity* IdentityOf(IUnknown* p);

using com::Guard;

// A variant by reference (VT_BYREF | VT_VARIANT) stands for the one it points at.
inline const VARIANT& Deref(const VARIANT& v) {
  return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
}

// The stream an object given to load, save or parse stands for: its IStream, else
// its ISequentialStream; null when it is null or answers neither.
inline CComPtr<ISequentialStream> StreamOf(IUnknown* object) {
  CComPtr<ISequentialStream> stream;
  if (!object) return stream;
  CComPtr<IStream> full;
  if (SUCCEEDED(object->QueryInterface(IID_IStream, reinterpret_cast<void**>(&full)))) {
    stream = full;
  } else {
    object->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream));
  }
  return stream;
}

// Brings a document up to date before use (loads bytes written into its stream).
void Sync(Document& doc);

// The IXMLDOMNode behaviour, over NodeRefs.
namespace ops {
HRESULT NodeName(Document& doc, NodeRef ref, BSTR* out);
HRESULT NodeValue(Document& doc, NodeRef ref, VARIANT* out);
HRESULT NodeType(Document& doc, NodeRef ref, DOMNodeType* out);
HRESULT ParentNode(Document& doc, NodeRef ref, IXMLDOMNode** out);
HRESULT ChildNodes(Document& doc, NodeRef ref, IUnknown* self, IXMLDOMNodeList** out);
HRESULT Attributes(Document& doc, NodeRef ref, IUnknown* self, IXMLDOMNamedNodeMap** out);
HRESULT RemoveChild(Document& doc, NodeRef ref, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT AppendChild(Document& doc, NodeRef ref, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT HasChildNodes(Document& doc, NodeRef ref, VARIANT_BOOL* out);
HRESULT CloneNode(Document& doc, NodeRef ref, VARIANT_BOOL deep, IXMLDOMNode** out);
HRESULT GetText(Document& doc, NodeRef ref, BSTR* out);
HRESULT PutText(Document& doc, NodeRef ref, BSTR text);
HRESULT NodeTypedValue(Document& doc, NodeRef ref, VARIANT* out);
HRESULT Xml(Document& doc, NodeRef ref, BSTR* out);
HRESULT SelectNodes(Document& doc, NodeRef ref, BSTR query, IXMLDOMNodeList** out);
HRESULT SelectSingleNode(Document& doc, NodeRef ref, BSTR query, IXMLDOMNode** out);
HRESULT NamespaceUri(Document& doc, NodeRef ref, BSTR* out);
HRESULT Prefix(Document& doc, NodeRef ref, BSTR* out);
HRESULT BaseName(Document& doc, NodeRef ref, BSTR* out);
// IXMLDOMElement::setAttributeNode and IXMLDOMNamedNodeMap::setNamedItem.
HRESULT SetAttributeNode(Document& doc, xmlNodePtr element, IUnknown* elementObject, IUnknown* attribute,
                         IXMLDOMNode** replaced);
}  // namespace ops

// The object of a libxml2 node, made on first use and kept while referenced.
HRESULT WrapNode(xmlNodePtr node, IXMLDOMNode** out);
template <class I>
HRESULT WrapNodeAs(xmlNodePtr node, I** out) {
  *out = nullptr;
  IXMLDOMNode* n = nullptr;
  HRESULT hr = WrapNode(node, &n);
  if (hr != S_OK) return hr;
  hr = n->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(out));
  n->Release();
  return hr;
}

// IXMLDOMNode's methods for every node class, over the class's Ref() and Owner().
template <class I>
class NodeMethods : public com::ComObject<I>, public NodeIdentity {
 public:
  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::NodeName(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::NodeValue(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::NodeType(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** p) override {
    return Do([&](Document& d, NodeRef r) { return ops::ParentNode(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** p) override {
    return Do([&](Document& d, NodeRef r) { return ops::ChildNodes(d, r, this, p); });
  }
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** p) override {
    return Do([&](Document& d, NodeRef r) { return ops::Attributes(d, r, this, p); });
  }
  HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* child, IXMLDOMNode** p) override {
    return Do([&](Document& d, NodeRef r) { return ops::RemoveChild(d, r, child, p); });
  }
  HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* child, IXMLDOMNode** p) override {
    return Do([&](Document& d, NodeRef r) { return ops::AppendChild(d, r, child, p); });
  }
  HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::HasChildNodes(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** p) override {
    return Do([&](Document& d, NodeRef r) { return ops::CloneNode(d, r, deep, p); });
  }
  HRESULT STDMETHODCALLTYPE get_text(BSTR* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::GetText(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE put_text(BSTR text) override {
    return Do([&](Document& d, NodeRef r) { return ops::PutText(d, r, text); });
  }
  HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::NodeTypedValue(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::Xml(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR query, IXMLDOMNodeList** p) override {
    return Do([&](Document& d, NodeRef r) { return ops::SelectNodes(d, r, query, p); });
  }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR query, IXMLDOMNode** p) override {
    return Do([&](Document& d, NodeRef r) { return ops::SelectSingleNode(d, r, query, p); });
  }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::NamespaceUri(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::Prefix(d, r, p); });
  }
  HRESULT STDMETHODCALLTYPE get_baseName(BSTR* p) override {
    return Do([&](Document& d, NodeRef r) { return ops::BaseName(d, r, p); });
  }

 protected:
  template <class F>
  HRESULT Do(F&& f) {
    return Guard([&] {
      Document& d = this->Owner();
      Sync(d);
      return f(d, this->Ref());
    });
  }
};

// The node object of a libxml2 node (element, attribute, text and the like).
class NodeWrapper {
 public:
  virtual IXMLDOMNode* Interface() = 0;
  // Moves the object's document reference to doc (its node was adopted).
  void Reown(Document* doc);

 protected:
  NodeWrapper(Document* doc, xmlNodePtr node);
  virtual ~NodeWrapper();
  Document* m_doc;
  xmlNodePtr m_node;
};

template <class I>
class WrappedNode : public NodeMethods<I>, public NodeWrapper {
 public:
  WrappedNode(Document* doc, xmlNodePtr node) : NodeWrapper(doc, node) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && IsEqualIID(riid, uuidof<IXMLDOMNode>())) {
      *ppv = static_cast<IXMLDOMNode*>(this);
      this->AddRef();
      return S_OK;
    }
    return com::AnswerInterface<I>(this, riid, ppv);
  }
  NodeRef Ref() override { return {m_node, nullptr}; }
  Document& Owner() override { return *m_doc; }
  IXMLDOMNode* Interface() override { return this; }
};

class ElementObject final : public WrappedNode<IXMLDOMElement> {
 public:
  using WrappedNode::WrappedNode;
  HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) override;
};

class AttributeObject final : public WrappedNode<IXMLDOMAttribute> {
 public:
  using WrappedNode::WrappedNode;
  HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_value(VARIANT value) override;
};

class PlainNodeObject final : public WrappedNode<IXMLDOMNode> {
 public:
  using WrappedNode::WrappedNode;
};

// A namespace declaration shown as an attribute named "xmlns" or "xmlns:p".
// Unattached it owns its declaration record; attached it views one of its
// element's declarations and holds the element's object.
class NamespaceObject final : public NodeMethods<IXMLDOMAttribute> {
 public:
  // An unattached declaration (createAttribute("xmlns:p")); takes ns.
  NamespaceObject(Document* doc, xmlNsPtr ns);
  // A view of element's declaration ns.
  NamespaceObject(Document* doc, IUnknown* elementObject, xmlNodePtr element, xmlNsPtr ns);
  ~NamespaceObject() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  NodeRef Ref() override { return {m_element, m_ns}; }
  Document& Owner() override;

  HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE put_value(VARIANT value) override;

  bool Attached() const { return m_element != nullptr; }
  xmlNsPtr Declaration() const { return m_ns; }
  // Becomes a view of element's declaration ns; the record it owned is freed.
  void AttachTo(IUnknown* elementObject, xmlNodePtr element, xmlNsPtr ns);

 private:
  Document* m_doc;
  CComPtr<IUnknown> m_elementObject;
  xmlNodePtr m_element = nullptr;
  xmlNsPtr m_ns;
};

// Declares prefix = href on element as setting an "xmlns" attribute does: a new
// declaration, or a new value for the element's own one; *result is the element's
// declaration. E_FAIL when the element itself or its attributes use the prefix for
// another namespace, and for the reserved prefixes. Nodes below that used the old
// binding keep their namespace.
HRESULT DeclareNamespace(Document& doc, xmlNodePtr element, const xmlChar* prefix, const xmlChar* href,
                         xmlNsPtr* result);

// What node lists and attribute maps share: the interface, and nextNode/reset,
// which walk get_item with a cursor.
template <class Interface>
class NodeCursor : public com::ComObject<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return com::AnswerInterface<Interface>(this, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** item) override {
    if (!item) return E_INVALIDARG;
    const HRESULT hr = this->get_item(m_cursor, item);
    if (hr == S_OK) ++m_cursor;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    m_cursor = 0;
    return S_OK;
  }

 private:
  LONG m_cursor = 0;
};

// childNodes: live. The list keeps the place of the last item it handed out
// and the length it counted, both valid while the parent's children stay as
// they were (the parent's children stamp), so a walk in order costs one step
// per item and get_length is counted once.
class ChildList final : public NodeCursor<IXMLDOMNodeList> {
 public:
  ChildList(IUnknown* parentObject, NodeIdentity* parent) : m_keep(parentObject), m_parent(parent) {}
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override;
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override;

 private:
  xmlNodePtr Parent();
  // Forgets the place and length when parent is not the one they were taken
  // for, or its children changed since.
  void Revalidate(xmlNodePtr parent);
  CComPtr<IUnknown> m_keep;
  NodeIdentity* m_parent;
  xmlNodePtr m_seenParent = nullptr;
  std::uintptr_t m_seenStamp = 0;
  xmlNodePtr m_placeNode = nullptr;  // the visible child at m_placeIndex
  LONG m_placeIndex = -1;
  LONG m_length = -1;  // -1: not counted
};

// selectNodes: a snapshot.
class SnapshotList final : public NodeCursor<IXMLDOMNodeList> {
 public:
  explicit SnapshotList(std::vector<CComPtr<IXMLDOMNode>> nodes) : m_nodes(std::move(nodes)) {}
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override;
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override;

 private:
  std::vector<CComPtr<IXMLDOMNode>> m_nodes;
};

// An element's attributes and namespace declarations, in the order they came.
class AttributeMap final : public NodeCursor<IXMLDOMNamedNodeMap> {
 public:
  AttributeMap(IUnknown* elementObject, NodeIdentity* element) : m_keep(elementObject), m_element(element) {}
  HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** item) override;
  HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** replaced) override;
  HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override;
  HRESULT STDMETHODCALLTYPE get_length(LONG* length) override;

 private:
  HRESULT Item(LONG index, IXMLDOMNode** item);
  CComPtr<IUnknown> m_keep;
  NodeIdentity* m_element;
  std::vector<tree::AttributeEntry> m_ordered;  // of m_orderedFor at generation m_orderedAt
  xmlNodePtr m_orderedFor = nullptr;
  std::uint64_t m_orderedAt = 0;
};

class ParseError final : public com::ComObject<IXMLDOMParseError> {
 public:
  explicit ParseError(ParseErrorInfo info) : m_info(std::move(info)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return com::AnswerInterface<IXMLDOMParseError>(this, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE get_errorCode(LONG* p) override { return Number(m_info.code, p); }
  HRESULT STDMETHODCALLTYPE get_url(BSTR* p) override { return Text(m_info.url, p); }
  HRESULT STDMETHODCALLTYPE get_reason(BSTR* p) override { return Text(m_info.reason, p); }
  HRESULT STDMETHODCALLTYPE get_srcText(BSTR* p) override { return Text(m_info.srcText, p); }
  HRESULT STDMETHODCALLTYPE get_line(LONG* p) override { return Number(m_info.line, p); }
  HRESULT STDMETHODCALLTYPE get_linepos(LONG* p) override { return Number(m_info.linepos, p); }
  HRESULT STDMETHODCALLTYPE get_filepos(LONG* p) override { return Number(m_info.filepos, p); }

 private:
  static HRESULT Number(LONG v, LONG* p) {
    if (!p) return E_INVALIDARG;
    *p = v;
    return S_OK;
  }
  HRESULT Text(const std::wstring& v, BSTR* p);
  ParseErrorInfo m_info;
};

class Document final : public NodeMethods<IXMLDOMDocument2> {
 public:
  Document();
  ~Document() override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  NodeRef Ref() override { return {reinterpret_cast<xmlNodePtr>(m_doc), nullptr}; }
  Document& Owner() override { return *this; }

  // IXMLDOMDocument
  HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) override;
  HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) override;
  HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) override;
  HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
  HRESULT STDMETHODCALLTYPE load(VARIANT source, VARIANT_BOOL* isSuccessful) override;
  HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** error) override;
  HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* isAsync) override;
  HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL isAsync) override;
  HRESULT STDMETHODCALLTYPE loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) override;
  HRESULT STDMETHODCALLTYPE save(VARIANT destination) override;
  // IXMLDOMDocument2
  HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) override;
  HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) override;

  // For the other objects of the stand-in.
  void SyncPending();
  xmlDocPtr Tree() const { return m_doc; }
  tree::NsPool& Pool() { return m_pool; }
  void AddOrphan(xmlNodePtr node) { m_orphans.insert(node); }
  // Adds a node just made that nothing else holds; when that fails the node is
  // freed before the exception goes on.
  void AddNewOrphan(xmlNodePtr node) {
    try {
      AddOrphan(node);
    } catch (...) {
      xmlFreeNode(node);  // an attribute too: xmlFreeNode hands it to xmlFreeProp
      throw;
    }
  }
  void RemoveOrphan(xmlNodePtr node) { m_orphans.erase(node); }
  void WrapperAdded() { ++m_liveWrappers; }
  void WrapperRemoved() { --m_liveWrappers; }
  const std::vector<std::pair<std::string, std::string>>& SelectionNamespaces() const { return m_selectionNs; }
  // The document's stream: bytes written become its content at the next use.
  void AppendPending(const void* data, ULONG size);
  bool HasPending() const { return m_hasPending; }
  // UTF-8 with a declaration, as save writes it.
  std::string SaveToString();
  // A new document object holding a copy of this one's tree.
  HRESULT CloneDocument(bool deep, IXMLDOMNode** out);

 private:
  // Replaces the tree (fresh may be null: an empty document); keeps the old one
  // while node objects may point into it.
  void ReplaceTree(xmlDocPtr fresh);
  HRESULT FinishLoad(TreeParser& parser, HRESULT readResult, VARIANT_BOOL* isSuccessful);
  HRESULT LoadStream(ISequentialStream* stream, VARIANT_BOOL* isSuccessful);
  HRESULT LoadFile(const std::wstring& path, VARIANT_BOOL* isSuccessful);
  HRESULT LoadBytes(const std::string& bytes, bool ignoreEncoding, VARIANT_BOOL* isSuccessful);
  void FreeOrphansOf(xmlDocPtr tree);

  xmlDocPtr m_doc = nullptr;
  std::vector<xmlDocPtr> m_retired;
  std::unordered_set<xmlNodePtr> m_orphans;
  tree::NsPool m_pool;
  long m_liveWrappers = 0;
  VARIANT_BOOL m_async = VARIANT_TRUE;
  ParseErrorInfo m_parseError;
  std::wstring m_selectionNsText;
  std::vector<std::pair<std::string, std::string>> m_selectionNs;
  std::string m_pending;
  bool m_hasPending = false;
};

// Parses a "SelectionNamespaces" value ("xmlns:p='uri' xmlns:q=\"uri\"").
bool ParseSelectionNamespaces(std::wstring_view text, std::vector<std::pair<std::string, std::string>>* out);
// Evaluates an XPath expression at ref; the selected nodes in document order.
HRESULT Select(Document& doc, NodeRef ref, BSTR query, std::vector<xmlNodePtr>* out);

}  // namespace msxml
}  // namespace platform
