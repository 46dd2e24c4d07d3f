#include "xpspipeline/TicketSettings.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/regex.hpp>

#include "base/xps/printschema/KeywordTables.h"
#include "base/xps/printschema/MediaSizeTable.h"
#include "host/core/XmlParse.h"

namespace xpspipeline {
namespace {

namespace ps = base::xps::printschema;

const char* const kFrameworkUri = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
const char* const kKeywordsUri = "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
const char* const kXsiUri = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kXsdUri = "http://www.w3.org/2001/XMLSchema";
// The driver-private names the filters read under the fixed prefix.
const char* const kPrivatePrefix = "ns0000";
const char* const kPrivateUri = "http://schemas.xpspipeline.example/printing/private/2026";

const int kPagesPerSheet[] = {1, 2, 4, 6, 8, 9, 16};

std::string Narrow(const std::wstring& keyword) { return std::string(keyword.begin(), keyword.end()); }

template <class Table>
std::vector<std::string> Names(const Table& table) {
  std::vector<std::string> names;
  for (const auto& qname : table.GetQnames()) names.push_back(Narrow(qname.localName));
  return names;
}

std::string Join(const std::vector<std::string>& values) {
  std::string text;
  for (const auto& v : values) text += (text.empty() ? "" : ", ") + v;
  return text;
}

std::string Match(const std::string& option, const std::string& text, const std::vector<std::string>& known) {
  for (const auto& name : known) {
    if (boost::algorithm::iequals(name, text)) return name;
  }
  throw std::invalid_argument(option + " " + text + " is not known; known values: " + Join(known));
}

using DocPtr = host::XmlDocPtr;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
bool Is(const xmlChar* a, const char* b) { return a && xmlStrEqual(a, X(b)); }

DocPtr Parse(const std::string& ticket) {
  host::XmlParse parsed = host::ParseXml(ticket.data(), ticket.size());
  if (parsed.hasDtd) throw std::runtime_error("the PrintTicket has a DTD, which PrintTickets may not have");
  if (!parsed.doc) {
    throw std::runtime_error("the PrintTicket is not well-formed XML (line " + std::to_string(parsed.line) + ": " +
                             parsed.message + ")");
  }
  DocPtr doc = std::move(parsed.doc);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !Is(root->name, "PrintTicket") || !root->ns || !Is(root->ns->href, kFrameworkUri)) {
    throw std::runtime_error("the PrintTicket's root is not a PrintTicket element of the Print Schema framework");
  }
  return doc;
}

DocPtr NewTicket() {
  DocPtr doc(xmlNewDoc(X("1.0")));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("PrintTicket"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  xmlSetNs(root, xmlNewNs(root, X(kFrameworkUri), X("psf")));
  xmlNewProp(root, X("version"), X("1"));
  return doc;
}

class TicketWriter {
 public:
  explicit TicketWriter(xmlDoc* doc) : m_doc(doc), m_root(xmlDocGetRootElement(doc)), m_psf(m_root->ns) {}

  // The prefix the root binds to the URI, declaring it under the preferred
  // prefix (made unique) when it has none.
  std::string Prefix(const char* uri, const std::string& preferred) {
    for (xmlNs* ns = m_root->nsDef; ns; ns = ns->next) {
      if (ns->prefix && Is(ns->href, uri)) return reinterpret_cast<const char*>(ns->prefix);
    }
    std::string prefix = preferred;
    for (int n = 1; xmlSearchNs(m_doc, m_root, X(prefix.c_str())); ++n) prefix = preferred + std::to_string(n);
    xmlNewNs(m_root, X(uri), X(prefix.c_str()));
    return prefix;
  }

  // The prefix of the driver-private names: always kPrivatePrefix, declared
  // when the ticket does not declare it.
  std::string PrivatePrefix() {
    if (!xmlSearchNs(m_doc, m_root, X(kPrivatePrefix))) xmlNewNs(m_root, X(kPrivateUri), X(kPrivatePrefix));
    return kPrivatePrefix;
  }

  // Removes every top-level Feature whose name is the keyword (namespace URI and
  // local name; an undeclared prefix compares as text).
  void RemoveFeature(const char* uri, const std::string& prefix, const std::string& local) {
    for (xmlNode* node = m_root->children; node;) {
      xmlNode* next = node->next;
      if (IsFeatureNamed(node, uri, prefix, local)) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
      }
      node = next;
    }
  }

  // Appends <Feature name=feature><Option name=option/></Feature> to the root
  // and gives the option.
  xmlNode* AppendFeature(const std::string& feature, const std::string& option) {
    xmlNode* f = xmlNewChild(m_root, m_psf, X("Feature"), nullptr);
    xmlNewProp(f, X("name"), X(feature.c_str()));
    xmlNode* o = xmlNewChild(f, m_psf, X("Option"), nullptr);
    if (!option.empty()) xmlNewProp(o, X("name"), X(option.c_str()));
    return o;
  }

  void AppendIntegerProperty(xmlNode* option, const std::string& name, int value) {
    const std::string xsi = Prefix(kXsiUri, "xsi");
    const std::string xsd = Prefix(kXsdUri, "xsd");
    xmlNode* p = xmlNewChild(option, m_psf, X("ScoredProperty"), nullptr);
    xmlNewProp(p, X("name"), X(name.c_str()));
    xmlNode* v = xmlNewChild(p, m_psf, X("Value"), X(std::to_string(value).c_str()));
    xmlNewProp(v, X((xsi + ":type").c_str()), X((xsd + ":integer").c_str()));
  }

 private:
  bool IsFeatureNamed(xmlNode* node, const char* uri, const std::string& prefix, const std::string& local) const {
    if (node->type != XML_ELEMENT_NODE || !Is(node->name, "Feature") || !node->ns || !Is(node->ns->href, kFrameworkUri)) {
      return false;
    }
    xmlChar* name = xmlGetProp(node, X("name"));
    if (!name) return false;
    const std::string text = reinterpret_cast<const char*>(name);
    xmlFree(name);
    const auto colon = text.find(':');
    if (colon == std::string::npos || text.compare(colon + 1, std::string::npos, local) != 0) return false;
    const std::string p = text.substr(0, colon);
    const xmlNs* ns = xmlSearchNs(m_doc, node, X(p.c_str()));
    return ns ? Is(ns->href, uri) : p == prefix;
  }

  xmlDoc* m_doc;
  xmlNode* m_root;
  xmlNs* m_psf;
};

// The short names print tools use and the PWG self-describing names (PWG
// 5101.1) of the common sizes. Other PWG names are matched by their size.
const struct {
  const char* alias;
  const char* name;
} kMediaAliases[] = {
    {"A0", "ISOA0"}, {"A1", "ISOA1"}, {"A2", "ISOA2"}, {"A3", "ISOA3"}, {"A4", "ISOA4"}, {"A5", "ISOA5"},
    {"A6", "ISOA6"}, {"A7", "ISOA7"}, {"A8", "ISOA8"}, {"A9", "ISOA9"}, {"A10", "ISOA10"}, {"SRA3", "ISOSRA3"},
    {"C4", "ISOC4Envelope"}, {"EnvC4", "ISOC4Envelope"}, {"C5", "ISOC5Envelope"}, {"EnvC5", "ISOC5Envelope"},
    {"C6", "ISOC6Envelope"}, {"EnvC6", "ISOC6Envelope"}, {"DL", "ISODLEnvelope"}, {"EnvDL", "ISODLEnvelope"},
    {"Letter", "NorthAmericaLetter"}, {"Legal", "NorthAmericaLegal"}, {"Tabloid", "NorthAmericaTabloid"},
    {"Executive", "NorthAmericaExecutive"}, {"Statement", "NorthAmericaStatement"},
    {"#9", "NorthAmericaNumber9Envelope"}, {"Env9", "NorthAmericaNumber9Envelope"},
    {"#10", "NorthAmericaNumber10Envelope"}, {"Env10", "NorthAmericaNumber10Envelope"},
    {"Monarch", "NorthAmericaMonarchEnvelope"}, {"EnvMonarch", "NorthAmericaMonarchEnvelope"},
    {"Hagaki", "JapanHagakiPostcard"},
    {"iso_c4_229x324mm", "ISOC4Envelope"}, {"iso_c5_162x229mm", "ISOC5Envelope"}, {"iso_c6_114x162mm", "ISOC6Envelope"},
    {"iso_dl_110x220mm", "ISODLEnvelope"}, {"na_letter_8.5x11in", "NorthAmericaLetter"},
    {"na_legal_8.5x14in", "NorthAmericaLegal"}, {"na_ledger_11x17in", "NorthAmericaTabloid"},
    {"na_executive_7.25x10.5in", "NorthAmericaExecutive"}, {"na_invoice_5.5x8.5in", "NorthAmericaStatement"},
    {"na_number-9_3.875x8.875in", "NorthAmericaNumber9Envelope"},
    {"na_number-10_4.125x9.5in", "NorthAmericaNumber10Envelope"},
    {"na_monarch_3.875x7.5in", "NorthAmericaMonarchEnvelope"}, {"jpn_hagaki_100x148mm", "JapanHagakiPostcard"},
    {"jis_b4_257x364mm", "JISB4"}, {"jis_b5_182x257mm", "JISB5"},
};

// A PWG self-describing name "class_name_WIDTHxHEIGHTunit" (mm or in) gives its
// size in micrometres; false for any other text.
bool PwgSize(const std::string& text, ps::MediaSizeValue& size) {
  static const boost::regex pwg("[a-z0-9]+_[a-z0-9.-]+_([0-9]+(?:\\.[0-9]+)?)x([0-9]+(?:\\.[0-9]+)?)(mm|in)",
                                boost::regex::icase);
  boost::smatch m;
  if (!boost::regex_match(text, m, pwg)) return false;
  const double unit = boost::iequals(m[3].str(), "in") ? 25400.0 : 1000.0;
  size.width = static_cast<int>(std::lround(std::stod(m[1].str()) * unit));
  size.height = static_cast<int>(std::lround(std::stod(m[2].str()) * unit));
  return true;
}

const ps::MediaSize& MediaRow(const std::string& name) {
  for (const auto& row : ps::GetMediaSizeTable()) {
    if (row.second->id >= 2 && Narrow(row.second->name) == name) return *row.second;
  }
  throw std::logic_error("media size without a table row: " + name);
}

// The local name of a QName attribute whose prefix the node binds to uri;
// empty when it has none or another namespace.
std::string QualifiedValue(xmlDoc* doc, const xmlNode* node, const char* attribute, const char* uri) {
  xmlChar* value = xmlGetProp(node, X(attribute));
  if (!value) return std::string();
  const std::string text = reinterpret_cast<const char*>(value);
  xmlFree(value);
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::string();
  const xmlNs* ns = xmlSearchNs(doc, const_cast<xmlNode*>(node), X(text.substr(0, colon).c_str()));
  return ns && Is(ns->href, uri) ? text.substr(colon + 1) : std::string();
}

}  // namespace

