// Print Schema documents over libxml2: parsing with the framework's checks,
// names as namespace URI plus local name, and the copying of markup from one
// document into another with the namespace declarations it needs.
#pragma once

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {
namespace prntvpt {

extern const char* const kFrameworkNs;
extern const char* const kKeywordsNs;
extern const char* const kSchemaInstanceNs;
extern const char* const kSchemaNs;

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// A name of the Print Schema: a namespace URI and a local name.
struct QName {
  std::string ns;
  std::string local;
  bool operator==(const QName& other) const { return ns == other.ns && local == other.local; }
  bool operator!=(const QName& other) const { return !(*this == other); }
  bool operator<(const QName& other) const { return ns != other.ns ? ns < other.ns : local < other.local; }
};

// What is wrong with a document; its message is shown to the caller.
class SchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses XML text (no DTD, nothing loaded from outside) and checks it against
// the Print Schema framework: the root is psf:<rootName>, framework elements are
// known ones in their places, and every name they carry resolves to a QName.
// Throws SchemaError with a message naming the line or the element.
DocPtr ParseSchemaDocument(const std::string& text, const char* rootName);

// The element's namespace URI ("" for none) and local name.
QName ElementName(const xmlNode* node);
bool IsFramework(const xmlNode* node, const char* local);
// The text of an attribute without namespace; empty when it is absent.
std::string Attribute(const xmlNode* node, const char* name);
bool HasAttribute(const xmlNode* node, const char* name);
// Resolves "prefix:local" (or "local", in the default namespace) with the
// declarations in scope at node; false when the prefix is not declared or the
// text is not a QName.
bool ResolveQName(xmlNode* node, const std::string& text, QName* out);
// The "name" attribute of a framework element as a QName; false when absent.
bool NameOf(xmlNode* node, QName* out);
// The trimmed text of an element's children.
std::string TextOf(const xmlNode* node);
// The first child element that is psf:<local>, or null.
xmlNode* FirstFrameworkChild(xmlNode* node, const char* local);
// The first child psf:<local> whose name is the given QName, or null.
xmlNode* NamedChild(xmlNode* node, const char* local, const QName& name);
// Whether a psf:Value holds a QName (xsi:type="xsd:QName").
bool HoldsQName(xmlNode* value);

// Copies an element of another document for linking under parent (an element
// of the target document), with every namespace it uses declared on the
// target's root element: where the prefix means another URI at parent, one that
// means the same URI there is used, or a new one, and QName values (name,
// constrained, xsi:type, xsd:QName values) are rewritten to match.
xmlNode* ImportElement(xmlNode* parent, xmlNode* source);

// The document as UTF-8 text with an XML declaration.
std::string Serialize(xmlDoc* doc);

}  // namespace prntvpt
}  // namespace platform
