#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "support/FakeStreams.h"
#include "base/xml/XmlTagStacker.h"
#include "base/xps/io/OutPrintStreamBase.h"

using base::xml::XmlTagStacker;

namespace {

TEST(XmlTagStacker, NormalizeTrimsBlanksThenBrackets) {
  std::ostringstream out;
  XmlTagStacker stacker(out);
  const struct {
    const char* text;
    const char* normalized;
    const char* start;
    const char* end;
  } cases[] = {
      {"  <Canvas a=\"1\">  ", "Canvas a=\"1\"", "<Canvas a=\"1\">", "</Canvas>"},
      {" <> ", "", "<>", "</>"},
      {"\t\n<<Path>>\r\v\f", "Path", "<Path>", "</Path>"},
      // Blanks just inside the brackets stay: the name before the first blank is empty.
      {"< Canvas >", " Canvas ", "< Canvas >", "</>"},
      {"  <  > ", "  ", "<  >", "</>"},
      {"a<b>c", "a<b>c", "<a<b>c>", "</a<b>c>"},
      // Only U+0020 ends the name; a tab does not.
      {"Path\tData='x' y", "Path\tData='x' y", "<Path\tData='x' y>", "</Path\tData='x'>"},
      {"Glyphs", "Glyphs", "<Glyphs>", "</Glyphs>"},
      // Bytes beyond ASCII are no white space in the C locale.
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "<\xC3\xA9t\xC3\xA9>", "</\xC3\xA9t\xC3\xA9>"},
  };
  for (const auto& c : cases) {
    const std::string normalized = stacker.Normalize(c.text);
    EXPECT_EQ(normalized, c.normalized) << c.text;
    EXPECT_EQ(stacker.MakeStartTag(normalized), c.start) << c.text;
    EXPECT_EQ(stacker.MakeEndTag(normalized), c.end) << c.text;
  }
  EXPECT_TRUE(out.str().empty());
}

// Counts the writes that reach it.
class CountingBuf : public std::stringbuf {
 public:
  int writes = 0;

 protected:
  std::streamsize xsputn(const char* p, std::streamsize n) override {
    ++writes;
    return std::stringbuf::xsputn(p, n);
  }
};

TEST(XmlTagStacker, WritesEndTagsInReverseOrderWithOneWriteEach) {
  CountingBuf buf;
  std::ostream out(&buf);
  auto stacker = std::make_unique<XmlTagStacker>(out);
  stacker->Push("FixedPage");
  stacker->Push(" <Canvas RenderTransform=\"1,0,0,1,0,0\"> ");
  stacker->Push("Path");
  EXPECT_EQ(buf.writes, 3);
  ASSERT_TRUE(stacker->Pop());
  EXPECT_EQ(buf.str(), "<FixedPage><Canvas RenderTransform=\"1,0,0,1,0,0\"><Path></Path>");
  stacker.reset();
  EXPECT_EQ(buf.writes, 6);
  EXPECT_EQ(buf.str(), "<FixedPage><Canvas RenderTransform=\"1,0,0,1,0,0\"><Path></Path></Canvas></FixedPage>");
}

TEST(XmlTagStacker, PopOnAnEmptyStackerWritesNothing) {
  std::ostringstream out;
  {
    XmlTagStacker stacker(out);
    EXPECT_FALSE(stacker.Pop());
    stacker.Push("a");
    EXPECT_TRUE(stacker.Pop());
    EXPECT_FALSE(stacker.Pop());
  }
  EXPECT_EQ(out.str(), "<a></a>");
}

TEST(XmlTagStacker, ABadStreamOnlyStaysBad) {
  testsupport::FakeWriteStream sink;
  sink.failAtCall = 1;
  base::xps::io::OutPrintStreamBase<char> out(&sink);
  {
    XmlTagStacker stacker(out);
    stacker.Push("a");
    stacker.Push("b");
  }
  out.flush();
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(sink.calls.size(), 1u);
}

}  // namespace
