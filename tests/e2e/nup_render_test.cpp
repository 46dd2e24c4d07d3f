// What an N-up sheet looks like: each sheet is rendered with xpstopng (and,
// where installed, with MuPDF's mutool as a second reader) and compared with
// the sheet composed here from the source pages' own renderings,
// each mapped into its cell through the RenderTransform its Canvas carries.
// The transforms themselves are checked against the sheet (every page inside
// it, in a cell of its own, upright where the layout keeps pages upright), and
// the comparison is shown to catch a page in the wrong cell, turned, mirrored
// or missing.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <cstdlib>
#include <tuple>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/PngImage.h"
#include "support/ScratchFolder.h"
#include "support/XpsFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

constexpr int kDpi = 24;
constexpr double kPixelsPerUnit = kDpi / 96.0;

// One entry of a zip package, or nothing.
std::optional<std::string> ReadEntry(const fs::path& file, const std::string& name) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (!archive) return std::nullopt;
  std::optional<std::string> bytes;
  zip_stat_t stat;
  if (zip_stat(archive, name.c_str(), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
    if (zip_file_t* entry = zip_fopen(archive, name.c_str(), 0)) {
      std::string data(static_cast<std::size_t>(stat.size), '\0');
      if (zip_fread(entry, data.data(), stat.size) == static_cast<zip_int64_t>(stat.size)) bytes = std::move(data);
      zip_fclose(entry);
    }
  }
  zip_close(archive);
  return bytes;
}

// Resolves a part reference against the part that makes it.
std::string ResolvePart(const std::string& from, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  return (fs::path(from).parent_path() / target).lexically_normal().generic_string();
}

// x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy, as XPS matrices read.
struct Affine {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  static std::optional<Affine> Parse(const std::string& text) {
    Affine a;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf%c", &a.m11, &a.m12, &a.m21, &a.m22, &a.dx, &a.dy, &tail) !=
        6) {
      return std::nullopt;
    }
    return a;
  }
  std::array<double, 2> Apply(double x, double y) const { return {m11 * x + m21 * y + dx, m12 * x + m22 * y + dy}; }
  Affine Inverse() const {
    const double det = m11 * m22 - m12 * m21;
    Affine i;
    i.m11 = m22 / det;
    i.m12 = -m12 / det;
    i.m21 = -m21 / det;
    i.m22 = m11 / det;
    i.dx = -(i.m11 * dx + i.m21 * dy);
    i.dy = -(i.m12 * dx + i.m22 * dy);
    return i;
  }
  // This transform applied after another.
  Affine After(const Affine& first) const {
    Affine r;
    r.m11 = m11 * first.m11 + m21 * first.m12;
    r.m12 = m12 * first.m11 + m22 * first.m12;
    r.m21 = m11 * first.m21 + m21 * first.m22;
    r.m22 = m12 * first.m21 + m22 * first.m22;
    const auto offset = Apply(first.dx, first.dy);
    r.dx = offset[0];
    r.dy = offset[1];
    return r;
  }
};

std::string AttributeOf(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool NamedAs(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// A fixed page's size and the RenderTransform of each Canvas directly under it.
struct PageMarkup {
  double width = 0;
  double height = 0;
  std::vector<Affine> canvases;
};

std::optional<PageMarkup> ParsePage(const std::string& markup) {
  xmlDoc* doc = xmlReadMemory(markup.data(), static_cast<int>(markup.size()), "page.xml", nullptr, XML_PARSE_NONET);
  if (!doc) return std::nullopt;
  std::optional<PageMarkup> page;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root && NamedAs(root, "FixedPage")) {
    PageMarkup p;
    p.width = std::atof(AttributeOf(root, "Width").c_str());
    p.height = std::atof(AttributeOf(root, "Height").c_str());
    bool valid = p.width > 0 && p.height > 0;
    for (xmlNode* child = root->children; child; child = child->next) {
      if (!NamedAs(child, "Canvas")) continue;
      const auto transform = Affine::Parse(AttributeOf(child, "RenderTransform"));
      valid = valid && transform.has_value();
      if (transform) p.canvases.push_back(*transform);
    }
    if (valid) page = p;
  }
  xmlFreeDoc(doc);
  return page;
}

// The page parts of a package's first fixed document, in order.
std::vector<std::string> PageNames(const fs::path& package) {
  std::vector<std::string> names;
  const auto sequence = ReadEntry(package, "FixedDocumentSequence.fdseq");
  if (!sequence) return names;
  xmlDoc* seq = xmlReadMemory(sequence->data(), static_cast<int>(sequence->size()), "seq.xml", nullptr, XML_PARSE_NONET);
  if (!seq) return names;
  std::string document;
  xmlNode* root = xmlDocGetRootElement(seq);
  for (xmlNode* n = root ? root->children : nullptr; n && document.empty(); n = n->next) {
    if (NamedAs(n, "DocumentReference")) document = ResolvePart("FixedDocumentSequence.fdseq", AttributeOf(n, "Source"));
  }
  xmlFreeDoc(seq);
  const auto markup = ReadEntry(package, document);
  if (!markup) return names;
  xmlDoc* doc = xmlReadMemory(markup->data(), static_cast<int>(markup->size()), "doc.xml", nullptr, XML_PARSE_NONET);
  if (!doc) return names;
  root = xmlDocGetRootElement(doc);
  for (xmlNode* n = root ? root->children : nullptr; n; n = n->next) {
    if (NamedAs(n, "PageContent")) names.push_back(ResolvePart(document, AttributeOf(n, "Source")));
  }
  xmlFreeDoc(doc);
  return names;
}

// A source page as it is drawn on the sheet.
struct Placement {
  Affine transform;       // page units to sheet units
  double width = 0;       // the page's size in its own units
  double height = 0;
  const RgbImage* image = nullptr;  // the page rendered on its own
};

// The colour of a page image at a page position, bilinear between pixel centres.
std::array<double, 3> Sample(const RgbImage& image, double x, double y) {
  const double px = std::clamp(x * kPixelsPerUnit - 0.5, 0.0, image.width - 1.0);
  const double py = std::clamp(y * kPixelsPerUnit - 0.5, 0.0, image.height - 1.0);
  const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
  const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
  const double fx = px - x0, fy = py - y0;
  std::array<double, 3> c{};
  for (int k = 0; k < 3; ++k) {
    const double top = image.At(x0, y0)[k] * (1 - fx) + image.At(x1, y0)[k] * fx;
    const double bottom = image.At(x0, y1)[k] * (1 - fx) + image.At(x1, y1)[k] * fx;
    c[k] = top * (1 - fy) + bottom * fy;
  }
  return c;
}

// Which placement covers a sheet pixel's centre (the first), or -1.
int RegionOf(const std::vector<Placement>& placements, const std::vector<Affine>& inverses, int x, int y,
             std::array<double, 2>* at = nullptr) {
  const double sx = (x + 0.5) / kPixelsPerUnit, sy = (y + 0.5) / kPixelsPerUnit;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const auto p = inverses[i].Apply(sx, sy);
    if (p[0] >= 0 && p[1] >= 0 && p[0] < placements[i].width && p[1] < placements[i].height) {
      if (at) *at = p;
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::vector<Affine> Inverses(const std::vector<Placement>& placements) {
  std::vector<Affine> inverses;
  for (const auto& p : placements) inverses.push_back(p.transform.Inverse());
  return inverses;
}

// The sheet as the placements say it should look: white where no page lies.
RgbImage Compose(int width, int height, const std::vector<Placement>& placements) {
  RgbImage sheet{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3, 255)};
  const auto inverses = Inverses(placements);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::array<double, 2> at{};
      const int region = RegionOf(placements, inverses, x, y, &at);
      if (region < 0) continue;
      const auto c = Sample(*placements[region].image, at[0], at[1]);
      for (int k = 0; k < 3; ++k) sheet.At(x, y)[k] = static_cast<unsigned char>(std::lround(c[k]));
    }
  }
  return sheet;
}

