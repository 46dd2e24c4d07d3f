#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/utility/DriverInfo.h"
#include "base/xml/XmlUtility.h"
#include "base/xps/printschema/ComplementPrintTicket.h"
#include "support/LogRecorder.h"
#include "support/TestPrinter.h"

namespace {

using base::utility::DriverInfo;
using base::xps::printschema::LoadComplementPrintTicket;
using base::xps::printschema::LoadDefaultComplementPrintTicket;

std::wstring Text(IXMLDOMNode* node) {
  CComBSTR text;
  EXPECT_EQ(node->get_text(&text), S_OK);
  return std::wstring(text.m_str ? text.m_str : L"", text.Length());
}

std::wstring Attribute(IXMLDOMNode* node, const wchar_t* name) {
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  if (node->get_attributes(&attributes) != S_OK) return L"<none>";
  CComPtr<IXMLDOMNode> attribute;
  if (attributes->getNamedItem(CComBSTR(name), &attribute) != S_OK || !attribute) return L"<none>";
  return Text(attribute);
}

std::vector<CComPtr<IXMLDOMNode>> Select(IXMLDOMNode* node, const wchar_t* xpath) {
  CComPtr<IXMLDOMNodeList> list;
  EXPECT_EQ(node->selectNodes(CComBSTR(xpath), &list), S_OK);
  std::vector<CComPtr<IXMLDOMNode>> out;
  LONG n = 0;
  list->get_length(&n);
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IXMLDOMNode> item;
    list->get_item(i, &item);
    out.push_back(item);
  }
  return out;
}

void BindPrefixes(IXMLDOMDocument2* doc) {
  ASSERT_EQ(doc->setProperty(CComBSTR(L"SelectionNamespaces"),
                             CComVariant(L"xmlns:psf='http://schemas.microsoft.com/windows/2003/08/printing/"
                                         L"printschemaframework'")),
            S_OK);
}

// The root's element name, or the whole text for a document that is no ticket.
std::wstring RootName(IXMLDOMDocument2* doc) {
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(&root), S_OK);
  CComBSTR name;
  root->get_nodeName(&name);
  return std::wstring(name.m_str, name.Length());
}

TEST(DefaultComplementPrintTicket, HoldsTheElevenFeaturesInOrder) {
  CComPtr<IXMLDOMDocument2> doc;
  LoadDefaultComplementPrintTicket(doc);
  ASSERT_TRUE(doc);
  BindPrefixes(doc);
  EXPECT_EQ(RootName(doc), L"psf:PrintTicket");

  const struct {
    const wchar_t* feature;
    const wchar_t* option;
    std::vector<std::wstring> properties;  // name=type:values joined by ','
  } expected[] = {
      {L"ns0000:JobPaperSizeMismatchSetting", L"ns0000:Error", {}},
      {L"psk:PageScaling", L"psk:FitApplicationMediaSizeToPageMediaSize", {}},
      {L"ns0000:JobIcmMode", L"ns0000:OpAcct", {}},
      {L"ns0000:JobCompress", L"ns0000:Type1",
       {L"ns0000:Threshold=xsd:integer:1073741824", L"ns0000:AlignementBytes=xsd:integer:8"}},
      {L"ns0000:PagePrintableMediaSize", L"ns0000:PrintableMediaSize",
       {L"ns0000:MinWidth=xsd:integer:0", L"ns0000:MinHeight=xsd:integer:0", L"ns0000:MaxWidth=xsd:integer:999999",
        L"ns0000:MaxHeight=xsd:integer:999999"}},
      {L"ns0000:JobDlutContentType", L"ns0000:DlutIndex",
       {L"ns0000:Image=xsd:integer:0", L"ns0000:Text=xsd:integer:0", L"ns0000:Graphics=xsd:integer:0"}},
      {L"ns0000:JobBrelType", L"ns0000:Debug", {}},
      {L"ns0000:JobKeslType", L"ns0000:Type6", {}},
      {L"ns0000:JobKeslVersion", L"ns0000:Version1", {}},
      {L"ns0000:JobBitsPerPixel", L"ns0000:Bits8", {}},
      {L"ns0000:JobOptionalPjlJobAttributes", L"ns0000:ImageParameters",
       {L"ns0000:Color=xsd:string:@TCPR=11,@TUCR=11,@TTRC=11,@TSCR=11,@GCPR=11,@GUCR=11,@GTRC=11,@GSCR=11,@IUCR=12,"
        L"@ITRC=12,@ISCR=12,@ICPR=12",
        L"ns0000:None=xsd:string:@TCPR=31,@TUCR=31,@TTRC=31,@TSCR=31,@GUCR=31,@GTRC=31,@GCPR=31,@GSCR=31,@ICPR=31,"
        L"@IUCR=31,@ITRC=31,@ISCR=31,@VCMS=ON",
        L"ns0000:Grayscale=xsd:string:@TCPR=33,@TUCR=33,@TTRC=33,@TSCR=33,@GCPR=33,@GUCR=33,@GTRC=33,@GSCR=33,"
        L"@ICPR=34,@IUCR=34,@ITRC=34,@ISCR=34"}},
  };
  const auto features = Select(doc, L"/psf:PrintTicket/*");
  ASSERT_EQ(features.size(), 11u);
  for (std::size_t i = 0; i < features.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const auto& e = expected[i];
    CComBSTR elementName;
    features[i]->get_nodeName(&elementName);
    EXPECT_EQ(std::wstring(elementName.m_str), L"psf:Feature");
    EXPECT_EQ(Attribute(features[i], L"name"), e.feature);
    const auto options = Select(features[i], L"*");
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(Attribute(options[0], L"name"), e.option);
    std::vector<std::wstring> properties;
    for (const auto& property : Select(options[0], L"*")) {
      CComBSTR propertyElement;
      property->get_nodeName(&propertyElement);
      EXPECT_EQ(std::wstring(propertyElement.m_str), L"psf:Property");
      std::wstring line = Attribute(property, L"name") + L"=";
      const auto values = Select(property, L"*");
      for (std::size_t v = 0; v < values.size(); ++v) {
        if (v == 0) line += Attribute(values[v], L"xsi:type") + L":";
        EXPECT_EQ(Attribute(values[v], L"xsi:type"), Attribute(values[0], L"xsi:type"));
        line += (v ? L"," : L"") + Text(values[v]);
      }
      properties.push_back(line);
    }
    EXPECT_EQ(properties, e.properties);
  }
  // The None list: thirteen values, the last "@VCMS=ON".
  const auto none = Select(doc, L"//psf:Property[@name='ns0000:None']/psf:Value");
  ASSERT_EQ(none.size(), 13u);
  EXPECT_EQ(Text(none.back()), L"@VCMS=ON");
  // The root declares the four prefixes, in order.
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(&root), S_OK);
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(root->get_attributes(&attributes), S_OK);
  std::vector<std::wstring> declared;
  for (;;) {
    CComPtr<IXMLDOMNode> attribute;
    if (attributes->nextNode(&attribute) != S_OK || !attribute) break;
    CComBSTR name;
    attribute->get_nodeName(&name);
    declared.emplace_back(name.m_str);
  }
  EXPECT_EQ(declared, (std::vector<std::wstring>{L"xmlns:xsd", L"xmlns:xsi", L"xmlns:psf", L"xmlns:psk"}));
}