std::vector<std::string> KnownPagesPerSheet() {
  std::vector<std::string> values;
  for (int n : kPagesPerSheet) values.push_back(std::to_string(n));
  return values;
}

std::vector<std::string> KnownOrders() { return Names(ps::NupDirectionOption::Instance()); }

std::vector<std::string> KnownOrientations() { return Names(ps::OrientationOption::Instance()); }

std::vector<std::string> KnownMediaSizes() {
  std::vector<std::string> names;
  for (const auto& row : ps::GetMediaSizeTable()) {
    if (row.second->id >= 2) names.push_back(Narrow(row.second->name));  // 0 and 1 are the custom sizes
  }
  return names;
}

int ParsePagesPerSheet(const std::string& text) { return std::stoi(Match("--nup", text, KnownPagesPerSheet())); }
std::string ParseOrder(const std::string& text) { return Match("--order", text, KnownOrders()); }
std::string ParseMedia(const std::string& text) {
  for (const auto& name : KnownMediaSizes()) {
    if (boost::algorithm::iequals(name, text)) return name;
  }
  for (const auto& a : kMediaAliases) {
    if (boost::algorithm::iequals(a.alias, text)) return a.name;
  }
  ps::MediaSizeValue size{};
  if (PwgSize(text, size)) {
    // The first named size within half a millimetre (PWG rounds to a tenth of one).
    for (const auto& row : ps::GetMediaSizeTable()) {
      if (row.second->id >= 2 && std::abs(row.second->size.width - size.width) <= 500 &&
          std::abs(row.second->size.height - size.height) <= 500) {
        return Narrow(row.second->name);
      }
    }
  }
  throw std::invalid_argument("--media " + text +
                              " is not known; known values: the Print Schema media size names (ISOA4, "
                              "NorthAmericaLetter, ...), short names (A4, Letter, DL, #10, ...) and PWG "
                              "self-describing names (iso_a4_210x297mm, na_letter_8.5x11in, ...)");
}