// How far a rendering is from the composed sheet, in its worst region (a
// page's cell or the rest of the sheet): the mean absolute difference per
// channel and the share of pixels off by more than a third of the range.
struct Difference {
  double mean = 0;
  double offShare = 0;
  int region = -1;
};

std::ostream& operator<<(std::ostream& out, const Difference& d) {
  return out << "mean " << d.mean << ", off " << d.offShare * 100 << "% in region " << d.region;
}

constexpr double kMaxMean = 8;
constexpr double kMaxOffShare = 0.03;

bool Matches(const Difference& d) { return d.mean <= kMaxMean && d.offShare <= kMaxOffShare; }

// The worst region of a rendering against what the placements ask for. The
// regions are those of the placements the rendering was made from, so a page
// that went missing from the expectation is still compared where it was drawn.
Difference Compare(const RgbImage& rendered, const RgbImage& expected, const std::vector<Placement>& regions) {
  if (rendered.width != expected.width || rendered.height != expected.height) return {255, 1, -2};
  const auto inverses = Inverses(regions);
  std::vector<double> sums(regions.size() + 1, 0);
  std::vector<long> off(regions.size() + 1, 0), count(regions.size() + 1, 0);
  for (int y = 0; y < rendered.height; ++y) {
    for (int x = 0; x < rendered.width; ++x) {
      const std::size_t region = static_cast<std::size_t>(RegionOf(regions, inverses, x, y) + 1);
      int worst = 0;
      for (int k = 0; k < 3; ++k) {
        const int d = std::abs(rendered.At(x, y)[k] - expected.At(x, y)[k]);
        sums[region] += d;
        worst = std::max(worst, d);
      }
      off[region] += worst > 85;
      ++count[region];
    }
  }
  Difference worst;
  for (std::size_t r = 0; r < sums.size(); ++r) {
    if (count[r] == 0) continue;
    Difference d{sums[r] / (3.0 * count[r]), static_cast<double>(off[r]) / count[r], static_cast<int>(r) - 1};
    if (d.mean > worst.mean || d.offShare > worst.offShare) {
      worst.mean = std::max(worst.mean, d.mean);
      worst.offShare = std::max(worst.offShare, d.offShare);
      worst.region = d.region;
    }
  }
  return worst;
}

// Four A4 pages that are easy to tell apart and look different turned or
// mirrored: a frame, a square of the page's own colour at the top left, an
// arrow pointing up on the right and the page number at the bottom left.
const char* const kPagesPs = R"(%!PS-Adobe-3.0
%%Pages: 4
%%BoundingBox: 0 0 595 842
%%EndComments
/Helvetica-Bold findfont 300 scalefont setfont
/colours [[0.9 0.1 0.1] [0.1 0.7 0.2] [0.1 0.2 0.9] [0.9 0.6 0.0]] def
1 1 4 {
  /n exch def
  << /PageSize [595 842] >> setpagedevice
  0 setgray 8 setlinewidth 20 20 555 802 rectstroke
  colours n 1 sub get aload pop setrgbcolor
  40 622 180 180 rectfill
  0.2 setgray
  420 120 60 400 rectfill
  newpath 360 520 moveto 450 700 lineto 540 520 lineto closepath fill
  0 setgray 60 140 moveto n 3 string cvs show
  showpage
} for
%%EOF
)";

bool HasTool(const std::string& tool, const fs::path& scratch) {
  return RunCommand("command -v " + tool, scratch).status == 0;
}

// A package's pages: their markup and their renderings.
struct Rendered {
  std::vector<PageMarkup> markup;
  std::vector<RgbImage> images;
  std::vector<RgbImage> second;  // as mutool draws them, when it is installed
};

// The placements of one sheet: its k-th Canvas carries source page
// first + k; a sheet holding more canvases than pages are left fails.
std::vector<Placement> PlacementsOf(const PageMarkup& sheet, const Rendered& source, std::size_t first) {
  std::vector<Placement> placements;
  for (std::size_t k = 0; k < sheet.canvases.size(); ++k) {
    EXPECT_LT(first + k, source.images.size()) << "more pages placed than the document has";
    if (first + k >= source.images.size()) break;
    const PageMarkup& page = source.markup[first + k];
    placements.push_back({sheet.canvases[k], page.width, page.height, &source.images[first + k]});
  }
  return placements;
}

// Corners of a placed page in sheet units: its bounding box.
struct Box {
  double left, top, right, bottom;
};

Box BoundsOf(const Placement& p) {
  Box b{1e9, 1e9, -1e9, -1e9};
  for (const auto& corner : {std::array<double, 2>{0, 0}, {p.width, 0}, {0, p.height}, {p.width, p.height}}) {
    const auto s = p.transform.Apply(corner[0], corner[1]);
    b.left = std::min(b.left, s[0]);
    b.right = std::max(b.right, s[0]);
    b.top = std::min(b.top, s[1]);
    b.bottom = std::max(b.bottom, s[1]);
  }
  return b;
}

