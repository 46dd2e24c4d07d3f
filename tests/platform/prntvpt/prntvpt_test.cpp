#include "platform/prntvpt.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/security.h"
#include "platform/windows.h"
#include "support/MemoryStream.h"
#include "support/TicketPrinter.h"

namespace {

using testsupport::Contents;
using testsupport::FeatureXml;
using testsupport::MakeStream;
using testsupport::Stream;

#define PRIVATE_NS "http://example.com/printers/test"

const wchar_t* kPrinter = L"PT Test Printer";

// A4 (the default), Letter and A3 where A3 is not available; Portrait and
// Landscape; 1, 2 or 4 pages per sheet; 4 mm margins; a private feature.
const char* kCapabilities = R"(<?xml version="1.0" encoding="UTF-8"?>
<psf:PrintCapabilities xmlns:psf=")" TESTSUPPORT_PSF R"(" xmlns:psk=")" TESTSUPPORT_PSK R"(" )" TESTSUPPORT_XSI_XSD R"(
    xmlns:ns0000=")" PRIVATE_NS R"(" version="1">
  <psf:Feature name="psk:PageMediaSize">
    <psf:Option name="psk:NorthAmericaLetter">
      <psf:ScoredProperty name="psk:MediaSizeWidth"><psf:Value xsi:type="xsd:integer">215900</psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:MediaSizeHeight"><psf:Value xsi:type="xsd:integer">279400</psf:Value></psf:ScoredProperty>
    </psf:Option>
    <psf:Option name="psk:ISOA4">
      <psf:Property name="ns0000:IsDefault"><psf:Value xsi:type="xsd:boolean">true</psf:Value></psf:Property>
      <psf:ScoredProperty name="psk:MediaSizeWidth"><psf:Value xsi:type="xsd:integer">210000</psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:MediaSizeHeight"><psf:Value xsi:type="xsd:integer">297000</psf:Value></psf:ScoredProperty>
    </psf:Option>
    <psf:Option name="psk:ISOA3" constrained="psk:DeviceSettings">
      <psf:ScoredProperty name="psk:MediaSizeWidth"><psf:Value xsi:type="xsd:integer">297000</psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:MediaSizeHeight"><psf:Value xsi:type="xsd:integer">420000</psf:Value></psf:ScoredProperty>
    </psf:Option>
  </psf:Feature>
  <psf:Feature name="psk:PageOrientation">
    <psf:Option name="psk:Portrait"/>
    <psf:Option name="psk:Landscape"/>
  </psf:Feature>
  <psf:Feature name="psk:DocumentNUp">
    <psf:Option><psf:ScoredProperty name="psk:PagesPerSheet"><psf:Value xsi:type="xsd:integer">1</psf:Value></psf:ScoredProperty></psf:Option>
    <psf:Option><psf:ScoredProperty name="psk:PagesPerSheet"><psf:Value xsi:type="xsd:integer">2</psf:Value></psf:ScoredProperty></psf:Option>
    <psf:Option><psf:ScoredProperty name="psk:PagesPerSheet"><psf:Value xsi:type="xsd:integer">4</psf:Value></psf:ScoredProperty></psf:Option>
  </psf:Feature>
  <psf:Feature name="ns0000:JobNUpContiguouslyPresentationOrder">
    <psf:Option name="ns0000:RightBottom"/>
    <psf:Option name="ns0000:BottomRight"/>
  </psf:Feature>
  <psf:Property name="ns0000:PageMargins">
    <psf:Property name="ns0000:Left"><psf:Value xsi:type="xsd:integer">4000</psf:Value></psf:Property>
    <psf:Property name="ns0000:Top"><psf:Value xsi:type="xsd:integer">4000</psf:Value></psf:Property>
    <psf:Property name="ns0000:Right"><psf:Value xsi:type="xsd:integer">4000</psf:Value></psf:Property>
    <psf:Property name="ns0000:Bottom"><psf:Value xsi:type="xsd:integer">4000</psf:Value></psf:Property>
  </psf:Property>
</psf:PrintCapabilities>
)";

std::string Ticket(const std::string& body, const std::string& extraNs = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psf:PrintTicket xmlns:psf=\"" TESTSUPPORT_PSF
         "\" xmlns:psk=\"" TESTSUPPORT_PSK "\" " TESTSUPPORT_XSI_XSD " " +
         extraNs + " version=\"1\">" + body + "</psf:PrintTicket>";
}

std::string NupFeature(const std::string& name, int pages) {
  return "<psf:Feature name=\"" + name +
         "\"><psf:Option><psf:ScoredProperty name=\"psk:PagesPerSheet\"><psf:Value xsi:type=\"xsd:integer\">" +
         std::to_string(pages) + "</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>";
}

const std::string kBase =
    Ticket(FeatureXml("psk:PageMediaSize", "psk:ISOA4") + FeatureXml("psk:PageOrientation", "psk:Portrait") +
           NupFeature("psk:DocumentNUp", 1) + FeatureXml("psk:JobCollateAllDocuments", "psk:Collated"));

ULONGLONG Position(IStream* s) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER now{};
  s->Seek(zero, STREAM_SEEK_CUR, &now);
  return now.QuadPart;
}

std::string Narrow(BSTR text) {
  std::string s;
  for (const wchar_t* p = text; p && *p; ++p) s += static_cast<char>(*p);
  return s;
}

