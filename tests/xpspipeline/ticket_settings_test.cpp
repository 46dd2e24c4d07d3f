#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "xpspipeline/TicketSettings.h"

namespace {

using xpspipeline::ApplyTicketSettings;
using xpspipeline::TicketSettings;

// Evaluates XPath over a ticket with the usual prefixes bound, whatever the
// ticket itself declares.
class Ticket {
 public:
  explicit Ticket(const std::string& xml)
      : m_doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET)) {
    if (!m_doc) throw std::runtime_error("result is not XML: " + xml);
    m_ctx = xmlXPathNewContext(m_doc);
    Bind("psf", "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework");
    Bind("psk", "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords");
    Bind("xsi", "http://www.w3.org/2001/XMLSchema-instance");
  }
  ~Ticket() {
    xmlXPathFreeContext(m_ctx);
    xmlFreeDoc(m_doc);
  }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  double Number(const std::string& expr) {
    xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), m_ctx);
    const double value = r ? xmlXPathCastToNumber(r) : -1;
    xmlXPathFreeObject(r);
    return value;
  }
  std::string String(const std::string& expr) {
    xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), m_ctx);
    xmlChar* s = r ? xmlXPathCastToString(r) : nullptr;
    std::string value = s ? reinterpret_cast<const char*>(s) : "";
    xmlFree(s);
    xmlXPathFreeObject(r);
    return value;
  }
  // The namespace URI the root binds to a prefix.
  std::string Uri(const char* prefix) {
    xmlNs* ns = xmlSearchNs(m_doc, xmlDocGetRootElement(m_doc), reinterpret_cast<const xmlChar*>(prefix));
    return ns ? reinterpret_cast<const char*>(ns->href) : "";
  }

 private:
  void Bind(const char* prefix, const char* uri) {
    xmlXPathRegisterNs(m_ctx, reinterpret_cast<const xmlChar*>(prefix), reinterpret_cast<const xmlChar*>(uri));
  }
  xmlDocPtr m_doc;
  xmlXPathContextPtr m_ctx;
};

const char* const kOtherPrefixes = R"(<?xml version="1.0" encoding="UTF-8"?>
<ns1:PrintTicket version="1" xmlns:ns1="http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
    xmlns:k="http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
    xmlns:s="http://www.w3.org/2001/XMLSchema-instance" xmlns:d="http://www.w3.org/2001/XMLSchema">
  <ns1:Feature name="k:PageMediaSize"><ns1:Option name="k:NorthAmericaLetter"/></ns1:Feature>
  <ns1:Feature name="k:DocumentNUp"><ns1:Option><ns1:ScoredProperty name="k:PagesPerSheet">
    <ns1:Value s:type="d:integer">2</ns1:Value></ns1:ScoredProperty></ns1:Option></ns1:Feature>
  <ns1:Feature name="k:JobCollateAllDocuments"><ns1:Option name="k:Collated"/></ns1:Feature>
  <ns1:Feature name="ns0000:JobNUpContiguouslyPresentationOrder"><ns1:Option name="ns0000:TopLeft"/></ns1:Feature>
  <ns1:Feature name="k:PageOrientation"><ns1:Option name="k:Portrait"/></ns1:Feature>
</ns1:PrintTicket>)";

TEST(TicketSettings, ReplacesFeaturesUnderTheTicketsOwnPrefixesAndKeepsTheRest) {
  TicketSettings s;
  s.pagesPerSheet = 4;
  s.order = "BottomRight";
  s.media = "ISOA3";
  s.orientation = "Landscape";
  Ticket t(ApplyTicketSettings(kOtherPrefixes, s));
  EXPECT_EQ(t.Number("count(/psf:PrintTicket/psf:Feature)"), 5);
  EXPECT_EQ(t.Number("count(//psf:Feature[@name='k:DocumentNUp'])"), 0);  // would win over the job setting
  EXPECT_EQ(t.Number("//psf:Feature[@name='k:JobNUpAllDocumentsContiguously']/psf:Option/"
                     "psf:ScoredProperty[@name='k:PagesPerSheet']/psf:Value"),
            4);
  EXPECT_EQ(t.String("//psf:Feature[@name='k:JobNUpAllDocumentsContiguously']//psf:Value/@xsi:type"), "d:integer");
  EXPECT_EQ(t.Number("count(//psf:Feature[@name='ns0000:JobNUpContiguouslyPresentationOrder'])"), 1);
  EXPECT_EQ(t.String("//psf:Feature[@name='ns0000:JobNUpContiguouslyPresentationOrder']/psf:Option/@name"),
            "ns0000:BottomRight");
  EXPECT_EQ(t.Number("count(//psf:Feature[@name='k:PageMediaSize'])"), 1);
  EXPECT_EQ(t.String("//psf:Feature[@name='k:PageMediaSize']/psf:Option/@name"), "k:ISOA3");
  EXPECT_EQ(t.Number("//psf:Feature[@name='k:PageMediaSize']//psf:ScoredProperty[@name='k:MediaSizeWidth']"), 297000);
  EXPECT_EQ(t.Number("//psf:Feature[@name='k:PageMediaSize']//psf:ScoredProperty[@name='k:MediaSizeHeight']"), 420000);
  EXPECT_EQ(t.String("//psf:Feature[@name='k:PageOrientation']/psf:Option/@name"), "k:Landscape");
  EXPECT_EQ(t.String("//psf:Feature[@name='k:JobCollateAllDocuments']/psf:Option/@name"), "k:Collated");
  EXPECT_FALSE(t.Uri("ns0000").empty());  // the private prefix is declared for the names that use it
}