class LoadComplementPrintTicketTest : public ::testing::Test {
 protected:
  // The complement loaded for a driver whose INI holds ini (none when empty).
  CComPtr<IXMLDOMDocument2> Load(const std::string& ini) {
    if (!ini.empty()) m_printer.Driver().dependentFiles = {m_printer.WriteFile("driver.ini", ini)};
    DriverInfo info(m_printer.Register());
    m_log.Clear();  // the driver information's own lines
    CComPtr<IXMLDOMDocument2> doc;
    CComPtr<IXMLDOMDocument2>& out = LoadComplementPrintTicket(doc, &info);
    EXPECT_EQ(&out, &doc);
    return doc;
  }

  testsupport::LogRecorder m_log;
  testsupport::TestPrinter m_printer{L"Complement Test Printer"};
};

bool IsBuiltIn(IXMLDOMDocument2* doc) {
  CComPtr<IXMLDOMDocument2> builtIn;
  LoadDefaultComplementPrintTicket(builtIn);
  return base::xml::XmlUtility::ToString(doc) == base::xml::XmlUtility::ToString(builtIn);
}

TEST_F(LoadComplementPrintTicketTest, FallsBackToTheBuiltInTicketSilently) {
  m_printer.WriteFile("broken.xml", "<psf:PrintTicket><unclosed>");
  const struct {
    const char* what;
    std::string ini;
  } cases[] = {
      {"no INI file", ""},
      {"no Pt entry", "[Config]\nNs=drv\n"},
      {"a missing file", "[FileInfo]\nPt=missing.xml\n"},
      {"malformed XML", "[FileInfo]\nPt=broken.xml\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IXMLDOMDocument2> doc = Load(c.ini);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(IsBuiltIn(doc));
    EXPECT_TRUE(m_log.Lines().empty());
  }
}

// A complement file that exists but cannot be used is not read: the built-in
// ticket is used and a warning says why.
TEST_F(LoadComplementPrintTicketTest, AFileThatCannotBeUsedIsNotReadAndTheLogSaysWhy) {
  namespace fs = std::filesystem;
  const fs::path driver = m_printer.DriverFolder();
  fs::create_directories(driver / "folder.xml");
  ASSERT_EQ(::mkfifo((driver / "fifo.xml").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", driver / "device.xml");
  m_printer.WriteFile("large.xml", "<psf:PrintTicket/>");
  fs::resize_file(driver / "large.xml", (16u << 20) + 1);
  const fs::path outside = driver.parent_path() / "outside.xml";
  {
    std::ofstream(outside) << "<secret>outside the driver folder</secret>";
  }
  fs::create_symlink(outside, driver / "link.xml");
  const struct {
    const char* what;
    std::string ini;
    std::string why;
  } cases[] = {
      {"a folder", "[FileInfo]\nPt=folder.xml\n", "is not a regular file"},
      {"a FIFO", "[FileInfo]\nPt=fifo.xml\n", "is not a regular file"},
      {"a device", "[FileInfo]\nPt=device.xml\n", "lies outside the driver folder"},
      {"over the size limit", "[FileInfo]\nPt=large.xml\n", "is larger than 16777216 bytes"},
      {"a path leaving the folder", "[FileInfo]\nPt=../outside.xml\n", "lies outside the driver folder"},
      {"a link leading out of the folder", "[FileInfo]\nPt=link.xml\n", "lies outside the driver folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IXMLDOMDocument2> doc = Load(c.ini);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(IsBuiltIn(doc));
    const auto lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(c.why), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find("the built-in complement is used"), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].text.find("secret"), std::string::npos) << lines[0].text;
  }
}

TEST_F(LoadComplementPrintTicketTest, UsesTheDriversFileAsItIs) {
  // Not a PrintTicket at all: taken unchanged.
  std::filesystem::create_directories(m_printer.DriverFolder() / "pt");
  m_printer.WriteFile("pt/complement.xml", "<other><x/></other>");
  CComPtr<IXMLDOMDocument2> doc = Load("[FileInfo]\nPt=pt/complement.xml\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(RootName(doc), L"other");
  EXPECT_TRUE(m_log.Lines().empty());
}

}  // namespace
