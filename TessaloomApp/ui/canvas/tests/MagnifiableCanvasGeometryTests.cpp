/*
 * Checks the arithmetic of a canvas that can be magnified and scrolled. Each operation takes a
 * viewport value and returns a new one with its magnification, origin or sizes adjusted. The
 * origin is the content point at the viewport's top-left corner, so a viewport length covers
 * length / magnification of content. The last test clips a walkthrough target to the part that can
 * be seen.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/canvas/MagnifiableCanvasGeometry.h"

namespace tessaloom::ui::canvas {
namespace {

using model::Point;
using model::Rect;
using model::Size;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// A 400 x 800 canvas in a 200 x 200 viewport.
CanvasViewport viewport(double magnification, Point origin) {
  // The origin is stored as given, without clamping, so a test can start from any position.
  CanvasViewport result;
  result.contentSize = {400, 800};
  result.viewportSize = {200, 200};
  result.magnification = magnification;
  result.origin = origin;
  return result;
}

TEST(MagnifiableCanvasGeometry, MagnificationStopsAtOneAndFour) {
  struct Case {
    double magnification, pinch, notches;
    double pinched, wheeled;
  };
  // Pinching multiplies by 1 + pinch: 2 * 0.75 = 1.5. The wheel multiplies by 1.1 per notch, so
  // one notch back from 2 gives 2 / 1.1. Results are held between 1 and 4: 3.5 * 1.5 = 5.25
  // becomes 4. An input that is not a number changes nothing.
  for (const Case& c : std::vector<Case>{
           {1, 0.5, 1, 1.5, 1.1},
           {1, -0.5, -1, 1, 1},
           {3.5, 0.5, 2, 4, 4},
           {2, -0.25, -1, 1.5, 2 / 1.1},
           {2, kNotANumber, kNotANumber, 2, 2},
       }) {
    SCOPED_TRACE(::testing::Message() << c.magnification << " pinch " << c.pinch << " notches " << c.notches);
    EXPECT_DOUBLE_EQ(pinchedMagnification(c.magnification, c.pinch), c.pinched);
    EXPECT_DOUBLE_EQ(wheelMagnification(c.magnification, c.notches), c.wheeled);
  }
  EXPECT_EQ(magnifiedAbout(viewport(1, {0, 0}), 9, {0, 0}).magnification, 4);
  EXPECT_EQ(magnifiedAbout(viewport(2, {0, 0}), 0.2, {0, 0}).magnification, 1);
}

TEST(MagnifiableCanvasGeometry, MagnifyingKeepsThePointUnderThePointerAsFarAsTheContentAllows) {
  // The content point (100, 100) stays under the viewport point (100, 100).
  const CanvasViewport magnified = magnifiedAbout(viewport(1, {0, 0}), 2, {100, 100});
  // The content point under the pointer is 0 + 100 / 1 = 100, and at 2x the origin has to be 100 -
  // 100 / 2 = 50 to keep it there.
  EXPECT_EQ(magnified.origin, (Point{50, 50}));
  EXPECT_EQ(magnified.contentPoint({100, 100}), (Point{100, 100}));
  EXPECT_EQ(magnified.visibleRect(), (Rect{50, 50, 100, 100}));
  // Shrinking back near the far corner stops at the content's edge.
  EXPECT_EQ(magnifiedAbout(viewport(2, {300, 700}), 1, {0, 0}).origin, (Point{200, 600}));
}

TEST(MagnifiableCanvasGeometry, ScrollingAndResetStayInsideTheContent) {
  // Deltas are in viewport points and move the origin the opposite way, divided by the
  // magnification: 100 + 40 / 2 = 120 and 100 + 100 / 2 = 150. The next two lines hit the limits,
  // 0 at one end and content minus visible size at the other, here 400 - 200 and 800 - 200.
  EXPECT_EQ(scrolledBy(viewport(2, {100, 100}), {-40, -100}).origin, (Point{120, 150}));
  EXPECT_EQ(scrolledBy(viewport(2, {10, 10}), {100, 100}).origin, (Point{0, 0}));
  EXPECT_EQ(scrolledBy(viewport(1, {150, 500}), {-500, -500}).origin, (Point{200, 600}));
  const CanvasViewport reset = resetViewport(viewport(3, {120, 400}));
  EXPECT_EQ(reset.magnification, 1);
  EXPECT_EQ(reset.origin, (Point{0, 0}));
}

TEST(MagnifiableCanvasGeometry, ResizeKeepsTheCentreWhenMagnifiedAndTheOriginOtherwise) {
  // At 2x the view shows (100, 300, 100, 100), centred on (150, 350).
  const CanvasViewport shrunk = resized(viewport(2, {100, 300}), {100, 100});
  EXPECT_EQ(shrunk.origin, (Point{125, 325}));
  EXPECT_EQ(shrunk.visibleRect(), (Rect{125, 325, 50, 50}));
  // At 2x a 300 by 100 viewport shows 150 by 50, so the centre (150, 350) needs the origin (150 -
  // 75, 350 - 25).
  EXPECT_EQ(resized(viewport(2, {100, 300}), {300, 100}).origin, (Point{75, 325}));

  struct Case {
    Size size;
    Point origin;
  };
  // Without magnification the origin stays unless the new size pushes it past the content: a width
  // of 380 leaves at most 400 - 380 = 20. A viewport larger than the content gives 0, and a zero
  // or invalid side does not disturb the origin.
  for (const Case& c : std::vector<Case>{
           {{300, 300}, {100, 300}},
           {{380, 380}, {20, 300}},
           {{600, 900}, {0, 0}},
           {{0, 300}, {100, 300}},
           {{kNotANumber, 300}, {100, 300}},
       }) {
    SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height);
    const CanvasViewport unmagnified = resized(viewport(1, {100, 300}), c.size);
    EXPECT_EQ(unmagnified.origin, c.origin);
    EXPECT_EQ(unmagnified.viewportSize, sanitizedViewportSize(c.size.width, c.size.height));
  }
}

TEST(MagnifiableCanvasGeometry, NewContentSizeReanchorsOnTheSamePart) {
  // Centre (150, 350) of 400 x 800 is (0.375, 0.4375); on 800 x 1600 that is (300, 700).
  EXPECT_EQ(withContentSize(viewport(2, {100, 300}), {800, 1600}).origin, (Point{250, 650}));
  EXPECT_EQ(withContentSize(viewport(1, {100, 300}), {800, 1600}).origin, (Point{100, 300}));
  // The old origin no longer fits, so it is clamped to (250 - 200, 400 - 200).
  EXPECT_EQ(withContentSize(viewport(1, {100, 300}), {250, 400}).origin, (Point{50, 200}));
  EXPECT_EQ(withContentSize(viewport(2, {100, 300}), {400, 800}), viewport(2, {100, 300}));
  // Unusable content sides become 1, and content smaller than the viewport can only sit at origin
  // 0.
  const CanvasViewport degenerate = withContentSize(viewport(1, {100, 300}), {0, kInfinity});
  EXPECT_EQ(degenerate.contentSize, (Size{1, 1}));
  EXPECT_EQ(degenerate.origin, (Point{0, 0}));
}

TEST(MagnifiableCanvasGeometry, ReanchoringUsesTheMagnifiedThreshold) {
  const model::WorkspaceCanvasNormalizedCenter center(0.5, 0.5);
  // A magnification this close to 1 counts as unmagnified, so the current origin is kept and the
  // centre is ignored.
  EXPECT_EQ(reanchoredOrigin(center, {400, 800}, {10, 20}, {200, 200}, 1.00005), (Point{10, 20}));
  EXPECT_EQ(reanchoredOrigin(center, {400, 800}, {10, 20}, {200, 200}, 2), (Point{150, 350}));
  // The 8 is limited to 4 first: 200 / 4 = 50 points are visible, giving 200 - 25 = 175 and 400 -
  // 25 = 375.
  EXPECT_EQ(reanchoredOrigin(center, {400, 800}, {10, 20}, {200, 200}, 8), (Point{175, 375}));
}

TEST(MagnifiableCanvasGeometry, SizesThatAreNotPositiveAndFinite) {
  struct Case {
    Size size, canvas, viewport;
  };
  // Sides are repaired one by one. A bad canvas side becomes 1 and a bad viewport side becomes 0,
  // while a good side next to it is kept.
  for (const Case& c : std::vector<Case>{
           {{0, 10}, {1, 10}, {0, 10}},
           {{kInfinity, -3}, {1, 1}, {0, 0}},
           {{kNotANumber, 2.5}, {1, 2.5}, {0, 2.5}},
       }) {
    EXPECT_EQ(sanitizedCanvasSize(c.size), c.canvas);
    EXPECT_EQ(sanitizedViewportSize(c.size.width, c.size.height), c.viewport);
  }
}

TEST(MagnifiableCanvasGeometry, WalkthroughSeesOnlyTheVisiblePartOfItsTarget) {
  struct Case {
    const char* name;
    std::optional<Size> overlay;
    std::optional<Rect> target;
    Rect clip;
    WalkthroughViewport expected;
  };
  const Size overlay{500, 400};
  const Rect clip{100, 50, 300, 300};
  // The result is the overlap of target, clip and overlay. In the partial case x runs from 380 to
  // 400 and y from 300 to 350, so 20 by 50 remains. Touching edges share no area and count as not
  // visible. A negative size is normalised first, so (440, 380, -60, -80) equals (380, 300, 60,
  // 80). Without an overlay size the result is empty with size 0 by 0.
  for (const Case& c : std::vector<Case>{
           {"no overlay", std::nullopt, Rect{120, 60, 10, 10}, clip, {std::nullopt, {0, 0}}},
           {"no target", overlay, std::nullopt, clip, {std::nullopt, overlay}},
           {"in view", overlay, Rect{120, 60, 10, 10}, clip, {Rect{120, 60, 10, 10}, overlay}},
           {"scrolled out", overlay, Rect{20, 60, 50, 10}, clip, {std::nullopt, overlay}},
           {"touching the edge", overlay, Rect{50, 60, 50, 10}, clip, {std::nullopt, overlay}},
           {"partly in view", overlay, Rect{380, 300, 60, 80}, clip, {Rect{380, 300, 20, 50}, overlay}},
           {"negative size", overlay, Rect{440, 380, -60, -80}, clip, {Rect{380, 300, 20, 50}, overlay}},
           {"viewport beyond the overlay",
            overlay,
            Rect{380, 300, 60, 80},
            Rect{300, 250, 400, 400},
            {Rect{380, 300, 60, 80}, overlay}},
           {"viewport outside the overlay",
            overlay,
            Rect{520, 60, 10, 10},
            Rect{510, 0, 100, 100},
            {std::nullopt, overlay}},
       }) {
    EXPECT_EQ(walkthroughViewport(c.overlay, c.target, c.clip), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tessaloom::ui::canvas
