// The markup of N-up sheets made by xpspipeline: each placed page is clipped to
// its own box (checked on xpstopng's rendering), and a page root's attributes
// reach its Canvas only where a Canvas has them.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/Documents.h"
#include "support/Files.h"
#include "support/PackageEntries.h"
#include "support/PngImage.h"
#include "support/ScratchFolder.h"
#include "support/XpsFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr int kDpi = 24;
constexpr double kPixelsPerUnit = kDpi / 96.0;

// The sheet parts of an N-up output, in the order of their numbers.
std::vector<std::string> Sheets(const std::map<std::string, std::string>& package) {
  std::vector<std::pair<int, std::string>> numbered;
  for (const auto& [name, bytes] : package) {
    const std::size_t at = name.rfind("tessera__");
    if (at == std::string::npos || name.size() < 5 || name.compare(name.size() - 5, 5, ".xaml") != 0) continue;
    numbered.emplace_back(std::atoi(name.c_str() + at + 9), bytes);
  }
  std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sheets;
  for (auto& n : numbered) sheets.push_back(std::move(n.second));
  return sheets;
}

bool IsElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool HasAttribute(xmlNode* node, const char* name) {
  return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

// Calls visit for every element of a markup below its root; false when the
// markup is not well-formed.
bool ForEachElement(const std::string& markup, const std::function<void(xmlNode*, int depth)>& visit) {
  xmlDoc* doc = xmlReadMemory(markup.data(), static_cast<int>(markup.size()), "part.xml", nullptr, XML_PARSE_NONET);
  if (!doc) return false;
  const std::function<void(xmlNode*, int)> walk = [&](xmlNode* node, int depth) {
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      visit(child, depth);
      walk(child, depth + 1);
    }
  };
  walk(xmlDocGetRootElement(doc), 1);
  xmlFreeDoc(doc);
  return true;
}

// A placed page's box on the sheet, in sheet units, from its RenderTransform
// and the size of the source page.
struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(double x, double y, double margin) const {
    return x > left + margin && x < right - margin && y > top + margin && y < bottom - margin;
  }
};

Box PlacedBox(const std::string& transform, double width, double height) {
  double m[6] = {};
  EXPECT_EQ(std::sscanf(transform.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]), 6)
      << transform;
  Box b{1e9, 1e9, -1e9, -1e9};
  for (const auto& [x, y] : {std::array<double, 2>{0, 0}, {width, 0}, {0, height}, {width, height}}) {
    const double sx = m[0] * x + m[2] * y + m[4], sy = m[1] * x + m[3] * y + m[5];
    b.left = std::min(b.left, sx);
    b.right = std::max(b.right, sx);
    b.top = std::min(b.top, sy);
    b.bottom = std::max(b.bottom, sy);
  }
  return b;
}

constexpr double kPageWidth = 816, kPageHeight = 1056;

// A page that fills far more than its own box with one colour.
std::string Overflowing(const std::string& colour) {
  return "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" "
         "xml:lang=\"en\"><Path Data=\"M -2000,-2000 L 3000,-2000 3000,3000 -2000,3000 Z\" Fill=\"" +
         colour + "\"/></FixedPage>";
}

class NupMarkup : public ::testing::Test {
 protected:
  bool Has(const std::string& tool) { return RunCommand("command -v " + tool, m_scratch.Path()).status == 0; }

  // Runs the inputs through the N-up printer into a folder; empty on failure.
  fs::path Impose(const std::vector<fs::path>& inputs, const std::string& options) {
    const fs::path out = m_scratch.Path() / ("out-" + std::to_string(++m_runs));
    fs::create_directories(out);
    std::string line = Quote(XPSPIPELINE_EXE) + " run --printer " + Quote(fs::path(EXAMPLES_DIR) / "printers" / "nup") +
                       " --module-dir " + Quote(XPS_MODULE_DIR) + " " + options;
    for (const auto& input : inputs) line += " " + Quote(input);
    line += " -o " + Quote(out);
    const CommandResult r = RunCommand(line, m_scratch.Path());
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    return r.status == 0 ? out : fs::path();
  }

  ScratchFolder m_scratch;
  int m_runs = 0;
};

