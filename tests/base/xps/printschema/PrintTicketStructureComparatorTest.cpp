#include <gtest/gtest.h>

#include <string>

#include "base/exception/HresultError.h"
#include "base/xml/XmlUtility.h"
#include "base/xps/printschema/PrintTicketStructureComparator.h"
#include "support/FakeCom.h"
#include "support/LogRecorder.h"

namespace {

using base::xps::printschema::PrintTicketStructureComparator;

const wchar_t* const kDocument =
    L"<psf:PrintTicket xmlns:psf=\"urn:f\" xmlns:psk=\"urn:k\" xmlns:other=\"urn:k\">"
    L"<psf:Feature name=\"psk:A\"><psf:Option name=\"psk:X\"/><psf:Option/>text</psf:Feature>"
    L"<psf:Feature name=\"psk:A\"><psf:Option name=\"psk:X\"/><psf:Option/>more</psf:Feature>"
    L"<psf:Feature name=\"other:A\"><psf:Option/></psf:Feature>"
    L"<psf:Feature name=\"psk:B\"/>"
    L"<psf:Feature/>"
    L"<psf:Property name=\"psk:A\"/>"
    L"<other:Feature name=\"psk:A\"/>"
    L"</psf:PrintTicket>";

CComPtr<IXMLDOMNode> Node(IXMLDOMDocument2* doc, const wchar_t* xpath) {
  CComPtr<IXMLDOMNode> node;
  EXPECT_EQ(doc->selectSingleNode(CComBSTR(xpath), &node), S_OK) << platform::ToUtf8(xpath);
  return node;
}

TEST(PrintTicketStructureComparator, MatchesOnQualifiedNameAndNameAttribute) {
  CComPtr<IXMLDOMDocument2> doc = base::xml::XmlUtility::LoadXml(kDocument);
  ASSERT_EQ(doc->setProperty(CComBSTR(L"SelectionNamespaces"), CComVariant(L"xmlns:psf='urn:f' xmlns:o='urn:k'")),
            S_OK);
  const struct {
    const char* what;
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  } cases[] = {
      {"two text nodes", L"/*/*[1]/text()", L"/*/*[2]/text()", true},
      {"two Options without a name", L"/*/*[1]/psf:Option[2]", L"/*/*[2]/psf:Option[2]", true},
      {"an Option with a name and one without", L"/*/*[1]/psf:Option[1]", L"/*/*[1]/psf:Option[2]", false},
      {"equal names", L"/*/*[1]", L"/*/*[2]", true},
      {"names that differ only in their prefix", L"/*/*[1]", L"/*/*[3]", false},
      {"different names", L"/*/*[1]", L"/*/*[4]", false},
      {"a Feature with a name and one without", L"/*/*[1]", L"/*/*[5]", false},
      {"another element with the same name", L"/*/*[1]", L"/*/*[6]", false},
      {"the same element under another prefix", L"/*/*[1]", L"/*/*[7]", false},
      {"an element and a text node", L"/*/*[1]/psf:Option[2]", L"/*/*[1]/text()", false},
  };
  testsupport::LogRecorder log;
  PrintTicketStructureComparator comparator;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IXMLDOMNode> a = Node(doc, c.a);
    CComPtr<IXMLDOMNode> b = Node(doc, c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(comparator.Compare(a, b), c.same);
    EXPECT_EQ(comparator.Compare(b, a), c.same);
  }
  EXPECT_TRUE(log.Lines().empty());
}

// A node whose every call fails with E_ACCESSDENIED.
class FailingNode : public testsupport::Fake<IXMLDOMNode> {
 public:
  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode**) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList**) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap**) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode*, IXMLDOMNode**) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode*, IXMLDOMNode**) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL, IXMLDOMNode**) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_text(BSTR*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE put_text(BSTR) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR, IXMLDOMNodeList**) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR, IXMLDOMNode**) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE get_baseName(BSTR*) override { return E_ACCESSDENIED; }
};

TEST(PrintTicketStructureComparator, AFailingDomCallThrowsItsHresultUnlogged) {
  CComPtr<IXMLDOMDocument2> doc = base::xml::XmlUtility::LoadXml(kDocument);
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(&root), S_OK);
  FailingNode failing;
  testsupport::LogRecorder log;
  PrintTicketStructureComparator comparator;
  try {
    comparator.Compare(root, &failing);
    FAIL() << "no exception";
  } catch (const base::exception::HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_ACCESSDENIED);
  }
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
