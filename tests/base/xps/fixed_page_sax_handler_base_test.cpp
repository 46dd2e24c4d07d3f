#include <gtest/gtest.h>

#include "base/xps/FixedPageSaxHandlerBase.h"
#include "support/FakeSax.h"

using base::xps::FixedPageSaxHandlerBase;
using testsupport::FakeAttributes;

namespace {

TEST(EscapeXml, ReplacesTheFiveSpecialCharactersOnce) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"a&b<c>\"d'e", L"a&amp;b&lt;c&gt;&quot;d&apos;e"},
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

}  // namespace
