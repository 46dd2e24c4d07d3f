// Operations on libxml2 trees that the DOM objects build on.
//
// Namespaces: a node points to the declaration (xmlNs) that gives its namespace.
// Declarations in an element's nsDef list are the element's namespace attributes.
// A node whose namespace is not declared where it stands (a created node, or one
// that was detached or came from another document) points to a floating
// declaration of its document object's NsPool instead; floating declarations are
// bound to real ones when the node is attached under a matching declaration, and
// declared where needed before the tree is written out.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform {
namespace msxml {
namespace tree {

// Marks in xmlNode::extra: whitespace-only text was dropped just before this node,
// or at the end of this element's content.
constexpr unsigned short kSpaceBefore = 0x4000;
constexpr unsigned short kSpaceAtEnd = 0x8000;

class NsPool {
 public:
  NsPool() = default;
  NsPool(const NsPool&) = delete;
  NsPool& operator=(const NsPool&) = delete;
  ~NsPool();
  // A floating declaration of prefix (null: default namespace) for href. Throws
  // std::bad_alloc.
  xmlNsPtr Get(const xmlChar* prefix, const xmlChar* href);
  bool Contains(xmlNsPtr ns) const { return m_set.count(ns) != 0; }

 private:
  std::vector<xmlNsPtr> m_list;
  std::unordered_set<xmlNsPtr> m_set;
};

// A declaration record of its own (not linked to an element). Throws std::bad_alloc.
xmlNsPtr NewDeclaration(const xmlChar* prefix, const xmlChar* href);

bool IsBlank(const xmlChar* text);
// Drops whitespace-only text nodes (xml:space="preserve" honoured) and marks where.
void DropWhitespace(xmlDocPtr doc);
// The text of an element or document: descendants' text, comments and processing
// instructions left out, one blank where dropped whitespace separated two pieces,
// trimmed at both ends.
std::string JoinedText(xmlNodePtr node);
// The value of an attribute.
std::string AttributeValue(xmlAttrPtr attr);
// Replaces an attribute's value (its text children, which no DOM object shows).
void SetAttributeValue(xmlAttrPtr attr, const std::string& value);

std::string QualifiedName(const xmlChar* prefix, const xmlChar* name);
bool SamePrefix(const xmlChar* a, const xmlChar* b);
bool IsInclusiveAncestor(xmlNodePtr ancestor, xmlNodePtr node);
// Links child (unattached) as parent's last child without merging text nodes.
void LinkLastChild(xmlNodePtr parent, xmlNodePtr child);
// Unlinks a node from its parent's children.
void UnlinkChild(xmlNodePtr child);

// Every change of a node's children gives the node a new stamp (process-wide
// unique), so a node list can tell whether the place it keeps still holds.
// Elements and documents keep it in their psvi field, which nothing else uses.
std::uintptr_t ChildrenStamp(xmlNodePtr parent);
void ChildrenChanged(xmlNodePtr parent);
// Every change of an element's attributes or declarations (one added, replaced
// or removed) advances one process-wide count, so an attribute map can keep
// the order it worked out while the count stays.
std::uint64_t AttributesGeneration();
void AttributesChanged();
// Links attr (unattached) as element's last attribute.
void LinkLastAttribute(xmlNodePtr element, xmlAttrPtr attr);

// Attribute order: an element's attribute map lists its attributes and namespace
// declarations in the order they came, as the source wrote them or as they were
// added. Each carries a stamp (xmlAttr::psvi, xmlNs::_private), a number that
// grows with every one added.
void Stamp(xmlAttrPtr attr);
void Stamp(xmlNsPtr ns);
// Stamps a just parsed element's attributes and declarations in the order of
// the start tag's text (from '<' up to where the parser stands in it).
void StampSourceOrder(xmlNodePtr element, const xmlChar* tag, std::size_t length);
// One entry of an attribute map: a declaration (ns) or an attribute.
struct AttributeEntry {
  xmlNsPtr ns = nullptr;
  xmlAttrPtr attr = nullptr;
};
std::vector<AttributeEntry> OrderedAttributes(xmlNodePtr element);

// An unattached copy in doc (element, text, CDATA, comment, processing instruction;
// null for other types). Namespaces not declared inside the copy float in pool.
// Throws std::bad_alloc.
xmlNodePtr Clone(xmlNodePtr source, xmlDocPtr doc, bool deep, NsPool& pool);
xmlAttrPtr CloneAttribute(xmlAttrPtr source, xmlDocPtr doc, NsPool& pool);

// After a subtree is detached (or before it moves to another document): every
// namespace not declared inside it floats in pool.
void Localize(xmlNodePtr subtree, NsPool& pool);
void LocalizeAttribute(xmlAttrPtr attr, NsPool& pool);
void ResolveAttribute(xmlNodePtr element, xmlAttrPtr attr, NsPool& pool);
// After a subtree is attached: floating namespaces bound to a matching declaration
// in scope.
void Resolve(xmlNodePtr subtree, NsPool& pool);
// Declarations added where a node's namespace is not in scope (for writing).
void Materialize(xmlNodePtr subtree, NsPool& pool);

// Calls f(node) for the subtree and every node below it, in document order. Only
// elements and documents are entered: not attributes, nor what an entity
// reference stands for.
template <class F>
void ForEachNode(xmlNodePtr subtree, F f) {
  xmlNodePtr n = subtree;
  while (n) {
    f(n);
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE) && n->children) {
      n = n->children;
      continue;
    }
    while (n != subtree && !n->next) n = n->parent;
    if (n == subtree) break;
    n = n->next;
  }
}

// Calls f(element) for every element of the subtree (an element or a document),
// in document order.
template <class F>
void ForEachElement(xmlNodePtr subtree, F f) {
  ForEachNode(subtree, [&f](xmlNodePtr n) {
    if (n->type == XML_ELEMENT_NODE) f(n);
  });
}

// The XML declaration is kept as the document's first child: a processing
// instruction named "xml" whose text is the declaration's content.
bool IsXmlDeclaration(xmlNodePtr node);
// The document's declaration node, or null.
xmlNodePtr DeclarationOf(xmlDocPtr doc);
// The content of the declaration at the start of source (the bytes a parse read,
// in UTF-8 or UTF-16), e.g. version="1.0" encoding="UTF-8"; empty when the
// source does not start with one that can be read here.
std::string DeclarationContent(const std::string& source);
// A declaration's content rebuilt from what libxml2 kept of it.
std::string DeclarationContent(xmlDocPtr doc);
// Makes the declaration of a freshly parsed document its first child.
void AddDeclarationNode(xmlDocPtr doc, const std::string& content);
// Is content what a declaration may hold: version="1.x", then optionally an
// encoding and standalone="yes" or "no"?
bool IsDeclarationContent(const std::string& content);
// The content with its encoding pseudo-attribute left out (text that is
// characters, not bytes, has no encoding), or with that encoding set to UTF-8.
std::string WithoutEncoding(const std::string& content);
std::string WithUtf8Encoding(const std::string& content);

// Markup of a node: elements carry the declarations they need; attributes as
// name="value". The tree is not changed.
std::string SerializeNode(xmlNodePtr node);
// The document as UTF-8 with one XML declaration: its own (naming UTF-8 as its
// encoding when it named another one), or a default one.
std::string SerializeDocument(xmlDocPtr doc);

}  // namespace tree
}  // namespace msxml
}  // namespace platform