// Each page fills the plane far beyond its box with a colour of its own; on the
// sheet every cell shows its own page's colour only and the rest stays white.
TEST_F(NupMarkup, APageDrawingBeyondItsBoxStaysInsideItsCell) {
  if (!Has("xpstopng")) GTEST_SKIP() << "xpstopng is not installed";
  const std::vector<std::array<int, 3>> colours{{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {255, 160, 0}};
  std::vector<std::string> pages;
  for (const auto& c : colours) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "#FF%02X%02X%02X", c[0], c[1], c[2]);
    pages.push_back(Overflowing(hex));
  }
  const fs::path input = m_scratch.Path() / "overflowing.xps";
  WriteZip(input, OneDocumentPackage(pages));

  const std::pair<const char*, std::size_t> cases[] = {
      {"--nup 4", 4}, {"--nup 2", 2}, {"--nup 6 --orientation Landscape", 4}, {"--nup 9 --media ISOA3", 4}};
  for (const auto& [options, placedOnFirst] : cases) {
    SCOPED_TRACE(options);
    const fs::path out = Impose({input}, options);
    ASSERT_FALSE(out.empty());
    const fs::path output = out / input.filename();
    const std::vector<std::string> sheets = Sheets(ReadPackage(output));
    ASSERT_FALSE(sheets.empty());

    // The boxes of the first sheet's pages, from their Canvas transforms.
    double sheetWidth = 0;
    std::vector<Box> boxes;
    xmlDoc* doc = xmlReadMemory(sheets[0].data(), static_cast<int>(sheets[0].size()), "sheet.xml", nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNode* root = xmlDocGetRootElement(doc);
    sheetWidth = std::atof(Attribute(root, "Width").c_str());
    for (xmlNode* child = root->children; child; child = child->next) {
      if (!IsElement(child, "Canvas")) continue;
      EXPECT_EQ(Attribute(child, "Clip"), "M 0,0 L 816,0 816,1056 0,1056 Z");
      boxes.push_back(PlacedBox(Attribute(child, "RenderTransform"), kPageWidth, kPageHeight));
    }
    xmlFreeDoc(doc);
    ASSERT_EQ(boxes.size(), placedOnFirst);

    const fs::path stem = m_scratch.Path() / ("render-" + std::to_string(m_runs));
    const CommandResult r =
        RunCommand("xpstopng -r " + std::to_string(kDpi) + " -f 1 -l 1 " + Quote(output) + " " + Quote(stem),
                   m_scratch.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    const RgbImage image = ReadPng(stem.string() + "-1.png", &error);
    ASSERT_FALSE(image.Empty()) << error;
    EXPECT_NEAR(image.width, sheetWidth * kPixelsPerUnit, 1.5);

    // Pixels a pixel and a half inside a box or outside every box; edges blur.
    const double margin = 1.5 / kPixelsPerUnit;
    long wrong = 0;
    std::string first;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const double sx = (x + 0.5) / kPixelsPerUnit, sy = (y + 0.5) / kPixelsPerUnit;
        std::array<int, 3> expected{255, 255, 255};
        bool decided = true;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          if (boxes[i].Contains(sx, sy, margin)) expected = colours[i];
          else if (boxes[i].Contains(sx, sy, -margin)) decided = false;
        }
        if (!decided) continue;
        const unsigned char* p = image.At(x, y);
        bool off = false;
        for (int k = 0; k < 3; ++k) off = off || std::abs(p[k] - expected[k]) > 48;
        if (off && wrong++ == 0) {
          first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(p[0]) + "," +
                  std::to_string(p[1]) + "," + std::to_string(p[2]);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << first;
  }
}

// A page root with the attributes a FixedPage may carry: those a Canvas does
// not have are left out, the others kept.
TEST_F(NupMarkup, CanvasesCarryOnlyTheAttributesACanvasHas) {
  const fs::path boxed = m_scratch.Path() / "boxed.xps";
  const std::string page =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Width=\"816\" Height=\"1056\" "
      "BleedBox=\"-10,-10,836,1076\" ContentBox=\"20,20,776,1016\" Name=\"Page1\" xml:lang=\"de-DE\">"
      "<Path Data=\"M 10,10 L 100,10 100,100 Z\" Fill=\"#FF0000\"/></FixedPage>";
  WriteZip(boxed, OneDocumentPackage({page, page}));

  std::vector<fs::path> inputs = e2e::XpsFilesIn(E2E_DOCUMENTS);
  for (const auto& shared : e2e::XpsFilesIn(e2e::SharedTestData())) inputs.push_back(shared);
  inputs.push_back(boxed);
  const fs::path out = Impose(inputs, "--nup 4");
  ASSERT_FALSE(out.empty());
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const std::vector<std::string> sheets = Sheets(ReadPackage(out / input.filename()));
    EXPECT_FALSE(sheets.empty());
    std::size_t placed = 0;
    for (const std::string& sheet : sheets) {
      const bool wellFormed = ForEachElement(sheet, [&](xmlNode* node, int depth) {
        if (!IsElement(node, "Canvas")) return;
        EXPECT_FALSE(HasAttribute(node, "BleedBox"));
        EXPECT_FALSE(HasAttribute(node, "ContentBox"));
        if (depth == 1) ++placed;
        if (depth == 1 && input == boxed) {
          EXPECT_EQ(Attribute(node, "Name"), "Page1");
          EXPECT_EQ(Attribute(node, "lang"), "de-DE");
          EXPECT_NE(node->nsDef, nullptr);
        }
      });
      EXPECT_TRUE(wellFormed);
    }
    EXPECT_GT(placed, 0u);
  }
}

}  // namespace
