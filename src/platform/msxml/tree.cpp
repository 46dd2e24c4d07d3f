#include "tree.h"

#include <libxml/xmlsave.h>

#include <cstring>
#include <memory>
#include <new>

#include "parser.h"
#include "strings.h"

namespace platform {
namespace msxml {
namespace tree {

namespace {

const xmlChar* kXmlPrefix = reinterpret_cast<const xmlChar*>("xml");

template <class T>
T* Check(T* p) {
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

xmlNsPtr NewDeclaration(const xmlChar* prefix, const xmlChar* href) {
  // xmlNewNs refuses the xml prefix; floating declarations are plain records.
  auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
  if (!ns) throw std::bad_alloc();
  std::memset(ns, 0, sizeof(xmlNs));
  ns->type = XML_LOCAL_NAMESPACE;
  ns->href = xmlStrdup(href ? href : reinterpret_cast<const xmlChar*>(""));
  ns->prefix = prefix ? xmlStrdup(prefix) : nullptr;
  if (!ns->href || (prefix && !ns->prefix)) {
    xmlFreeNs(ns);
    throw std::bad_alloc();
  }
  return ns;
}

namespace {

bool IsXmlSpaceChar(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// xml:space of an element: 1 preserve, 0 default, -1 not said.
int SpaceMode(xmlNodePtr element) {
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    if (a->ns && xmlStrEqual(a->ns->href, XML_XML_NAMESPACE) && xmlStrEqual(a->name, BAD_CAST "space")) {
      const std::string v = AttributeValue(a);
      if (v == "preserve") return 1;
      if (v == "default") return 0;
    }
  }
  return -1;
}

void DropIn(xmlNodePtr parent, bool preserve) {
  bool dropped = false;
  xmlNodePtr child = parent->children;
  while (child) {
    xmlNodePtr next = child->next;
    if (child->type == XML_TEXT_NODE && !preserve && IsBlank(child->content)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
      dropped = true;
    } else {
      if (dropped) child->extra |= kSpaceBefore;
      dropped = false;
      if (child->type == XML_ELEMENT_NODE) {
        const int mode = SpaceMode(child);
        DropIn(child, mode < 0 ? preserve : mode == 1);
      }
    }
    child = next;
  }
  if (dropped && parent->type == XML_ELEMENT_NODE) parent->extra |= kSpaceAtEnd;
}

void Join(xmlNodePtr node, std::string& out, bool& pendingBlank) {
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->extra & kSpaceBefore) pendingBlank = true;
    switch (c->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (c->content && *c->content) {
          // One blank stands for the dropped whitespace, unless one is there already.
          if (pendingBlank && !out.empty() && !IsXmlSpaceChar(static_cast<unsigned char>(out.back())) &&
              !IsXmlSpaceChar(*c->content)) {
            out.push_back(' ');
          }
          pendingBlank = false;
          out.append(reinterpret_cast<const char*>(c->content));
        }
        break;
      case XML_ELEMENT_NODE:
        Join(c, out, pendingBlank);
        break;
      default:
        break;  // comments and processing instructions have no text here
    }
  }
  if (node->type == XML_ELEMENT_NODE && (node->extra & kSpaceAtEnd)) pendingBlank = true;
}

// Is ns one of the declarations of element or its ancestors up to root?
bool DeclaredWithin(xmlNodePtr element, xmlNsPtr ns, xmlNodePtr root) {
  for (xmlNodePtr n = element; n; n = n->parent) {
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlNsPtr d = n->nsDef; d; d = d->next) {
        if (d == ns) return true;
      }
    }
    if (n == root) break;
  }
  return false;
}

// A declaration of prefix for href in scope at element, or null.
xmlNsPtr InScope(xmlNodePtr element, const xmlChar* prefix, const xmlChar* href) {
  xmlNsPtr found = xmlSearchNs(element->doc, element, prefix);
  return (found && xmlStrEqual(found->href, href)) ? found : nullptr;
}

bool DeclaresPrefix(xmlNodePtr element, const xmlChar* prefix) {
  for (xmlNsPtr d = element->nsDef; d; d = d->next) {
    if (SamePrefix(d->prefix, prefix)) return true;
  }
  return false;
}

// Declares href on element under prefix, or under a fresh prefix when element
// already declares that one (or when an attribute needs a prefix).
xmlNsPtr Declare(xmlNodePtr element, const xmlChar* prefix, const xmlChar* href, bool needPrefix) {
  if (prefix && xmlStrEqual(prefix, kXmlPrefix)) return Check(xmlSearchNs(element->doc, element, kXmlPrefix));
  if ((needPrefix && !prefix) || DeclaresPrefix(element, prefix)) {
    for (int i = 1;; ++i) {
      const std::string fresh = "ns" + std::to_string(i);
      if (!xmlSearchNs(element->doc, element, X(fresh))) return Check(xmlNewNs(element, href, X(fresh)));
    }
  }
  return Check(xmlNewNs(element, href, prefix));
}

}  // namespace

NsPool::~NsPool() {
  for (xmlNsPtr ns : m_list) xmlFreeNs(ns);
}

xmlNsPtr NsPool::Get(const xmlChar* prefix, const xmlChar* href) {
  for (xmlNsPtr ns : m_list) {
    if (SamePrefix(ns->prefix, prefix) && xmlStrEqual(ns->href, href ? href : BAD_CAST "")) return ns;
  }
  xmlNsPtr ns = NewDeclaration(prefix, href);
  try {
    m_list.push_back(ns);
    m_set.insert(ns);
  } catch (...) {
    if (!m_list.empty() && m_list.back() == ns) m_list.pop_back();
    xmlFreeNs(ns);
    throw;
  }
  return ns;
}

bool IsBlank(const xmlChar* text) {
  if (!text) return true;
  for (; *text; ++text) {
    if (!IsXmlSpaceChar(*text)) return false;
  }
  return true;
}

void DropWhitespace(xmlDocPtr doc) {
  if (doc) DropIn(reinterpret_cast<xmlNodePtr>(doc), false);
}

std::string JoinedText(xmlNodePtr node) {
  std::string out;
  bool pending = false;
  Join(node, out, pending);
  std::size_t b = 0;
  std::size_t e = out.size();
  while (b < e && IsXmlSpaceChar(static_cast<unsigned char>(out[b]))) ++b;
  while (e > b && IsXmlSpaceChar(static_cast<unsigned char>(out[e - 1]))) --e;
  return out.substr(b, e - b);
}

std::string AttributeValue(xmlAttrPtr attr) {
  std::string out;
  for (xmlNodePtr c = attr->children; c; c = c->next) {
    if (c->content) out.append(reinterpret_cast<const char*>(c->content));
  }
  return out;
}

void SetAttributeValue(xmlAttrPtr attr, const std::string& value) {
  xmlNodePtr text = Check(xmlNewDocText(attr->doc, X(value)));
  xmlFreeNodeList(attr->children);
  attr->children = attr->last = text;
  text->parent = reinterpret_cast<xmlNodePtr>(attr);
}

std::string QualifiedName(const xmlChar* prefix, const xmlChar* name) {
  std::string q;
  if (prefix && *prefix) {
    q.append(reinterpret_cast<const char*>(prefix));
    q.push_back(':');
  }
  if (name) q.append(reinterpret_cast<const char*>(name));
  return q;
}

bool SamePrefix(const xmlChar* a, const xmlChar* b) {
  if (!a || !*a) return !b || !*b;
  return b && xmlStrEqual(a, b);
}

bool IsInclusiveAncestor(xmlNodePtr ancestor, xmlNodePtr node) {
  for (xmlNodePtr n = node; n; n = n->parent) {
    if (n == ancestor) return true;
  }
  return false;
}

void LinkLastChild(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

void LinkLastAttribute(xmlNodePtr element, xmlAttrPtr attr) {
  attr->parent = element;
  attr->next = nullptr;
  attr->prev = nullptr;
  if (!element->properties) {
    element->properties = attr;
    return;
  }
  xmlAttrPtr last = element->properties;
  while (last->next) last = last->next;
  last->next = attr;
  attr->prev = last;
}

namespace {

xmlNsPtr CopyNamespace(xmlNodePtr element, xmlNsPtr ns, NsPool& pool) {
  if (!ns) return nullptr;
  if (xmlNsPtr found = InScope(element, ns->prefix, ns->href)) return found;
  return pool.Get(ns->prefix, ns->href);
}

xmlAttrPtr CopyAttributeOnto(xmlNodePtr element, xmlAttrPtr source, NsPool& pool) {
  xmlNsPtr ns = source->ns ? CopyNamespace(element, source->ns, pool) : nullptr;
  xmlAttrPtr copy = Check(xmlNewNsProp(element, ns, source->name, nullptr));
  SetAttributeValue(copy, AttributeValue(source));
  return copy;
}

xmlNodePtr CloneInto(xmlNodePtr source, xmlDocPtr doc, xmlNodePtr parent, bool deep, NsPool& pool) {
  xmlNodePtr n = nullptr;
  switch (source->type) {
    case XML_ELEMENT_NODE:
      n = Check(xmlNewDocNode(doc, nullptr, source->name, nullptr));
      break;
    case XML_TEXT_NODE:
      n = Check(xmlNewDocText(doc, source->content));
      break;
    case XML_CDATA_SECTION_NODE:
      n = Check(xmlNewCDataBlock(doc, source->content, xmlStrlen(source->content)));
      break;
    case XML_COMMENT_NODE:
      n = Check(xmlNewDocComment(doc, source->content));
      break;
    case XML_PI_NODE:
      n = Check(xmlNewDocPI(doc, source->name, source->content));
      break;
    default:
      return nullptr;
  }
  n->extra = source->extra & (kSpaceBefore | kSpaceAtEnd);
  if (parent) LinkLastChild(parent, n);
  if (source->type != XML_ELEMENT_NODE) return n;
  try {
    for (xmlNsPtr d = source->nsDef; d; d = d->next) {
      // A declaration of the xml prefix itself is implied; libxml2 does not keep it.
      if (d->prefix && xmlStrEqual(d->prefix, kXmlPrefix)) continue;
      Check(xmlNewNs(n, d->href, d->prefix));
    }
    n->ns = CopyNamespace(n, source->ns, pool);
    for (xmlAttrPtr a = source->properties; a; a = a->next) CopyAttributeOnto(n, a, pool);
    if (deep) {
      for (xmlNodePtr c = source->children; c; c = c->next) CloneInto(c, doc, n, true, pool);
    }
  } catch (...) {
    if (!parent) xmlFreeNode(n);
    throw;
  }
  return n;
}

}  // namespace

xmlNodePtr Clone(xmlNodePtr source, xmlDocPtr doc, bool deep, NsPool& pool) {
  xmlNodePtr n = CloneInto(source, doc, nullptr, deep, pool);
  if (n) n->extra &= static_cast<unsigned short>(~kSpaceBefore);
  return n;
}

xmlAttrPtr CloneAttribute(xmlAttrPtr source, xmlDocPtr doc, NsPool& pool) {
  xmlAttrPtr copy = Check(xmlNewDocProp(doc, source->name, nullptr));
  try {
    if (source->ns) copy->ns = pool.Get(source->ns->prefix, source->ns->href);
    SetAttributeValue(copy, AttributeValue(source));
  } catch (...) {
    xmlFreeProp(copy);
    throw;
  }
  return copy;
}

void Localize(xmlNodePtr subtree, NsPool& pool) {
  ForEachElement(subtree, [&](xmlNodePtr e) {
    if (e->ns && !DeclaredWithin(e, e->ns, subtree)) e->ns = pool.Get(e->ns->prefix, e->ns->href);
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
      if (a->ns && !DeclaredWithin(e, a->ns, subtree)) a->ns = pool.Get(a->ns->prefix, a->ns->href);
    }
  });
}

void LocalizeAttribute(xmlAttrPtr attr, NsPool& pool) {
  if (attr->ns) attr->ns = pool.Get(attr->ns->prefix, attr->ns->href);
}

void ResolveAttribute(xmlNodePtr element, xmlAttrPtr attr, NsPool& pool) {
  if (attr->ns && attr->ns->prefix && pool.Contains(attr->ns)) {
    if (xmlNsPtr found = InScope(element, attr->ns->prefix, attr->ns->href)) attr->ns = found;
  }
}

void Resolve(xmlNodePtr subtree, NsPool& pool) {
  ForEachElement(subtree, [&](xmlNodePtr e) {
    if (e->ns && pool.Contains(e->ns)) {
      if (xmlNsPtr found = InScope(e, e->ns->prefix, e->ns->href)) e->ns = found;
    }
    for (xmlAttrPtr a = e->properties; a; a = a->next) ResolveAttribute(e, a, pool);
  });
}

void Materialize(xmlNodePtr subtree, NsPool& pool) {
  ForEachElement(subtree, [&](xmlNodePtr e) {
    if (e->ns && pool.Contains(e->ns)) {
      xmlNsPtr found = InScope(e, e->ns->prefix, e->ns->href);
      e->ns = found ? found : Declare(e, e->ns->prefix, e->ns->href, false);
    } else if (!e->ns) {
      // An element in no namespace under a default namespace undeclares it.
      xmlNsPtr def = xmlSearchNs(e->doc, e, nullptr);
      if (def && def->href && *def->href && !DeclaresPrefix(e, nullptr)) Check(xmlNewNs(e, BAD_CAST "", nullptr));
    }
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
      if (a->ns && pool.Contains(a->ns)) {
        xmlNsPtr found = a->ns->prefix ? InScope(e, a->ns->prefix, a->ns->href) : nullptr;
        a->ns = found ? found : Declare(e, a->ns->prefix, a->ns->href, true);
      }
    }
  });
}

