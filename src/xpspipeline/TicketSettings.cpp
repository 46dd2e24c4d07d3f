#include "xpspipeline/TicketSettings.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>

#include "base/xps/printschema/KeywordTables.h"
#include "base/xps/printschema/MediaSizeTable.h"
#include "host/XmlParse.h"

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

const ps::MediaSize& MediaRow(const std::string& name) {
  for (const auto& row : ps::GetMediaSizeTable()) {
    if (row.second->id >= 2 && Narrow(row.second->name) == name) return *row.second;
  }
  throw std::logic_error("media size without a table row: " + name);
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
std::string ParseMedia(const std::string& text) { return Match("--media", text, KnownMediaSizes()); }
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
