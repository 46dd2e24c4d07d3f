#include "schemadoc.h"

#include <libxml/parser.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace platform {
namespace prntvpt {

const char* const kFrameworkNs = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
const char* const kKeywordsNs = "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
const char* const kSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kSchemaNs = "http://www.w3.org/2001/XMLSchema";

namespace {

const char* Str(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool IsNcName(const std::string& s) {
  if (s.empty() || s.find(':') != std::string::npos) return false;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c < 0x80 && !(std::isalpha(c) || c == '_')) return false;
  for (unsigned char ch : s) {
    if (ch < 0x80 && !(std::isalnum(ch) || ch == '_' || ch == '-' || ch == '.')) return false;
  }
  return true;
}

std::string ElementLabel(const xmlNode* node) {
  std::string label = node->ns && node->ns->prefix ? std::string(Str(node->ns->prefix)) + ":" : std::string();
  label += Str(node->name);
  return label + " (line " + std::to_string(xmlGetLineNo(node)) + ")";
}

// Which framework elements may stand where, and which must carry a name.
struct FrameworkRule {
  const char* element;
  bool needsName;
};
const FrameworkRule kFrameworkElements[] = {
    {"Feature", true},      {"Option", false},  {"ParameterDef", true},   {"ParameterInit", true},
    {"ParameterRef", true}, {"Property", true}, {"ScoredProperty", true}, {"Value", false},
};

const FrameworkRule* RuleOf(const xmlNode* node) {
  for (const FrameworkRule& rule : kFrameworkElements) {
    if (IsFramework(node, rule.element)) return &rule;
  }
  return nullptr;
}

bool AllowedAtRoot(const xmlNode* node, const char* rootName) {
  if (IsFramework(node, "Feature") || IsFramework(node, "Property")) return true;
  return std::strcmp(rootName, "PrintTicket") == 0 ? IsFramework(node, "ParameterInit")
                                                   : IsFramework(node, "ParameterDef");
}

void CheckElement(xmlNode* node) {
  const FrameworkRule* rule = RuleOf(node);
  const bool framework = node->ns && node->ns->href && std::strcmp(Str(node->ns->href), kFrameworkNs) == 0;
  if (framework && !rule) throw SchemaError("unknown framework element " + ElementLabel(node));
  if (rule) {
    const bool named = HasAttribute(node, "name");
    if (rule->needsName && !named) throw SchemaError(ElementLabel(node) + " has no name attribute");
    QName name;
    if (named && !NameOf(node, &name)) {
      throw SchemaError(ElementLabel(node) + ": the name \"" + Attribute(node, "name") +
                        "\" is not a QName with a declared prefix");
    }
  }
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (IsFramework(node, "Value")) throw SchemaError(ElementLabel(node) + " holds an element");
    CheckElement(child);
  }
}

std::once_flag g_libxmlOnce;

// A document type declaration stops the parse at once, before any entity of it
// is declared or used.
void RefuseDocumentType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  ctxt->_private = ctxt;  // marks the refusal
  xmlStopParser(ctxt);
}

}  // namespace

DocPtr ParseSchemaDocument(const std::string& text, const char* rootName) {
  std::call_once(g_libxmlOnce, [] { xmlInitParser(); });
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw SchemaError("the document is too large");
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!ctxt) throw std::bad_alloc();
  ctxt->sax->internalSubset = RefuseDocumentType;
  // No network, no entity expansion, no DTD.
  DocPtr doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (ctxt->_private || (doc && doc->intSubset)) throw SchemaError("a document type declaration is not allowed");
  if (!doc || !ctxt->wellFormed) {
    const xmlError& error = ctxt->lastError;
    std::string why = error.message ? Trim(error.message) : "not well-formed XML";
    throw SchemaError("not well-formed XML (line " + std::to_string(error.line) + "): " + why);
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !IsFramework(root, rootName)) {
    throw SchemaError(std::string("the root element is not ") + rootName + " of the Print Schema framework namespace");
  }
  for (xmlNode* child = root->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE && !Trim(Str(child->content)).empty()) {
      throw SchemaError(std::string("text directly inside ") + rootName);
    }
    if (child->type != XML_ELEMENT_NODE) continue;
    if (!AllowedAtRoot(child, rootName)) {
      throw SchemaError(ElementLabel(child) + " may not stand directly inside " + rootName);
    }
    CheckElement(child);
  }
  return doc;
}