// Whether two placed pages overlap by more than a rounding slack: half a
// hundredth of the page's size, what scale factors of two decimals could move
// a far edge by (the markup now has four).
bool Overlap(const Box& a, const Box& b, double pageSize) {
  const double slack = 0.005 * pageSize + 0.5;
  return a.left + slack < b.right && b.left + slack < a.right && a.top + slack < b.bottom && b.top + slack < a.bottom;
}

// How a placed page is turned: 0 upright, 90 a quarter turn clockwise, 180,
// 270; -1 for anything else (mirrored, skewed, unevenly scaled).
int TurnOf(const Affine& t) {
  const double eps = 0.005;
  const auto zero = [&](double v) { return std::abs(v) <= eps; };
  if (zero(t.m12) && zero(t.m21) && std::abs(t.m11 - t.m22) <= eps) return t.m11 > 0 ? 0 : 180;
  if (zero(t.m11) && zero(t.m22) && std::abs(t.m12 + t.m21) <= eps) return t.m12 > 0 ? 90 : 270;
  return -1;
}

// Every page inside the sheet, in a cell of its own, turned as expected
// (0 upright; a quarter turn either way when expected is 90).
void ExpectLaidOut(const PageMarkup& sheet, const std::vector<Placement>& placements, int expectedTurn) {
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    SCOPED_TRACE("placed page " + std::to_string(i + 1));
    const Box b = BoundsOf(placements[i]);
    EXPECT_GE(b.left, -0.01);
    EXPECT_GE(b.top, -0.01);
    EXPECT_LE(b.right, sheet.width + 0.01);
    EXPECT_LE(b.bottom, sheet.height + 0.01);
    const int turn = TurnOf(placements[i].transform);
    if (expectedTurn == 0) {
      EXPECT_EQ(turn, 0);
    } else {
      EXPECT_TRUE(turn == 90 || turn == 270) << turn;
      EXPECT_EQ(turn, TurnOf(placements[0].transform)) << "the pages of one sheet turn the same way";
    }
    for (std::size_t j = 0; j < boxes.size(); ++j) EXPECT_FALSE(Overlap(b, boxes[j], std::max(placements[i].width, placements[i].height))) << "overlaps page " << j + 1;
    boxes.push_back(b);
  }
}

// Each sheet's rendering against the sheet composed from the source pages.
void ExpectSheetsMatch(const Rendered& sheets, const Rendered& source, std::size_t perSheet) {
  for (std::size_t s = 0; s < sheets.images.size(); ++s) {
    SCOPED_TRACE("sheet " + std::to_string(s + 1));
    const auto placements = PlacementsOf(sheets.markup[s], source, s * perSheet);
    const RgbImage& rendered = sheets.images[s];
    const Difference d = Compare(rendered, Compose(rendered.width, rendered.height, placements), placements);
    EXPECT_TRUE(Matches(d)) << d;
    if (s < sheets.second.size()) {
      const RgbImage& drawn = sheets.second[s];
      const Difference m = Compare(drawn, Compose(drawn.width, drawn.height, placements), placements);
      EXPECT_TRUE(Matches(m)) << "mutool: " << m;
    }
  }
}

// The cell of a 2 x 2 sheet that a placed page's centre lies in: column and
// row, 0 for left or top, 1 for right or bottom.
std::array<int, 2> QuadrantOf(const PageMarkup& sheet, const Placement& p) {
  const Box b = BoundsOf(p);
  return {(b.left + b.right) / 2 > sheet.width / 2 ? 1 : 0, (b.top + b.bottom) / 2 > sheet.height / 2 ? 1 : 0};
}

struct SheetCase {
  const char* options;
  std::size_t perSheet;
  int turn;  // 0: upright; 90: a quarter turn either way
};

class NupRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasTool("xpstopng", m_scratch.Path())) GTEST_SKIP() << "xpstopng is not installed";
    m_mutool = HasTool("mutool", m_scratch.Path());
  }

  // Renders every page of a package; fails the test when a page will not.
  Rendered Render(const fs::path& package) {
    Rendered r;
    const auto names = PageNames(package);
    EXPECT_FALSE(names.empty()) << package;
    const fs::path stem = m_scratch.Path() / ("render-" + package.stem().string());
    const CommandResult run =
        RunCommand("xpstopng -r " + std::to_string(kDpi) + " " + Quote(package) + " " + Quote(stem), m_scratch.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("rror"), std::string::npos) << run.err;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto bytes = ReadEntry(package, names[i]);
      const auto page = bytes ? ParsePage(*bytes) : std::nullopt;
      EXPECT_TRUE(page.has_value()) << names[i];
      r.markup.push_back(page.value_or(PageMarkup{}));
      std::string error;
      r.images.push_back(ReadPng(stem.string() + "-" + std::to_string(i + 1) + ".png", &error));
      EXPECT_FALSE(r.images.back().Empty()) << names[i] << ": " << error;
    }
    // The second reader reads every package too, to the same page sizes.
    if (m_mutool) {
      const std::vector<RgbImage> second = RenderWithMutool(package, kDpi);
      EXPECT_EQ(second.size(), r.images.size()) << "mutool: " << package;
      for (std::size_t i = 0; i < std::min(second.size(), r.images.size()); ++i) {
        EXPECT_NEAR(second[i].width, r.images[i].width, 1) << "mutool page " << i + 1;
        EXPECT_NEAR(second[i].height, r.images[i].height, 1) << "mutool page " << i + 1;
      }
      r.second = second;
    }
    return r;
  }

  // Every page of a package as MuPDF draws it; fails the test when it cannot.
  std::vector<RgbImage> RenderWithMutool(const fs::path& package, int dpi) {
    const fs::path stem = m_scratch.Path() / ("mutool-" + std::to_string(++m_renders) + "-" + package.stem().string());
    const CommandResult run = RunCommand("mutool draw -q -r " + std::to_string(dpi) + " -o " +
                                             Quote(stem.string() + "-%d.png") + " " + Quote(package),
                                         m_scratch.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("rror"), std::string::npos) << run.err;
    std::vector<RgbImage> images;
    for (int page = 1; fs::exists(stem.string() + "-" + std::to_string(page) + ".png"); ++page) {
      images.push_back(ReadPng(stem.string() + "-" + std::to_string(page) + ".png"));
      EXPECT_FALSE(images.back().Empty()) << "mutool page " << page;
    }
    return images;
  }

  // Every page of a package as xpstopng draws it.
  std::vector<RgbImage> RenderWithXpstopng(const fs::path& package, int dpi) {
    const fs::path stem = m_scratch.Path() / ("gxps-" + std::to_string(++m_renders) + "-" + package.stem().string());
    const CommandResult run =
        RunCommand("xpstopng -r " + std::to_string(dpi) + " " + Quote(package) + " " + Quote(stem), m_scratch.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("rror"), std::string::npos) << run.err;
    std::vector<RgbImage> images;
    for (int page = 1; fs::exists(stem.string() + "-" + std::to_string(page) + ".png"); ++page) {
      images.push_back(ReadPng(stem.string() + "-" + std::to_string(page) + ".png"));
      EXPECT_FALSE(images.back().Empty()) << "xpstopng page " << page;
    }
    return images;
  }

  // Runs a package through the N-up printer; the output, or empty on failure.
  fs::path Impose(const fs::path& input, const std::string& options) {
    const fs::path out = m_scratch.Path() / (input.stem().string() + "-" + std::to_string(++m_runs) + ".xps");
    const CommandResult r =
        RunCommand(Quote(XPSPIPELINE_EXE) + " run --printer " + Quote(fs::path(EXAMPLES_DIR) / "printers" / "nup") +
                       " --module-dir " + Quote(XPS_MODULE_DIR) + " " + options + " " + Quote(input) + " -o " +
                       Quote(out),
                   m_scratch.Path());
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    return r.status == 0 ? out : fs::path();
  }

  // The four-page PostScript document made into XPS by Ghostscript.
  fs::path FourPages() {
    if (!HasTool("gs", m_scratch.Path())) return {};
    const fs::path ps = m_scratch.Write("pages.ps", kPagesPs);
    const fs::path xps = m_scratch.Path() / "pages.xps";
    const CommandResult r = RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=xpswrite -sOutputFile=" + Quote(xps) +
                                           " " + Quote(ps),
                                       m_scratch.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? xps : fs::path();
  }

  // Runs the document through each case: every page inside its sheet, in a
  // cell of its own, turned as the case says, and drawn as its transform says.
  void ExpectSheetCases(const fs::path& input, const Rendered& source, const std::vector<SheetCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.options);
      const fs::path output = Impose(input, c.options);
      if (output.empty()) continue;
      const Rendered sheets = Render(output);
      ASSERT_EQ(sheets.images.size(), (source.images.size() + c.perSheet - 1) / c.perSheet);
      for (std::size_t s = 0; s < sheets.markup.size(); ++s) {
        SCOPED_TRACE("sheet " + std::to_string(s + 1));
        const std::size_t expected = std::min(c.perSheet, source.images.size() - s * c.perSheet);
        ASSERT_EQ(sheets.markup[s].canvases.size(), expected);
        ExpectLaidOut(sheets.markup[s], PlacementsOf(sheets.markup[s], source, s * c.perSheet), c.turn);
      }
      ExpectSheetsMatch(sheets, source, c.perSheet);
    }
  }

  ScratchFolder m_scratch;
  int m_runs = 0;
  int m_renders = 0;
  bool m_mutool = false;  // MuPDF's reader is installed (Debian mupdf-tools)
};

TEST_F(NupRender, FourUpSheetShowsEachPageInItsCell) {
  const fs::path input = FourPages();
  if (input.empty()) GTEST_SKIP() << "Ghostscript is not installed";
  const Rendered source = Render(input);
  ASSERT_EQ(source.images.size(), 4u);
  const fs::path output = Impose(input, "--nup 4");
  ASSERT_FALSE(output.empty());
  const Rendered sheets = Render(output);
  ASSERT_EQ(sheets.images.size(), 1u);
  const PageMarkup& sheet = sheets.markup[0];
  ASSERT_EQ(sheet.canvases.size(), 4u);
  const auto placements = PlacementsOf(sheet, source, 0);
  ExpectLaidOut(sheet, placements, 0);

  // The default order fills rows left to right, top to bottom.
  const std::array<std::array<int, 2>, 4> rows{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  for (std::size_t i = 0; i < placements.size(); ++i) EXPECT_EQ(QuadrantOf(sheet, placements[i]), rows[i]) << i + 1;

  const RgbImage& rendered = sheets.images[0];
  const Difference d = Compare(rendered, Compose(rendered.width, rendered.height, placements), placements);
  EXPECT_TRUE(Matches(d)) << d;
  // MuPDF draws the same sheet.
  if (!sheets.second.empty()) {
    const RgbImage& drawn = sheets.second[0];
    const Difference m = Compare(drawn, Compose(drawn.width, drawn.height, placements), placements);
    EXPECT_TRUE(Matches(m)) << "mutool: " << m;
  }

  // The comparison tells a sound sheet from one whose pages went astray.
  const auto about = [&](std::size_t page, const Affine& local) {
    const Placement& p = placements[page];
    Affine toOrigin{1, 0, 0, 1, -p.width / 2, -p.height / 2};
    Affine back{1, 0, 0, 1, p.width / 2, p.height / 2};
    return p.transform.After(back.After(local.After(toOrigin)));
  };
  struct Corruption {
    const char* what;
    std::function<void(std::vector<Placement>&)> apply;
  };
  const Corruption corruptions[] = {
      {"pages 1 and 2 swap cells", [](std::vector<Placement>& p) { std::swap(p[0].transform, p[1].transform); }},
      {"pages 2 and 3 swap cells", [](std::vector<Placement>& p) { std::swap(p[1].transform, p[2].transform); }},
      {"page 3 turned half a turn", [&](std::vector<Placement>& p) { p[2].transform = about(2, {-1, 0, 0, -1, 0, 0}); }},
      {"page 4 mirrored left to right", [&](std::vector<Placement>& p) { p[3].transform = about(3, {-1, 0, 0, 1, 0, 0}); }},
      {"page 1 mirrored top to bottom", [&](std::vector<Placement>& p) { p[0].transform = about(0, {1, 0, 0, -1, 0, 0}); }},
      {"page 2 missing", [](std::vector<Placement>& p) { p.erase(p.begin() + 1); }},
      {"page 4 shifted by an eighth of a cell",
       [](std::vector<Placement>& p) { p[3].transform.dx += p[3].width * p[3].transform.m11 / 8; }},
  };
  for (const auto& c : corruptions) {
    SCOPED_TRACE(c.what);
    std::vector<Placement> wrong = placements;
    c.apply(wrong);
    const Difference w = Compare(rendered, Compose(rendered.width, rendered.height, wrong), placements);
    EXPECT_FALSE(Matches(w)) << w;
  }
}

// Each presentation order names the direction pages run first, then the one
// the next row or column follows.
TEST_F(NupRender, EachPresentationOrderFillsTheCellsInItsSequence) {
  const fs::path input = FourPages();
  if (input.empty()) GTEST_SKIP() << "Ghostscript is not installed";
  const Rendered source = Render(input);
  ASSERT_EQ(source.images.size(), 4u);
  using Cells = std::array<std::array<int, 2>, 4>;  // column and row of pages 1 to 4
  const std::pair<const char*, Cells> orders[] = {
      {"RightBottom", {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}}, {"BottomRight", {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}}},
      {"LeftBottom", {{{1, 0}, {0, 0}, {1, 1}, {0, 1}}}},  {"BottomLeft", {{{1, 0}, {1, 1}, {0, 0}, {0, 1}}}},
      {"RightTop", {{{0, 1}, {1, 1}, {0, 0}, {1, 0}}}},    {"TopRight", {{{0, 1}, {0, 0}, {1, 1}, {1, 0}}}},
      {"LeftTop", {{{1, 1}, {0, 1}, {1, 0}, {0, 0}}}},     {"TopLeft", {{{1, 1}, {1, 0}, {0, 1}, {0, 0}}}},
  };
  for (const auto& [order, cells] : orders) {
    SCOPED_TRACE(order);
    const fs::path output = Impose(input, std::string("--nup 4 --order ") + order);
    ASSERT_FALSE(output.empty());
    const Rendered sheets = Render(output);
    ASSERT_EQ(sheets.images.size(), 1u);
    ASSERT_EQ(sheets.markup[0].canvases.size(), 4u);
    const auto placements = PlacementsOf(sheets.markup[0], source, 0);
    ExpectLaidOut(sheets.markup[0], placements, 0);
    for (std::size_t i = 0; i < placements.size(); ++i) {
      EXPECT_EQ(QuadrantOf(sheets.markup[0], placements[i]), cells[i]) << "page " << i + 1;
    }
    ExpectSheetsMatch(sheets, source, 4);
  }
}

