/*
 * Checks how colours are built from unit-scale components and from packed hex values.
 */
#include <gtest/gtest.h>

#include "TessaloomApp/ui/canvas/CanvasScene.h"

namespace tessaloom::ui::canvas {
namespace {

TEST(CanvasColor, ComponentsOnTheUnitScaleRoundToTheNearestStep) {
  struct Case {
    double red, green, blue;
    Color expected;
  };
  // Values are clamped, then scaled by 255: 0.941 gives 239.955, so 240; 0.5 gives 127.5, so 128.
  for (const Case& c : std::vector<Case>{
           {0.941, 0.945, 0.961, {240, 241, 245, 1}},
           {-1, 2, 0.5, {0, 255, 128, 1}},
       }) {
    EXPECT_EQ(Color::unit(c.red, c.green, c.blue), c.expected);
  }
  EXPECT_EQ(Color::rgb(0x2563EB, 0.5), (Color{0x25, 0x63, 0xEB, 0.5}));
}

}  // namespace
}  // namespace tessaloom::ui::canvas