// Evaluates XPath over a document with the psf, psk and private prefixes bound.
class Xml {
 public:
  explicit Xml(const std::string& text)
      : m_doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET)) {
    if (!m_doc) throw std::runtime_error("not well-formed: " + text);
  }
  ~Xml() { xmlFreeDoc(m_doc); }
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;

  // The string value of the expression.
  std::string Str(const std::string& xpath) const {
    xmlXPathContextPtr ctx = xmlXPathNewContext(m_doc);
    xmlXPathRegisterNs(ctx, BAD_CAST "psf", BAD_CAST TESTSUPPORT_PSF);
    xmlXPathRegisterNs(ctx, BAD_CAST "psk", BAD_CAST TESTSUPPORT_PSK);
    xmlXPathRegisterNs(ctx, BAD_CAST "priv", BAD_CAST PRIVATE_NS);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST("string(" + xpath + ")").c_str(), ctx);
    std::string value = result && result->stringval ? reinterpret_cast<const char*>(result->stringval) : "<error>";
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    return value;
  }

  // The namespace URI the root element binds to a prefix, or "".
  std::string RootNamespace(const char* prefix) const {
    xmlNs* ns = xmlSearchNs(m_doc, xmlDocGetRootElement(m_doc), BAD_CAST prefix);
    return ns ? reinterpret_cast<const char*>(ns->href) : "";
  }

 private:
  xmlDocPtr m_doc;
};

// How many top-level features have this local name, whatever their prefix.
std::string CountFeatures(const Xml& xml, const std::string& featureLocal) {
  return xml.Str("count(/psf:PrintTicket/psf:Feature[substring-after(@name, ':') = '" + featureLocal + "'])");
}

class PrintTicketProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RegisterPrintCapabilities(kPrinter, kCapabilities);
    m_token = platform::IssueUserToken(L"alice");
    ASSERT_TRUE(SetThreadToken(nullptr, m_token));
    ASSERT_EQ(PTOpenProvider(kPrinter, 1, &m_provider), S_OK);
  }
  void TearDown() override {
    if (m_provider) PTCloseProvider(m_provider);
    SetThreadToken(nullptr, nullptr);
    platform::RevokeUserToken(m_token);
    platform::UnregisterPrintCapabilities(kPrinter);
  }

  // Merges and gives the result's text; hr receives the call's result.
  std::string Merge(const std::string& base, const std::string* delta, EPrintTicketScope scope, HRESULT* hr,
                    std::string* message = nullptr) {
    Stream b = MakeStream(base);
    Stream d = delta ? MakeStream(*delta) : nullptr;
    Stream result = MakeStream();
    BSTR error = nullptr;
    *hr = PTMergeAndValidatePrintTicket(m_provider, b.get(), d.get(), scope, result.get(), &error);
    if (message) *message = Narrow(error);
    SysFreeString(error);
    return Contents(result.get());
  }

  std::string Capabilities(const std::string& ticket, HRESULT* hr) {
    Stream t = MakeStream(ticket);
    Stream caps = MakeStream();
    *hr = PTGetPrintCapabilities(m_provider, t.get(), caps.get(), nullptr);
    return Contents(caps.get());
  }

  HANDLE m_token = nullptr;
  HPTPROVIDER m_provider = nullptr;
};

TEST_F(PrintTicketProvider, ADeltaFeatureReplacesTheBaseOneWhateverItsPrefix) {
  // The delta writes the keywords under another prefix and adds a private feature.
  const std::string delta =
      "<?xml version=\"1.0\"?><p:PrintTicket xmlns:p=\"" TESTSUPPORT_PSF "\" xmlns:k=\"" TESTSUPPORT_PSK
      "\" xmlns:o=\"" PRIVATE_NS
      "\" version=\"1\"><p:Feature name=\"k:PageOrientation\"><p:Option name=\"k:Landscape\"/></p:Feature>"
      "<p:Feature name=\"o:JobNUpContiguouslyPresentationOrder\"><p:Option name=\"o:BottomRight\"/></p:Feature>"
      "<p:Feature name=\"o:JobSecretFeature\"><p:Option name=\"o:Whatever\"/></p:Feature></p:PrintTicket>";
  HRESULT hr;
  const std::string text = Merge(kBase, &delta, kPTJobScope, &hr);
  EXPECT_EQ(hr, S_PT_NO_CONFLICT);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
  Xml xml(text);
  EXPECT_EQ(xml.Str("count(//psf:Feature[@name='psk:PageOrientation'])"), "1");
  EXPECT_EQ(xml.Str("//psf:Feature[@name='psk:PageOrientation']/psf:Option/@name"), "psk:Landscape");
  EXPECT_EQ(xml.Str("//psf:Feature[@name='psk:PageMediaSize']/psf:Option/@name"), "psk:ISOA4");
  EXPECT_EQ(xml.Str("count(//psf:Feature[@name='psk:JobCollateAllDocuments'])"), "1");
  // The private prefix the delta used is declared on the root, so its QName values resolve.
  const std::string order =
      xml.Str("//psf:Feature[substring-after(@name, ':') = 'JobNUpContiguouslyPresentationOrder']/psf:Option/@name");
  const std::string prefix = order.substr(0, order.find(':'));
  EXPECT_EQ(xml.RootNamespace(prefix.c_str()), PRIVATE_NS) << text;
  EXPECT_EQ(order.substr(order.find(':') + 1), "BottomRight");
  EXPECT_EQ(CountFeatures(xml, "JobSecretFeature"), "1");  // unknown features pass unchanged
}

