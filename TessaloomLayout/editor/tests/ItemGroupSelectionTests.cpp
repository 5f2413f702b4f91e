/*
 * Checks how a pointer drag becomes a list of items: the drag has to be long enough, its two end
 * points become a rectangle, and the rectangle picks from candidates that carry drawn frames.
 * Every step is tested alone on literal numbers, so no test depends on another. NaN and infinity
 * appear in the tables because such input must give no drag and no selection.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/ItemGroupSelection.h"

namespace tessaloom::editor {

using namespace model;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ItemGroupSelectionTest, MarqueeThresholdTable) {
  struct Case {
    std::string name;
    Point start;
    Point current;
    bool expected;
  };
  // The threshold is straight-line distance and 5 itself counts: (10, 10) to (7, 6) is 3 across
  // and 4 up, exactly 5. An infinite distance would pass a bare comparison with 5, yet it must not
  // start a drag.
  const std::vector<Case> cases = {
      {"4.9 points", {10, 10}, {14.9, 10}, false},       {"exactly 5 points", {10, 10}, {15, 10}, true},
      {"5 points diagonally", {10, 10}, {7, 6}, true},   {"no movement", {10, 10}, {10, 10}, false},
      {"NaN coordinate", {10, kNaN}, {100, 100}, false}, {"infinite coordinate", {10, 10}, {kInf, 10}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ItemGroupSelection::isMarqueeDrag(c.start, c.current), c.expected) << c.name;
}

// The drag runs leftwards, so the origin takes the smaller x and y, and the size stays positive:
// 50 - 20 by 40 - 10.
TEST(ItemGroupSelectionTest, RectFromDragPoints) {
  EXPECT_EQ(ItemGroupSelection::rect({50, 10}, {20, 40}), (Rect{20, 10, 30, 30}));
}

TEST(ItemGroupSelectionTest, ItemsTable) {
  const Item a = Item::app("a");
  const Item b = Item::app("b");
  const Item c = Item::folder("c");
  const Item w = Item::widget("w");
  struct Case {
    std::string name;
    Rect rect;
    std::vector<ItemGroupSelectionCandidate> candidates;
    std::vector<Item> expected;
  };
  const Rect band{0, 0, 100, 100};
  // The band ends at 100, so a frame starting at x 100 or ending at y 0 only touches it, while the
  // one starting at 99 overlaps by a point and is chosen.
  const std::vector<Case> cases = {
      {"reading order: top to bottom, then left to right",
       band,
       {{w, {10, 60, 20, 20}}, {b, {50, 10, 20, 20}}, {a, {10, 10, 20, 20}}},
       {a, b, w}},
      {"same position keeps the given order", band, {{b, {10, 10, 20, 20}}, {a, {10, 10, 20, 20}}}, {b, a}},
      {"an item drawn twice is listed once, at its first position",
       band,
       {{b, {50, 10, 20, 20}}, {a, {10, 10, 20, 20}}, {b, {10, 50, 20, 20}}},
       {a, b}},
      {"the same id of another kind is another item",
       band,
       {{Item::app("x"), {10, 10, 20, 20}}, {Item::folder("x"), {10, 50, 20, 20}}},
       {Item::app("x"), Item::folder("x")}},
      {"touching edges do not select",
       band,
       {{a, {100, 10, 20, 20}}, {b, {10, -20, 20, 20}}, {c, {99, 99, 20, 20}}},
       {c}},
      {"empty, negative and non-finite frames are ignored",
       band,
       {{a, {10, 10, 0, 20}}, {b, {10, 10, 20, -5}}, {c, {kNaN, 10, 20, 20}}, {w, {10, 10, kInf, 20}}},
       {}},
      {"zero-width rectangle selects nothing", {50, 0, 0, 100}, {{a, {40, 10, 20, 20}}}, {}},
      {"non-finite rectangle selects nothing", {0, 0, kInf, 100}, {{a, {40, 10, 20, 20}}}, {}},
  };
  for (const auto& k : cases) EXPECT_EQ(ItemGroupSelection::items(k.rect, k.candidates), k.expected) << k.name;
}

}  // namespace
}  // namespace tessaloom::editor