TEST_F(NupRender, LandscapeAndTurnedSheetsKeepEveryPageOnTheSheet) {
  const fs::path input = FourPages();
  if (input.empty()) GTEST_SKIP() << "Ghostscript is not installed";
  const Rendered source = Render(input);
  ASSERT_EQ(source.images.size(), 4u);
  // The sheet part keeps the media's own width and height; ISOA4Rotated is
  // A4 fed long edge first, so its sheets are wider than high. A Landscape
  // ticket turns every page a quarter on the sheet (upright with the sheet
  // held as the Print Schema turns Landscape content).
  ExpectSheetCases(input, source,
                   {
                       {"--nup 4 --media ISOA4 --orientation Landscape", 4, 90},
                       {"--nup 2 --media ISOA4 --orientation Landscape", 2, 90},
                       {"--nup 2 --media ISOA4 --orientation Portrait", 2, 90},
                       {"--nup 6 --media ISOA4 --orientation Landscape", 6, 90},
                       {"--nup 2 --media ISODLEnvelope --orientation Landscape", 2, 90},
                       {"--nup 4 --media ISOA4Rotated --orientation Portrait", 4, 90},
                       {"--nup 2 --media ISOA4Rotated --orientation Portrait", 2, 0},
                       {"--nup 8", 8, 90},
                       {"--nup 9", 9, 0},
                       {"--nup 16 --media ISOA3", 16, 0},
                   });
}

// A Landscape ticket on media already wider than high (ISOA4Rotated, 1122.52 x
// 793.70): the provider reports the imageable area for the turned page, taller
// than wide. Laid out as if it were the media's own, both 2-up pages came out
// upside down and partly below the sheet, and the second 4-up row ran off it.
TEST_F(NupRender, LandscapeOnLongEdgeFirstMediaKeepsEveryPageOnTheSheet) {
  const fs::path input = FourPages();
  if (input.empty()) GTEST_SKIP() << "Ghostscript is not installed";
  const Rendered source = Render(input);
  ASSERT_EQ(source.images.size(), 4u);
  ExpectSheetCases(input, source,
                   {
                       {"--nup 4 --media ISOA4Rotated --orientation Landscape", 4, 90},
                       {"--nup 2 --media ISOA4Rotated --orientation Landscape", 2, 90},
                   });
}


// A picture that shows which way it is turned: red on the left, blue on the
// right, a green band along the top.
RgbImage MarkImage() {
  RgbImage image{8, 8, std::vector<unsigned char>(8 * 8 * 3)};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      unsigned char* p = image.At(x, y);
      if (y < 2) {
        p[0] = 30, p[1] = 170, p[2] = 40;
      } else if (x < 4) {
        p[0] = 220, p[1] = 30, p[2] = 30;
      } else {
        p[0] = 30, p[1] = 40, p[2] = 210;
      }
    }
  }
  return image;
}


// Pixels of a rendering near a colour.
long CountNear(const RgbImage& image, int r, int g, int b) {
  long n = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = image.At(x, y);
      n += std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) < 60;
    }
  }
  return n;
}