TEST_F(PrintTicketProvider, APrefixTheBaseUsesForAnotherNamespaceIsRenamed) {
  // The base binds "ns0000" to one namespace, the delta to another.
  const std::string base =
      Ticket(FeatureXml("ns0000:JobOther", "ns0000:Yes"), "xmlns:ns0000=\"http://example.com/other\"");
  const std::string delta = Ticket(FeatureXml("ns0000:JobNUpContiguouslyPresentationOrder", "ns0000:RightBottom"),
                                   "xmlns:ns0000=\"" PRIVATE_NS "\"");
  HRESULT hr;
  Xml xml(Merge(base, &delta, kPTJobScope, &hr));
  EXPECT_EQ(hr, S_PT_NO_CONFLICT);
  EXPECT_EQ(xml.RootNamespace("ns0000"), "http://example.com/other");
  const std::string order = xml.Str("//psf:Feature[contains(@name, 'PresentationOrder')]/psf:Option/@name");
  const std::string prefix = order.substr(0, order.find(':'));
  EXPECT_NE(prefix, "ns0000");
  EXPECT_EQ(xml.RootNamespace(prefix.c_str()), PRIVATE_NS);
  EXPECT_EQ(xml.Str("//psf:Feature[contains(@name, 'PresentationOrder')]/@name"),
            prefix + ":JobNUpContiguouslyPresentationOrder");
}

TEST_F(PrintTicketProvider, NamespacesDeclaredBelowTheRootMoveUpToIt) {
  const std::string base = Ticket("<psf:Feature xmlns:ns0000=\"" PRIVATE_NS
                                  "\" name=\"ns0000:JobNUpContiguouslyPresentationOrder\">"
                                  "<psf:Option name=\"ns0000:BottomRight\"/></psf:Feature>"
                                  "<psf:Feature xmlns:ns0000=\"http://example.com/other\" "
                                  "name=\"ns0000:JobOther\"><psf:Option name=\"ns0000:On\"/></psf:Feature>");
  HRESULT hr;
  const std::string text = Merge(base, nullptr, kPTJobScope, &hr);
  EXPECT_EQ(hr, S_PT_NO_CONFLICT);
  Xml xml(text);
  EXPECT_EQ(xml.RootNamespace("ns0000"), PRIVATE_NS) << text;
  EXPECT_EQ(xml.Str("//psf:Feature[@name='ns0000:JobNUpContiguouslyPresentationOrder']/psf:Option/@name"),
            "ns0000:BottomRight");
  const std::string other = xml.Str("//psf:Feature[contains(@name, 'JobOther')]/@name");
  const std::string prefix = other.substr(0, other.find(':'));
  EXPECT_EQ(xml.RootNamespace(prefix.c_str()), "http://example.com/other") << text;
  EXPECT_EQ(text.find("xmlns", text.find("<psf:Feature")), std::string::npos) << text;
}

TEST_F(PrintTicketProvider, ScopeDecidesWhichSettingsAreWritten) {
  const std::string delta =
      Ticket(FeatureXml("psk:JobDuplexAllDocumentsContiguously", "psk:OneSided") + NupFeature("psk:DocumentNUp", 2) +
             FeatureXml("psk:PageOrientation", "psk:Landscape") + FeatureXml("psk:Unscoped", "psk:On"));
  struct Case {
    EPrintTicketScope scope;
    const char* job;
    const char* document;
  } cases[] = {{kPTJobScope, "2", "1"}, {kPTDocumentScope, "0", "1"}, {kPTPageScope, "0", "0"}};
  for (const Case& c : cases) {
    HRESULT hr;
    Xml xml(Merge(kBase, &delta, c.scope, &hr));
    SCOPED_TRACE(c.scope);
    EXPECT_EQ(hr, S_PT_NO_CONFLICT);
    EXPECT_EQ(xml.Str("count(//psf:Feature[starts-with(@name, 'psk:Job')])"), c.job);
    EXPECT_EQ(xml.Str("count(//psf:Feature[@name='psk:DocumentNUp'])"), c.document);
    EXPECT_EQ(xml.Str("//psf:Feature[@name='psk:PageOrientation']/psf:Option/@name"), "psk:Landscape");
    EXPECT_EQ(xml.Str("count(//psf:Feature[@name='psk:Unscoped'])"), "1");
  }
}