std::vector<std::string> OfferedMediaSizes(const std::string& capabilities) {
  host::XmlParse parsed = host::ParseXml(capabilities.data(), capabilities.size());
  if (!parsed.doc) {
    throw std::runtime_error("the PrintCapabilities are not well-formed XML (line " + std::to_string(parsed.line) +
                             ": " + parsed.message + ")");
  }
  std::vector<std::string> offered;
  const xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
  for (const xmlNode* feature = root ? root->children : nullptr; feature; feature = feature->next) {
    if (feature->type != XML_ELEMENT_NODE || !Is(feature->name, "Feature")) continue;
    if (QualifiedValue(parsed.doc.get(), feature, "name", kKeywordsUri) != "PageMediaSize") continue;
    for (const xmlNode* option = feature->children; option; option = option->next) {
      if (option->type != XML_ELEMENT_NODE || !Is(option->name, "Option")) continue;
      // A constrained option is replaced by the default, as if not offered.
      const std::string constrained = QualifiedValue(parsed.doc.get(), option, "constrained", kKeywordsUri);
      if (!constrained.empty() && constrained != "None") continue;
      const std::string name = QualifiedValue(parsed.doc.get(), option, "name", kKeywordsUri);
      const auto& known = KnownMediaSizes();
      if (std::find(known.begin(), known.end(), name) != known.end()) offered.push_back(name);
    }
  }
  return offered;
}

