#include <gtest/gtest.h>

#include "base/xps/FixedPageSaxHandlerBase.h"
#include "platform/utf8.h"
#include "support/FakeSax.h"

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
