#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/exception/HresultError.h"
#include "base/xml/XmlMarger.h"
#include "base/xml/XmlUtility.h"
#include "support/LogRecorder.h"

using base::xml::XmlMarger;
using base::xml::XmlUtility;

namespace {

// The rule the PrintTicket merge uses: equal qualified names, and "name"
// attributes equal or both absent.
class NameComparator : public base::xml::IXmlNodeComparator {
 public:
  bool Compare(IXMLDOMNode* a, IXMLDOMNode* b) const override {
    CComBSTR nameA, nameB;
    a->get_nodeName(&nameA);
    b->get_nodeName(&nameB);
    if (VarBstrCmp(nameA, nameB, LOCALE_USER_DEFAULT, 0) != VARCMP_EQ) return false;
    CComPtr<IXMLDOMNamedNodeMap> mapA, mapB;
    a->get_attributes(&mapA);
    b->get_attributes(&mapB);
    if (!mapA || !mapB) return !mapA && !mapB;
    CComPtr<IXMLDOMNode> attrA, attrB;
    mapA->getNamedItem(CComBSTR(L"name"), &attrA);
    mapB->getNamedItem(CComBSTR(L"name"), &attrB);
    if (!attrA || !attrB) return !attrA && !attrB;
    CComBSTR textA, textB;
    attrA->get_text(&textA);
    attrB->get_text(&textB);
    return VarBstrCmp(textA, textB, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
  }
};

const std::wstring kOpen = L"<psf:PrintTicket xmlns:psf=\"urn:f\" xmlns:psk=\"urn:k\"";
const std::wstring kClose = L"</psf:PrintTicket>";

std::wstring Ticket(const std::wstring& attributes, const std::wstring& body) {
  return kOpen + attributes + L">" + body + kClose;
}

std::wstring Feature(const wchar_t* name, const std::wstring& body) {
  return L"<psf:Feature name=\"psk:" + std::wstring(name) + L"\">" + body + L"</psf:Feature>";
}
std::wstring FeatureEmpty(const wchar_t* name) { return L"<psf:Feature name=\"psk:" + std::wstring(name) + L"\"/>"; }
std::wstring Option(const wchar_t* name) { return L"<psf:Option name=\"psk:" + std::wstring(name) + L"\"/>"; }

std::wstring Root(IXMLDOMDocument* doc) {
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(&root), S_OK);
  CComBSTR xml;
  EXPECT_EQ(root->get_xml(&xml), S_OK);
  return std::wstring(xml.m_str ? xml.m_str : L"", xml.Length());
}

std::wstring Merged(const std::wstring& base, const std::wstring& target) {
  CComPtr<IXMLDOMDocument2> b = XmlUtility::LoadXml(base);
  CComPtr<IXMLDOMDocument2> t = XmlUtility::LoadXml(target);
  const std::wstring targetBefore = Root(t);
  NameComparator comparator;
  XmlMarger marger(comparator);
  marger.Merge(b, t);
  EXPECT_EQ(Root(t), targetBefore);  // the target is not changed
  return Root(b);
}

TEST(XmlMarger, MergeCases) {
  const struct {
    const char* what;
    std::wstring base;
    std::wstring target;
    std::wstring merged;
  } cases[] = {
      {"every target node has a counterpart: only declarations are gained",
       Ticket(L" version=\"1\"", Feature(L"A", L"<psf:Option name=\"psk:X\"><psf:Value>1</psf:Value></psf:Option>")),
       Ticket(L" version=\"2\" xmlns:ns0000=\"urn:p\"",
              Feature(L"A", L"<psf:Option name=\"psk:X\"><psf:Value>2</psf:Value></psf:Option>")),
       Ticket(L" xmlns:ns0000=\"urn:p\" version=\"1\"",
              Feature(L"A", L"<psf:Option name=\"psk:X\"><psf:Value>1</psf:Value></psf:Option>"))},
      {"two unmatched target children that match each other are both appended",
       Ticket(L"", Feature(L"A", Option(L"X"))), Ticket(L"", Feature(L"A", Option(L"Y") + Option(L"Y"))),
       Ticket(L"", Feature(L"A", Option(L"X") + Option(L"Y") + Option(L"Y")))},
      {"a matched base element without children receives nothing",
       Ticket(L"", FeatureEmpty(L"A")), Ticket(L"", Feature(L"A", Option(L"Y"))), Ticket(L"", FeatureEmpty(L"A"))},
      {"a base node matched by two target children is merged with each, in target order",
       Ticket(L"", Feature(L"A", Option(L"X"))),
       Ticket(L"", Feature(L"A", Option(L"Y")) + Feature(L"A", Option(L"Z"))),
       Ticket(L"", Feature(L"A", Option(L"X") + Option(L"Y") + Option(L"Z")))},
      {"unmatched target nodes go to the end, in target order",
       Ticket(L"", FeatureEmpty(L"A") + FeatureEmpty(L"B")),
       Ticket(L"", FeatureEmpty(L"C") + FeatureEmpty(L"A") + FeatureEmpty(L"D")),
       Ticket(L"", FeatureEmpty(L"A") + FeatureEmpty(L"B") + FeatureEmpty(L"C") + FeatureEmpty(L"D"))},
      {"a prefix the base root lacks is declared with the target's value; the default declaration stays out",
       Ticket(L"", FeatureEmpty(L"A")), Ticket(L" xmlns=\"urn:d\" xmlns:ns0000=\"urn:p\"", FeatureEmpty(L"A")),
       Ticket(L" xmlns:ns0000=\"urn:p\"", FeatureEmpty(L"A"))},
      {"a prefix both declare takes the target's value",
       Ticket(L" xmlns:ns0000=\"urn:old\"", FeatureEmpty(L"A")), Ticket(L" xmlns:ns0000=\"urn:new\"", FeatureEmpty(L"A")),
       Ticket(L" xmlns:ns0000=\"urn:new\"", FeatureEmpty(L"A"))},
      {"a declaration the DOM refuses (the root's own prefix) is skipped",
       Ticket(L"", FeatureEmpty(L"A")),
       L"<psf:PrintTicket xmlns:psf=\"urn:other\" xmlns:psk=\"urn:k\" xmlns:ns0000=\"urn:p\"/>",
       Ticket(L" xmlns:ns0000=\"urn:p\"", FeatureEmpty(L"A"))},
  };
  for (const auto& c : cases) {
    testsupport::LogRecorder log;
    EXPECT_EQ(Merged(c.base, c.target), c.merged) << c.what;
    EXPECT_TRUE(log.Lines().empty()) << c.what;
  }
}

// The document's children as they serialise, one by one.
std::vector<std::wstring> TopNodes(IXMLDOMDocument* doc) {
  std::vector<std::wstring> out;
  CComPtr<IXMLDOMNodeList> children;
  EXPECT_EQ(doc->get_childNodes(&children), S_OK);
  LONG n = 0;
  children->get_length(&n);
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IXMLDOMNode> child;
    children->get_item(i, &child);
    CComBSTR xml;
    child->get_xml(&xml);
    out.emplace_back(xml.m_str ? xml.m_str : L"", xml.Length());
  }
  return out;
}

