#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "NupTestSupport.h"
#include "tessera/NupLayouts.h"
#include "tessera/NupUtility.h"

using tessera::NupLayout;
using tessera::NupLayouts;
using tessera::NupRect;
namespace NupUtility = tessera::NupUtility;

namespace {

using Position = std::pair<int, int>;  // column, row

const unsigned short kPageCounts[] = {1, 2, 4, 6, 8, 9, 16};

// The column and row of each cell, checking that every cell is one cell of the grid.
std::vector<Position> Positions(const std::vector<NupRect>& cells, const NupRect& grid, int columns, int rows) {
  const float cw = (grid.right - grid.left) / columns;
  const float ch = (grid.bottom - grid.top) / rows;
  std::vector<Position> positions;
  for (const NupRect& cell : cells) {
    const int c = static_cast<int>(std::lround((cell.left - grid.left) / cw));
    const int r = static_cast<int>(std::lround((cell.top - grid.top) / ch));
    EXPECT_NEAR(cell.left, grid.left + c * cw, 1e-3f);
    EXPECT_NEAR(cell.top, grid.top + r * ch, 1e-3f);
    EXPECT_NEAR(cell.Width(), cw, 1e-3f);
    EXPECT_NEAR(cell.Height(), ch, 1e-3f);
    positions.emplace_back(c, r);
  }
  return positions;
}

// The order a presentation order's name describes: the first word is the way
// along a line, the second the way from line to line; 0 and 1 walk column 0
// only, down and up.
std::vector<Position> NamedOrder(int direction, int columns, int rows) {
  enum Way { Right, Left, Down, Up };
  struct Name {
    Way along, across;
  } names[] = {{Down, Right}, {Up, Right}, {Right, Down}, {Down, Right}, {Left, Down},
               {Down, Left},  {Right, Up}, {Up, Right},   {Left, Up},    {Up, Left}};
  std::vector<Position> all;
  const int usedColumns = direction <= 1 ? 1 : columns;
  for (int c = 0; c < usedColumns; ++c)
    for (int r = 0; r < rows; ++r) all.emplace_back(c, r);
  const auto key = [&](Way way, const Position& p) {
    switch (way) {
      case Right: return p.first;
      case Left: return -p.first;
      case Down: return p.second;
      case Up: return -p.second;
    }
    return 0;
  };
  const Name name = names[direction];
  std::sort(all.begin(), all.end(), [&](const Position& a, const Position& b) {
    return std::make_pair(key(name.across, a), key(name.along, a)) <
           std::make_pair(key(name.across, b), key(name.along, b));
  });
  return all;
}

TEST(NupUtility, CellsOfEveryLayoutAndOrderOnAPortraitA4Grid) {
  const NupRect grid = nuptest::kA4Portrait;
  for (unsigned short pages : kPageCounts) {
    const NupLayout& layout = NupLayouts::Get(pages);
    for (int direction = 0; direction < 10; ++direction) {
      SCOPED_TRACE(testing::Message() << pages << "-up, order " << direction);
      const std::vector<NupRect> cells = NupUtility::CreateCells(grid, layout.columns, layout.rows, direction);
      const std::size_t expectedCount = direction <= 1 ? layout.rows : layout.pages;
      ASSERT_EQ(cells.size(), expectedCount);
      EXPECT_EQ(Positions(cells, grid, layout.columns, layout.rows),
                NamedOrder(direction, layout.columns, layout.rows));
      for (unsigned int index = 0; index < cells.size(); ++index) {
        EXPECT_EQ(&NupUtility::GetCell(cells, index), &cells[index]);
      }
      nuptest::ExpectLogicError([&] { NupUtility::GetCell(cells, static_cast<unsigned int>(cells.size())); },
                                "NupUtility.cpp", "Unexpected pageIndex has been specified.");
    }
  }
}

TEST(NupUtility, CellOrderOfASixUpGrid) {
  // Two columns, three rows: every order gives a different sequence.
  const std::vector<Position> expected[] = {
      {{0, 0}, {0, 1}, {0, 2}},
      {{0, 2}, {0, 1}, {0, 0}},
      {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}},
      {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}},
      {{1, 0}, {0, 0}, {1, 1}, {0, 1}, {1, 2}, {0, 2}},
      {{1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 2}},
      {{0, 2}, {1, 2}, {0, 1}, {1, 1}, {0, 0}, {1, 0}},
      {{0, 2}, {0, 1}, {0, 0}, {1, 2}, {1, 1}, {1, 0}},
      {{1, 2}, {0, 2}, {1, 1}, {0, 1}, {1, 0}, {0, 0}},
      {{1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}, {0, 0}},
  };
  const NupRect grid{10, 20, 610, 920};
  for (int direction = 0; direction < 10; ++direction) {
    SCOPED_TRACE(direction);
    EXPECT_EQ(Positions(NupUtility::CreateCells(grid, 2, 3, direction), grid, 2, 3), expected[direction]);
  }
}

TEST(NupUtility, CellsOfAFourUpPortraitGridInOrderZeroAreColumnZeroOnly) {
  const NupRect grid = nuptest::kA4Portrait;
  const std::vector<NupRect> cells = NupUtility::CreateCells(grid, 2, 2, 0);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_FLOAT_EQ(cells[0].left, 0);
  EXPECT_FLOAT_EQ(cells[0].top, 0);
  EXPECT_FLOAT_EQ(cells[0].right, grid.right / 2);
  EXPECT_FLOAT_EQ(cells[1].top, grid.bottom / 2);
  EXPECT_FLOAT_EQ(cells[1].bottom, grid.bottom);
  nuptest::ExpectLogicError([&] { NupUtility::GetCell(cells, 2); }, "NupUtility.cpp",
                            "Unexpected pageIndex has been specified.");
}

TEST(NupUtility, RefusesUnknownDirections) {
  for (int direction : {-1, 10, 11, 1000}) {
    SCOPED_TRACE(direction);
    nuptest::ExpectLogicError([&] { NupUtility::CreateCells(nuptest::kA4Portrait, 2, 2, direction); },
                              "NupUtility.cpp", "Unexpected Nup Direction has been specified.");
  }
}

TEST(NupUtility, CellSizesAreMagnitudesAndAnEmptyGridHasNoCells) {
  // A grid given right to left and bottom to top still has positive cell sizes.
  const std::vector<NupRect> cells = NupUtility::CreateCells(NupRect{100, 200, 0, 0}, 2, 2, 2);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_FLOAT_EQ(cells[1].left, 150);
  EXPECT_FLOAT_EQ(cells[1].Width(), 50);
  EXPECT_FLOAT_EQ(cells[1].Height(), 100);

  const std::vector<NupRect> zero = NupUtility::CreateCells(NupRect{0, 0, 0, 0}, 2, 2, 3);
  ASSERT_EQ(zero.size(), 4u);
  for (const NupRect& cell : zero) EXPECT_EQ(cell.Width(), 0);

  for (int direction : {0, 1, 2}) {
    EXPECT_TRUE(NupUtility::CreateCells(nuptest::kA4Portrait, 0, 2, direction).empty());
    EXPECT_TRUE(NupUtility::CreateCells(nuptest::kA4Portrait, 2, 0, direction).empty());
  }
}

}  // namespace
