#include <gtest/gtest.h>

#include "base/xps/FixedPageSaxHandlerBase.h"
#include "platform/utf8.h"
#include "support/FakeSax.h"
#include "support/FakeStreams.h"
#include "platform/atl.h"

using base::xps::FixedPageSaxHandlerBase;
using testsupport::FakeAttributes;

namespace {

TEST(EscapeXml, ReplacesTheSpecialCharactersAndLineBreaksOnce) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"a&b<c>\"d'e", L"a&amp;b&lt;c&gt;&quot;d&apos;e"},
      // A reader would read them back as blanks if written as they are.
      {L"a\tb\nc\rd\r\n", L"a&#9;b&#10;c&#13;d&#13;&#10;"},
      {L"&amp;", L"&amp;amp;"},
      {L"plain", L"plain"},
      {L"", L""},
      {L"<<&&", L"&lt;&lt;&amp;&amp;"},
  };
  for (const auto& c : cases) {
    std::wstring text = c.first;
    FixedPageSaxHandlerBase::EscapeXml(text);
    EXPECT_EQ(text, c.second);
  }
}

FakeAttributes Sample() {
  return FakeAttributes({{L"Name", L"Name", L"n"},
                         {L"BleedBox", L"BleedBox", L"0,0,1,1"},
                         {L"ContentBox", L"ContentBox", L"1,1,2,2"},
                         {L"xml:lang", L"lang", L"en"}});
}

TEST(FormatAttributes, FromTheMapInNameOrderFromTheReaderInDocumentOrder) {
  FakeAttributes attributes = Sample();
  FixedPageSaxHandlerBase::AttributeMap map;
  FixedPageSaxHandlerBase::GetAttributes(&attributes, map);
  EXPECT_EQ(FixedPageSaxHandlerBase::FormatAttributes(map),
            L" BleedBox=\"0,0,1,1\" ContentBox=\"1,1,2,2\" Name=\"n\" xml:lang=\"en\"");
  EXPECT_EQ(FixedPageSaxHandlerBase::FormatAttributes(&attributes),
            L" Name=\"n\" BleedBox=\"0,0,1,1\" ContentBox=\"1,1,2,2\" xml:lang=\"en\"");
}

TEST(FormatAttributes, EveryValueIsEscapedExactlyOnce) {
  // The reader hands out decoded values: written back unescaped, any of them
  // holding & < or " would break the markup.
  FakeAttributes attributes({{L"UnicodeString", L"UnicodeString", L"a&b<c>\"d'e"},
                             {L"Name", L"Name", L"x&y"},
                             {L"FontUri", L"FontUri", L"/f.ttf?a=\"1\"&amp;"}});
  const std::wstring expected =
      L" UnicodeString=\"a&amp;b&lt;c&gt;&quot;d&apos;e\" Name=\"x&amp;y\" FontUri=\"/f.ttf?a=&quot;1&quot;&amp;amp;\"";
  EXPECT_EQ(FixedPageSaxHandlerBase::FormatAttributes(&attributes), expected);
  FixedPageSaxHandlerBase::AttributeMap map{{L"Name", L"x&y"}, {L"UnicodeString", L"<"}};
  EXPECT_EQ(FixedPageSaxHandlerBase::FormatAttributes(map), L" Name=\"x&amp;y\" UnicodeString=\"&lt;\"");
}

TEST(FormatAttributes, TheRewriterSeesLocalNamesAndItsResultIsEscaped) {
  FakeAttributes attributes({{L"FontUri", L"FontUri", L"../f.ttf"}, {L"x:Key", L"Key", L"k"}});
  std::vector<std::wstring> seen;
  const std::wstring text = FixedPageSaxHandlerBase::FormatAttributes(
      &attributes, [&](const std::wstring& localName, std::wstring& value) {
        seen.push_back(localName);
        if (localName == L"FontUri") value = L"/a&b.ttf";
      });
  EXPECT_EQ(text, L" FontUri=\"/a&amp;b.ttf\" x:Key=\"k\"");
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"FontUri", L"Key"}));
}

TEST(FormatAttributes, NoAttributesGiveTheEmptyText) {
  FakeAttributes none;
  FixedPageSaxHandlerBase::AttributeMap map{{L"stale", L"1"}};
  FixedPageSaxHandlerBase::GetAttributes(&none, map);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(FixedPageSaxHandlerBase::FormatAttributes(map), L"");
  EXPECT_EQ(FixedPageSaxHandlerBase::FormatAttributes(&none), L"");
}