TEST(TicketSettings, WritesOnlyWhatIsGiven) {
  TicketSettings s;
  s.pagesPerSheet = 9;
  Ticket t(ApplyTicketSettings(kOtherPrefixes, s));
  EXPECT_EQ(t.String("//psf:Feature[@name='k:PageMediaSize']/psf:Option/@name"), "k:NorthAmericaLetter");
  EXPECT_EQ(t.String("//psf:Feature[@name='ns0000:JobNUpContiguouslyPresentationOrder']/psf:Option/@name"),
            "ns0000:TopLeft");
  EXPECT_EQ(t.Number("//psf:Feature[@name='k:JobNUpAllDocumentsContiguously']//psf:Value"), 9);
}

TEST(TicketSettings, AnEmptyTicketBecomesANewOneDeclaringWhatItUses) {
  TicketSettings s;
  s.media = "NorthAmericaLegal";
  s.order = "RightBottom";
  Ticket t(ApplyTicketSettings("", s));
  EXPECT_EQ(t.String("/psf:PrintTicket/@version"), "1");
  EXPECT_EQ(t.String("//psf:Feature[@name='psk:PageMediaSize']/psf:Option/@name"), "psk:NorthAmericaLegal");
  EXPECT_EQ(t.Number("//psf:ScoredProperty[@name='psk:MediaSizeWidth']/psf:Value"), 215900);
  EXPECT_EQ(t.Uri("psk"), "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords");
  EXPECT_EQ(t.Uri("xsd"), "http://www.w3.org/2001/XMLSchema");
}

TEST(TicketSettings, DeclaresThePrivatePrefixTheFiltersMergeNamesUnder) {
  const char* const plain = R"(<psf:PrintTicket version="1"
      xmlns:psf="http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"/>)";
  Ticket declared(ApplyTicketSettings(plain, TicketSettings()));
  EXPECT_EQ(declared.Uri("ns0000"), "http://schemas.xpspipeline.example/printing/private/2026");
  // A ticket's own declaration stands.
  const char* const own = R"(<psf:PrintTicket version="1" xmlns:ns0000="urn:own"
      xmlns:psf="http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"/>)";
  Ticket kept(ApplyTicketSettings(own, TicketSettings()));
  EXPECT_EQ(kept.Uri("ns0000"), "urn:own");
}

