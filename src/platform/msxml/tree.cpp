#include "tree.h"

#include <libxml/xmlsave.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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
  ChildrenChanged(parent);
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
  Stamp(attr);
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

bool IsXmlDeclaration(xmlNodePtr node) {
  return node && node->type == XML_PI_NODE && xmlStrEqual(node->name, kXmlPrefix);
}

xmlNodePtr DeclarationOf(xmlDocPtr doc) {
  for (xmlNodePtr c = doc ? doc->children : nullptr; c; c = c->next) {
    if (IsXmlDeclaration(c)) return c;
  }
  return nullptr;
}

std::string DeclarationContent(const std::string& source) {
  const auto* b = reinterpret_cast<const unsigned char*>(source.data());
  const std::size_t size = source.size();
  // Unit size and byte order from the byte order mark or the first characters.
  std::size_t pos = 0;
  int width = 1;
  bool bigEndian = false;
  if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    pos = 3;
  } else if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    pos = 2;
    width = 2;
  } else if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    pos = 2;
    width = 2;
    bigEndian = true;
  } else if (size >= 2 && b[0] == '<' && b[1] == 0) {
    width = 2;
  } else if (size >= 2 && b[0] == 0 && b[1] == '<') {
    width = 2;
    bigEndian = true;
  }
  // The declaration is ASCII; anything else stops the reading.
  constexpr std::size_t kMaxLength = 1024;
  std::string text;
  for (; pos + static_cast<std::size_t>(width) <= size && text.size() < kMaxLength; pos += static_cast<std::size_t>(width)) {
    unsigned c = b[pos];
    if (width == 2) c = bigEndian ? (b[pos] << 8 | b[pos + 1]) : (b[pos + 1] << 8 | b[pos]);
    if (c == 0 || c > 0x7F) return std::string();
    text.push_back(static_cast<char>(c));
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "?>") == 0) break;
  }
  if (text.size() < 8 || text.compare(0, 5, "<?xml") != 0 || !IsXmlSpaceChar(static_cast<unsigned char>(text[5])) ||
      text.compare(text.size() - 2, 2, "?>") != 0) {
    return std::string();
  }
  std::size_t first = 5;
  std::size_t last = text.size() - 2;
  while (first < last && IsXmlSpaceChar(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && IsXmlSpaceChar(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

std::string DeclarationContent(xmlDocPtr doc) {
  std::string content = "version=\"";
  content += doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0";
  content += '"';
  if (doc->encoding) content += " encoding=\"" + std::string(reinterpret_cast<const char*>(doc->encoding)) + '"';
  if (doc->standalone == 0 || doc->standalone == 1) content += doc->standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
  return content;
}

void AddDeclarationNode(xmlDocPtr doc, const std::string& content) {
  xmlNodePtr pi = Check(xmlNewDocPI(doc, kXmlPrefix, X(content)));
  xmlNodePtr root = reinterpret_cast<xmlNodePtr>(doc);
  pi->parent = root;
  pi->prev = nullptr;
  pi->next = root->children;
  if (root->children) {
    root->children->prev = pi;
  } else {
    root->last = pi;
  }
  root->children = pi;
}

namespace {

// A pseudo-attribute of a declaration: [begin, end) spans name="value" with the
// blanks before it; the value starts at valueBegin.
struct PseudoAttribute {
  std::string name;
  std::size_t begin = 0;
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
  std::size_t end = 0;
};

// The pseudo-attributes of a declaration's content, in order; false when it is not
// a sequence of name="value" (or name='value') separated by blanks.
bool ParsePseudoAttributes(const std::string& content, std::vector<PseudoAttribute>* out) {
  out->clear();
  std::size_t i = 0;
  for (;;) {
    PseudoAttribute a;
    a.begin = i;
    while (i < content.size() && IsXmlSpaceChar(static_cast<unsigned char>(content[i]))) ++i;
    if (i >= content.size()) return true;
    if (i == a.begin && !out->empty()) return false;  // no blank between two
    const std::size_t nameBegin = i;
    while (i < content.size() && content[i] != '=' && !IsXmlSpaceChar(static_cast<unsigned char>(content[i]))) ++i;
    a.name = content.substr(nameBegin, i - nameBegin);
    while (i < content.size() && IsXmlSpaceChar(static_cast<unsigned char>(content[i]))) ++i;
    if (a.name.empty() || i >= content.size() || content[i] != '=') return false;
    ++i;
    while (i < content.size() && IsXmlSpaceChar(static_cast<unsigned char>(content[i]))) ++i;
    if (i >= content.size() || (content[i] != '"' && content[i] != '\'')) return false;
    const char quote = content[i++];
    const std::size_t close = content.find(quote, i);
    if (close == std::string::npos) return false;
    a.valueBegin = i;
    a.valueEnd = close;
    a.end = i = close + 1;
    out->push_back(a);
  }
}

bool FindPseudoAttribute(const std::string& content, const std::string& wanted, PseudoAttribute* out) {
  std::vector<PseudoAttribute> all;
  ParsePseudoAttributes(content, &all);  // what parses before an error counts
  for (const PseudoAttribute& a : all) {
    if (a.name == wanted) {
      *out = a;
      return true;
    }
  }
  return false;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsDeclarationContent(const std::string& content) {
  std::vector<PseudoAttribute> all;
  if (!ParsePseudoAttributes(content, &all) || all.empty()) return false;
  auto value = [&](const PseudoAttribute& a) { return content.substr(a.valueBegin, a.valueEnd - a.valueBegin); };
  // version="1.x", then encoding, then standalone, each at most once.
  const std::string version = value(all[0]);
  if (all[0].name != "version" || version.size() < 3 || version.compare(0, 2, "1.") != 0) return false;
  for (std::size_t k = 2; k < version.size(); ++k) {
    if (!IsAsciiDigit(version[k])) return false;
  }
  std::size_t next = 1;
  if (next < all.size() && all[next].name == "encoding") {
    const std::string encoding = value(all[next]);
    if (encoding.empty() || !IsAsciiLetter(encoding[0])) return false;
    for (char c : encoding) {
      if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '.' && c != '_' && c != '-') return false;
    }
    ++next;
  }
  if (next < all.size() && all[next].name == "standalone") {
    const std::string standalone = value(all[next]);
    if (standalone != "yes" && standalone != "no") return false;
    ++next;
  }
  return next == all.size();
}

std::string WithoutEncoding(const std::string& content) {
  PseudoAttribute a;
  if (!FindPseudoAttribute(content, "encoding", &a)) return content;
  return content.substr(0, a.begin) + content.substr(a.end);
}

std::string WithUtf8Encoding(const std::string& content) {
  PseudoAttribute a;
  if (!FindPseudoAttribute(content, "encoding", &a)) return content;
  const std::string value = content.substr(a.valueBegin, a.valueEnd - a.valueBegin);
  if (xmlStrcasecmp(X(value), BAD_CAST "UTF-8") == 0) return content;
  return content.substr(0, a.valueBegin) + "UTF-8" + content.substr(a.valueEnd);
}

namespace {

std::atomic<std::uintptr_t> g_nextStamp{1};

std::uintptr_t StampOf(xmlAttrPtr attr) { return reinterpret_cast<std::uintptr_t>(attr->psvi); }
std::uintptr_t StampOf(xmlNsPtr ns) { return reinterpret_cast<std::uintptr_t>(ns->_private); }

bool IsNameEnd(unsigned char c) { return c == '=' || c == '/' || c == '>' || IsXmlSpaceChar(c); }

}  // namespace

namespace {

void** ChildrenStampField(xmlNodePtr parent) {
  if (parent->type == XML_DOCUMENT_NODE || parent->type == XML_HTML_DOCUMENT_NODE) {
    return &reinterpret_cast<xmlDocPtr>(parent)->psvi;
  }
  return &parent->psvi;
}

}  // namespace

std::uintptr_t ChildrenStamp(xmlNodePtr parent) {
  return reinterpret_cast<std::uintptr_t>(*ChildrenStampField(parent));
}

void ChildrenChanged(xmlNodePtr parent) {
  if (parent && parent->type != XML_ATTRIBUTE_NODE) {
    *ChildrenStampField(parent) = reinterpret_cast<void*>(g_nextStamp.fetch_add(1));
  }
}

namespace {
std::atomic<std::uint64_t> g_attributesGeneration{1};
}  // namespace

std::uint64_t AttributesGeneration() { return g_attributesGeneration.load(); }

void AttributesChanged() { g_attributesGeneration.fetch_add(1); }

void UnlinkChild(xmlNodePtr child) {
  ChildrenChanged(child->parent);
  xmlUnlinkNode(child);
}

void Stamp(xmlAttrPtr attr) { attr->psvi = reinterpret_cast<void*>(g_nextStamp.fetch_add(1)); }

void Stamp(xmlNsPtr ns) { ns->_private = reinterpret_cast<void*>(g_nextStamp.fetch_add(1)); }

void StampSourceOrder(xmlNodePtr element, const xmlChar* tag, std::size_t length) {
  // The qualified names of the tag's attributes, in order. Attribute values hold
  // no '<' and are quoted; anything unexpected ends the reading.
  std::vector<std::string> names;
  std::size_t i = 1;
  while (i < length && !IsNameEnd(tag[i])) ++i;  // the element's name
  for (;;) {
    while (i < length && IsXmlSpaceChar(tag[i])) ++i;
    const std::size_t start = i;
    while (i < length && !IsNameEnd(tag[i])) ++i;
    if (i == start) break;
    names.emplace_back(reinterpret_cast<const char*>(tag + start), i - start);
    while (i < length && IsXmlSpaceChar(tag[i])) ++i;
    if (i >= length || tag[i] != '=') break;
    ++i;
    while (i < length && IsXmlSpaceChar(tag[i])) ++i;
    if (i >= length || (tag[i] != '"' && tag[i] != '\'')) break;
    const xmlChar quote = tag[i++];
    while (i < length && tag[i] != quote) ++i;
    if (i >= length) break;
    ++i;
  }
  for (const std::string& name : names) {
    if (name == "xmlns" || name.compare(0, 6, "xmlns:") == 0) {
      const xmlChar* prefix = name.size() > 6 ? X(name) + 6 : nullptr;
      for (xmlNsPtr d = element->nsDef; d; d = d->next) {
        if (!StampOf(d) && SamePrefix(d->prefix, prefix)) {
          Stamp(d);
          break;
        }
      }
      continue;
    }
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
      if (!StampOf(a) && QualifiedName(a->ns ? a->ns->prefix : nullptr, a->name) == name) {
        Stamp(a);
        break;
      }
    }
  }
  // Whatever the text did not name keeps the parser's order, declarations first.
  for (xmlNsPtr d = element->nsDef; d; d = d->next) {
    if (!StampOf(d)) Stamp(d);
  }
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    if (!StampOf(a)) Stamp(a);
  }
}

std::vector<AttributeEntry> OrderedAttributes(xmlNodePtr element) {
  std::vector<std::pair<std::uintptr_t, AttributeEntry>> entries;
  for (xmlNsPtr d = element->nsDef; d; d = d->next) entries.push_back({StampOf(d), AttributeEntry{d, nullptr}});
  for (xmlAttrPtr a = element->properties; a; a = a->next) entries.push_back({StampOf(a), AttributeEntry{nullptr, a}});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<AttributeEntry> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.second);
  return out;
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
  copy->psvi = source->psvi;  // the copy keeps the source's order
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
      Check(xmlNewNs(n, d->href, d->prefix))->_private = d->_private;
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
  std::string declaration = "version=\"1.0\" encoding=\"UTF-8\"";
  for (xmlNodePtr c = doc->children; c; c = c->next) {
    if (IsXmlDeclaration(c)) {
      declaration = WithUtf8Encoding(View(c->content).empty() ? std::string() : std::string(View(c->content)));
      continue;  // written below, once
    }
    if (xmlNodePtr copy = Clone(c, scratch.get(), true, pool)) LinkLastChild(reinterpret_cast<xmlNodePtr>(scratch.get()), copy);
  }
  Materialize(reinterpret_cast<xmlNodePtr>(scratch.get()), pool);
  xmlBufferPtr buffer = Check(xmlBufferCreate());
  std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> owned(buffer, xmlBufferFree);
  xmlSaveCtxtPtr save = Check(xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL));
  xmlSaveDoc(save, scratch.get());
  if (xmlSaveClose(save) < 0) throw std::bad_alloc();
  std::string out = "<?xml " + declaration + "?>\n";
  out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
  return out;
}

}  // namespace tree
}  // namespace msxml
}  // namespace platform
