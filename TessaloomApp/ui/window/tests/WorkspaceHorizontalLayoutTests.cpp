/*
 * Checks how forWidth splits a width, with and without the panel, and what it returns when the
 * width is not a number.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "TessaloomApp/ui/window/WorkspaceHorizontalLayout.h"

namespace tessaloom::ui::window {
namespace {

// The parts add up to the width: with a panel, 900 - 2 * 24 - 24 - 260 = 568. The margin grows
// from 24 to 36, and the column takes the rest.
TEST(WorkspaceHorizontalLayout, DividesTheWidthBetweenMarginsColumnAndPanel) {
  struct Case {
    double width;
    bool panel;
    double margin, gap, panelWidth, column;
  };
  for (const Case& c : std::vector<Case>{
           {900, true, 24, 24, 260, 568},
           {700, true, 24, 24, 260, 368},
           {1000, true, 26.454, 26.454, 269.611, 651.027},
           {1389, true, 36, 36, 307, 974},
           {2000, true, 36, 36, 307, 1585},
           {1000, false, 26.454, 0, 0, 947.092},
           {1389, false, 36, 0, 0, 1317},
           {std::numeric_limits<double>::quiet_NaN(), false, 24, 0, 0, std::numeric_limits<double>::quiet_NaN()},
       }) {
    SCOPED_TRACE(::testing::Message() << c.width << (c.panel ? " with panel" : " without"));
    const WorkspaceHorizontalLayout layout = WorkspaceHorizontalLayout::forWidth(c.width, c.panel);
    EXPECT_NEAR(layout.sideMargin, c.margin, 0.001);
    EXPECT_NEAR(layout.panelGap, c.gap, 0.001);
    EXPECT_NEAR(layout.panelWidth, c.panelWidth, 0.001);
    // A NaN never compares as near, so EXPECT_NEAR would fail. The margin falls back to 24 while
    // the column stays NaN.
    if (std::isnan(c.column)) {
      EXPECT_TRUE(std::isnan(layout.columnWidth));
    } else {
      EXPECT_NEAR(layout.columnWidth, c.column, 0.001);
    }
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
