#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "NupTestSupport.h"
#include "base/utility/SafeGdiplus.h"
#include "tessera/NupDirectionRemap.h"
#include "tessera/NupLayouts.h"
#include "tessera/NupPlacement.h"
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
  EXPECT_EQ(twoUp.GetAngle(), 180.0f);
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
        EXPECT_EQ(placement.GetAngle(), layout.rotated ? 180.0f : 0.0f);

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
    EXPECT_EQ(placement.GetAngle(), 180.0f);
  }
}

TEST_F(NupPlacementTest, ALandscapeFirstPageTurnsTheOrderForTheWholeSheet) {
  NupPlacement placement(2, NupLayouts::Get(4));
  // Only the page is landscape: the order becomes 7 and unturned pages get 180.
  EXPECT_EQ(Place(placement, 0, kA4Portrait, kA4Landscape), "0.00 -0.50 0.50 0.00 0.00 1122.52");
  EXPECT_EQ(placement.GetDirection(), 7);
  EXPECT_EQ(placement.GetAngle(), 180.0f);
  EXPECT_EQ(Place(placement, 1, kA4Portrait, kA4Portrait), "-0.50 0.00 0.00 -0.50 396.85 561.26");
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

  NupPlacement twoUp(2, NupLayouts::Get(2));  // rotated layout only: odd
  Place(twoUp, 0, kA4Portrait, square);
  EXPECT_EQ(twoUp.GetDirection(), 7);
  EXPECT_EQ(twoUp.GetAngle(), 180.0f);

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