TEST_F(PrintTicketProvider, AnOptionThePrinterLacksBecomesTheDefault) {
  struct Case {
    const char* name;
    std::string delta;
    const char* xpath;
    const char* expected;
  } cases[] = {
      {"unknown media", Ticket(FeatureXml("psk:PageMediaSize", "psk:ISOB5")),
       "//psf:Feature[@name='psk:PageMediaSize']/psf:Option/@name", "psk:ISOA4"},
      {"constrained media", Ticket(FeatureXml("psk:PageMediaSize", "psk:ISOA3")),
       "//psf:Feature[@name='psk:PageMediaSize']/psf:Option/@name", "psk:ISOA4"},
      {"unscored N-up", Ticket(NupFeature("psk:DocumentNUp", 3)),
       "//psf:Feature[@name='psk:DocumentNUp']/psf:Option/psf:ScoredProperty/psf:Value", "1"},
      {"private order",
       Ticket(FeatureXml("ns0000:JobNUpContiguouslyPresentationOrder", "ns0000:Sideways"),
              "xmlns:ns0000=\"" PRIVATE_NS "\""),
       "//psf:Feature[@name='ns0000:JobNUpContiguouslyPresentationOrder']/psf:Option/@name", "ns0000:RightBottom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr;
    const std::string text = Merge(kBase, &c.delta, kPTJobScope, &hr);
    EXPECT_EQ(hr, S_PT_CONFLICT_RESOLVED);
    Xml xml(text);
    EXPECT_EQ(xml.Str(c.xpath), c.expected) << text;
    // The default's capabilities-only properties stay out of the ticket.
    EXPECT_EQ(text.find("IsDefault"), std::string::npos);
    EXPECT_EQ(text.find("constrained"), std::string::npos);
  }
  // The resolved A4 carries its size.
  HRESULT hr;
  const std::string delta = Ticket(FeatureXml("psk:PageMediaSize", "psk:ISOB5"));
  Xml xml(Merge(kBase, &delta, kPTPageScope, &hr));
  EXPECT_EQ(xml.Str("//psf:ScoredProperty[@name='psk:MediaSizeWidth']/psf:Value"), "210000");
}

TEST_F(PrintTicketProvider, ANullDeltaValidatesTheBaseAlone) {
  HRESULT hr;
  Xml same(Merge(kBase, nullptr, kPTJobScope, &hr));
  EXPECT_EQ(hr, S_PT_NO_CONFLICT);
  EXPECT_EQ(same.Str("count(/psf:PrintTicket/psf:Feature)"), "4");
  Xml resolved(Merge(Ticket(FeatureXml("psk:PageMediaSize", "psk:ISOB5")), nullptr, kPTPageScope, &hr));
  EXPECT_EQ(hr, S_PT_CONFLICT_RESOLVED);
  EXPECT_EQ(resolved.Str("//psf:Feature[@name='psk:PageMediaSize']/psf:Option/@name"), "psk:ISOA4");
}

TEST_F(PrintTicketProvider, TheResultIsWrittenAtTheStreamPositionAndTheStreamLeftAtItsEnd) {
  Stream base = MakeStream("junk before" + kBase);
  LARGE_INTEGER skip{};
  skip.QuadPart = 11;
  base->Seek(skip, STREAM_SEEK_SET, nullptr);  // the ticket is read from the current position
  Stream result = MakeStream("PREFIX");
  LARGE_INTEGER end{};
  result->Seek(end, STREAM_SEEK_END, nullptr);
  EXPECT_EQ(PTMergeAndValidatePrintTicket(m_provider, base.get(), nullptr, kPTJobScope, result.get(), nullptr),
            S_PT_NO_CONFLICT);
  const std::string text = Contents(result.get());
  EXPECT_EQ(text.rfind("PREFIX<?xml", 0), 0u);
  Stream again = MakeStream();
  base->Seek(skip, STREAM_SEEK_SET, nullptr);
  PTMergeAndValidatePrintTicket(m_provider, base.get(), nullptr, kPTJobScope, again.get(), nullptr);
  EXPECT_EQ(Position(again.get()), Contents(again.get()).size());
}

TEST_F(PrintTicketProvider, MalformedTicketsGiveTheirFormatErrorsWithAText) {
  const struct {
    std::string ticket;
    const char* why;
  } bad[] = {
      {"<psf:PrintTicket xmlns:psf=\"" TESTSUPPORT_PSF "\"><psf:Feature name=\"psk:A\">",
       "not well-formed XML (line 1)"},
      {"<PrintTicket version=\"1\"/>", "root element"},
      {"<psf:PrintCapabilities xmlns:psf=\"" TESTSUPPORT_PSF "\" version=\"1\"/>", "root element"},
      {Ticket("<psf:Feature name=\"nope:PageMediaSize\"><psf:Option name=\"psk:ISOA4\"/></psf:Feature>"),
       "declared prefix"},
      {Ticket("<psf:Feature><psf:Option name=\"psk:ISOA4\"/></psf:Feature>"), "no name attribute"},
      {Ticket("<psf:Bogus name=\"psk:X\"/>"), "may not stand directly inside"},
      {Ticket("<psf:Feature name=\"psk:A\"><psf:Bogus/></psf:Feature>"), "unknown framework element"},
      {Ticket(
           "<psf:Feature name=\"psk:A\"><psf:Option><psf:Value>1<psf:Value/></psf:Value></psf:Option></psf:Feature>"),
       "holds an element"},
      {"<!DOCTYPE x [<!ENTITY e \"e\">]><psf:PrintTicket xmlns:psf=\"" TESTSUPPORT_PSF "\" version=\"1\"/>",
       "document type declaration"},
      {"", "not well-formed"},
  };
  for (const auto& c : bad) {
    const std::string& ticket = c.ticket;
    SCOPED_TRACE(ticket);
    HRESULT hr;
    std::string message;
    EXPECT_EQ(Merge(ticket, &kBase, kPTJobScope, &hr, &message), "");
    EXPECT_EQ(hr, E_PRINTTICKET_FORMAT);
    EXPECT_NE(message.find("base PrintTicket is not valid: "), std::string::npos) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    EXPECT_EQ(Merge(kBase, &ticket, kPTJobScope, &hr, &message), "");
    EXPECT_EQ(hr, E_DELTA_PRINTTICKET_FORMAT);
    EXPECT_NE(message.find("delta PrintTicket"), std::string::npos) << message;
    Capabilities(ticket, &hr);
    EXPECT_EQ(hr, E_PRINTTICKET_FORMAT);
  }
  // A null message pointer is allowed.
  Stream b = MakeStream("<x/>"), r = MakeStream();
  EXPECT_EQ(PTMergeAndValidatePrintTicket(m_provider, b.get(), nullptr, kPTJobScope, r.get(), nullptr),
            E_PRINTTICKET_FORMAT);
}

TEST_F(PrintTicketProvider, BadArgumentsAreRefused) {
  Stream b = MakeStream(kBase), r = MakeStream();
  EXPECT_EQ(PTMergeAndValidatePrintTicket(m_provider, nullptr, nullptr, kPTJobScope, r.get(), nullptr), E_POINTER);
  EXPECT_EQ(PTMergeAndValidatePrintTicket(m_provider, b.get(), nullptr, kPTJobScope, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(
      PTMergeAndValidatePrintTicket(m_provider, b.get(), nullptr, static_cast<EPrintTicketScope>(3), r.get(), nullptr),
      E_INVALIDARG);
  EXPECT_EQ(PTMergeAndValidatePrintTicket(nullptr, b.get(), nullptr, kPTJobScope, r.get(), nullptr), E_HANDLE);
  EXPECT_EQ(PTGetPrintCapabilities(m_provider, b.get(), nullptr, nullptr), E_POINTER);
  EXPECT_EQ(PTGetPrintCapabilities(nullptr, b.get(), r.get(), nullptr), E_HANDLE);
  int notAProvider = 0;
  EXPECT_EQ(PTCloseProvider(reinterpret_cast<HPTPROVIDER>(&notAProvider)), E_HANDLE);
}

struct ImageableCase {
  const char* name;
  std::string ticket;
  const char* width;
  const char* height;
  const char* originWidth;
  const char* originHeight;
  const char* extentWidth;
  const char* extentHeight;
};

TEST_F(PrintTicketProvider, ThePageImageableSizeFollowsMediaAndOrientation) {
  const std::string custom =
      "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:CustomMediaSize\">"
      "<psf:ScoredProperty name=\"psk:MediaSizeHeight\"><psf:Value "
      "xsi:type=\"xsd:integer\">200000</psf:Value></psf:ScoredProperty>"
      "<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value "
      "xsi:type=\"xsd:integer\">100000</psf:Value></psf:ScoredProperty>"
      "</psf:Option></psf:Feature>";
  const std::string byParameters =
      "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:CustomMediaSize\">"
      "<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:ParameterRef "
      "name=\"psk:PageMediaSizeMediaSizeWidth\"/></psf:ScoredProperty>"
      "<psf:ScoredProperty name=\"psk:MediaSizeHeight\"><psf:ParameterRef "
      "name=\"psk:PageMediaSizeMediaSizeHeight\"/></psf:ScoredProperty>"
      "</psf:Option></psf:Feature>"
      "<psf:ParameterInit name=\"psk:PageMediaSizeMediaSizeWidth\"><psf:Value "
      "xsi:type=\"xsd:integer\">120000</psf:Value></psf:ParameterInit>"
      "<psf:ParameterInit name=\"psk:PageMediaSizeMediaSizeHeight\"><psf:Value "
      "xsi:type=\"xsd:integer\">180000</psf:Value></psf:ParameterInit>";
  const ImageableCase cases[] = {
      {"A4 portrait",
       Ticket(FeatureXml("psk:PageMediaSize", "psk:ISOA4") + FeatureXml("psk:PageOrientation", "psk:Portrait")),
       "210000", "297000", "4000", "4000", "202000", "289000"},
      {"A4 landscape",
       Ticket(FeatureXml("psk:PageMediaSize", "psk:ISOA4") + FeatureXml("psk:PageOrientation", "psk:Landscape")),
       "297000", "210000", "4000", "4000", "289000", "202000"},
      {"Letter", Ticket(FeatureXml("psk:PageMediaSize", "psk:NorthAmericaLetter")), "215900", "279400", "4000", "4000",
       "207900", "271400"},
      {"custom size", Ticket(custom), "100000", "200000", "4000", "4000", "92000", "192000"},
      {"custom size by parameters", Ticket(byParameters), "120000", "180000", "4000", "4000", "112000", "172000"},
      {"no media: the default", Ticket(""), "210000", "297000", "4000", "4000", "202000", "289000"},
      {"unknown media: the default", Ticket(FeatureXml("psk:PageMediaSize", "psk:ISOB5")), "210000", "297000", "4000",
       "4000", "202000", "289000"},
  };
  for (const ImageableCase& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr;
    const std::string text = Capabilities(c.ticket, &hr);
    ASSERT_EQ(hr, S_OK);
    Xml xml(text);
    const std::string size = "/psf:PrintCapabilities/psf:Property[@name='psk:PageImageableSize']";
    const std::string area = size + "/psf:Property[@name='psk:ImageableArea']";
    EXPECT_EQ(xml.Str("count(" + size + ")"), "1");
    EXPECT_EQ(xml.Str(size + "/psf:Property[@name='psk:ImageableSizeWidth']/psf:Value"), c.width);
    EXPECT_EQ(xml.Str(size + "/psf:Property[@name='psk:ImageableSizeHeight']/psf:Value"), c.height);
    EXPECT_EQ(xml.Str(area + "/psf:Property[@name='psk:OriginWidth']/psf:Value"), c.originWidth);
    EXPECT_EQ(xml.Str(area + "/psf:Property[@name='psk:OriginHeight']/psf:Value"), c.originHeight);
    EXPECT_EQ(xml.Str(area + "/psf:Property[@name='psk:ExtentWidth']/psf:Value"), c.extentWidth);
    EXPECT_EQ(xml.Str(area + "/psf:Property[@name='psk:ExtentHeight']/psf:Value"), c.extentHeight);
    EXPECT_NE(text.find("xsi:type=\"xsd:integer\""), std::string::npos);
    // The rest of the capabilities is there.
    EXPECT_EQ(xml.Str("count(//psf:Feature[@name='psk:PageMediaSize']/psf:Option)"), "3");
  }
}

TEST_F(PrintTicketProvider, UnevenMarginsTurnWithTheContent) {
  // Left 1 mm, top 2 mm, right 3 mm, bottom 4 mm on A4 (from the document's PageImageableSize).
  std::string caps = kCapabilities;
  const std::size_t from = caps.find("<psf:Property name=\"ns0000:PageMargins\">");
  const std::size_t to = caps.find("</psf:PrintCapabilities>");
  caps.replace(
      from, to - from,
      "<psf:Property name=\"psk:PageImageableSize\">"
      "<psf:Property name=\"psk:ImageableSizeWidth\"><psf:Value "
      "xsi:type=\"xsd:integer\">210000</psf:Value></psf:Property>"
      "<psf:Property name=\"psk:ImageableSizeHeight\"><psf:Value "
      "xsi:type=\"xsd:integer\">297000</psf:Value></psf:Property>"
      "<psf:Property name=\"psk:ImageableArea\">"
      "<psf:Property name=\"psk:OriginWidth\"><psf:Value xsi:type=\"xsd:integer\">1000</psf:Value></psf:Property>"
      "<psf:Property name=\"psk:OriginHeight\"><psf:Value xsi:type=\"xsd:integer\">2000</psf:Value></psf:Property>"
      "<psf:Property name=\"psk:ExtentWidth\"><psf:Value xsi:type=\"xsd:integer\">206000</psf:Value></psf:Property>"
      "<psf:Property name=\"psk:ExtentHeight\"><psf:Value xsi:type=\"xsd:integer\">291000</psf:Value></psf:Property>"
      "</psf:Property></psf:Property>");
  platform::RegisterPrintCapabilities(kPrinter, caps);
  PTCloseProvider(m_provider);
  ASSERT_EQ(PTOpenProvider(kPrinter, 1, &m_provider), S_OK);
  struct Case {
    const char* orientation;
    const char* origin;  // width, height
  } cases[] = {{"psk:Portrait", "1000 2000"}, {"psk:Landscape", "4000 1000"}};
  for (const Case& c : cases) {
    HRESULT hr;
    Xml xml(Capabilities(Ticket(FeatureXml("psk:PageOrientation", c.orientation)), &hr));
    ASSERT_EQ(hr, S_OK);
    const std::string area = "//psf:Property[@name='psk:ImageableArea']/psf:Property";
    EXPECT_EQ(xml.Str(area + "[@name='psk:OriginWidth']/psf:Value") + " " +
                  xml.Str(area + "[@name='psk:OriginHeight']/psf:Value"),
              c.origin)
        << c.orientation;
  }
}

TEST_F(PrintTicketProvider, CallsNeedTheImpersonatedUserWhoOpenedTheProvider) {
  Stream b = MakeStream(kBase), r = MakeStream(), caps = MakeStream();
  HANDLE bob = platform::IssueUserToken(L"bob");
  HANDLE aliceAgain = platform::IssueUserToken(L"alice");
  struct Case {
    const char* name;
    HANDLE token;
    HRESULT expected;
  } cases[] = {{"no impersonation", nullptr, E_ACCESSDENIED},
               {"another user", bob, E_ACCESSDENIED},
               {"the same user, another token", aliceAgain, S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetThreadToken(nullptr, c.token));
    b = MakeStream(kBase);
    EXPECT_EQ(SUCCEEDED(PTMergeAndValidatePrintTicket(m_provider, b.get(), nullptr, kPTJobScope, r.get(), nullptr)),
              SUCCEEDED(c.expected));
    b = MakeStream(kBase);
    EXPECT_EQ(PTGetPrintCapabilities(m_provider, b.get(), caps.get(), nullptr), c.expected);
  }
  SetThreadToken(nullptr, nullptr);
  HPTPROVIDER other = reinterpret_cast<HPTPROVIDER>(1);
  EXPECT_EQ(PTOpenProvider(kPrinter, 1, &other), E_ACCESSDENIED);
  EXPECT_EQ(other, nullptr);
  // A revoked token no longer counts.
  HANDLE gone = platform::IssueUserToken(L"alice");
  ASSERT_TRUE(SetThreadToken(nullptr, gone));
  platform::RevokeUserToken(gone);
  EXPECT_EQ(PTGetPrintCapabilities(m_provider, b.get(), caps.get(), nullptr), E_ACCESSDENIED);
  // Closing needs no impersonation.
  SetThreadToken(nullptr, nullptr);
  EXPECT_EQ(PTCloseProvider(m_provider), S_OK);
  m_provider = nullptr;
  platform::RevokeUserToken(bob);
  platform::RevokeUserToken(aliceAgain);
}

TEST_F(PrintTicketProvider, OpeningChecksNameVersionAndPointer) {
  HPTPROVIDER p = nullptr;
  EXPECT_EQ(PTOpenProvider(L"pt test PRINTER", 1, &p), S_OK);  // names compare without regard to case
  EXPECT_EQ(PTCloseProvider(p), S_OK);
  EXPECT_EQ(PTCloseProvider(p), E_HANDLE);  // closed once
  p = reinterpret_cast<HPTPROVIDER>(1);
  EXPECT_EQ(PTOpenProvider(L"No Such Printer", 1, &p), HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(PTOpenProvider(kPrinter, 2, &p), E_INVALIDARG);
  EXPECT_EQ(PTOpenProvider(nullptr, 1, &p), E_INVALIDARG);
  EXPECT_EQ(PTOpenProvider(kPrinter, 1, nullptr), E_POINTER);
  // A provider keeps the capabilities it opened with after the printer goes.
  EXPECT_TRUE(platform::UnregisterPrintCapabilities(kPrinter));
  EXPECT_FALSE(platform::UnregisterPrintCapabilities(kPrinter));
  EXPECT_EQ(PTOpenProvider(kPrinter, 1, &p), HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME));
  HRESULT hr;
  Capabilities(kBase, &hr);
  EXPECT_EQ(hr, S_OK);
}

TEST_F(PrintTicketProvider, TheObserverHearsEveryCall) {
  struct Seen {
    std::string call;
    HRESULT hr;
    bool impersonating;
  };
  std::vector<Seen> seen;
  platform::SetPrintTicketCallObserver([&](const char* call, HRESULT hr, bool impersonating) {
    seen.push_back({call, hr, impersonating});
  });
  HRESULT hr;
  Merge(kBase, nullptr, kPTJobScope, &hr);
  Capabilities(kBase, &hr);
  SetThreadToken(nullptr, nullptr);
  HPTPROVIDER p = nullptr;
  PTOpenProvider(kPrinter, 1, &p);
  PTCloseProvider(m_provider);
  m_provider = nullptr;
  platform::SetPrintTicketCallObserver(nullptr);
  PTCloseProvider(nullptr);  // not observed any more
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].call, "PTMergeAndValidatePrintTicket");
  EXPECT_EQ(seen[0].hr, S_PT_NO_CONFLICT);
  EXPECT_TRUE(seen[0].impersonating);
  EXPECT_EQ(seen[1].call, "PTGetPrintCapabilities");
  EXPECT_EQ(seen[1].hr, S_OK);
  EXPECT_EQ(seen[2].call, "PTOpenProvider");
  EXPECT_EQ(seen[2].hr, E_ACCESSDENIED);
  EXPECT_FALSE(seen[2].impersonating);
  EXPECT_EQ(seen[3].call, "PTCloseProvider");
  EXPECT_EQ(seen[3].hr, S_OK);
}

// A provider serves only the thread that opened it: another thread's merge or
// capabilities request gets E_INVALIDARG, even as the same user. Threads with
// providers of their own merge at the same time, each as its user.
TEST_F(PrintTicketProvider, EachThreadMergesWithTheProviderItOpened) {
  std::vector<std::thread> threads;
  std::vector<HRESULT> shared(8, S_OK), sharedCaps(8, S_OK), own(8, E_FAIL);
  for (std::size_t i = 0; i < own.size(); ++i) {
    threads.emplace_back([&, i] {
      HANDLE token = platform::IssueUserToken(L"alice");
      SetThreadToken(nullptr, token);
      const std::string delta = Ticket(NupFeature("psk:DocumentNUp", i % 2 ? 2 : 3));
      {
        Stream b = MakeStream(kBase), d = MakeStream(delta), r = MakeStream();
        shared[i] = PTMergeAndValidatePrintTicket(m_provider, b.get(), d.get(), kPTDocumentScope, r.get(), nullptr);
        Stream t = MakeStream(kBase), caps = MakeStream();
        sharedCaps[i] = PTGetPrintCapabilities(m_provider, t.get(), caps.get(), nullptr);
      }
      HPTPROVIDER mine = nullptr;
      HRESULT last = PTOpenProvider(kPrinter, 1, &mine);
      for (int n = 0; n < 20 && SUCCEEDED(last); ++n) {
        Stream b = MakeStream(kBase), d = MakeStream(delta), r = MakeStream();
        last = PTMergeAndValidatePrintTicket(mine, b.get(), d.get(), kPTDocumentScope, r.get(), nullptr);
      }
      own[i] = last;
      if (mine) PTCloseProvider(mine);
      SetThreadToken(nullptr, nullptr);
      platform::RevokeUserToken(token);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(shared[i], E_INVALIDARG) << i;
    EXPECT_EQ(sharedCaps[i], E_INVALIDARG) << i;
    EXPECT_EQ(own[i], i % 2 ? S_PT_NO_CONFLICT : S_PT_CONFLICT_RESOLVED) << i;
  }
  // The opening thread still merges with it.
  HRESULT hr = E_FAIL;
  const std::string delta = Ticket(NupFeature("psk:DocumentNUp", 2));
  Merge(kBase, &delta, kPTDocumentScope, &hr);
  EXPECT_EQ(hr, S_PT_NO_CONFLICT);
}

// A printer whose custom media width is an integer from 76200 to 297000 and
// whose height a multiple of 1000 from 127000 to 431800.
class ParameterProvider : public PrintTicketProvider {
 protected:
  void SetUp() override {
    std::string caps = kCapabilities;
    const std::string defs =
        R"(<psf:ParameterDef name="psk:PageMediaSizeMediaSizeWidth">
    <psf:Property name="psf:DataType"><psf:Value xsi:type="xsd:QName">xsd:integer</psf:Value></psf:Property>
    <psf:Property name="psf:DefaultValue"><psf:Value xsi:type="xsd:integer">210000</psf:Value></psf:Property>
    <psf:Property name="psf:MinValue"><psf:Value xsi:type="xsd:integer">76200</psf:Value></psf:Property>
    <psf:Property name="psf:MaxValue"><psf:Value xsi:type="xsd:integer">297000</psf:Value></psf:Property>
    <psf:Property name="psf:Multiple"><psf:Value xsi:type="xsd:integer">1</psf:Value></psf:Property>
  </psf:ParameterDef>
  <psf:ParameterDef name="psk:PageMediaSizeMediaSizeHeight">
    <psf:Property name="psf:DataType"><psf:Value xsi:type="xsd:QName">xsd:integer</psf:Value></psf:Property>
    <psf:Property name="psf:DefaultValue"><psf:Value xsi:type="xsd:integer">297000</psf:Value></psf:Property>
    <psf:Property name="psf:MinValue"><psf:Value xsi:type="xsd:integer">127000</psf:Value></psf:Property>
    <psf:Property name="psf:MaxValue"><psf:Value xsi:type="xsd:integer">431800</psf:Value></psf:Property>
    <psf:Property name="psf:Multiple"><psf:Value xsi:type="xsd:integer">1000</psf:Value></psf:Property>
  </psf:ParameterDef>
)";
    caps.insert(caps.find("</psf:PrintCapabilities>"), defs);
    platform::RegisterPrintCapabilities(kPrinter, caps);
    m_token = platform::IssueUserToken(L"alice");
    ASSERT_TRUE(SetThreadToken(nullptr, m_token));
    ASSERT_EQ(PTOpenProvider(kPrinter, 1, &m_provider), S_OK);
  }
};

std::string ParameterInit(const std::string& name, const std::string& value) {
  return "<psf:ParameterInit name=\"psk:" + name + "\"><psf:Value xsi:type=\"xsd:integer\">" + value +
         "</psf:Value></psf:ParameterInit>";
}

// Each ParameterInit is checked against its ParameterDef: a value of the wrong
// type, out of range or not a multiple takes the parameter's default and the
// merge answers S_PT_CONFLICT_RESOLVED.
TEST_F(ParameterProvider, ParameterInitValuesAreCheckedAgainstTheirDefinitions) {
  const struct {
    const char* what;
    const char* parameter;
    const char* value;
    const char* result;
    HRESULT hr;
  } cases[] = {
      {"in range", "PageMediaSizeMediaSizeWidth", "150000", "150000", S_PT_NO_CONFLICT},
      {"the minimum itself", "PageMediaSizeMediaSizeWidth", "76200", "76200", S_PT_NO_CONFLICT},
      {"the maximum itself", "PageMediaSizeMediaSizeWidth", "297000", "297000", S_PT_NO_CONFLICT},
      {"below", "PageMediaSizeMediaSizeWidth", "5000", "210000", S_PT_CONFLICT_RESOLVED},
      {"zero", "PageMediaSizeMediaSizeWidth", "0", "210000", S_PT_CONFLICT_RESOLVED},
      {"negative", "PageMediaSizeMediaSizeWidth", "-5", "210000", S_PT_CONFLICT_RESOLVED},
      {"above", "PageMediaSizeMediaSizeWidth", "99999999", "210000", S_PT_CONFLICT_RESOLVED},
      {"beyond 64 bits", "PageMediaSizeMediaSizeWidth", "99999999999999999999", "210000", S_PT_CONFLICT_RESOLVED},
      {"not a number", "PageMediaSizeMediaSizeWidth", "abc", "210000", S_PT_CONFLICT_RESOLVED},
      {"a decimal for an integer", "PageMediaSizeMediaSizeWidth", "150000.5", "210000", S_PT_CONFLICT_RESOLVED},
      {"empty", "PageMediaSizeMediaSizeWidth", "", "210000", S_PT_CONFLICT_RESOLVED},
      {"a multiple", "PageMediaSizeMediaSizeHeight", "200000", "200000", S_PT_NO_CONFLICT},
      {"not a multiple", "PageMediaSizeMediaSizeHeight", "200500", "297000", S_PT_CONFLICT_RESOLVED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string delta = Ticket(ParameterInit(c.parameter, c.value));
    HRESULT hr = E_FAIL;
    const Xml result(Merge(kBase, &delta, kPTDocumentScope, &hr));
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(result.Str(std::string("string(/psf:PrintTicket/psf:ParameterInit[@name = 'psk:") + c.parameter +
                         "']/psf:Value)"),
              c.result);
  }
  // A parameter the printer does not define is left as it is.
  const std::string unknown = Ticket(ParameterInit("JobCopiesAllDocuments", "abc"));
  HRESULT hr = E_FAIL;
  const Xml result(Merge(kBase, &unknown, kPTJobScope, &hr));
  EXPECT_EQ(hr, S_PT_NO_CONFLICT);
  EXPECT_EQ(result.Str("string(/psf:PrintTicket/psf:ParameterInit/psf:Value)"), "abc");
}

TEST(RegisterPrintCapabilities, RefusesDocumentsTheProviderCannotServe) {
  std::string noMargins = kCapabilities;
  noMargins.replace(noMargins.find("ns0000:PageMargins"), 18, "ns0000:Something");
  std::string noSize = kCapabilities;
  for (std::size_t at; (at = noSize.find("psk:MediaSizeWidth")) != std::string::npos;)
    noSize.replace(at, 18, "psk:Breadth");
  std::string badMargin = kCapabilities;
  badMargin.replace(badMargin.find(">4000<"), 6, ">-4<");
  const struct {
    std::string xml;
    const char* message;
  } cases[] = {
      {"<psf:PrintCapabilities", "not well-formed"},
      {"<psf:PrintTicket xmlns:psf=\"" TESTSUPPORT_PSF "\" version=\"1\"/>", "root element"},
      {"<psf:PrintCapabilities xmlns:psf=\"" TESTSUPPORT_PSF "\" version=\"1\"/>", "PageMediaSize"},
      {noSize, "known size"},
      {noMargins, "margins"},
      {badMargin, "Left"},
  };
  for (const auto& c : cases) {
    try {
      platform::RegisterPrintCapabilities(L"Refused", c.xml);
      ADD_FAILURE() << "accepted: " << c.xml;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(platform::UnregisterPrintCapabilities(L"Refused"));
  EXPECT_THROW(platform::RegisterPrintCapabilities(L"", kCapabilities), std::invalid_argument);
}

TEST(CheckPrintTicket, AcceptsTicketsAndRefusesOthers) {
  EXPECT_NO_THROW(platform::CheckPrintTicket(kBase));
  EXPECT_THROW(platform::CheckPrintTicket("<psf:PrintTicket"), std::invalid_argument);
  EXPECT_THROW(platform::CheckPrintTicket(kCapabilities), std::invalid_argument);
}

}  // namespace
