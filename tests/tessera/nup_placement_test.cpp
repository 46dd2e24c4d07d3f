#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "NupTestSupport.h"
#include "base/utility/SafeGdiplus.h"
#include "tessera/NupArea.h"
#include "tessera/NupDirectionRemap.h"
#include "tessera/NupLayouts.h"
#include "tessera/NupPlacement.h"
#include "tessera/NupSaxHandler.h"
#include "tessera/NupUtility.h"

using nuptest::kA4Landscape;
using nuptest::kA4Portrait;
using nuptest::Written;
using tessera::NupLayout;
using tessera::NupLayouts;
using tessera::NupPlacement;
using tessera::NupRect;

namespace {

class NupPlacementTest : public ::testing::Test {
 protected:
  // Places the source as page index of the sheet and returns the written values.
  std::string Place(NupPlacement& placement, unsigned int index, const NupRect& sheet, const NupRect& source) {
    Gdiplus::Matrix matrix;
    placement.ComputeTransform(index, sheet, source, matrix);
    EXPECT_EQ(matrix.GetLastStatus(), Gdiplus::Ok);
    return Written(matrix);
  }

  base::utility::SafeGdiplus m_gdiplus;
};

TEST_F(NupPlacementTest, WorkedExamples) {
  struct Case {
    unsigned short pages;
    int order;
    std::vector<std::string> written;  // one per page, in placing order
  } cases[] = {
      {4, 2,
       {"0.50 0.00 0.00 0.50 0.00 0.00", "0.50 0.00 0.00 0.50 396.85 0.00", "0.50 0.00 0.00 0.50 0.00 561.26",
        "0.50 0.00 0.00 0.50 396.85 561.26"}},
      {2, 2, {"0.00 -0.71 0.71 0.00 0.00 1122.46", "0.00 -0.71 0.71 0.00 0.00 561.20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pages << "-up, order " << c.order);
    NupPlacement placement(c.order, NupLayouts::Get(c.pages));
    for (unsigned int page = 0; page < c.written.size(); ++page) {
      EXPECT_EQ(Place(placement, page, kA4Portrait, kA4Portrait), c.written[page]) << "page " << page + 1;
    }
  }
  NupPlacement twoUp(2, NupLayouts::Get(2));
  Place(twoUp, 0, kA4Portrait, kA4Portrait);
  EXPECT_EQ(twoUp.GetDirection(), 7);
  EXPECT_EQ(twoUp.GetAngle(), 0.0f);  // never upside down
}

TEST_F(NupPlacementTest, EveryLayoutAndOrderRemapsAtTheFirstPageAndFillsItsCells) {
  const int remap[] = {1, 0, 7, 6, 3, 2, 9, 8, 5, 4};
  for (unsigned short pages : {1, 2, 4, 6, 8, 9, 16}) {
    const NupLayout& layout = NupLayouts::Get(pages);
    for (int order = 0; order < 10; ++order) {
      SCOPED_TRACE(testing::Message() << pages << "-up, order " << order);
      EXPECT_EQ(tessera::NupDirectionRemap.at(order), remap[order]);
      NupPlacement placement(order, layout);
      const std::vector<NupRect> cells = tessera::NupUtility::CreateCells(
          kA4Portrait, layout.columns, layout.rows, layout.rotated ? remap[order] : order);
      for (unsigned int index = 0; index < cells.size(); ++index) {
        SCOPED_TRACE(index);
        Gdiplus::Matrix matrix;
        placement.ComputeTransform(index, kA4Portrait, kA4Portrait, matrix);
        // Portrait sheet and pages: only a rotated layout turns the order.
        EXPECT_EQ(placement.GetDirection(), layout.rotated ? remap[order] : order);
        EXPECT_EQ(placement.GetAngle(), 0.0f);  // a page is never put upside down

        // The page's bounding box starts at its cell's top-left corner and fits in the cell.
        Gdiplus::PointF corners[] = {{0, 0}, {kA4Portrait.right, 0}, {0, kA4Portrait.bottom},
                                     {kA4Portrait.right, kA4Portrait.bottom}};
        ASSERT_EQ(matrix.TransformPoints(corners, 4), Gdiplus::Ok);
        float minX = corners[0].X, minY = corners[0].Y, maxX = minX, maxY = minY;
        for (const auto& p : corners) {
          minX = std::min(minX, p.X);
          minY = std::min(minY, p.Y);
          maxX = std::max(maxX, p.X);
          maxY = std::max(maxY, p.Y);
        }
        const NupRect& cell = cells[index];
        EXPECT_NEAR(minX, cell.left, 0.01f);
        EXPECT_NEAR(minY, cell.top, 0.01f);
        EXPECT_LE(maxX, cell.right + 0.01f);
        EXPECT_LE(maxY, cell.bottom + 0.01f);
        // And fills it in one direction.
        EXPECT_TRUE(std::fabs(maxX - cell.right) < 0.01f || std::fabs(maxY - cell.bottom) < 0.01f);
      }
      Gdiplus::Matrix matrix;
      nuptest::ExpectLogicError(
          [&] { placement.ComputeTransform(static_cast<unsigned int>(cells.size()), kA4Portrait, kA4Portrait, matrix); },
          "NupUtility.cpp", "Unexpected pageIndex has been specified.");
    }
  }
}

TEST_F(NupPlacementTest, ThirdPageOfAFourUpSheetInOrderZeroFails) {
  NupPlacement placement(0, NupLayouts::Get(4));
  EXPECT_EQ(Place(placement, 0, kA4Portrait, kA4Portrait), "0.50 0.00 0.00 0.50 0.00 0.00");
  EXPECT_EQ(Place(placement, 1, kA4Portrait, kA4Portrait), "0.50 0.00 0.00 0.50 0.00 561.26");
  Gdiplus::Matrix matrix;
  matrix.SetElements(1, 2, 3, 4, 5, 6);
  nuptest::ExpectLogicError([&] { placement.ComputeTransform(2, kA4Portrait, kA4Portrait, matrix); },
                            "NupUtility.cpp", "Unexpected pageIndex has been specified.");
}

TEST_F(NupPlacementTest, AnUnknownOrderFailsAndLeavesTheMatrix) {
  for (int order : {-1, 10}) {
    SCOPED_TRACE(order);
    NupPlacement placement(order, NupLayouts::Get(2));  // rotated: step 1 runs, finds no remap
    Gdiplus::Matrix matrix;
    matrix.SetElements(1, 2, 3, 4, 5, 6);
    nuptest::ExpectLogicError([&] { placement.ComputeTransform(0, kA4Portrait, kA4Portrait, matrix); },
                              "NupUtility.cpp", "Unexpected Nup Direction has been specified.");
    EXPECT_EQ(Written(matrix), "1.00 2.00 3.00 4.00 5.00 6.00");
    EXPECT_EQ(placement.GetDirection(), order);
    EXPECT_EQ(placement.GetAngle(), 0.0f);
  }
}

TEST_F(NupPlacementTest, ALandscapeFirstPageTurnsTheOrderForTheWholeSheet) {
  NupPlacement placement(2, NupLayouts::Get(4));
  // Only the page is landscape: the order becomes 7; a portrait page that
  // follows goes in unturned and upright (it used to be turned upside down).
  EXPECT_EQ(Place(placement, 0, kA4Portrait, kA4Landscape), "0.00 -0.50 0.50 0.00 0.00 1122.52");
  EXPECT_EQ(placement.GetDirection(), 7);
  EXPECT_EQ(placement.GetAngle(), 0.0f);
  EXPECT_EQ(Place(placement, 1, kA4Portrait, kA4Portrait), "0.50 0.00 0.00 0.50 0.00 0.00");
  EXPECT_EQ(placement.GetDirection(), 7);  // later pages change nothing
}

TEST_F(NupPlacementTest, LandscapeSheets) {
  {
    SCOPED_TRACE("landscape sheet and page: no remap, the page is turned 90 into a portrait cell");
    NupPlacement placement(2, NupLayouts::Get(4));
    EXPECT_EQ(Place(placement, 0, kA4Landscape, kA4Landscape), "0.00 0.50 -0.50 0.00 396.85 0.00");
    EXPECT_EQ(placement.GetDirection(), 2);
    EXPECT_EQ(placement.GetAngle(), 0.0f);
  }
  {
    SCOPED_TRACE("landscape sheet, portrait page: remapped, angle stays 0");
    NupPlacement placement(2, NupLayouts::Get(4));
    EXPECT_EQ(Place(placement, 0, kA4Landscape, kA4Portrait), "0.50 0.00 0.00 0.50 0.00 561.26");
    EXPECT_EQ(placement.GetDirection(), 7);
    EXPECT_EQ(placement.GetAngle(), 0.0f);
  }
}

TEST_F(NupPlacementTest, SquaresAreNotLandscape) {
  const NupRect square{0, 0, 500, 500};
  NupPlacement fourUp(2, NupLayouts::Get(4));
  EXPECT_EQ(Place(fourUp, 0, kA4Portrait, square), "0.79 0.00 0.00 0.79 0.00 0.00");
  EXPECT_EQ(fourUp.GetDirection(), 2);

  NupPlacement twoUp(2, NupLayouts::Get(2));  // landscape cells only: odd
  Place(twoUp, 0, kA4Portrait, square);
  EXPECT_EQ(twoUp.GetDirection(), 7);
  EXPECT_EQ(twoUp.GetAngle(), 0.0f);

  NupPlacement onSquareSheet(2, NupLayouts::Get(4));  // square sheet: grid not swapped
  EXPECT_EQ(Place(onSquareSheet, 1, NupRect{0, 0, 800, 800}, square), "0.80 0.00 0.00 0.80 400.00 0.00");
  EXPECT_EQ(onSquareSheet.GetDirection(), 2);
}

TEST_F(NupPlacementTest, AZeroSheetGivesSixZerosForEveryPage) {
  const NupRect zero{0, 0, 0, 0};
  for (unsigned short pages : {2, 4, 16}) {
    SCOPED_TRACE(pages);
    NupPlacement placement(2, NupLayouts::Get(pages));
    for (unsigned int index = 0; index < pages; ++index) {
      Gdiplus::Matrix matrix;
      placement.ComputeTransform(index, zero, kA4Portrait, matrix);
      for (float value : nuptest::Elements(matrix)) EXPECT_EQ(value, 0.0f) << index;
    }
  }
}

TEST_F(NupPlacementTest, APageWithoutSizeGivesSixZerosAndNoDivisionByZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const NupRect sources[] = {{0, 0, 0, 0},   {0, 0, 0, 1122.52f}, {0, 0, 793.7f, 0}, {0, 0, -793.7f, 1122.52f},
                             {0, 0, nan, 500}, {0, 0, 500, inf}};
  for (const NupRect& source : sources) {
    SCOPED_TRACE(testing::Message() << source.right << " x " << source.bottom);
    NupPlacement placement(2, NupLayouts::Get(4));
    for (unsigned int index = 0; index < 4; ++index) {  // also in cells away from the origin
      Gdiplus::Matrix matrix;
      placement.ComputeTransform(index, kA4Portrait, source, matrix);
      for (float value : nuptest::Elements(matrix)) EXPECT_EQ(value, 0.0f) << index;
    }
    // The sheet's cells are still checked.
    Gdiplus::Matrix matrix;
    nuptest::ExpectLogicError([&] { placement.ComputeTransform(4, kA4Portrait, source, matrix); }, "NupUtility.cpp",
                              "Unexpected pageIndex has been specified.");
  }
}

}  // namespace

namespace {

using nuptest::SheetUnits;

// Where the four corners of the source land: {min x, min y, max x, max y}.
NupRect Landed(const Gdiplus::Matrix& matrix, const NupRect& source) {
  Gdiplus::PointF corners[4] = {{0, 0}, {source.right, 0}, {0, source.bottom}, {source.right, source.bottom}};
  EXPECT_EQ(matrix.TransformPoints(corners, 4), Gdiplus::Ok);
  NupRect box{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
  for (const auto& c : corners) {
    box.left = std::min(box.left, c.X);
    box.top = std::min(box.top, c.Y);
    box.right = std::max(box.right, c.X);
    box.bottom = std::max(box.bottom, c.Y);
  }
  return box;
}

// The turn of a transform in quarter turns clockwise (0 upright .. 3), from its elements.
int QuarterTurns(const Gdiplus::Matrix& matrix) {
  const auto m = nuptest::Elements(matrix);
  if (m[0] > 0.001f && m[3] > 0.001f) return 0;
  if (m[1] > 0.001f && m[2] < -0.001f) return 1;
  if (m[0] < -0.001f && m[3] < -0.001f) return 2;
  return 3;
}

class NupPlacementMediaTest : public NupPlacementTest {};

// A square cell is square in every column: all pages of the sheet are turned alike.
TEST_F(NupPlacementMediaTest, SquareCellsTreatEveryPageOfASheetAlike) {
  struct Case {
    const char* what;
    NupRect sheet;
    unsigned short pages;
  };
  const Case cases[] = {
      {"500 x 500 at 9-up", {0, 0, 500, 500}, 9},
      {"DL envelope at 8-up", {0, 0, SheetUnits(110000), SheetUnits(220000)}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int direction = 2; direction <= 9; ++direction) {
      NupPlacement placement(direction, NupLayouts::Get(c.pages), c.sheet);
      std::vector<int> turns;
      for (unsigned int index = 0; index < c.pages; ++index) {
        Gdiplus::Matrix matrix;
        placement.ComputeTransform(index, c.sheet, kA4Portrait, matrix);
        turns.push_back(QuarterTurns(matrix));
      }
      EXPECT_EQ(std::count(turns.begin(), turns.end(), turns[0]), static_cast<long>(turns.size()))
          << "direction " << direction;
    }
  }
}

// On media wider than high every page lands inside the sheet, in a cell of its own.
TEST_F(NupPlacementMediaTest, LandscapeMediaKeepsEveryPageOnTheSheet) {
  const NupRect media[] = {kA4Landscape, {0, 0, SheetUnits(200000), SheetUnits(100000)}};
  const NupRect sources[] = {kA4Portrait, kA4Landscape};
  for (const NupRect& sheet : media) {
    for (unsigned short pages : {2, 4, 6, 8, 9, 16}) {
      const NupLayout& layout = NupLayouts::Get(pages);
      for (int direction = 0; direction <= 9; ++direction) {
        for (const NupRect& source : sources) {
          SCOPED_TRACE(testing::Message() << sheet.right << " x " << sheet.bottom << ", " << pages << "-up, order "
                                          << direction << ", source " << source.right);
          NupPlacement placement(direction, layout, sheet);
          // Orders 0 and 1 fill one column only.
          const unsigned int count = direction <= 1 ? std::min<unsigned>(pages, layout.rows) : pages;
          std::vector<NupRect> boxes;
          for (unsigned int index = 0; index < count; ++index) {
            Gdiplus::Matrix matrix;
            placement.ComputeTransform(index, sheet, source, matrix);
            const NupRect box = Landed(matrix, source);
            EXPECT_GE(box.left, -0.05f);
            EXPECT_GE(box.top, -0.05f);
            EXPECT_LE(box.right, sheet.right + 0.05f);
            EXPECT_LE(box.bottom, sheet.bottom + 0.05f);
            for (const NupRect& other : boxes) {
              const bool apart = box.left >= other.right - 0.05f || other.left >= box.right - 0.05f ||
                                 box.top >= other.bottom - 0.05f || other.top >= box.bottom - 0.05f;
              EXPECT_TRUE(apart) << index;
            }
            boxes.push_back(box);
          }
        }
      }
    }
  }
}

TEST_F(NupPlacementMediaTest, LandscapeMediaKeepsUprightPagesUpright) {
  {
    SCOPED_TRACE("2-up A4 pages on A4 turned: side by side, upright, page 1 on the left");
    NupPlacement placement(2, NupLayouts::Get(2), kA4Landscape);
    Gdiplus::Matrix first, second;
    placement.ComputeTransform(0, kA4Landscape, kA4Portrait, first);
    placement.ComputeTransform(1, kA4Landscape, kA4Portrait, second);
    // The 0.06 is the portrait layout's own: a turned page starts at its cell's far edge less its size.
    EXPECT_EQ(Written(first), "0.71 0.00 0.00 0.71 0.06 0.00");
    EXPECT_EQ(Written(second), "0.71 0.00 0.00 0.71 561.32 0.00");
  }
  {
    SCOPED_TRACE("4-up landscape pages on landscape media: upright, in reading order");
    NupPlacement placement(2, NupLayouts::Get(4), kA4Landscape);
    const char* expected[] = {"0.50 0.00 0.00 0.50 0.00 0.00", "0.50 0.00 0.00 0.50 561.26 0.00",
                              "0.50 0.00 0.00 0.50 0.00 396.85", "0.50 0.00 0.00 0.50 561.26 396.85"};
    for (unsigned int index = 0; index < 4; ++index) {
      Gdiplus::Matrix matrix;
      placement.ComputeTransform(index, kA4Landscape, kA4Landscape, matrix);
      EXPECT_EQ(Written(matrix), expected[index]) << index;
    }
  }
}

// Portrait media keeps the results of the sheet alone, a landscape imageable
// area (portrait media printed in landscape) included.
TEST_F(NupPlacementMediaTest, PortraitMediaGivesTheSameResultsAsBefore) {
  const NupRect c5Landscape{SheetUnits(4000), SheetUnits(4000), SheetUnits(225000), SheetUnits(158000)};
  const NupRect c5Media{0, 0, SheetUnits(162000), SheetUnits(229000)};
  const struct {
    NupRect media;
    NupRect sheet;
  } cases[] = {{kA4Portrait, kA4Portrait}, {kA4Portrait, kA4Landscape}, {c5Media, c5Landscape}};
  for (const auto& c : cases) {
    for (unsigned short pages : {2, 4, 9, 16}) {
      for (int direction = 2; direction <= 9; ++direction) {
        for (const NupRect& source : {kA4Portrait, kA4Landscape}) {
          NupPlacement withMedia(direction, NupLayouts::Get(pages), c.media);
          NupPlacement alone(direction, NupLayouts::Get(pages));
          for (unsigned int index = 0; index < pages; ++index) {
            EXPECT_EQ(Place(withMedia, index, c.sheet, source), Place(alone, index, c.sheet, source));
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

using nuptest::SheetUnits;

// The media whose sheets came out right before the layout learnt unequal
// margins, long paper and landscape tickets: their transforms must not move.
struct HeldMedium {
  const char* name;
  int width, height;  // micrometres
};
const HeldMedium kHeldMedia[] = {{"ISOA4", 210000, 297000},
                                 {"ISOA3", 297000, 420000},
                                 {"ISOA5", 148000, 210000},
                                 {"NorthAmericaLetter", 215900, 279400},
                                 {"ISOC5", 162000, 229000}};
const int kHeldMargins[] = {4000};  // equal on every side, as the example printers have
const unsigned short kHeldPages[] = {2, 4, 6, 8, 9, 16};

// One line per placed page of A4 portrait pages: medium, margin, layout,
// order and page, then the six matrix elements.
std::vector<std::string> HeldTransforms() {
  base::utility::SafeGdiplus gdiplus;
  std::vector<std::string> lines;
  for (const HeldMedium& medium : kHeldMedia) {
    const NupRect media{0, 0, SheetUnits(medium.width), SheetUnits(medium.height)};
    for (int margin : kHeldMargins) {
      const NupRect sheet{SheetUnits(margin), SheetUnits(margin), SheetUnits(medium.width - margin),
                          SheetUnits(medium.height - margin)};
      for (unsigned short pages : kHeldPages) {
        const NupLayout& layout = NupLayouts::Get(pages);
        for (int order = 0; order <= 9; ++order) {
          for (const NupRect& source : {kA4Portrait}) {
            NupPlacement placement(order, layout, media);
            // Orders 0 and 1 fill one column only.
            const unsigned int count = order <= 1 ? std::min<unsigned>(pages, layout.rows) : pages;
            for (unsigned int index = 0; index < count; ++index) {
              Gdiplus::Matrix matrix;
              placement.ComputeTransform(index, sheet, source, matrix);
              const auto m = nuptest::Elements(matrix);
              char line[256];
              std::snprintf(line, sizeof line, "%s %d %u-up %d %u: %.5f %.5f %.5f %.5f %.4f %.4f", medium.name,
                            margin, pages, order, index + 1, m[0], m[1], m[2], m[3], m[4], m[5]);
              lines.push_back(line);
            }
          }
        }
      }
    }
  }
  return lines;
}

// The transforms of the held media, against those recorded from the layout
// as it was (tests/data/tessera/held-transforms.txt). NUP_WRITE_HELD_TRANSFORMS=file
// writes the current ones instead.
TEST(NupPlacementHeld, TransformsOfTheMediaThatWereRightStayAsTheyWere) {
  const std::vector<std::string> lines = HeldTransforms();
  if (const char* out = std::getenv("NUP_WRITE_HELD_TRANSFORMS")) {
    std::ofstream file(out);
    for (const auto& line : lines) file << line << "\n";
    GTEST_SKIP() << "written to " << out;
  }
  std::ifstream file(std::string(TESSERA_TEST_DATA) + "/held-transforms.txt");
  ASSERT_TRUE(file) << "held-transforms.txt is missing";
  std::vector<std::string> held;
  for (std::string line; std::getline(file, line);) held.push_back(line);
  ASSERT_EQ(lines.size(), held.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t colon = held[i].find(": ");
    ASSERT_EQ(lines[i].substr(0, colon), held[i].substr(0, colon));
    double now[6], then[6];
    ASSERT_EQ(std::sscanf(lines[i].c_str() + colon + 2, "%lf %lf %lf %lf %lf %lf", &now[0], &now[1], &now[2],
                          &now[3], &now[4], &now[5]),
              6);
    ASSERT_EQ(std::sscanf(held[i].c_str() + colon + 2, "%lf %lf %lf %lf %lf %lf", &then[0], &then[1], &then[2],
                          &then[3], &then[4], &then[5]),
              6);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(now[k], then[k], k < 4 ? 2e-5 : 2e-3) << lines[i];
  }
}

// The markup's matrix keeps each placed page inside its cell: the box of the
// page's corners under the written six values lies in the cell within 0.01
// units, and the page shrinks by no more than 0.1% against the exact scale.
TEST(NupPlacementHeld, TheWrittenMatrixKeepsEveryPageInsideItsCell) {
  base::utility::SafeGdiplus gdiplus;
  for (const HeldMedium& medium : kHeldMedia) {
    const NupRect media{0, 0, SheetUnits(medium.width), SheetUnits(medium.height)};
    for (int margin : {0, 4000}) {
      const NupRect sheet{SheetUnits(margin), SheetUnits(margin), SheetUnits(medium.width - margin),
                          SheetUnits(medium.height - margin)};
      for (unsigned short pages : kHeldPages) {
        const NupLayout& layout = NupLayouts::Get(pages);
        for (int order = 2; order <= 9; ++order) {
          for (const NupRect& source : {kA4Portrait, kA4Landscape}) {
            SCOPED_TRACE(testing::Message() << medium.name << " margin " << margin << ", " << pages << "-up, order "
                                            << order << ", source " << source.right << " x " << source.bottom);
            NupPlacement placement(order, layout, media);
            for (unsigned int index = 0; index < pages; ++index) {
              Gdiplus::Matrix matrix;
              placement.ComputeTransform(index, sheet, source, matrix);
              const std::vector<NupRect> cells =
                  tessera::NupUtility::CreateCells(sheet, layout.columns, layout.rows, placement.GetDirection());
              const NupRect& cell = cells[index];
              const std::wstring text = tessera::NupSaxHandler::FormatRenderTransform(matrix);
              float m[6];
              ASSERT_EQ(std::swscanf(text.c_str(), L"RenderTransform=\"%f,%f,%f,%f,%f,%f\"", &m[0], &m[1], &m[2],
                                     &m[3], &m[4], &m[5]),
                        6)
                  << text.c_str();
              Gdiplus::Matrix written;
              written.SetElements(m[0], m[1], m[2], m[3], m[4], m[5]);
              const NupRect box = Landed(written, source);
              EXPECT_GE(box.left, cell.left - 0.01f) << index;
              EXPECT_GE(box.top, cell.top - 0.01f) << index;
              EXPECT_LE(box.right, cell.right + 0.01f) << index;
              EXPECT_LE(box.bottom, cell.bottom + 0.01f) << index;
              const NupRect exact = Landed(matrix, source);
              EXPECT_GE(box.Width(), exact.Width() * 0.999f) << index;
              EXPECT_GE(box.Height(), exact.Height() * 0.999f) << index;
            }
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

using base::xps::printschema::OrientationSchema;
using nuptest::SheetUnits;
using tessera::NupArea;
using tessera::SheetArea;

// The provider reports the area relative to the page orientation; the sheet
// takes it back in its own coordinates, whatever the orientation and media.
TEST(NupSheetArea, TurnsTheReportedAreaBackOntoTheSheet) {
  // Margins left 10, top 30, right 4, bottom 20 mm of the media as it lies,
  // and what the provider reports for each orientation (the page's left,
  // top, right and bottom margins are the media's turned with the content).
  struct Medium {
    int width, height;
  };
  for (const Medium& m : {Medium{210000, 297000}, Medium{297000, 210000}}) {
    const NupArea expected{10000, 30000, m.width - 4000, m.height - 20000};
    struct Case {
      int orientation;
      NupArea reported;
    } cases[] = {
        {OrientationSchema::Portrait, {10000, 30000, m.width - 4000, m.height - 20000}},
        // page width = media height; left margin = media's bottom, top = left, right = top, bottom = right
        {OrientationSchema::Landscape, {20000, 10000, m.height - 30000, m.width - 4000}},
        // left = media's top, top = right, right = bottom, bottom = left
        {OrientationSchema::ReverseLandscape, {30000, 4000, m.height - 20000, m.width - 10000}},
        // left = media's right, top = bottom, right = left, bottom = top
        {OrientationSchema::ReversePortrait, {4000, 20000, m.width - 10000, m.height - 30000}},
    };
    for (Case c : cases) {
      SCOPED_TRACE(testing::Message() << m.width << " x " << m.height << ", orientation " << c.orientation);
      c.reported.orientation = c.orientation;
      const NupArea sheet = SheetArea(c.reported, m.width, m.height);
      EXPECT_EQ(sheet.left, expected.left);
      EXPECT_EQ(sheet.top, expected.top);
      EXPECT_EQ(sheet.right, expected.right);
      EXPECT_EQ(sheet.bottom, expected.bottom);
      EXPECT_EQ(sheet.orientation, c.orientation);
    }
    const NupArea none{0, 0, 0, 0, OrientationSchema::Landscape};
    const NupArea kept = SheetArea(none, m.width, m.height);
    EXPECT_EQ(kept.left + kept.top + kept.right + kept.bottom, 0) << "no area known stays none";
  }
}

// How the reader holds the sheet: the sheet's point (x, y) seen at (u, v).
// Landscape content is read with the sheet turned a quarter clockwise,
// ReverseLandscape counter-clockwise.
// Elements as the matrix holds them: x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5.
std::array<float, 6> Held(int orientation, const NupRect& media) {
  if (orientation == OrientationSchema::Landscape) return {0, 1, -1, 0, media.bottom, 0};  // u = H - y, v = x
  if (orientation == OrientationSchema::ReverseLandscape) return {0, -1, 1, 0, 0, media.right};  // u = y, v = W - x
  return {1, 0, 0, 1, 0, 0};
}

// The elements of b applied after a.
std::array<float, 6> Then(const std::array<float, 6>& a, const std::array<float, 6>& b) {
  return {b[0] * a[0] + b[2] * a[1], b[1] * a[0] + b[3] * a[1], b[0] * a[2] + b[2] * a[3],
          b[1] * a[2] + b[3] * a[3], b[0] * a[4] + b[2] * a[5] + b[4], b[1] * a[4] + b[3] * a[5] + b[5]};
}

// Places a sheet's pages and checks, as the reader holds the sheet, that each
// reads upright, lies inside the held imageable area and follows the order:
// its centre in the cell the order gives it on a grid of columns x rows there.
void ExpectUprightInOrder(const NupRect& media, const NupRect& area, unsigned short pages, int order, int orientation,
                          const NupRect& source, unsigned short columns, unsigned short rows) {
  NupPlacement placement(order, NupLayouts::Get(pages), media, orientation);
  const std::array<float, 6> view = Held(orientation, media);
  Gdiplus::Matrix viewMatrix;
  viewMatrix.SetElements(view[0], view[1], view[2], view[3], view[4], view[5]);
  Gdiplus::PointF corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
  viewMatrix.TransformPoints(corners, 2);
  const NupRect held{std::min(corners[0].X, corners[1].X), std::min(corners[0].Y, corners[1].Y),
                     std::max(corners[0].X, corners[1].X), std::max(corners[0].Y, corners[1].Y)};
  const std::vector<NupRect> cells = tessera::NupUtility::CreateCells(held, columns, rows, order);
  for (unsigned int index = 0; index < pages; ++index) {
    SCOPED_TRACE(testing::Message() << "page " << index + 1);
    Gdiplus::Matrix matrix;
    placement.ComputeTransform(index, area, source, matrix);
    const std::array<float, 6> e = Then(nuptest::Elements(matrix), view);
    Gdiplus::Matrix seen;
    seen.SetElements(e[0], e[1], e[2], e[3], e[4], e[5]);
    EXPECT_EQ(QuarterTurns(seen), 0) << Written(seen);
    const NupRect box = Landed(seen, source);
    EXPECT_GE(box.left, held.left - 0.01f);
    EXPECT_GE(box.top, held.top - 0.01f);
    EXPECT_LE(box.right, held.right + 0.01f);
    EXPECT_LE(box.bottom, held.bottom + 0.01f);
    const float cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const NupRect& cell = cells[index];
    EXPECT_TRUE(cx > cell.left && cx < cell.right && cy > cell.top && cy < cell.bottom)
        << "centre " << cx << ", " << cy << " outside cell " << cell.left << ", " << cell.top << " - " << cell.right
        << ", " << cell.bottom;
  }
}

NupRect Inset(const NupRect& media, float margin) {
  return NupRect{media.left + margin, media.top + margin, media.right - margin, media.bottom - margin};
}

// Paper longer than A4: the cells of 6-up on Legal and Tabloid, 2-up on the DL
// envelope and 8-up on the #10 envelope are not wider than high, so portrait
// pages go in upright (they were turned upside down, the order reading 4 1 / 5 2 / 6 3).
TEST(NupPlacementMedia, PagesOnLongPaperStandUprightInTheTicketsOrder) {
  struct Case {
    const char* what;
    int width, height;
    unsigned short pages;
  } cases[] = {{"Legal 6-up", 215900, 355600, 6},
               {"Tabloid 6-up", 279400, 431800, 6},
               {"DL 2-up", 110000, 220000, 2},
               {"#10 8-up", 104775, 241300, 8}};
  base::utility::SafeGdiplus gdiplus;
  for (const Case& c : cases) {
    for (int order : {2, 3, 9}) {
      SCOPED_TRACE(testing::Message() << c.what << ", order " << order);
      const NupRect media{0, 0, SheetUnits(c.width), SheetUnits(c.height)};
      const NupLayout& layout = NupLayouts::Get(c.pages);
      ExpectUprightInOrder(media, Inset(media, SheetUnits(4000)), c.pages, order, OrientationSchema::Portrait,
                           kA4Portrait, layout.columns, layout.rows);
    }
  }
}

// A Landscape or ReverseLandscape ticket: with the sheet held as the Print
// Schema turns such content, every page reads upright and the pages follow
// the order across the wide page (4-up gave 2 4 / 1 3, 6-up 2 4 6 / 1 3 5).
TEST(NupPlacementMedia, LandscapeTicketsReadUprightInOrderWithTheSheetHeldLandscape) {
  base::utility::SafeGdiplus gdiplus;
  const NupRect media[] = {kA4Portrait, {0, 0, SheetUnits(215900), SheetUnits(355600)}, kA4Landscape};
  for (const NupRect& sheet : media) {
    for (int orientation : {OrientationSchema::Landscape, OrientationSchema::ReverseLandscape}) {
      for (unsigned short pages : {2, 4, 6, 8, 9, 16}) {
        for (int order = 2; order <= 9; ++order) {
          for (const NupRect& source : {kA4Portrait, kA4Landscape}) {
            SCOPED_TRACE(testing::Message() << sheet.right << " x " << sheet.bottom << ", orientation "
                                            << orientation << ", " << pages << "-up, order " << order << ", source "
                                            << source.right);
            const NupLayout& layout = NupLayouts::Get(pages);
            // The held page is wide on portrait media: the grid runs across it.
            const bool across = !sheet.IsLandscape();
            ExpectUprightInOrder(sheet, NupRect{SheetUnits(10000), SheetUnits(30000),
                                                sheet.right - SheetUnits(4000), sheet.bottom - SheetUnits(20000)},
                                 pages, order, orientation, source, across ? layout.rows : layout.columns,
                                 across ? layout.columns : layout.rows);
          }
        }
      }
    }
  }
}

}  // namespace