namespace {

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

std::string Dump(xmlDocPtr scratch, xmlNodePtr node) {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) throw std::bad_alloc();
  xmlNodeDump(buffer, scratch, node, 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

}  // namespace

// Writing works on a copy, so that the declarations it needs are added there and
// the tree itself is left as it is.
std::string SerializeNode(xmlNodePtr node) {
  QuietLibxmlErrors quiet;
  if (node->type == XML_ATTRIBUTE_NODE) {
    auto* attr = reinterpret_cast<xmlAttrPtr>(node);
    xmlChar* escaped = xmlEncodeSpecialChars(nullptr, X(AttributeValue(attr)));
    if (!escaped) throw std::bad_alloc();
    std::string out = QualifiedName(attr->ns ? attr->ns->prefix : nullptr, attr->name) + "=\"" +
                      reinterpret_cast<const char*>(escaped) + "\"";
    xmlFree(escaped);
    return out;
  }
  NsPool pool;
  std::unique_ptr<xmlDoc, DocFree> scratch(Check(xmlNewDoc(BAD_CAST "1.0")));
  xmlNodePtr copy = Clone(node, scratch.get(), true, pool);
  if (!copy) return std::string();
  LinkLastChild(reinterpret_cast<xmlNodePtr>(scratch.get()), copy);
  Materialize(copy, pool);
  return Dump(scratch.get(), copy);
}

std::string SerializeDocument(xmlDocPtr doc) {
  QuietLibxmlErrors quiet;
  NsPool pool;
  std::unique_ptr<xmlDoc, DocFree> scratch(Check(xmlNewDoc(doc->version ? doc->version : BAD_CAST "1.0")));
  for (xmlNodePtr c = doc->children; c; c = c->next) {
    if (xmlNodePtr copy = Clone(c, scratch.get(), true, pool)) LinkLastChild(reinterpret_cast<xmlNodePtr>(scratch.get()), copy);
  }
  Materialize(reinterpret_cast<xmlNodePtr>(scratch.get()), pool);
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(scratch.get(), &mem, &size, "UTF-8");
  if (!mem) throw std::bad_alloc();
  std::string out(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
  xmlFree(mem);
  return out;
}

}  // namespace tree
}  // namespace msxml
}  // namespace platform