TEST(XmlMarger, TheXmlDeclarationNodeMergedAsTheMergeMeetsIt) {
  const std::wstring declared = L"<?xml version=\"1.0\" standalone=\"yes\"?>";
  const std::wstring target = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Ticket(L"", FeatureEmpty(L"B"));
  const std::wstring merged = Ticket(L"", FeatureEmpty(L"A") + FeatureEmpty(L"B"));
  const struct {
    const char* what;
    std::wstring base;
    std::wstring target;
    std::vector<std::wstring> top;
  } cases[] = {
      // Two declarations stand for the same node: the base keeps its own, first.
      {"both declare", declared + Ticket(L"", FeatureEmpty(L"A")), target,
       {L"<?xml version=\"1.0\" standalone=\"yes\"?>", merged}},
      // The target's declaration cannot follow the base's root: it is left out.
      {"only the target declares", Ticket(L"", FeatureEmpty(L"A")), target, {merged}},
      {"only the base declares", declared + Ticket(L"", FeatureEmpty(L"A")), Ticket(L"", FeatureEmpty(L"B")),
       {L"<?xml version=\"1.0\" standalone=\"yes\"?>", merged}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IXMLDOMDocument2> b = XmlUtility::LoadXml(c.base);
    CComPtr<IXMLDOMDocument2> t = XmlUtility::LoadXml(c.target);
    NameComparator comparator;
    XmlMarger marger(comparator);
    ASSERT_NO_THROW(marger.Merge(b, t));
    EXPECT_EQ(TopNodes(b), c.top);
  }
}

TEST(XmlMarger, NullDocumentsAreRefusedAndLogged) {
  CComPtr<IXMLDOMDocument2> doc = XmlUtility::LoadXml(L"<r/>");
  NameComparator comparator;
  XmlMarger marger(comparator);
  const struct {
    IXMLDOMDocument* base;
    IXMLDOMDocument* target;
    const char* message;
  } cases[] = {{nullptr, doc, "pBase is null."}, {doc, nullptr, "pTarget is null."}};
  for (const auto& c : cases) {
    testsupport::LogRecorder log;
    try {
      marger.Merge(c.base, c.target);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos);
    }
    EXPECT_EQ(log.Count(c.message, 2), 1u);
  }
}