TEST(GetAttributes, KeepsTheLaterOfARepeatedNameAndWhatWasReadBeforeAFailure) {
  FakeAttributes repeated({{L"A", L"A", L"1"}, {L"A", L"A", L"2"}});
  FixedPageSaxHandlerBase::AttributeMap map;
  FixedPageSaxHandlerBase::GetAttributes(&repeated, map);
  EXPECT_EQ(map, (FixedPageSaxHandlerBase::AttributeMap{{L"A", L"2"}}));

  struct Case {
    const char* what;
    void (*arrange)(FakeAttributes&);
    std::size_t kept;
  };
  const Case cases[] = {
      {"length", [](FakeAttributes& a) { a.failLength = true; }, 0},
      {"name", [](FakeAttributes& a) { a.failNameAt = 2; }, 2},
      {"value", [](FakeAttributes& a) { a.failValueAt = 1; }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAttributes attributes = Sample();
    c.arrange(attributes);
    FixedPageSaxHandlerBase::GetAttributes(&attributes, map);
    EXPECT_EQ(map.size(), c.kept);
    // Formatting from the reader keeps nothing when any call fails.
    EXPECT_EQ(FixedPageSaxHandlerBase::FormatAttributes(&attributes), L"");
  }
}

// The UTF-8 form appended to a buffer is the wide form's bytes, with the
// rewriter asked only about the attributes the filter admits.
TEST(AppendAttributesUtf8, MatchesTheWideFormInUtf8) {
  FakeAttributes attributes({{L"UnicodeString", L"UnicodeString", L"a&b<c>\"d'e \u00e9\U0001F600\t\n\r"},
                             {L"FontUri", L"FontUri", L"../f.ttf"},
                             {L"x:Key", L"Key", L"k"},
                             {L"Name", L"Name", L""}});
  const auto rewrite = [](const std::wstring& localName, std::wstring& value) { value = L"[" + localName + L"]&"; };
  std::string out = "<Glyphs";
  FixedPageSaxHandlerBase::AppendAttributesUtf8(&attributes, out);
  EXPECT_EQ(out, "<Glyphs" + platform::ToUtf8(FixedPageSaxHandlerBase::FormatAttributes(&attributes)));

  out.clear();
  FixedPageSaxHandlerBase::AppendAttributesUtf8(&attributes, out, rewrite);
  EXPECT_EQ(out, platform::ToUtf8(FixedPageSaxHandlerBase::FormatAttributes(&attributes, rewrite)));

  out.clear();
  FixedPageSaxHandlerBase::AppendAttributesUtf8(
      &attributes, out, rewrite, [](std::wstring_view localName, std::wstring_view value) {
        return localName == L"Key" || (localName == L"FontUri" && value != L"../f.ttf");
      });
  EXPECT_EQ(out,
            " UnicodeString=\"a&amp;b&lt;c&gt;&quot;d&apos;e \xC3\xA9\xF0\x9F\x98\x80&#9;&#10;&#13;\" FontUri=\"../f.ttf\""
            " x:Key=\"[Key]&amp;\" Name=\"\"");
}

// With the SAX reader's UTF-8 attributes the markup is the wide form's bytes,
// and only the attributes the UTF-8 filter admits reach the rewriter.
class CopyingHandler : public testsupport::Fake<ISAXContentHandler> {
 public:
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int,
                                         ISAXAttributes* attributes) override {
    const auto rewrite = [this](const std::wstring& localName, std::wstring& value) {
      rewritten.push_back(localName);
      value = L"[" + value + L"]";
    };
    const auto wide = [](std::wstring_view localName, std::wstring_view) { return localName == L"FontUri"; };
    const auto utf8 = [](std::string_view localName, std::string_view) { return localName == "FontUri"; };
    std::string fast;
    FixedPageSaxHandlerBase::AppendAttributesUtf8(attributes, fast, rewrite, wide, utf8);
    std::string plain;
    FixedPageSaxHandlerBase::AppendAttributesUtf8(attributes, plain);
    fromUtf8.push_back(fast);
    fromWide.push_back(platform::ToUtf8(FixedPageSaxHandlerBase::FormatAttributes(attributes, [&](const std::wstring& l, std::wstring& v) {
      if (l == L"FontUri") v = L"[" + v + L"]";
    })));
    plainFromUtf8.push_back(plain);
    plainFromWide.push_back(platform::ToUtf8(FixedPageSaxHandlerBase::FormatAttributes(attributes)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }

  std::vector<std::string> fromUtf8, fromWide, plainFromUtf8, plainFromWide;
  std::vector<std::wstring> rewritten;
};

TEST(AppendAttributesUtf8, FromTheReadersUtf8FormMatchesTheWideForm) {
  CopyingHandler handler;
  CComPtr<ISAXXMLReader> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                             reinterpret_cast<void**>(&reader)),
            S_OK);
  ASSERT_EQ(reader->putContentHandler(&handler), S_OK);
  testsupport::StringStream stream(
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xmlns:x=\"urn:x\" Width=\"1\">"
      "<Glyphs FontUri=\"../a&amp;b.ttf\" UnicodeString=\"T&amp;J &lt;3 &quot;q&quot; &apos;&#9;&#10;&#13;\u00e9\" "
      "Indices=\"\" x:Key=\"&#38;&gt;\"/><Path Fill=\"#FF000000\" Data=\"M 0,0 L 1,1\"/></FixedPage>");
  ASSERT_EQ(reader->parse(CComVariant(static_cast<IUnknown*>(&stream))), S_OK);
  ASSERT_EQ(handler.fromUtf8.size(), 3u);
  EXPECT_EQ(handler.fromUtf8, handler.fromWide);
  EXPECT_EQ(handler.plainFromUtf8, handler.plainFromWide);
  EXPECT_EQ(handler.rewritten, std::vector<std::wstring>{L"FontUri"});
  EXPECT_EQ(handler.fromUtf8[1],
            " FontUri=\"[../a&amp;b.ttf]\" UnicodeString=\"T&amp;J &lt;3 &quot;q&quot; &apos;&#9;&#10;&#13;\xC3\xA9\" "
            "Indices=\"\" x:Key=\"&amp;&gt;\"");
}

TEST(AppendAttributesUtf8, AFailingReaderCallAppendsNothing) {
  const struct {
    const char* what;
    void (*arrange)(FakeAttributes&);
  } cases[] = {
      {"length", [](FakeAttributes& a) { a.failLength = true; }},
      {"name", [](FakeAttributes& a) { a.failNameAt = 2; }},
      {"value", [](FakeAttributes& a) { a.failValueAt = 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAttributes attributes = Sample();
    c.arrange(attributes);
    std::string out = "<Path";
    FixedPageSaxHandlerBase::AppendAttributesUtf8(&attributes, out);
    EXPECT_EQ(out, "<Path");
  }
  std::string out = "<Path";
  FixedPageSaxHandlerBase::AppendAttributesUtf8(nullptr, out);
  EXPECT_EQ(out, "<Path");
}

}  // namespace