TEST_F(NupRender, SheetElsewhereThanThePagesStillDrawsTheirFontAndImage) {
  const fs::path font = SystemTrueTypeFont();
  if (font.empty()) GTEST_SKIP() << "no TrueType font under /usr/share/fonts";
  const std::string png = PngBytes(MarkImage());
  ASSERT_FALSE(png.empty());
  const fs::path input = m_scratch.Path() / "relative.xps";
  WriteZip(input, RelativeReferencePackage(ReadAll(font), png));
  const Rendered source = Render(input);
  ASSERT_EQ(source.images.size(), 2u);
  // The pages themselves show the text and the picture, or the comparison
  // below would prove nothing.
  for (const auto& image : source.images) {
    EXPECT_GT(CountNear(image, 0, 0, 0), 40);
    EXPECT_GT(CountNear(image, 220, 30, 30), 300);
    EXPECT_GT(CountNear(image, 30, 40, 210), 300);
    EXPECT_GT(CountNear(image, 30, 170, 40), 100);
  }

  for (const auto& c : std::vector<SheetCase>{{"--nup 2", 2, 90}, {"--nup 4", 4, 0}}) {
    SCOPED_TRACE(c.options);
    const fs::path output = Impose(input, c.options);
    ASSERT_FALSE(output.empty());
    const auto sheetNames = PageNames(output);
    ASSERT_EQ(sheetNames.size(), 1u);
    EXPECT_NE(fs::path(sheetNames[0]).parent_path(), fs::path("Documents/1/Pages")) << sheetNames[0];
    const Rendered sheets = Render(output);
    ASSERT_EQ(sheets.images.size(), 1u);
    ASSERT_EQ(sheets.markup[0].canvases.size(), 2u);
    ExpectLaidOut(sheets.markup[0], PlacementsOf(sheets.markup[0], source, 0), c.turn);
    ExpectSheetsMatch(sheets, source, c.perSheet);
    const RgbImage& sheet = sheets.images[0];
    EXPECT_GT(CountNear(sheet, 0, 0, 0), 20) << "the glyphs are not drawn";
    EXPECT_GT(CountNear(sheet, 220, 30, 30), 100) << "the image is not drawn";
  }
}

// ---------------------------------------------------------------------------
// Marked pages: each page is filled to its edges with a light grey and carries
// two blocks of its own colour near its top, a large one on the left and a
// small one on the right. From a rendering the large block tells where the
// page lies, and the way from the large block to the small one tells which way
// the page's top runs: to the right when upright.

// Colours no two of which are the same hue at another strength, so a block's
// antialiased edge never reads as another page's block.
const std::array<std::array<int, 3>, 16> kPageColours{{{255, 0, 0},   {0, 0, 255},   {0, 255, 0},   {0, 0, 0},
                                                       {255, 0, 255}, {0, 128, 255}, {128, 0, 255}, {255, 128, 0},
                                                       {255, 0, 128}, {0, 128, 128}, {128, 0, 128}, {128, 128, 0},
                                                       {0, 0, 128},   {128, 0, 0},   {0, 128, 0},   {0, 255, 255}}};

std::string Hex(const std::array<int, 3>& c) {
  char text[16];
  std::snprintf(text, sizeof text, "#FF%02X%02X%02X", c[0], c[1], c[2]);
  return text;
}

// A package of count marked pages of width x height (1/96 inch).
ZipEntries MarkedPages(int count, double width, double height) {
  const auto rect = [&](double l, double t, double r, double b) {
    char d[160];
    std::snprintf(d, sizeof d, "M %.2f,%.2f L %.2f,%.2f %.2f,%.2f %.2f,%.2f Z", l * width, t * height, r * width,
                  t * height, r * width, b * height, l * width, b * height);
    return std::string(d);
  };
  std::vector<std::string> pages;
  for (int i = 0; i < count; ++i) {
    const std::string colour = Hex(kPageColours[static_cast<std::size_t>(i) % kPageColours.size()]);
    char size[64];
    std::snprintf(size, sizeof size, "Width=\"%.2f\" Height=\"%.2f\"", width, height);
    pages.push_back(std::string("<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" ") + size +
                    " xml:lang=\"en\"><Path Data=\"" + rect(0, 0, 1, 1) + "\" Fill=\"#FFE8E8E8\"/><Path Data=\"" +
                    rect(0.08, 0.06, 0.5, 0.4) + "\" Fill=\"" + colour + "\"/><Path Data=\"" +
                    rect(0.68, 0.06, 0.9, 0.2) + "\" Fill=\"" + colour + "\"/></FixedPage>");
  }
  return OneDocumentPackage(std::move(pages));
}

// A marked page found on a rendering: the centres of its two blocks (pixels).
struct Mark {
  bool found = false;
  double ax = 0, ay = 0, bx = 0, by = 0;
};

// The two largest blocks of a colour; not found when there are not two.
Mark FindMark(const RgbImage& image, const std::array<int, 3>& colour) {
  const int w = image.width, h = image.height;
  std::vector<int> label(static_cast<std::size_t>(w) * h, 0);
  const auto near = [&](int x, int y) {
    const unsigned char* p = image.At(x, y);
    return std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) < 60;
  };
  struct Blob {
    long size = 0;
    double sx = 0, sy = 0;
  };
  std::vector<Blob> blobs;
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (label[static_cast<std::size_t>(y) * w + x] || !near(x, y)) continue;
      blobs.emplace_back();
      const int id = static_cast<int>(blobs.size());
      stack.assign(1, {x, y});
      label[static_cast<std::size_t>(y) * w + x] = id;
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        Blob& blob = blobs.back();
        ++blob.size;
        blob.sx += cx + 0.5;
        blob.sy += cy + 0.5;
        const int nx[] = {cx - 1, cx + 1, cx, cx}, ny[] = {cy, cy, cy - 1, cy + 1};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
          int& l = label[static_cast<std::size_t>(ny[k]) * w + nx[k]];
          if (l || !near(nx[k], ny[k])) continue;
          l = id;
          stack.push_back({nx[k], ny[k]});
        }
      }
    }
  }
  std::sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.size > b.size; });
  Mark mark;
  if (blobs.size() < 2 || blobs[1].size < 2) return mark;
  mark.found = true;
  mark.ax = blobs[0].sx / blobs[0].size, mark.ay = blobs[0].sy / blobs[0].size;
  mark.bx = blobs[1].sx / blobs[1].size, mark.by = blobs[1].sy / blobs[1].size;
  return mark;
}

// Which way a vector runs: 0 right, 90 down, 180 left, 270 up; -1 when it runs
// no clear way. For a page's top, 90 is a quarter turn clockwise.
int Heading(double dx, double dy) {
  if (std::abs(dx) > 2 * std::abs(dy)) return dx > 0 ? 0 : 180;
  if (std::abs(dy) > 2 * std::abs(dx)) return dy > 0 ? 90 : 270;
  return -1;
}

// How the reader holds a sheet: 0 as it lies, 90 turned a quarter clockwise
// (the way Landscape content reads), 270 counter-clockwise (ReverseLandscape).
// A point of the sheet image (w x h pixels) as the reader sees it.
std::array<double, 2> Seen(int holding, double x, double y, int w, int h) {
  if (holding == 90) return {h - y, x};
  if (holding == 270) return {y, w - x};
  return {x, y};
}

