/*
 * Fixes the numeric contract of the canvas: layout zoom, held between 0.65 and 2.5, canvas
 * magnification, held between 1 and 4, and the scroll origins that depend on magnification. The
 * tests are independent tables that share nothing but two non-finite constants. Unusable numbers
 * turn into a default instead of spreading through later arithmetic, and the default depends on
 * the quantity: 1 for a scale, 0.5 for a normalised centre, 0 for a coordinate or length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TessaloomLayout/model/WorkspaceCanvasGeometry.h"

namespace tessaloom::model {
namespace {

namespace Scroll = WorkspaceCanvasScrollGeometry;

// NaN compares unequal even to itself, so it serves as input and never as an expected value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- Layout zoom -------------------------------------------------------------------

TEST(WorkspaceLayoutZoomTest, ClampedTable) {
  struct Case {
    double scale;
    double expected;
  };
  // Infinity is treated as invalid, not as very large: it gives 1, whereas the finite 3 is cut to
  // the maximum of 2.5.
  const std::vector<Case> cases = {
      {kNaN, 1}, {kInf, 1}, {-kInf, 1}, {0.1, 0.65}, {0.65, 0.65}, {1.2, 1.2}, {2.5, 2.5}, {3, 2.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkspaceLayoutZoom::clamped(c.scale), c.expected) << c.scale;
    EXPECT_EQ(WorkspaceLayoutZoom(c.scale).scale(), c.expected) << c.scale;
  }
  EXPECT_EQ(WorkspaceLayoutZoom().scale(), 1);
}

TEST(WorkspaceLayoutZoomTest, StepsStayWithinLimits) {
  struct Case {
    std::string name;
    double start;
    bool zoomIn;
    double limit;
    double expected;
  };
  // One step is 0.15 and the caller's limit is itself clamped first. From 2.4 a step reaches 2.55,
  // the limit 3 becomes 2.5, and the result is 2.5; from 1 with limit 1.1 the step to 1.15 is cut
  // to 1.1. Zooming out takes no limit, so the 0 in those rows is unused.
  const std::vector<Case> cases = {
      {"in, capped by the maximum and the clamped limit", 2.4, true, 3, 2.5},
      {"in, capped by the caller's limit", 1, true, 1.1, 1.1},
      {"in, one step", 1, true, 5, 1.15},
      {"in, non-finite limit counts as 1", 1, true, kNaN, 1},
      {"out, one step", 1.15, false, 0, 1},
      {"out, floored at the minimum", 0.7, false, 0, 0.65},
  };
  for (const auto& c : cases) {
    WorkspaceLayoutZoom zoom(c.start);
    if (c.zoomIn) {
      zoom.zoomIn(c.limit);
    } else {
      zoom.zoomOut();
    }
    EXPECT_DOUBLE_EQ(zoom.scale(), c.expected) << c.name;
  }
  WorkspaceLayoutZoom zoom(2.2);
  zoom.reset();
  EXPECT_EQ(zoom, WorkspaceLayoutZoom(1));
}

TEST(WorkspaceLayoutZoomTest, HeightFittingScaleTable) {
  struct Case {
    double height;
    double expected;
  };
  // The finite rows follow (height - 238) / 304, then the zoom limits. Height 542 gives 304 / 304
  // = 1 and 700 gives 462 / 304, while 238 gives 0 and is raised to 0.65.
  const std::vector<Case> cases = {
      {kNaN, 1}, {200, 0.65}, {238, 0.65}, {542, 1}, {700, 462.0 / 304}, {2000, 2.5},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(WorkspaceLayoutZoom::heightFittingScale(c.height), c.expected) << c.height;
}

TEST(WorkspaceLayoutZoomTest, FittingScaleTable) {
  struct Case {
    std::string name;
    double width;
    double height;
    double expected;
  };
  // Several factors compete and the smallest decides. At 1920 x 1200 the width factor is 1920 /
  // 852, about 2.25, so the stack factor 734 / 336, about 2.18, wins; at width 1278 the width
  // factor 1.5 wins. A narrow window does not push the result below 1, since 400 / 852 still gives
  // 1, but a low one does: height 450 gives (450 - 238) / 304.
  const std::vector<Case> cases = {
      {"too low for the column at zoom 1: at most 1", 1280, 800, 1},
      {"stack factor wins", 1920, 1200, 734.0 / 336},
      {"width factor wins", 852 * 1.5, 1200, 1.5},
      {"narrow window never zooms beyond 1", 400, 1200, 1},
      {"non-finite width counts as 1", kNaN, 1200, 1},
      {"page factor capped at the maximum", 1e6, 1e4, 2.5},
      {"page factor below 1 on a low window", 1000, 450, 212.0 / 304},
      {"page factor below the minimum", 1000, 420, 0.65},
      {"very low window", 1280, 200, 0.65},
      {"non-finite height", 1280, kInf, 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(WorkspaceLayoutZoom::fittingScale(c.width, c.height), c.expected) << c.name;
  }
}

// --- Normalized centre -------------------------------------------------------------

TEST(WorkspaceCanvasNormalizedCenterTest, CoordinatesAreLimited) {
  EXPECT_EQ(WorkspaceCanvasNormalizedCenter(), WorkspaceCanvasNormalizedCenter(0.5, 0.5));
  const WorkspaceCanvasNormalizedCenter center(kNaN, 1.7);
  EXPECT_EQ(center.x(), 0.5);
  EXPECT_EQ(center.y(), 1);
  EXPECT_EQ(WorkspaceCanvasNormalizedCenter(-0.2, 0.25).x(), 0);
}

TEST(WorkspaceCanvasNormalizedCenterTest, FromVisibleRectTable) {
  struct Case {
    std::string name;
    Rect visible;
    Size content;
    double x;
    double y;
  };
  // The centre is the rectangle's midpoint divided by the content size: (100 + 200) / 1000 = 0.3
  // and (200 + 300) / 2000 = 0.25. Bad input on one axis resets both, so a zero content width also
  // turns y from 0.25 into 0.5.
  const std::vector<Case> cases = {
      {"middle of the visible part", {100, 200, 400, 600}, {1000, 2000}, 0.3, 0.25},
      {"beyond the content is limited", {900, -500, 400, 100}, {1000, 2000}, 1, 0},
      {"null rectangle", {kInf, kInf, 0, 0}, {1000, 2000}, 0.5, 0.5},
      {"zero content width", {100, 200, 400, 600}, {0, 2000}, 0.5, 0.5},
      {"non-finite content height", {100, 200, 400, 600}, {1000, kNaN}, 0.5, 0.5},
      {"non-finite rectangle size", {100, 200, kInf, 600}, {1000, 2000}, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    const auto center = WorkspaceCanvasNormalizedCenter::fromVisibleRect(c.visible, c.content);
    EXPECT_DOUBLE_EQ(center.x(), c.x) << c.name;
    EXPECT_DOUBLE_EQ(center.y(), c.y) << c.name;
  }
}

// --- Canvas magnification ----------------------------------------------------------

TEST(WorkspaceCanvasGeometryTest, ScaleLimitsTable) {
  struct Case {
    double scale;
    double expected;
  };
  const std::vector<Case> cases = {{0.5, 1}, {kNaN, 1}, {kInf, 1}, {1, 1}, {2.5, 2.5}, {4, 4}, {9, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(WorkspaceCanvasGeometry::limitedScale(c.scale), c.expected) << c.scale;
    EXPECT_EQ(WorkspaceCanvasGeometry(c.scale).scale(), c.expected) << c.scale;
  }
}

TEST(WorkspaceCanvasGeometryTest, UnscaledSize) {
  using U = WorkspaceCanvasGeometry::UnscaledSize;
  EXPECT_EQ(WorkspaceCanvasGeometry::unscaledSize(800, 600, 2), (U{400, 300, 2}));
  // The returned scale is the limited one, and the division uses it: 600 / 4 = 150, not 600 / 9.
  // An unusable length becomes 0 without affecting the other axis.
  EXPECT_EQ(WorkspaceCanvasGeometry::unscaledSize(kNaN, 600, 9), (U{0, 150, 4}));
  EXPECT_EQ(WorkspaceCanvasGeometry::unscaledSize(-5, kInf, 0.5), (U{0, 0, 1}));
}

// --- Scroll origins ----------------------------------------------------------------

TEST(WorkspaceCanvasScrollGeometryTest, ClampedOriginTable) {
  struct Case {
    std::string name;
    Point origin;
    Size content;
    Size viewport;
    Point expected;
  };
  // The largest origin is content minus viewport, here 600 and 1400, and never less than 0. An
  // infinite coordinate therefore goes to 0, not to the far end, and a viewport counted as 0 lets
  // the origin reach 1000 and 2000.
  const std::vector<Case> cases = {
      {"limited on both axes", {-20, 5000}, {1000, 2000}, {400, 600}, {0, 1400}},
      {"inside stays", {300, 700}, {1000, 2000}, {400, 600}, {300, 700}},
      {"non-finite coordinates become 0", {kNaN, kInf}, {1000, 2000}, {400, 600}, {0, 0}},
      {"viewport larger than the content", {50, 50}, {300, 300}, {400, 600}, {0, 0}},
      {"content not positive", {50, 50}, {-10, kNaN}, {400, 600}, {0, 0}},
      {"viewport not positive counts as 0", {5000, 5000}, {1000, 2000}, {-400, kNaN}, {1000, 2000}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scroll::clampedOrigin(c.origin, c.content, c.viewport), c.expected) << c.name;
  }
}

TEST(WorkspaceCanvasScrollGeometryTest, ClampedOriginAtScaleUsesTheMagnifiedViewport) {
  // At scale 2 the 400 x 600 viewport shows 200 x 300 points of content.
  EXPECT_EQ(Scroll::clampedOrigin({900, 1800}, {1000, 2000}, {400, 600}, 2), (Point{800, 1700}));
  // A scale below 1 behaves as 1.
  EXPECT_EQ(Scroll::clampedOrigin({900, 1800}, {1000, 2000}, {400, 600}, 0.5), (Point{600, 1400}));
}

TEST(WorkspaceCanvasScrollGeometryTest, OriginKeepingTable) {
  struct Case {
    std::string name;
    Point document;
    Point viewport;
    double scale;
    Point expected;
  };
  const Size content{1000, 2000};
  const Size viewportSize{400, 600};
  // The viewport offset is divided by the scale before it is subtracted: 500 - 100 / 2 = 450 and
  // 500 - 50 / 2 = 475. Clamping comes last, which turns 0 - 100 into 0 in the final row.
  const std::vector<Case> cases = {
      {"document point stays under the viewport point", {500, 500}, {100, 50}, 2, {450, 475}},
      {"scale 9 behaves as 4", {500, 500}, {100, 40}, 9, {475, 490}},
      {"limited to the content", {990, 1990}, {0, 0}, 2, {800, 1700}},
      {"non-finite coordinates count as 0", {kNaN, 500}, {100, kInf}, 1, {0, 500}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scroll::originKeeping(c.document, c.viewport, content, viewportSize, c.scale), c.expected) << c.name;
  }
}

TEST(WorkspaceCanvasScrollGeometryTest, OriginCenteringTable) {
  struct Case {
    std::string name;
    WorkspaceCanvasNormalizedCenter center;
    Size content;
    double scale;
    Point expected;
  };
  const Size viewport{400, 600};
  // Half the visible content is subtracted from the centre point: at scale 2 that is 500 - 100 =
  // 400 and 1000 - 150 = 850. The far corner would give 800 and 1700, so it is clamped to 600 and
  // 1400.
  const std::vector<Case> cases = {
      {"middle at scale 1", {0.5, 0.5}, {1000, 2000}, 1, {300, 700}},
      {"middle at scale 2", {0.5, 0.5}, {1000, 2000}, 2, {400, 850}},
      {"far corner is limited", {1, 1}, {1000, 2000}, 1, {600, 1400}},
      {"near corner is limited", {0, 0}, {1000, 2000}, 1, {0, 0}},
      {"no content", {0.5, 0.5}, {0, kNaN}, 1, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scroll::originCentering(c.center, c.content, viewport, c.scale), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tessaloom::model
