/*
 * Checks which item lies under a pointer position and which destination a drop there would have.
 * Both queries take the layout, one of its pages and a point; most grid points are derived from
 * PhoneContentGeometry, while Dock points are fixed numbers. The two answers differ on purpose: a
 * place can take a drop without offering an item to pick up. A page with unresolved items and a
 * Dock with too many items switch off their own area and leave the other one working.
 */
#include "TessaloomLayout/editor/ItemMoveHitTesting.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::editor {

using namespace model;

namespace {

namespace tt = tessaloom::testing;
namespace Hit = ItemMoveHitTesting;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 4 x 6 page with an app at (0, 0), a folder at (1, 0), an unknown item at (2, 0) and
// a 2 x 2 widget at (0, 2); the Dock holds an app, a folder, a widget and an unknown
// item. The second page is the same with one unresolved item.
class ItemMoveHitTestingTest : public ::testing::Test {
 protected:
  // The Dock has room for four items and starts full, so one more makes it overfull. Page p2
  // places only app a.
  ItemMoveHitTestingTest()
      : layout_(tt::LayoutBuilder({4, 6}, 4)
                    .apps({"a", "b", "c"})
                    .folder("f", "Folder", {{"c"}})
                    .folder("g", "Docked", {})
                    .widget("w", "medium")
                    .widget("dw")
                    .unknown("u")
                    .unknown("du")
                    .page("p1", {tt::at(Item::app("a"), 0, 0), tt::at(Item::folder("f"), 1, 0),
                                 tt::at(Item::unknown("u"), 2, 0), tt::at(Item::widget("w"), 0, 2, 2, 2)})
                    .page("p2", {tt::at(Item::app("a"), 0, 0)}, {Item::app("c")})
                    .dock({Item::app("b"), Item::folder("g"), Item::widget("dw"), Item::unknown("du")})
                    .build()),
        geometry_(layout_, false) {}

  const Page& page(size_t i) const { return (*layout_.pages)[i]; }
  // The middle of a one-cell frame is clear of the gaps between cells, so these points don't
  // depend on how edges are treated.
  Point centre(int64_t column, int64_t row) const {
    const Rect frame = geometry_.cellFrame(column, row, 1, 1);
    return {frame.midX(), frame.midY()};
  }
  // Dock icons sit at Dock-local x 6, 36, 66, 96 (24 wide), y 4 ..< 28.
  static Point dockIcon(int index) { return {9 + 6 + 30.0 * index + 12, 263 + 16}; }