std::string ChooseOfferedMedia(const std::string& media, const std::vector<std::string>& offered,
                               const std::string& printer) {
  if (std::find(offered.begin(), offered.end(), media) != offered.end()) return media;
  // Another name of the same size (ISOC5 for ISOC5Envelope, say) serves as
  // well; a Rotated size is an offered sheet fed the other way.
  const ps::MediaSizeValue size = MediaRow(media).size;
  for (const auto& name : offered) {
    if (MediaRow(name).size == size) return name;
  }
  for (const auto& name : offered) {
    if (MediaRow(name).size == ps::MediaSizeValue{size.height, size.width}) return media;
  }
  throw std::invalid_argument("--media " + media + ": the printer '" + printer + "' does not offer it; it offers " +
                              (offered.empty() ? std::string("no named size") : Join(offered)));
}
std::string ParseOrientation(const std::string& text) { return Match("--orientation", text, KnownOrientations()); }

std::string ApplyTicketSettings(const std::string& ticket, const TicketSettings& settings) {
  DocPtr doc = ticket.find_first_not_of(" \t\r\n") == std::string::npos ? NewTicket() : Parse(ticket);
  TicketWriter writer(doc.get());
  // The filters merge the driver's private names (the complement ticket's among
  // them) into this ticket under the fixed prefix; the PrintTicket provider
  // refuses a ticket whose names use a prefix it does not declare.
  writer.PrivatePrefix();
  if (settings.pagesPerSheet != 0) {
    const std::string psk = writer.Prefix(kKeywordsUri, "psk");
    // DocumentNUp would win over the job-wide setting, so both go.
    writer.RemoveFeature(kKeywordsUri, psk, "JobNUpAllDocumentsContiguously");
    writer.RemoveFeature(kKeywordsUri, psk, "DocumentNUp");
    xmlNode* option = writer.AppendFeature(psk + ":JobNUpAllDocumentsContiguously", "");
    writer.AppendIntegerProperty(option, psk + ":PagesPerSheet", settings.pagesPerSheet);
  }
  if (!settings.order.empty()) {
    const std::string ns = writer.PrivatePrefix();
    writer.RemoveFeature(kPrivateUri, ns, "JobNUpContiguouslyPresentationOrder");
    writer.AppendFeature(ns + ":JobNUpContiguouslyPresentationOrder", ns + ":" + settings.order);
  }
  if (!settings.media.empty()) {
    const ps::MediaSize& row = MediaRow(settings.media);
    const std::string psk = writer.Prefix(kKeywordsUri, "psk");
    writer.RemoveFeature(kKeywordsUri, psk, "PageMediaSize");
    xmlNode* option = writer.AppendFeature(psk + ":PageMediaSize", psk + ":" + settings.media);
    writer.AppendIntegerProperty(option, psk + ":MediaSizeWidth", row.size.width);
    writer.AppendIntegerProperty(option, psk + ":MediaSizeHeight", row.size.height);
  }
  if (!settings.orientation.empty()) {
    const std::string psk = writer.Prefix(kKeywordsUri, "psk");
    writer.RemoveFeature(kKeywordsUri, psk, "PageOrientation");
    writer.AppendFeature(psk + ":PageOrientation", psk + ":" + settings.orientation);
  }
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &text, &size, "UTF-8", 1);
  if (!text) throw std::bad_alloc();
  std::string result(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  xmlFree(text);
  return result;
}

}  // namespace xpspipeline
