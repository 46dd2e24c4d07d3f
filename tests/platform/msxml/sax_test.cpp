#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msxml_test_util.h"
#include "platform/saxutf8.h"
#include "support/FakeStreams.h"

using namespace msxmltest;
using testsupport::StringStream;

namespace {

std::wstring S(const wchar_t* p, int n) { return std::wstring(p, static_cast<std::size_t>(n)); }

// Records every event, reading each string by its length only.
class Recorder : public testsupport::Fake<ISAXContentHandler> {
 public:

  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* locator) override {
    events.push_back(locator ? L"locator" : L"no locator");
    m_locator = locator;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE startDocument() override {
    events.push_back(L"startDocument");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endDocument() override {
    events.push_back(L"endDocument");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* p, int cp, const wchar_t* u, int cu) override {
    events.push_back(L"map " + S(p, cp) + L"=" + S(u, cu));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* p, int cp) override {
    events.push_back(L"unmap " + S(p, cp));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* u, int cu, const wchar_t* l, int cl, const wchar_t* q, int cq,
                                         ISAXAttributes* attributes) override {
    ++starts;
    std::wstring e = L"start {" + S(u, cu) + L"}" + S(l, cl) + L" " + S(q, cq);
    int n = 0;
    attributes->getLength(&n);
    for (int i = 0; i < n; ++i) {
      const wchar_t *au, *al, *aq, *av;
      int cau, cal, caq, cav;
      EXPECT_EQ(attributes->getName(i, &au, &cau, &al, &cal, &aq, &caq), S_OK);
      EXPECT_EQ(attributes->getValue(i, &av, &cav), S_OK);
      e += L" [{" + S(au, cau) + L"}" + S(al, cal) + L"|" + S(aq, caq) + L"=" + S(av, cav) + L"]";
    }
    const wchar_t* dummy;
    int len;
    EXPECT_EQ(attributes->getValue(n, &dummy, &len), E_INVALIDARG);
    if (m_locator && starts == 1) {
      int line = 0;
      m_locator->getLineNumber(&line);
      firstLine = line;
    }
    events.push_back(e);
    return starts == failAt ? failure : S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t* u, int cu, const wchar_t* l, int cl, const wchar_t* q,
                                       int cq) override {
    events.push_back(L"end {" + S(u, cu) + L"}" + S(l, cl) + L" " + S(q, cq));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t* c, int n) override {
    if (!events.empty() && events.back().rfind(L"chars ", 0) == 0) {
      events.back() += S(c, n);  // text may come in pieces
    } else {
      events.push_back(L"chars " + S(c, n));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override {
    events.push_back(L"ignorable");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* t, int ct, const wchar_t* d, int cd) override {
    events.push_back(L"pi " + S(t, ct) + L" " + S(d, cd));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override {
    events.push_back(L"skipped");
    return S_OK;
  }

  std::vector<std::wstring> events;
  int starts = 0;
  int failAt = 0;
  HRESULT failure = S_OK;
  int firstLine = 0;

 private:
  ISAXLocator* m_locator = nullptr;
};

CComPtr<ISAXXMLReader> NewReader(Recorder* handler) {
  CComPtr<ISAXXMLReader> reader;
  EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                             reinterpret_cast<void**>(&reader)),
            S_OK);
  if (handler) {
    EXPECT_EQ(reader->putContentHandler(handler), S_OK);
  }
  return reader;
}

HRESULT ParseText(ISAXXMLReader* reader, const std::string& xml) {
  StringStream stream(xml);
  return reader->parse(CComVariant(static_cast<IUnknown*>(&stream)));
}

TEST(Sax, ReportsNamesAttributesWithLengthsAndDeclarationsLast) {
  Recorder handler;
  CComPtr<ISAXXMLReader> reader = NewReader(&handler);
  const std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<FixedPage xmlns=\"urn:xps\" xmlns:x=\"urn:key\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\">"
      "<Glyphs UnicodeString=\"a&amp;b&lt;&#38;&#x26;\" x:Key=\"k\"/>text<?target data?></FixedPage>";
  ASSERT_EQ(ParseText(reader, xml), S_OK);
  const std::vector<std::wstring> expected = {
      L"locator",
      L"startDocument",
      L"map =urn:xps",
      L"map x=urn:key",
      L"start {urn:xps}FixedPage FixedPage [{}Width|Width=816] [{}Height|Height=1056]"
      L" [{http://www.w3.org/XML/1998/namespace}lang|xml:lang=en-US]"
      L" [{http://www.w3.org/2000/xmlns/}|xmlns=urn:xps] [{http://www.w3.org/2000/xmlns/}|xmlns:x=urn:key]",
      L"start {urn:xps}Glyphs Glyphs [{}UnicodeString|UnicodeString=a&b<&&] [{urn:key}Key|x:Key=k]",
      L"end {urn:xps}Glyphs Glyphs",
      L"chars text",
      L"pi target data",
      L"end {urn:xps}FixedPage FixedPage",
      L"unmap x",
      L"unmap ",
      L"endDocument",
  };
  EXPECT_EQ(handler.events, expected);
  EXPECT_EQ(handler.firstLine, 2);
  reader.Release();
  EXPECT_EQ(handler.refs, 1);  // the reader let its handler go
}

// The attributes also answer in UTF-8: the same names and values as the wide
// getName and getValue give, whichever of the two is asked first.
class Utf8Checker : public Recorder {
 public:
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* u, int cu, const wchar_t* l, int cl, const wchar_t* q, int cq,
                                         ISAXAttributes* attributes) override {
    CComPtr<ISAXAttributesUtf8> utf8;
    EXPECT_EQ(attributes->QueryInterface(IID_ISAXAttributesUtf8, reinterpret_cast<void**>(&utf8)), S_OK);
    if (!utf8) return E_FAIL;
    int n = 0;
    attributes->getLength(&n);
    for (int i = 0; i < n; ++i) {
      const char *q8, *l8, *v8;
      int cq8, cl8, cv8;
      const auto get = [&] { EXPECT_EQ(utf8->getUtf8(i, &q8, &cq8, &l8, &cl8, &v8, &cv8), S_OK); };
      if (wideFirst) get();
      const wchar_t *au, *al, *aq, *av;
      int cau, cal, caq, cav;
      EXPECT_EQ(attributes->getName(i, &au, &cau, &al, &cal, &aq, &caq), S_OK);
      EXPECT_EQ(attributes->getValue(i, &av, &cav), S_OK);
      if (!wideFirst) get();
      EXPECT_EQ(std::string(q8, static_cast<std::size_t>(cq8)), platform::ToUtf8(S(aq, caq)));
      EXPECT_EQ(std::string(l8, static_cast<std::size_t>(cl8)), platform::ToUtf8(S(al, cal)));
      EXPECT_EQ(std::string(v8, static_cast<std::size_t>(cv8)), platform::ToUtf8(S(av, cav)));
      values.push_back(std::string(q8, static_cast<std::size_t>(cq8)) + "=" + std::string(v8, static_cast<std::size_t>(cv8)));
    }
    const char* dummy;
    int length;
    EXPECT_EQ(utf8->getUtf8(n, &dummy, &length, &dummy, &length, &dummy, &length), E_INVALIDARG);
    EXPECT_EQ(utf8->getUtf8(0, nullptr, &length, &dummy, &length, &dummy, &length), E_POINTER);
    return Recorder::startElement(u, cu, l, cl, q, cq, attributes);
  }

  bool wideFirst = false;
  std::vector<std::string> values;
};

TEST(Sax, AttributesAnswerInUtf8TooWithTheSameNamesAndValues) {
  const std::string xml =
      "<FixedPage xmlns=\"urn:xps\" xmlns:x=\"urn:key\" Width=\"816\" xml:lang=\"en-US\">"
      "<Glyphs UnicodeString=\"a&amp;b&lt;&#38;&#x26;&#9;\u00e9\u20ac\xF0\x9F\x98\x80&amp;\" x:Key=\"\" Fill=\"#FF000000\"/>"
      "</FixedPage>";
  for (bool wideFirst : {false, true}) {
    SCOPED_TRACE(wideFirst);
    Utf8Checker handler;
    handler.wideFirst = wideFirst;
    CComPtr<ISAXXMLReader> reader = NewReader(&handler);
    ASSERT_EQ(ParseText(reader, xml), S_OK);
    EXPECT_EQ(handler.values,
              (std::vector<std::string>{"Width=816", "xml:lang=en-US", "xmlns=urn:xps", "xmlns:x=urn:key",
                                        "UnicodeString=a&b<&&\t\u00e9\u20ac\xF0\x9F\x98\x80&", "x:Key=",
                                        "Fill=#FF000000"}));
  }
}

TEST(Sax, AFailingHandlerStopsTheParse) {
  Recorder handler;
  handler.failAt = 2;
  handler.failure = E_ABORT;
  CComPtr<ISAXXMLReader> reader = NewReader(&handler);
  EXPECT_EQ(ParseText(reader, "<a><b/><c/><d/></a>"), E_ABORT);
  EXPECT_EQ(handler.starts, 2);
  EXPECT_EQ(std::count(handler.events.begin(), handler.events.end(), L"endDocument"), 0);
}

TEST(Sax, MalformedAndHostileInputFails) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<e>";
  for (int i = 0; i < 300; ++i) deep += "</e>";
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"mismatched tags", "<a><b></a>"},
      {"undeclared prefix", "<a><p:b/></a>"},
      {"DTD", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"},
      {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>"},
      {"too deep", deep},
      {"empty", ""},
      {"bytes that are not UTF-8", "<a>x\xFF" "y</a>"},
      {"a sequence cut short", "<a b=\"\xE2\x82\"/>"},
  };
  for (const auto& c : cases) {
    Recorder handler;
    CComPtr<ISAXXMLReader> reader = NewReader(&handler);
    const HRESULT hr = ParseText(reader, c.xml);
    EXPECT_TRUE(FAILED(hr)) << c.what;
    EXPECT_EQ(std::count(handler.events.begin(), handler.events.end(), L"endDocument"), 0) << c.what;
  }
  // The refused DTD stops the parse before any element.
  Recorder handler;
  CComPtr<ISAXXMLReader> reader = NewReader(&handler);
  EXPECT_TRUE(FAILED(ParseText(reader, "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>")));
  EXPECT_EQ(handler.starts, 0);
}

TEST(Sax, ReadsTheStreamInBlocks) {
  std::string xml = "<FixedPage>";
  while (xml.size() < 300000) xml += "<Path Data=\"M 10,10 L 20,20 L 30,30 Z\" Fill=\"#FF000000\"/>";
  xml += "</FixedPage>";
  Recorder handler;
  CComPtr<ISAXXMLReader> reader = NewReader(&handler);
  StringStream stream(xml);
  ASSERT_EQ(reader->parse(CComVariant(static_cast<IUnknown*>(&stream))), S_OK);
  ASSERT_GE(stream.requests.size(), xml.size() / 65536 + 1);
  for (ULONG r : stream.requests) EXPECT_EQ(r, 65536u);
  EXPECT_EQ(handler.events.back(), L"endDocument");
  EXPECT_EQ(stream.refs, 1);

  StringStream failing(xml, StringStream::kAsAsked, 2);
  Recorder other;
  CComPtr<ISAXXMLReader> second = NewReader(&other);
  EXPECT_EQ(second->parse(CComVariant(static_cast<IUnknown*>(&failing))), E_ACCESSDENIED);
}

TEST(Sax, TakesTextAndNeedsNoHandler) {
  Recorder handler;
  CComPtr<ISAXXMLReader> reader = NewReader(&handler);
  ASSERT_EQ(reader->parse(CComVariant(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u00e9</r>")), S_OK);
  EXPECT_NE(std::find(handler.events.begin(), handler.events.end(), L"chars \u00e9"), handler.events.end());
  CComPtr<ISAXContentHandler> current;
  ASSERT_EQ(reader->getContentHandler(&current), S_OK);
  EXPECT_EQ(current.p, static_cast<ISAXContentHandler*>(&handler));
  current.Release();

  CComPtr<ISAXXMLReader> bare = NewReader(nullptr);
  EXPECT_EQ(ParseText(bare, "<r><a/></r>"), S_OK);
  EXPECT_TRUE(FAILED(ParseText(bare, "<r>")));
  EXPECT_EQ(bare->parse(CComVariant(3)), E_INVALIDARG);
}

}  // namespace