QName ElementName(const xmlNode* node) {
  QName name;
  if (node->ns && node->ns->href) name.ns = Str(node->ns->href);
  name.local = Str(node->name);
  return name;
}

bool IsFramework(const xmlNode* node, const char* local) {
  return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
         std::strcmp(Str(node->ns->href), kFrameworkNs) == 0 && std::strcmp(Str(node->name), local) == 0;
}

std::string Attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetNoNsProp(node, X(name));
  if (!value) return std::string();
  std::string text(Str(value));
  xmlFree(value);
  return text;
}

bool HasAttribute(const xmlNode* node, const char* name) { return xmlHasNsProp(node, X(name), nullptr) != nullptr; }

bool ResolveQName(xmlNode* node, const std::string& text, QName* out) {
  const std::string value = Trim(text);
  const std::size_t colon = value.find(':');
  const std::string prefix = colon == std::string::npos ? std::string() : value.substr(0, colon);
  const std::string local = colon == std::string::npos ? value : value.substr(colon + 1);
  if (!IsNcName(local) || (colon != std::string::npos && !IsNcName(prefix))) return false;
  xmlNs* ns = xmlSearchNs(node->doc, node, prefix.empty() ? nullptr : X(prefix.c_str()));
  if (!prefix.empty() && !ns) return false;
  out->ns = ns && ns->href ? Str(ns->href) : "";
  out->local = local;
  return true;
}

bool NameOf(xmlNode* node, QName* out) {
  return HasAttribute(node, "name") && ResolveQName(node, Attribute(node, "name"), out);
}

std::string TextOf(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (!content) return std::string();
  std::string text(Str(content));
  xmlFree(content);
  return Trim(text);
}

xmlNode* FirstFrameworkChild(xmlNode* node, const char* local) {
  for (xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    if (IsFramework(child, local)) return child;
  }
  return nullptr;
}

xmlNode* NamedChild(xmlNode* node, const char* local, const QName& name) {
  for (xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    QName childName;
    if (IsFramework(child, local) && NameOf(child, &childName) && childName == name) return child;
  }
  return nullptr;
}

bool HoldsQName(xmlNode* value) {
  xmlChar* type = xmlGetNsProp(value, X("type"), X(kSchemaInstanceNs));
  if (!type) return false;
  QName typeName;
  const bool resolved = ResolveQName(value, Str(type), &typeName);
  xmlFree(type);
  return resolved && typeName == QName{kSchemaNs, "QName"};
}

namespace {

class Importer {
 public:
  explicit Importer(xmlNode* parent) : m_parent(parent), m_root(xmlDocGetRootElement(parent->doc)) {}

  xmlNode* Copy(xmlNode* source) {
    xmlNode* copy = xmlNewDocNode(m_parent->doc, MapNs(source, source->ns), source->name, nullptr);
    if (!copy) throw std::bad_alloc();
    for (xmlAttr* attr = source->properties; attr; attr = attr->next) {
      xmlChar* raw = xmlNodeListGetString(source->doc, attr->children, 1);
      std::string value = raw ? Str(raw) : "";
      xmlFree(raw);
      if (HoldsQNameValue(attr)) value = Rewrite(source, value);
      xmlNs* ns = attr->ns ? MapNs(source, attr->ns) : nullptr;
      xmlNewNsProp(copy, ns, attr->name, X(value.c_str()));
    }
    const bool qnameText = IsFramework(source, "Value") && HoldsQName(source);
    for (xmlNode* child = source->children; child; child = child->next) {
      xmlNode* made = nullptr;
      switch (child->type) {
        case XML_ELEMENT_NODE:
          made = Copy(child);
          break;
        case XML_TEXT_NODE: {
          const std::string text = Str(child->content);
          made = xmlNewDocText(m_parent->doc, X(qnameText ? Rewrite(source, text).c_str() : text.c_str()));
          break;
        }
        case XML_CDATA_SECTION_NODE:
          made = xmlNewCDataBlock(m_parent->doc, child->content, xmlStrlen(child->content));
          break;
        case XML_COMMENT_NODE:
          made = xmlNewDocComment(m_parent->doc, child->content);
          break;
        default:
          break;
      }
      if (made) xmlAddChild(copy, made);
    }
    return copy;
  }

