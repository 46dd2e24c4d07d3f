#include <gtest/gtest.h>

#include <string>

#include "base/exception/HresultError.h"
#include "base/xml/XmlMarger.h"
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
    L"<psf:Feature xmlns:psk=\"urn:z\" name=\"psk:A\"/>"
    L"<f:Feature xmlns:f=\"urn:f\" name=\"other:A\"/>"
    L"<Feature xmlns=\"urn:f\" name=\" psk:A \"/>"
    L"<psf:Feature name=\"undeclared:A\"/>"
    L"<psf:Feature name=\"undeclared:A\"/>"
    L"</psf:PrintTicket>";

CComPtr<IXMLDOMNode> Node(IXMLDOMDocument2* doc, const wchar_t* xpath) {
  CComPtr<IXMLDOMNode> node;
  EXPECT_EQ(doc->selectSingleNode(CComBSTR(xpath), &node), S_OK) << platform::ToUtf8(xpath);
  return node;
}

TEST(PrintTicketStructureComparator, MatchesOnExpandedNameAndNameAttribute) {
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
      {"names that differ only in a prefix of the same namespace", L"/*/*[1]", L"/*/*[3]", true},
      {"the same name text under a prefix of another namespace", L"/*/*[1]", L"/*/*[8]", false},
      {"the element under another prefix of its namespace", L"/*/*[1]", L"/*/*[9]", true},
      {"the element in the default namespace, its name with blanks", L"/*/*[1]", L"/*/*[10]", true},
      {"names with an undeclared prefix, as text", L"/*/*[11]", L"/*/*[12]", true},
      {"an undeclared prefix and a declared one", L"/*/*[1]", L"/*/*[11]", false},
      {"different names", L"/*/*[1]", L"/*/*[4]", false},
      {"a Feature with a name and one without", L"/*/*[1]", L"/*/*[5]", false},
      {"another element with the same name", L"/*/*[1]", L"/*/*[6]", false},
      {"an element of another namespace", L"/*/*[1]", L"/*/*[7]", false},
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

// The tree as the merge sees it: every node by its comparator key, elements
// with their children, text with its content.
std::wstring Canonical(IXMLDOMNode* node) {
  PrintTicketStructureComparator comparator;
  std::wstring key;
  comparator.Key(node, key);
  DOMNodeType type = NODE_INVALID;
  EXPECT_EQ(node->get_nodeType(&type), S_OK);
  if (type == NODE_TEXT) {
    CComBSTR text;
    node->get_text(&text);
    return key + L"=" + std::wstring(text.m_str ? text.m_str : L"");
  }
  CComPtr<IXMLDOMNodeList> children;
  EXPECT_EQ(node->get_childNodes(&children), S_OK);
  std::wstring out = key + L"(";
  for (;;) {
    CComPtr<IXMLDOMNode> child;
    if (children->nextNode(&child) != S_OK) break;
    out += Canonical(child) + L" ";
  }
  return out + L")";
}

std::wstring TicketIn(const std::wstring& f, const std::wstring& k, const std::wstring& body) {
  const std::wstring fp = f.empty() ? L"" : f + L":";
  return L"<" + fp + L"PrintTicket " + (f.empty() ? L"xmlns" : L"xmlns:" + f) +
         L"=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" xmlns:" + k +
         L"=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" version=\"1\">" + body +
         L"</" + fp + L"PrintTicket>";
}

// The delta's features: A with another option than the base's, and C, which
// the base lacks.
std::wstring DeltaBody(const std::wstring& f, const std::wstring& k) {
  const std::wstring fp = f.empty() ? L"" : f + L":";
  return L"<" + fp + L"Feature name=\"" + k + L":A\"><" + fp + L"Option name=\"" + k + L":Y\"/></" + fp +
         L"Feature><" + fp + L"Feature name=\"" + k + L":C\"><" + fp + L"Option name=\"" + k + L":Z\"/></" + fp +
         L"Feature>";
}

// A delta merges into a psf:/psk: base as the same delta written with psf:/psk:
// does, whatever prefixes it uses.
TEST(PrintTicketStructureComparator, ADeltaMergesAlikeUnderAnyPrefixes) {
  const std::wstring base = TicketIn(L"psf", L"psk",
                                     L"<psf:Feature name=\"psk:A\"><psf:Option name=\"psk:X\"/></psf:Feature>"
                                     L"<psf:Feature name=\"psk:B\"><psf:Option name=\"psk:X\"/></psf:Feature>");
  auto merged = [&](const std::wstring& delta) {
    CComPtr<IXMLDOMDocument2> result = base::xml::XmlUtility::LoadXml(base);
    CComPtr<IXMLDOMDocument2> target = base::xml::XmlUtility::LoadXml(delta);
    PrintTicketStructureComparator comparator;
    base::xml::XmlMarger(comparator).Merge(result, target);
    // The feature the base lacks joins it spelled with the base's keywords prefix.
    CComPtr<IXMLDOMNode> joined;
    EXPECT_EQ(result->selectSingleNode(CComBSTR(L"/*/*[3]/@name"), &joined), S_OK);
    CComBSTR name;
    if (joined) joined->get_text(&name);
    EXPECT_EQ(std::wstring(name.m_str ? name.m_str : L""), L"psk:C");
    return Canonical(result);
  };
  const std::wstring expected = merged(TicketIn(L"psf", L"psk", DeltaBody(L"psf", L"psk")));
  // The base's features with both options of A, then C: one root.
  EXPECT_NE(expected.find(L"{http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords}C"),
            std::wstring::npos);
  const struct {
    const char* what;
    std::wstring delta;
  } cases[] = {
      {"the framework as the default namespace", TicketIn(L"", L"psk", DeltaBody(L"", L"psk"))},
      {"another framework prefix", TicketIn(L"pf", L"psk", DeltaBody(L"pf", L"psk"))},
      {"the keywords under another prefix", TicketIn(L"psf", L"k", DeltaBody(L"psf", L"k"))},
      {"both under other prefixes", TicketIn(L"pf", L"k", DeltaBody(L"pf", L"k"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(merged(c.delta), expected);
  }
}

}  // namespace