TEST(TicketSettings, RefusesWhatIsNotAPrintTicket) {
  const struct {
    const char* ticket;
    const char* message;
  } cases[] = {
      {"<psf:PrintTicket xmlns:psf='urn:x'>", "not well-formed"},
      {"<PrintTicket/>", "root is not a PrintTicket"},
      {"<psf:PrintCapabilities xmlns:psf='http://schemas.microsoft.com/windows/2003/08/printing/"
       "printschemaframework'/>",
       "root is not a PrintTicket"},
      {"<!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><x>&e;</x>", "DTD"},
  };
  TicketSettings s;
  s.pagesPerSheet = 2;
  for (const auto& c : cases) {
    try {
      ApplyTicketSettings(c.ticket, s);
      ADD_FAILURE() << "accepted: " << c.ticket;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(TicketSettings, ValuesCompareWithoutCaseAndUnknownOnesListTheKnown) {
  EXPECT_EQ(xpspipeline::ParseMedia("isoa4"), "ISOA4");
  EXPECT_EQ(xpspipeline::ParseOrder("rightbottom"), "RightBottom");
  EXPECT_EQ(xpspipeline::ParseOrientation("LANDSCAPE"), "Landscape");
  EXPECT_EQ(xpspipeline::ParsePagesPerSheet("16"), 16);
  EXPECT_EQ(xpspipeline::KnownOrders().size(), 10u);
  EXPECT_EQ(xpspipeline::KnownOrientations().size(), 4u);
  EXPECT_EQ(xpspipeline::KnownMediaSizes().size(), 170u);

  const struct {
    std::string (*parse)(const std::string&);
    const char* text;
    const char* known;
  } cases[] = {
      {[](const std::string& t) { return std::to_string(xpspipeline::ParsePagesPerSheet(t)); }, "3", "1, 2, 4, 6, 8, 9, 16"},
      {[](const std::string& t) { return std::to_string(xpspipeline::ParsePagesPerSheet(t)); }, "04", "1, 2, 4"},
      {xpspipeline::ParseOrder, "Diagonal", "RightorBottom, LeftorTop, RightBottom"},
      {xpspipeline::ParseMedia, "A11", "ISOA4"},
      {xpspipeline::ParseOrientation, "Sideways", "Landscape, Portrait, ReverseLandscape, ReversePortrait"},
  };
  for (const auto& c : cases) {
    try {
      c.parse(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const std::invalid_argument& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(std::string(c.text) + " is not known"), std::string::npos) << message;
      EXPECT_NE(message.find(c.known), std::string::npos) << message;
    }
  }
}

}  // namespace

namespace {

TEST(TicketSettings, MediaTakesShortAndPwgNamesWithoutRegardToCase) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"A4", "ISOA4"}, {"a3", "ISOA3"}, {"A5", "ISOA5"}, {"letter", "NorthAmericaLetter"},
      {"LEGAL", "NorthAmericaLegal"}, {"Tabloid", "NorthAmericaTabloid"}, {"DL", "ISODLEnvelope"},
      {"C5", "ISOC5Envelope"}, {"#10", "NorthAmericaNumber10Envelope"}, {"iso_a4_210x297mm", "ISOA4"},
      {"ISO_A3_297x420mm", "ISOA3"}, {"na_letter_8.5x11in", "NorthAmericaLetter"},
      {"na_legal_8.5x14in", "NorthAmericaLegal"}, {"iso_dl_110x220mm", "ISODLEnvelope"},
      {"na_number-10_4.125x9.5in", "NorthAmericaNumber10Envelope"}, {"iso_c5_162x229mm", "ISOC5Envelope"},
      // Other PWG names by their size.
      {"iso_a6_105x148mm", "ISOA6"}, {"jpn_chou3_120x235mm", "JapanChou3Envelope"}, {"isoa4", "ISOA4"},
  };
  for (const auto& c : cases) EXPECT_EQ(xpspipeline::ParseMedia(c.text), c.name) << c.text;
  for (const char* text : {"A11", "iso_a4_210x298mm_x", "na_letter_8.5x11cm", "iso_zz_1x1mm", ""}) {
    EXPECT_THROW(xpspipeline::ParseMedia(text), std::invalid_argument) << text;
  }
}

TEST(TicketSettings, MediaIsChosenAmongThePrintersOwnSizes) {
  const std::string capabilities = R"(<psf:PrintCapabilities version="1"
      xmlns:psf="http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
      xmlns:k="http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords">
    <psf:Feature name="k:PageMediaSize">
      <psf:Option name="k:ISOA4"/><psf:Option name="k:ISOC5"/><psf:Option name="k:ISOA3" constrained="k:DeviceSettings"/>
      <psf:Option name="k:NorthAmericaLetter" constrained="k:None"/><psf:Option name="k:CustomMediaSize"/>
      <psf:Option name="other:ISOA5" xmlns:other="urn:other"/>
    </psf:Feature>
    <psf:Feature name="k:PageOrientation"><psf:Option name="k:ISOA6"/></psf:Feature>
  </psf:PrintCapabilities>)";
  const std::vector<std::string> offered = xpspipeline::OfferedMediaSizes(capabilities);
  EXPECT_EQ(offered, (std::vector<std::string>{"ISOA4", "ISOC5", "NorthAmericaLetter"}));
  EXPECT_EQ(xpspipeline::ChooseOfferedMedia("ISOA4", offered, "P"), "ISOA4");
  EXPECT_EQ(xpspipeline::ChooseOfferedMedia("ISOC5Envelope", offered, "P"), "ISOC5") << "the same size";
  EXPECT_EQ(xpspipeline::ChooseOfferedMedia("ISOA4Rotated", offered, "P"), "ISOA4Rotated") << "A4 fed the other way";
  try {
    xpspipeline::ChooseOfferedMedia("ISOA3", offered, "P");
    ADD_FAILURE() << "a constrained size was chosen";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "--media ISOA3: the printer 'P' does not offer it; it offers ISOA4, ISOC5, NorthAmericaLetter");
  }
  EXPECT_THROW(xpspipeline::OfferedMediaSizes("<psf:PrintCapabilities"), std::runtime_error);
}

}  // namespace
