#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/exception/HresultError.h"
#include "base/xml/XmlUtility.h"
#include "platform/utf8.h"
#include "support/LogRecorder.h"

using base::xml::XmlUtility;

namespace {

std::wstring Xml(IXMLDOMNode* n) {
  CComBSTR s;
  EXPECT_EQ(n->get_xml(&s), S_OK);
  return std::wstring(s.m_str ? s.m_str : L"", s.Length());
}

HRESULT HresultOf(void (*f)()) {
  try {
    f();
  } catch (const base::exception::HresultError& e) {
    return e.GetHresult();
  }
  return S_OK;
}

TEST(XmlUtility, CreateDomMakesASynchronousDocument) {
  CComPtr<IXMLDOMDocument2> doc;
  XmlUtility::CreateDom(doc);
  ASSERT_NE(doc.p, nullptr);
  VARIANT_BOOL async = VARIANT_TRUE;
  ASSERT_EQ(doc->get_async(&async), S_OK);
  EXPECT_EQ(async, VARIANT_FALSE);
}

TEST(XmlUtility, LoadXmlParsesUpToTheFirstZero) {
  CComPtr<IXMLDOMDocument2> doc = XmlUtility::LoadXml(std::wstring(L"<r a=\"1\"/>\0<broken", 17));
  EXPECT_EQ(Xml(doc), L"<r a=\"1\"/>\r\n");
  CComPtr<IXMLDOMDocument2> out;
  CComPtr<IXMLDOMDocument2>& same = XmlUtility::LoadXml(out, L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><s/>");
  EXPECT_EQ(&same, &out);
  ASSERT_NE(out.p, nullptr);
}

TEST(XmlUtility, TextThatDoesNotParseThrowsEFailWithoutLogging) {
  testsupport::LogRecorder log;
  EXPECT_EQ(HresultOf([] { XmlUtility::LoadXml(L"<a><b></a>"); }), E_FAIL);
  EXPECT_EQ(HresultOf([] { XmlUtility::LoadXml(L""); }), E_FAIL);
  EXPECT_EQ(HresultOf([] { XmlUtility::LoadXml(L"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"); }), E_FAIL);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(XmlUtility, LoadFileReadsAFileOrThrows) {
  char dir[] = "/tmp/xmlutilityXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string good = std::string(dir) + "/good.xml";
  const std::string bad = std::string(dir) + "/bad.xml";
  std::ofstream(good) << "<?xml version=\"1.0\"?>\n<r>\n  <c>1</c>\n</r>\n";
  std::ofstream(bad) << "<r>";
  CComPtr<IXMLDOMDocument2> doc = XmlUtility::LoadFile(platform::FromUtf8(good));
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(&root), S_OK);
  EXPECT_EQ(Xml(root), L"<r><c>1</c></r>");
  for (const std::string& path : {bad, std::string(dir) + "/missing.xml", std::string(dir)}) {
    try {
      XmlUtility::LoadFile(platform::FromUtf8(path));
      ADD_FAILURE() << path;
    } catch (const base::exception::HresultError& e) {
      EXPECT_EQ(e.GetHresult(), E_FAIL) << path;
    }
  }
  std::remove(good.c_str());
  std::remove(bad.c_str());
  rmdir(dir);
}

TEST(XmlUtility, ToStringGivesTheSavedBytes) {
  CComPtr<IXMLDOMDocument2> doc = XmlUtility::LoadXml(L"<r>\u00e9</r>");
  EXPECT_EQ(XmlUtility::ToString(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xc3\xa9</r>\n");
  testsupport::LogRecorder log;
  EXPECT_THROW(XmlUtility::ToString(nullptr), std::invalid_argument);
  EXPECT_TRUE(log.Contains("pDom is null.", 2));
}

}  // namespace
