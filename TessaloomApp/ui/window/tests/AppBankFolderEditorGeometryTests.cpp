/*
 * Checks how the bank's items are packed into cells for a given width, and how those cells become
 * pixel rectangles for slots, items, their content and the folder editor. The tests build a layout
 * with `bankLayout`, hand it to the static geometry functions with a width, and compare the
 * results mostly with literal numbers. The packing comes first because the rest leans on it: an
 * item's frame follows from its cells, and the editor's top from the number of occupied rows. No
 * state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"

namespace tessaloom::ui::window {
namespace {

using Geometry = AppBankFolderEditorGeometry;
using model::CellRect;
using model::Item;
using model::Rect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A layout whose bank holds `bank`, with the given widget spans.
model::Layout bankLayout(std::vector<Item> bank, std::map<std::string, CellRect> widgetSpans = {}) {
  model::Layout layout;
  layout.grid = {4, 6};
  layout.bank = std::move(bank);
  std::map<std::string, model::Placement> spans;
  // The map key and the placement's item carry the same id; a widget left out of `widgetSpans`
  // simply has no stored span, which one of the packing cases relies on.
  for (const auto& [id, cells] : widgetSpans) spans[id] = model::Placement{Item::widget(id), cells};
  layout.bankedWidgetPlacements = std::move(spans);
  return layout;
}

// The ids run from app0 upwards, so no two items of one bank are equal and a misplaced one shows
// in the comparison.
std::vector<Item> apps(int count) {
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) items.push_back(Item::app("app" + std::to_string(i)));
  return items;
}

std::vector<CellRect> cellsOf(const std::vector<Geometry::BankCellPlacement>& placements) {
  std::vector<CellRect> cells;
  for (const auto& placement : placements) cells.push_back(placement.cells);
  return cells;
}

// Compares field by field, so a failure names the coordinate that is off, and allows the few units
// of rounding that `EXPECT_DOUBLE_EQ` does.
void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_DOUBLE_EQ(actual.x, expected.x);
  EXPECT_DOUBLE_EQ(actual.y, expected.y);
  EXPECT_DOUBLE_EQ(actual.width, expected.width);
  EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

TEST(AppBankFolderEditorGeometry, PacksItemsWithAForwardOnlyCursor) {
  struct Case {
    const char* name;
    model::Layout layout;
    double width;
    // Positions in the bank, not in the result: an item too wide to place leaves a gap and later
    // items keep their own index, as in the three-column case, where only index 1 remains.
    std::vector<int64_t> placedIndices;
    // Column, row, columns spanned and rows spanned, in the order the items are placed.
    std::vector<CellRect> cells;
    // Counts down to the lowest cell in use, not to the last item's row: a 2 × 2 widget followed
    // by an app in row 0 still occupies two rows.
    int64_t occupiedRows;
  };
  // Width 216 gives four columns, 174 three and 100 one. Only the size of a stored span matters:
  // the widget stored at column 3, row 1 is still packed at the origin. In the forward-only case
  // the app takes (0, 0), the 4-wide widget needs a fresh row and fills rows 1 and 2, and the next
  // app goes to row 3 although row 0 has three free cells.
  const std::vector<Case> cases = {
      {"five apps, four columns",
       bankLayout(apps(5)),
       216,
       {0, 1, 2, 3, 4},
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {0, 1, 1, 1}},
       2},
      {"a 2 × 2 widget then an app",
       bankLayout({Item::widget("w"), Item::app("a")}, {{"w", {3, 1, 2, 2}}}),
       216,
       {0, 1},
       {{0, 0, 2, 2}, {2, 0, 1, 1}},
       2},
      {"an app, then a 4 × 2 widget that cannot start in row 0",
       bankLayout({Item::app("a"), Item::widget("w")}, {{"w", {0, 0, 4, 2}}}),
       216,
       {0, 1},
       {{0, 0, 1, 1}, {0, 1, 4, 2}},
       3},
      {"a widget, an app after it, never back into the hole",
       bankLayout({Item::app("a"), Item::widget("w"), Item::app("b")}, {{"w", {0, 0, 4, 2}}}),
       216,
       {0, 1, 2},
       {{0, 0, 1, 1}, {0, 1, 4, 2}, {0, 3, 1, 1}},
       4},
      {"a 4 × 2 widget in three columns is left out",
       bankLayout({Item::widget("w"), Item::app("a")}, {{"w", {0, 0, 4, 2}}}),
       174,
       {1},
       {{0, 0, 1, 1}},
       1},
      {"a widget without a stored span is 1 × 1",
       bankLayout({Item::widget("w"), Item::app("a")}),
       216,
       {0, 1},
       {{0, 0, 1, 1}, {1, 0, 1, 1}},
       1},
      {"a stored span of 0 counts as 1",
       bankLayout({Item::widget("w")}, {{"w", {0, 0, 0, 0}}}),
       216,
       {0},
       {{0, 0, 1, 1}},
       1},
      {"folders and unknown items are 1 × 1",
       bankLayout({Item::folder("f"), Item::unknown("u")}),
       216,
       {0, 1},
       {{0, 0, 1, 1}, {1, 0, 1, 1}},
       1},
      {"width 100 is one column", bankLayout(apps(2)), 100, {0, 1}, {{0, 0, 1, 1}, {0, 1, 1, 1}}, 2},
      {"width 0 is one column", bankLayout(apps(2)), 0, {0, 1}, {{0, 0, 1, 1}, {0, 1, 1, 1}}, 2},
      {"a negative width is one column", bankLayout(apps(2)), -50, {0, 1}, {{0, 0, 1, 1}, {0, 1, 1, 1}}, 2},
      {"a non-finite width is one column", bankLayout(apps(2)), kNaN, {0, 1}, {{0, 0, 1, 1}, {0, 1, 1, 1}}, 2},
      {"an empty bank", bankLayout({}), 216, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto placements = Geometry::bankPlacements(c.layout, c.width);
    std::vector<int64_t> indices;
    for (const auto& placement : placements) {
      indices.push_back(placement.index);
      // Ties each placement to its source, so an index that skips an unplaced item must still
      // point at the right one.
      EXPECT_EQ(placement.item, c.layout.bank[static_cast<size_t>(placement.index)]);
    }
    EXPECT_EQ(indices, c.placedIndices);
    EXPECT_EQ(cellsOf(placements), c.cells);
    EXPECT_EQ(Geometry::occupiedRowCount(c.layout, c.width), c.occupiedRows);
  }
}

// Asks about the same layout object before and after edits, so a packing remembered from an
// earlier call must not be returned once the bank, a span or the width differs.
TEST(AppBankFolderEditorGeometry, RepacksForANewBankOrWidth) {
  model::Layout layout = bankLayout(apps(5));
  EXPECT_EQ(Geometry::occupiedRowCount(layout, 216), 2);
  // The same width after the bank changed in place in this copy.
  layout.bank.edit().push_back(Item::app("more"));
  layout.bank.edit().push_back(Item::app("again"));
  layout.bank.edit().push_back(Item::app("last"));
  // Eight apps fill two rows of four exactly, so the count stays at 2; the ninth opens the third
  // row, and in a single column the nine need nine rows.
  EXPECT_EQ(Geometry::occupiedRowCount(layout, 216), 2);
  layout.bank.edit().push_back(Item::app("one more"));
  EXPECT_EQ(Geometry::occupiedRowCount(layout, 216), 3);
  EXPECT_EQ(Geometry::occupiedRowCount(layout, 100), 9);
  // A widget's span changing alone repacks too.
  model::Layout widget = bankLayout({Item::widget("w")}, {{"w", {0, 0, 2, 2}}});
  EXPECT_EQ(Geometry::occupiedRowCount(widget, 216), 2);
  widget.bankedWidgetPlacements.edit()["w"].cells = {0, 0, 2, 4};
  EXPECT_EQ(Geometry::occupiedRowCount(widget, 216), 4);
  // Equal contents in other storage give the same packing.
  EXPECT_EQ(Geometry::bankPlacements(bankLayout(apps(3)), 216), Geometry::bankPlacements(bankLayout(apps(3)), 216));
}

TEST(AppBankFolderEditorGeometry, FramesOfSlotsAndItems) {
  // At width 216 the app takes column 0 and the 2 × 2 widget columns 1 and 2, while the 5-wide
  // widget fits no row of four columns and stays unplaced.
  const model::Layout layout = bankLayout({Item::app("a"), Item::widget("w"), Item::widget("wide")},
                                          {{"w", {0, 0, 2, 2}}, {"wide", {0, 0, 5, 1}}});
  struct Case {
    const char* name;
    Rect actual;
    Rect expected;
  };
  // Cells are 34 by 38 and repeat every 42 pixels both ways from (24, 51), leaving gaps of 8
  // across and 4 down. Slot 5 is column 1, row 1: 24 + 42 = 66 and 51 + 42 = 93. The 2 × 2 widget
  // spans the gaps too: 34 + 8 + 34 = 76 by 38 + 4 + 38 = 80.
  for (const Case& c : std::vector<Case>{
           {"slot 0", Geometry::slotFrame(0, 216), {24, 51, 34, 38}},
           {"slot 5 in four columns", Geometry::slotFrame(5, 216), {66, 93, 34, 38}},
           {"slot -1", Geometry::slotFrame(-1, 216), {0, 0, 0, 0}},
           {"an app", Geometry::itemFrame(0, layout, 216), {24, 51, 34, 38}},
           {"a 2 × 2 widget", Geometry::itemFrame(1, layout, 216), {66, 51, 76, 80}},
           {"an item wider than the bank falls back to its slot",
            Geometry::itemFrame(2, layout, 216),
            {108, 51, 34, 38}},
           {"an index beyond the bank falls back to its slot", Geometry::itemFrame(9, layout, 216), {66, 135, 34, 38}},
       }) {
    SCOPED_TRACE(c.name);
    expectRect(c.actual, c.expected);
  }
}

TEST(AppBankFolderEditorGeometry, ContentIsTheIconSquareOrTheWholeWidget) {
  const model::Layout layout = bankLayout({Item::app("a"), Item::widget("w"), Item::widget("wide")},
                                          {{"w", {0, 0, 2, 2}}, {"wide", {0, 0, 5, 1}}});
  const double side = Geometry::bankIconSide(layout);
  EXPECT_GT(side, 0);
  // The icon may not be wider than the 34-pixel cell, or the centring below would start it left of
  // its item.
  EXPECT_LE(side, 34);

  const std::optional<Rect> app = Geometry::contentFrame(0, layout, 216);
  ASSERT_TRUE(app);
  // Centred across the item, at its top.
  expectRect(*app, {24 + (34 - side) / 2, 51, side, side});

  const std::optional<Rect> widget = Geometry::contentFrame(1, layout, 216);
  ASSERT_TRUE(widget);
  expectRect(*widget, Geometry::itemFrame(1, layout, 216));

  // Unlike the item frame, the content has no fallback to a slot: an item that could not be
  // placed, or an index past the three in the bank, gives nothing.
  EXPECT_EQ(Geometry::contentFrame(2, layout, 216), std::nullopt);
  EXPECT_EQ(Geometry::contentFrame(7, layout, 216), std::nullopt);
}

TEST(AppBankFolderEditorGeometry, TheEditorGoesBelowTheUsedRowsWhenItFits) {
  const model::Layout threeRows = bankLayout({Item::app("a"), Item::widget("w")}, {{"w", {0, 0, 4, 2}}});
  // Three rows end their last step at 51 + 3 × 42 = 177, and the editor starts 12 below, at 189.
  // By the same sum two rows give 147 and an empty bank 63.
  const Rect candidate{24, 189, 144, 236};
  struct Case {
    const char* name;
    model::Layout layout;
    double width;
    double height;
    std::optional<Rect> expected;
  };
  // The candidate's bottom is 189 + 236 = 425, inside 438 but beyond 300. In the narrow case the
  // height is ample and the right edge, 24 + 144 = 168, lies inside 190, yet the width is refused:
  // the editor needs more than its own extent.
  for (const Case& c : std::vector<Case>{
           {"fits exactly", threeRows, 216, 438, candidate},
           {"too low", threeRows, 216, 300, std::nullopt},
           {"too narrow", threeRows, 190, 1000, std::nullopt},
           {"two rows", bankLayout(apps(5)), 216, 1000, Rect{24, 147, 144, 236}},
           {"empty bank", bankLayout({}), 216, 1000, Rect{24, 63, 144, 236}},
           {"zero width", threeRows, 0, 1000, std::nullopt},
           {"non-finite height", threeRows, 216, kNaN, std::nullopt},
           {"infinite width", threeRows, std::numeric_limits<double>::infinity(), 1000, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    const std::optional<Rect> frame = Geometry::editorFrame(c.layout, c.width, c.height);
    // Fatal, because the comparison below dereferences both optionals and must only run when they
    // agree.
    ASSERT_EQ(frame.has_value(), c.expected.has_value());
    if (frame) {
      expectRect(*frame, *c.expected);
    }
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
