#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TessaloomApp/ui/canvas/HelpBubbleGeometry.h"

namespace tessaloom::ui::canvas {
namespace {

using model::Rect;

TEST(HelpBubbleGeometry, PlacementBelowOrAboveTheButton) {
  const auto fitting = [](double height) { return [height](double) { return height; }; };
  struct Case {
    const char* name;
    Rect visible;
    Rect anchor;
    double fittingHeight;
    std::optional<HelpBubblePlacement> expected;
  };
  const Case cases[] = {
      // Centred under the button, as high as the text.
      {"centred", {0, 0, 600, 400}, {290, 10, 20, 16}, 50, HelpBubblePlacement{{150, 30, 300, 59}, 50, false, 150}},
      // Near the right edge: shifted left to stay 8 points inside; the arrow still points at the
      // button's centre.
      {"right edge", {0, 0, 600, 400}, {570, 10, 20, 16}, 50, HelpBubblePlacement{{292, 30, 300, 59}, 50, false, 288}},
      // A narrow area gives a narrower bubble.
      {"narrow", {100, 0, 116, 400}, {150, 10, 16, 16}, 50, HelpBubblePlacement{{108, 30, 100, 59}, 50, false, 50}},
      // A long text scrolls in a body exactly as high as the room below the button.
      {"scrolls", {0, 0, 600, 200}, {290, 10, 20, 16}, 500, HelpBubblePlacement{{150, 30, 300, 162}, 153, true, 150}},
      // 24 points of room or less, or 40 points of width or less, open nothing.
      {"room 24", {0, 0, 600, 71}, {290, 10, 20, 16}, 50, std::nullopt},
      {"room 25", {0, 0, 600, 72}, {290, 10, 20, 16}, 50, HelpBubblePlacement{{150, 30, 300, 34}, 25, true, 150}},
      {"width 40", {0, 0, 56, 400}, {10, 10, 20, 16}, 50, std::nullopt},
      // A text that does not fit below opens above, where there is more room; with no room
      // above either it stays below.
      {"above",
       {0, 0, 600, 400},
       {290, 340, 20, 16},
       50,
       HelpBubblePlacement{{150, 277, 300, 59}, 50, false, 150, true}},
      {"above, scrolling",
       {0, 0, 600, 100},
       {290, 80, 1, 1},
       500,
       HelpBubblePlacement{{140.5, 8, 300, 68}, 59, true, 150, true}},
      {"fits below",
       {0, 0, 600, 400},
       {290, 300, 20, 16},
       50,
       HelpBubblePlacement{{150, 320, 300, 59}, 50, false, 150, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeHelpBubble(c.visible, c.anchor, fitting(c.fittingHeight)), c.expected);
  }
}

TEST(HelpBubbleGeometry, TheArrowStaysEighteenPointsFromEitherEdge) {
  struct Case {
    double arrowX;
    double tip;
  };
  const Case cases[] = {{5, 18}, {18, 18}, {100, 100}, {282, 282}, {295, 282}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arrowX);
    const std::vector<OutlineStep> outline = helpBubbleOutline(c.arrowX, 300, 100);
    ASSERT_EQ(outline.size(), 12u);
    EXPECT_EQ(outline[1].to, (model::Point{c.tip - 7, 9}));
    EXPECT_EQ(outline[2].to, (model::Point{c.tip, 0}));
    EXPECT_EQ(outline[3].to, (model::Point{c.tip + 7, 9}));
  }
  // The corners: 10-point quadratic curves under the 9-point arrow band.
  const std::vector<OutlineStep> outline = helpBubbleOutline(150, 300, 100);
  EXPECT_EQ(outline[5], (OutlineStep{OutlineStep::Kind::quad, {300, 19}, {300, 9}}));
  EXPECT_EQ(outline[11], (OutlineStep{OutlineStep::Kind::quad, {10, 9}, {0, 9}}));
}

}  // namespace
}  // namespace tessaloom::ui::canvas