 private:
  static bool HoldsQNameValue(const xmlAttr* attr) {
    const char* name = Str(attr->name);
    if (!attr->ns) return std::strcmp(name, "name") == 0 || std::strcmp(name, "constrained") == 0;
    return std::strcmp(name, "type") == 0 && attr->ns->href && std::strcmp(Str(attr->ns->href), kSchemaInstanceNs) == 0;
  }

  // The prefix that stands, at the target parent, for what prefix means at the
  // source node; "" for the default namespace.
  std::string MapPrefix(xmlNode* sourceNode, const std::string& prefix, bool* known) {
    xmlNs* sourceNs = xmlSearchNs(sourceNode->doc, sourceNode, prefix.empty() ? nullptr : X(prefix.c_str()));
    *known = sourceNs && sourceNs->href;
    if (!*known) return prefix;
    const std::string href = Str(sourceNs->href);
    const auto key = std::make_pair(prefix, href);
    auto it = m_prefixes.find(key);
    if (it != m_prefixes.end()) return it->second;
    std::string mapped;
    xmlNs* there = xmlSearchNs(m_parent->doc, m_parent, prefix.empty() ? nullptr : X(prefix.c_str()));
    if (there && there->href && href == Str(there->href)) {
      mapped = prefix;
    } else if (xmlNs* same = xmlSearchNsByHref(m_parent->doc, m_parent, X(href.c_str())); same && same->prefix) {
      mapped = Str(same->prefix);
    } else if (!there && !prefix.empty()) {
      Declare(href, prefix);
      mapped = prefix;
    } else {
      for (unsigned n = 0;; ++n) {
        mapped = "ns" + std::to_string(m_next + n);
        if (!xmlSearchNs(m_parent->doc, m_parent, X(mapped.c_str()))) {
          m_next += n + 1;
          break;
        }
      }
      Declare(href, mapped);
    }
    m_prefixes[key] = mapped;
    return mapped;
  }

  void Declare(const std::string& href, const std::string& prefix) {
    if (!xmlNewNs(m_root, X(href.c_str()), X(prefix.c_str()))) throw std::bad_alloc();
  }

  xmlNs* MapNs(xmlNode* sourceNode, xmlNs* ns) {
    if (!ns || !ns->href) return nullptr;
    bool known = false;
    const std::string prefix = MapPrefix(sourceNode, ns->prefix ? Str(ns->prefix) : "", &known);
    return xmlSearchNs(m_parent->doc, m_parent, prefix.empty() ? nullptr : X(prefix.c_str()));
  }

  std::string Rewrite(xmlNode* sourceNode, const std::string& text) {
    const std::string value = Trim(text);
    const std::size_t colon = value.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : value.substr(0, colon);
    const std::string local = colon == std::string::npos ? value : value.substr(colon + 1);
    if (!IsNcName(local) || (colon != std::string::npos && !IsNcName(prefix))) return text;
    bool known = false;
    const std::string mapped = MapPrefix(sourceNode, prefix, &known);
    if (!known) return text;
    return mapped.empty() ? local : mapped + ":" + local;
  }

  xmlNode* m_parent;
  xmlNode* m_root;
  std::map<std::pair<std::string, std::string>, std::string> m_prefixes;
  unsigned m_next = 0;
};

}  // namespace

xmlNode* ImportElement(xmlNode* parent, xmlNode* source) { return Importer(parent).Copy(source); }

std::string Serialize(xmlDoc* doc) {
  xmlChar* bytes = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &bytes, &size, "UTF-8");
  if (!bytes) throw std::bad_alloc();
  std::string text(Str(bytes), static_cast<std::size_t>(size));
  xmlFree(bytes);
  return text;
}

}  // namespace prntvpt
}  // namespace platform