// Ink: a pixel that is not white.
bool Ink(const unsigned char* p) { return p[0] < 245 || p[1] < 245 || p[2] < 245; }

struct InkBox {
  int left = -1, top = -1, right = -1, bottom = -1;  // pixels, inclusive; -1 when there is no ink
};

InkBox InkOf(const RgbImage& image) {
  InkBox box;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!Ink(image.At(x, y))) continue;
      if (box.left < 0 || x < box.left) box.left = x;
      if (box.right < x) box.right = x;
      if (box.top < 0) box.top = y;
      box.bottom = y;
    }
  }
  return box;
}

// The test printer's margins, of the medium as it lies (micrometres).
constexpr int kLeftMargin = 10000, kTopMargin = 30000, kRightMargin = 4000, kBottomMargin = 20000;

fs::path MarginsPrinter() { return fs::path(E2E_PRINTERS_DIR) / "nup-margins"; }

// A user ticket for a custom medium wider than high: 320 x 180 mm.
const char* const kWideTicket = R"(<?xml version="1.0" encoding="UTF-8"?>
<psf:PrintTicket xmlns:psf="http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
    xmlns:psk="http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema" version="1">
  <psf:Feature name="psk:PageMediaSize">
    <psf:Option name="psk:CustomMediaSize">
      <psf:ScoredProperty name="psk:MediaSizeWidth"><psf:ParameterRef name="psk:PageMediaSizeMediaSizeWidth"/></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:MediaSizeHeight"><psf:ParameterRef name="psk:PageMediaSizeMediaSizeHeight"/></psf:ScoredProperty>
    </psf:Option>
  </psf:Feature>
  <psf:ParameterInit name="psk:PageMediaSizeMediaSizeWidth"><psf:Value xsi:type="xsd:integer">320000</psf:Value></psf:ParameterInit>
  <psf:ParameterInit name="psk:PageMediaSizeMediaSizeHeight"><psf:Value xsi:type="xsd:integer">180000</psf:Value></psf:ParameterInit>
</psf:PrintTicket>
)";

struct MediumCase {
  const char* name;
  const char* option;  // the xpspipeline option that selects it
  int width, height;   // micrometres
};
const MediumCase kInkMedia[] = {
    {"A4", "--media ISOA4", 210000, 297000},
    {"A4Rotated", "--media ISOA4Rotated", 297000, 210000},
    {"Legal", "--media NorthAmericaLegal", 215900, 355600},
    {"DL", "--media ISODLEnvelope", 110000, 220000},
    {"Wide", "", 320000, 180000},  // the custom size of kWideTicket
};
const char* const kOrientations[] = {"Portrait", "Landscape", "ReversePortrait", "ReverseLandscape"};

class NupRenderArea : public NupRender, public ::testing::WithParamInterface<std::tuple<int, int>> {
 protected:
  // Runs a package through a printer; the output, or empty on failure.
  fs::path ImposeOn(const fs::path& printer, const fs::path& input, const std::string& options) {
    const fs::path out = m_scratch.Path() / (input.stem().string() + "-" + std::to_string(++m_runs) + ".xps");
    const CommandResult r = RunCommand(Quote(XPSPIPELINE_EXE) + " run --printer " + Quote(printer) + " --module-dir " +
                                           Quote(XPS_MODULE_DIR) + " " + options + " " + Quote(input) + " -o " +
                                           Quote(out),
                                       m_scratch.Path());
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    return r.status == 0 ? out : fs::path();
  }
};

// On a printer whose margins differ on every side, the ink of every sheet lies
// inside the printable area, for each medium, orientation and page count
// (Landscape and ReversePortrait put it into the margins the provider turned
// with the content: content at y = 15 where the printable area starts at 113).
TEST_P(NupRenderArea, EverySheetsInkLiesInsideThePrintableArea) {
  const MediumCase& medium = kInkMedia[std::get<0>(GetParam())];
  const std::string orientation = kOrientations[std::get<1>(GetParam())];
  constexpr int dpi = 24;
  const auto px = [](int micrometres) { return micrometres / 25400.0 * dpi; };
  std::string mediumOption = medium.option;
  if (mediumOption.empty()) mediumOption = "--ticket " + Quote(m_scratch.Write("wide.xml", kWideTicket));
  for (int pages : {2, 4, 6, 8, 9, 16}) {
    SCOPED_TRACE(testing::Message() << medium.name << " " << orientation << " " << pages << "-up");
    const fs::path input = m_scratch.Path() / ("marked-" + std::to_string(pages) + ".xps");
    WriteZip(input, MarkedPages(pages, 793.7, 1122.5));
    const fs::path output = ImposeOn(MarginsPrinter(), input,
                                     mediumOption + " --orientation " + orientation + " --nup " + std::to_string(pages));
    if (output.empty()) continue;
    std::vector<std::pair<std::string, std::vector<RgbImage>>> readers = {
        {"xpstopng", RenderWithXpstopng(output, dpi)}};
    if (m_mutool) readers.emplace_back("mutool", RenderWithMutool(output, dpi));
    for (const auto& [reader, images] : readers) {
      SCOPED_TRACE(reader);
      ASSERT_EQ(images.size(), 1u);
      const RgbImage& sheet = images[0];
      EXPECT_NEAR(sheet.width, px(medium.width), 1.0);
      EXPECT_NEAR(sheet.height, px(medium.height), 1.0);
      const InkBox ink = InkOf(sheet);
      ASSERT_GE(ink.left, 0) << "nothing drawn";
      const double tolerance = 2;
      EXPECT_GE(ink.left, px(kLeftMargin) - tolerance);
      EXPECT_GE(ink.top, px(kTopMargin) - tolerance);
      EXPECT_LE(ink.right + 1, px(medium.width - kRightMargin) + tolerance);
      EXPECT_LE(ink.bottom + 1, px(medium.height - kBottomMargin) + tolerance);
    }
  }
}