TEST(XmlMarger, AFailingDomCallThrowsItsHresultUnlogged) {
  // Roots of different names: the target's root cannot be a second document element.
  CComPtr<IXMLDOMDocument2> base = XmlUtility::LoadXml(L"<psf:PrintTicket xmlns:psf=\"urn:f\"/>");
  CComPtr<IXMLDOMDocument2> target = XmlUtility::LoadXml(L"<psf:PrintCapabilities xmlns:psf=\"urn:f\"/>");
  NameComparator comparator;
  XmlMarger marger(comparator);
  testsupport::LogRecorder log;
  try {
    marger.Merge(base, target);
    ADD_FAILURE() << "no exception";
  } catch (const base::exception::HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_FAIL);
  }
  EXPECT_TRUE(log.Lines().empty());
}

// A node whose child list answers no node.
class HollowNode : public IXMLDOMNode, public IXMLDOMNodeList {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* has) override {
    *has = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** list) override {
    *list = this;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_length(LONG* n) override {
    *n = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_item(LONG, IXMLDOMNode** item) override {
    *item = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** item) override { return get_item(0, item); }
  HRESULT STDMETHODCALLTYPE reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode*, IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode*, IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL, IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_text(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_text(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR, IXMLDOMNodeList**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR, IXMLDOMNode**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_baseName(BSTR*) override { return E_NOTIMPL; }
};

TEST(XmlMarger, AListThatAnswersNoNodeIsAnUnexpectedState) {
  CComPtr<IXMLDOMDocument2> doc = XmlUtility::LoadXml(L"<r><c/></r>");
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(&root), S_OK);
  HollowNode hollow;
  NameComparator comparator;
  XmlMarger marger(comparator);
  testsupport::LogRecorder log;
  EXPECT_THROW(marger.MergeChildren(&hollow, root), std::runtime_error);
  EXPECT_EQ(log.Count("Unexpected state.", 2), 1u);
  log.Clear();
  EXPECT_THROW(marger.MergeChildren(root, &hollow), std::runtime_error);
  EXPECT_EQ(log.Count("Unexpected state.", 2), 1u);
}

}  // namespace
