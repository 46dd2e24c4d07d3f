#include <gtest/gtest.h>

#include "NupTestSupport.h"
#include "tessera/NupLayouts.h"

using tessera::NupLayout;
using tessera::NupLayouts;

namespace {

TEST(NupLayouts, HoldsTheSupportedPageCounts) {
  struct Row {
    unsigned short pages, columns, rows;
    int rotated;
  } rows[] = {{1, 1, 1, 0}, {2, 1, 2, 1}, {4, 2, 2, 0}, {6, 2, 3, 1}, {8, 2, 4, 1}, {9, 3, 3, 0}, {16, 4, 4, 0}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.pages);
      const NupLayout& layout = NupLayouts::Get(row.pages);
      EXPECT_EQ(layout.pages, row.pages);
      EXPECT_EQ(layout.columns, row.columns);
      EXPECT_EQ(layout.rows, row.rows);
      EXPECT_EQ(layout.rotated, row.rotated);
      EXPECT_EQ(layout.pages, layout.columns * layout.rows);
      // Rotated when a cell of an A4 portrait sheet is not higher than wide.
      EXPECT_EQ(layout.rotated, 2100 / layout.columns >= 2970 / layout.rows ? 1 : 0);
    }
    NupLayouts::Register();  // registering again changes nothing
  }
}

TEST(NupLayouts, RefusesPageCountsThatAreNotRegistered) {
  for (unsigned short pages : {0, 3, 5, 7, 10, 11, 12, 13, 14, 15, 17, 32, 65535}) {
    SCOPED_TRACE(pages);
    nuptest::ExpectLogicError([&] { NupLayouts::Get(pages); }, "NupLayouts.cpp",
                              "Nup number you specified is not registered.");
  }
}

TEST(NupLayout, ACopyDerivesPagesAndRotationFromTheGrid) {
  const NupLayout defaults;
  EXPECT_EQ(defaults.pages, 1);
  EXPECT_EQ(defaults.columns, 1);
  EXPECT_EQ(defaults.rows, 1);
  EXPECT_EQ(defaults.rotated, 0);

  NupLayout layout(2, 3);
  layout.pages = 99;
  layout.rotated = 0;
  const NupLayout copy(layout);
  EXPECT_EQ(copy.pages, 6);
  EXPECT_EQ(copy.rotated, 1);
  NupLayout assigned;
  assigned = layout;
  EXPECT_EQ(assigned.pages, 6);
  EXPECT_EQ(assigned.rotated, 1);

  const NupLayout empty(0, 4);  // no cells: nothing to divide, nothing to turn
  EXPECT_EQ(empty.pages, 0);
  EXPECT_EQ(empty.rotated, 0);
}

}  // namespace