std::string AreaCaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& param) {
  return std::string(kInkMedia[std::get<0>(param.param)].name) + "_" + kOrientations[std::get<1>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(MediaAndOrientations, NupRenderArea,
                         ::testing::Combine(::testing::Range(0, 5), ::testing::Range(0, 4)), AreaCaseName);

struct ReadingCase {
  const char* name;
  const char* options;
  int pages;
  int holding;    // how the sheet is held to read it: -1 any way but upside down
  int order = 2;  // the presentation order (RightBottom unless the options name another)
};

// The place in the presentation order of the cell in column c and row r of a
// grid of columns x rows.
int PlaceInOrder(int order, int c, int r, int columns, int rows) {
  const int rc = columns - 1 - c, rr = rows - 1 - r;
  switch (order) {
    case 2: return r * columns + c;     // RightBottom
    case 3: return c * rows + r;        // BottomRight
    case 4: return r * columns + rc;    // LeftBottom
    case 5: return rc * rows + r;       // BottomLeft
    case 6: return rr * columns + c;    // RightTop
    case 7: return c * rows + rr;       // TopRight
    case 8: return rr * columns + rc;   // LeftTop
    default: return rc * rows + rr;     // TopLeft
  }
}

class NupRenderReading : public NupRenderArea {};

// Every page of a sheet reads upright with the sheet held one way (for a
// Landscape ticket the way Landscape content reads, a quarter clockwise; for
// ReverseLandscape counter-clockwise), and the pages follow the ticket's
// order across the sheet as held. Long paper put 6-up pages in upside down,
// the order reading 4 1 / 5 2 / 6 3; Landscape tickets left the pages upright
// on the portrait sheet, read 2 4 / 1 3 as held.
const ReadingCase kReadingCases[] = {
      {"Legal6", "--media NorthAmericaLegal --nup 6", 6, -1},
      {"Tabloid6", "--media NorthAmericaTabloid --nup 6", 6, -1},
      {"DL2", "--media ISODLEnvelope --nup 2", 2, -1},
      {"Number10_8", "--media NorthAmericaNumber10Envelope --nup 8", 8, -1},
      {"A4Landscape4", "--media ISOA4 --orientation Landscape --nup 4", 4, 90},
      {"A4Landscape6", "--media ISOA4 --orientation Landscape --nup 6", 6, 90},
      {"A4Landscape8", "--media ISOA4 --orientation Landscape --nup 8", 8, 90},
      {"A4Landscape16", "--media ISOA4 --orientation Landscape --nup 16", 16, 90},
      {"A4ReverseLandscape4", "--media ISOA4 --orientation ReverseLandscape --nup 4", 4, 270},
      {"A4ReverseLandscape6", "--media ISOA4 --orientation ReverseLandscape --nup 6", 6, 270},
      {"A4ReverseLandscape8", "--media ISOA4 --orientation ReverseLandscape --nup 8", 8, 270},
      {"A4ReverseLandscape16", "--media ISOA4 --orientation ReverseLandscape --nup 16", 16, 270},
      {"Legal6BottomLeft", "--media NorthAmericaLegal --nup 6 --order BottomLeft", 6, -1, 5},
      {"Tabloid6RightTop", "--media NorthAmericaTabloid --nup 6 --order RightTop", 6, -1, 6},
      {"A4Landscape6TopRight", "--media ISOA4 --orientation Landscape --nup 6 --order TopRight", 6, 90, 7},
      {"A4ReverseLandscape8LeftBottom", "--media ISOA4 --orientation ReverseLandscape --nup 8 --order LeftBottom", 8,
       270, 4},
};

TEST_P(NupRenderReading, PagesReadUprightInTheTicketsOrder) {
  const ReadingCase& c = kReadingCases[std::get<0>(GetParam())];
  constexpr int dpi = 36;
  const fs::path input = m_scratch.Path() / "marked.xps";
  WriteZip(input, MarkedPages(c.pages, 793.7, 1122.5));
  const fs::path output = ImposeOn(fs::path(EXAMPLES_DIR) / "printers" / "nup", input, c.options);
  ASSERT_FALSE(output.empty());
  // The printer's margins: 4 mm on every side.
  const double margin = 4000 / 25400.0 * dpi;
  std::vector<std::pair<std::string, std::vector<RgbImage>>> readers = {{"xpstopng", RenderWithXpstopng(output, dpi)}};
  if (m_mutool) readers.emplace_back("mutool", RenderWithMutool(output, dpi));
  for (const auto& [reader, images] : readers) {
    SCOPED_TRACE(reader);
    ASSERT_EQ(images.size(), 1u);
    const RgbImage& sheet = images[0];
    std::vector<Mark> marks;
    for (int i = 0; i < c.pages; ++i) {
      marks.push_back(FindMark(sheet, kPageColours[static_cast<std::size_t>(i)]));
      ASSERT_TRUE(marks.back().found) << "page " << i + 1 << " not found";
    }
    // How page 1 lies tells how the sheet is held: its top runs to the right as held.
    const int top = Heading(marks[0].bx - marks[0].ax, marks[0].by - marks[0].ay);
    const int holding = (360 - top) % 360;
    EXPECT_NE(top, -1);
    EXPECT_NE(holding, 180) << "pages upside down";
    if (c.holding >= 0) {
      EXPECT_EQ(holding, c.holding) << "page 1's top runs " << top;
    }
    // The grid as held: the layout's columns and rows, across when held turned.
    const int columns0 = c.pages == 2 ? 1 : c.pages == 9 ? 3 : c.pages == 16 ? 4 : 2;
    const int rows0 = c.pages / columns0;
    const bool turned = holding == 90 || holding == 270;
    const int columns = turned ? rows0 : columns0, rows = turned ? columns0 : rows0;
    const int w = sheet.width, h = sheet.height;
    const double seenWidth = (turned ? h : w) - 2 * margin, seenHeight = (turned ? w : h) - 2 * margin;
    for (int i = 0; i < c.pages; ++i) {
      SCOPED_TRACE(testing::Message() << "page " << i + 1);
      const Mark& m = marks[static_cast<std::size_t>(i)];
      const auto a = Seen(holding, m.ax, m.ay, w, h), b = Seen(holding, m.bx, m.by, w, h);
      EXPECT_EQ(Heading(b[0] - a[0], b[1] - a[1]), 0) << "not upright as held";
      const int column = static_cast<int>((a[0] - margin) / (seenWidth / columns));
      const int row = static_cast<int>((a[1] - margin) / (seenHeight / rows));
      EXPECT_EQ(PlaceInOrder(c.order, column, row, columns, rows), i) << "in column " << column << ", row " << row;
    }
  }
}

std::string ReadingCaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& param) {
  return kReadingCases[std::get<0>(param.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Sheets, NupRenderReading,
                         ::testing::Combine(::testing::Range(0, 16), ::testing::Values(0)), ReadingCaseName);

}  // namespace