  // The layout must be declared before the geometry: members are built in declaration order, and
  // the geometry is constructed from the layout.
  Layout layout_;
  PhoneContentGeometry geometry_;
};

TEST_F(ItemMoveHitTestingTest, ItemUnderThePointer) {
  const Rect widget = geometry_.cellFrame(0, 2, 2, 2);
  const Rect firstWidgetCell = geometry_.cellFrame(0, 2, 1, 1);
  struct Case {
    std::string name;
    Point point;
    std::optional<Item> expected;
  };
  // A gap belongs to no item unless a widget spans it, so the point 1.5 past a cell's edge misses
  // between two apps but hits inside the 2 x 2 widget. Frames include their left and top edges and
  // exclude the right one, which is why the widget's corner hits and its maxX misses.
  const std::vector<Case> cases = {
      {"app", centre(0, 0), Item::app("a")},
      {"folder", centre(1, 0), Item::folder("f")},
      {"gap between two cells", {geometry_.cellFrame(0, 0, 1, 1).maxX() + 1.5, centre(0, 0).y}, std::nullopt},
      {"unknown item", centre(2, 0), std::nullopt},
      {"empty cell", centre(3, 0), std::nullopt},
      {"widget, first cell", centre(0, 2), Item::widget("w")},
      {"widget, last cell", centre(1, 3), Item::widget("w")},
      {"widget, between its cells", {firstWidgetCell.maxX() + 1.5, firstWidgetCell.maxY() + 1.5}, Item::widget("w")},
      {"widget, top-left corner", {widget.minX(), widget.minY()}, Item::widget("w")},
      {"just past the widget", {widget.maxX(), widget.midY()}, std::nullopt},
      {"Dock app", dockIcon(0), Item::app("b")},
      {"Dock folder", dockIcon(1), Item::folder("g")},
      {"Dock widget", dockIcon(2), std::nullopt},
      {"Dock unknown item", dockIcon(3), std::nullopt},
      {"Dock between icons", {9 + 33, 279}, std::nullopt},
      {"NaN", {kNaN, 20}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hit::item(layout_, page(0), c.point), c.expected);
  }
}

TEST_F(ItemMoveHitTestingTest, DestinationUnderThePointer) {
  struct Case {
    std::string name;
    Point point;
    std::optional<MoveDestination> expected;
  };
  // Dock points are offsets from the Dock's corner at (9, 263). Icon 0 covers local x 6 to 30 and
  // icon 1 starts at 36, so 33 is the gap with insertion index 1; 64 lies between icon 1, ending
  // at 60, and icon 2, starting at 66, which gives 2. The last icon ends at 120, so 122 appends at
  // 4. An icon that cannot be picked up, such as the widget at index 2, is still a destination.
  const std::vector<Case> cases = {
      {"empty cell", centre(3, 5), MoveDestination::page("p1", 3, 5)},
      {"occupied cell", centre(1, 3), MoveDestination::page("p1", 1, 3)},
      {"gap between two cells", {geometry_.cellFrame(0, 0, 1, 1).maxX() + 1.5, centre(0, 0).y}, std::nullopt},
      {"Dock icon", dockIcon(2), MoveDestination::dock(2)},
      {"Dock between icons 0 and 1", {9 + 33, 279}, MoveDestination::dockInsertion(1)},
      {"Dock between icons, nearer caret 2", {9 + 64, 279}, MoveDestination::dockInsertion(2)},
      {"Dock after the last icon", {9 + 122, 279}, MoveDestination::dockInsertion(4)},
      {"between grid and Dock", {72, 262}, std::nullopt},
      {"NaN", {kNaN, kNaN}, std::nullopt},
      {"infinite", {72, std::numeric_limits<double>::infinity()}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hit::destination(layout_, page(0), c.point), c.expected);
  }
}

// App a is drawn at (0, 0) here, yet neither it nor the empty cell (3, 5) answers, because the
// unresolved item blocks the whole grid of its page. The Dock keeps answering.
TEST_F(ItemMoveHitTestingTest, PageWithUnresolvedItemsOffersOnlyTheDock) {
  EXPECT_EQ(Hit::item(layout_, page(1), centre(0, 0)), std::nullopt);
  EXPECT_EQ(Hit::destination(layout_, page(1), centre(0, 0)), std::nullopt);
  EXPECT_EQ(Hit::destination(layout_, page(1), centre(3, 5)), std::nullopt);
  EXPECT_EQ(Hit::item(layout_, page(1), dockIcon(0)), Item::app("b"));
  EXPECT_EQ(Hit::destination(layout_, page(1), dockIcon(0)), MoveDestination::dock(0));
}

TEST_F(ItemMoveHitTestingTest, OverfullDockOffersNoDockDestination) {
  // Each test gets its own fixture object, so this change does not reach the other tests.
  layout_.dock.edit().push_back(Item::app("c"));
  // Five items in a Dock of four: the Dock neither hits nor takes drops.
  EXPECT_EQ(Hit::destination(layout_, page(0), dockIcon(0)), std::nullopt);
  EXPECT_EQ(Hit::item(layout_, page(0), dockIcon(0)), std::nullopt);
  // The page grid is unaffected by the overfull Dock.
  EXPECT_EQ(Hit::item(layout_, page(0), centre(0, 0)), Item::app("a"));
}

TEST(ItemMoveHitTesting, UsesTheReportedIconSize) {
  // A smaller captured icon side moves the cells: the hit test follows the drawing.
  const plist::Value metrics(plist::Dictionary{{"homeScreenWidth", plist::Value::integer(390)},
                                               {"homeScreenHeight", plist::Value::integer(844)},
                                               {"homeScreenIconWidth", plist::Value::integer(60)},
                                               {"homeScreenIconHeight", plist::Value::integer(60)}});
  const Layout layout =
      tt::LayoutBuilder({4, 6}, 4).apps({"a"}).page("p", {tt::at(Item::app("a"), 3, 5)}).captured(metrics).build();
  // Built from the same layout that is passed to the hit test, so both work from the captured icon
  // size.
  const PhoneContentGeometry geometry(layout, false);
  const Rect frame = geometry.cellFrame(3, 5, 1, 1);
  // The same cell in a layout without captured metrics, used to find a point where the two sizes
  // disagree.
  const Rect unscaled = PhoneContentGeometry(tt::LayoutBuilder({4, 6}, 4).build(), false).cellFrame(3, 5, 1, 1);
  // Guards the last check: the point must lie outside the captured cell, or a hit test that
  // ignored the metrics could not be told from a correct one.
  ASSERT_FALSE(frame.contains({unscaled.maxX() - 0.5, unscaled.maxY() - 0.5}));
  EXPECT_EQ(Hit::item(layout, (*layout.pages)[0], {frame.midX(), frame.midY()}), Item::app("a"));
  EXPECT_EQ(Hit::item(layout, (*layout.pages)[0], {unscaled.maxX() - 0.5, unscaled.maxY() - 0.5}), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::editor
