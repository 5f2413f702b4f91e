/*
 * Pins down the order in which a sample grid is searched for a free cell, and the empty answer for
 * a full or zero-sized grid.
 */
#include <gtest/gtest.h>

#include "TessaloomApp/ui/window/WorkspaceSampleCells.h"

namespace tessaloom::ui::window {
namespace {

model::Placement placementAt(model::CellRect cells) {
  model::Placement placement;
  placement.item = model::Item::app("app");
  placement.cells = cells;
  return placement;
}

TEST(LastFreeSampleCell, SearchesRowsFromTheBottomAndEachRowFromTheRight) {
  // Columns come before rows: 4 columns by 6 rows end at column 3, row 5. With the widget placed,
  // row 5 has columns 3 and 2 taken, so the search moves left to column 1.
  EXPECT_EQ(lastFreeSampleCell(4, 6, {}), (model::CellRect{3, 5, 1, 1}));
  // A 2 × 2 widget in the bottom-right corner covers four cells.
  EXPECT_EQ(lastFreeSampleCell(4, 6, {placementAt({2, 4, 2, 2})}), (model::CellRect{1, 5, 1, 1}));
  EXPECT_EQ(lastFreeSampleCell(2, 1, {placementAt({0, 0, 2, 1})}), std::nullopt);
  EXPECT_EQ(lastFreeSampleCell(0, 0, {}), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::ui::window
