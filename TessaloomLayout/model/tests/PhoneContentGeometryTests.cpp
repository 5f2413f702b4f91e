/*
 * Checks how a layout's grid and Dock capacity turn into icon sizes, frames and hit tests on a 144
 * by 304 canvas. Tests build a layout, construct the geometry from it once, and then query that
 * object. The icon side is settled first, and the pitches, grid frame, Dock slots, captions and
 * folder miniatures follow from it, so a change to the side shifts most expected numbers here.
 * Grid and Dock hit tests take canvas points, whereas slot frames and carets are relative to the
 * Dock, whose origin is (9, 263). Invalid queries are expected to give an empty rectangle or no
 * value.
 */
#include "TessaloomLayout/model/PhoneContentGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::model {
namespace {

namespace tt = tessaloom::testing;
using plist::Dictionary;
using plist::Value;

// Expected values are decimal expansions of fractions, such as 24 * 137 / 94 for the column pitch,
// so exact comparison would fail on rounding alone.
constexpr double kTolerance = 1e-9;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The four checks are non-fatal, so one run reports each side that is off. A failure is reported
// at a line inside this helper, not at the caller's.
void expectRect(const Rect& actual, double x, double y, double width, double height) {
  EXPECT_NEAR(actual.x, x, kTolerance);
  EXPECT_NEAR(actual.y, y, kTolerance);
  EXPECT_NEAR(actual.width, width, kTolerance);
  EXPECT_NEAR(actual.height, height, kTolerance);
}

// The builder gets no captured metrics here, so the icon side comes from the fallback and the
// fits. Setting `strip` raises the bottom of the content area from 263 to 238.
PhoneContentGeometry geometryFor(Grid grid, int64_t dockCapacity, bool strip = false) {
  return PhoneContentGeometry(tt::LayoutBuilder(grid, dockCapacity).build(), strip);
}

// Home Screen metrics of a phone whose screen is `screenWidth` points wide.
Dictionary screenMetrics(Value screenWidth, Value screenHeight, Value iconWidth, Value iconHeight) {
  // The sizes arrive as `Value` rather than as numbers so that a test can choose between integers
  // and reals.
  return Dictionary{{"homeScreenIconColumns", Value::integer(4)},  {"homeScreenIconRows", Value::integer(6)},
                    {"homeScreenWidth", std::move(screenWidth)},   {"homeScreenHeight", std::move(screenHeight)},
                    {"homeScreenIconWidth", std::move(iconWidth)}, {"homeScreenIconHeight", std::move(iconHeight)}};
}

// On a 144-point canvas these metrics give an icon side of 60 / 390 * 144 = 22.1538.
Dictionary typicalMetrics() {
  return screenMetrics(Value::integer(390), Value::integer(844), Value::integer(60), Value::integer(60));
}

std::vector<uint8_t> binary(const Value& value) { return plist::writeBinary(value); }

// --- Measurement ----------------------------------------------------------------------

TEST(PhoneContentGeometryMeasure, FourBySixWithoutMetricsUsesTheFallbackSide) {
  // With nothing captured the side is 24, because neither the width, the height nor a Dock of four
  // forces it lower.
  const auto g = geometryFor({4, 6}, 4);
  EXPECT_EQ(g.canvasSize(), (Size{144, 304}));
  EXPECT_NEAR(g.iconSide(), 24, kTolerance);
  EXPECT_NEAR(g.captionFontSize(), 4.8, kTolerance);
  // The pitches scale with the side: 24 * 137 / 94 across and 24 * 148 / 94 down. A cell is 3
  // points smaller than its pitch, which leaves the gap to its neighbour.
  EXPECT_NEAR(g.columnPitch(), 34.97872340425532, kTolerance);
  EXPECT_NEAR(g.rowPitch(), 37.787234042553195, kTolerance);
  // Four pitches less the last gap make the width, 4 * 34.9787 - 3 = 136.9149, and centring that
  // on 144 leaves 3.5426 at the left. The top is fixed at 12.
  expectRect(g.gridFrame(), 3.542553191489361, 12, 136.91489361702128, 223.72340425531917);
  EXPECT_NEAR(g.cellSize().width, 31.97872340425532, kTolerance);
  EXPECT_NEAR(g.cellSize().height, 34.787234042553195, kTolerance);
  EXPECT_EQ(g.dockFrame(), (Rect{9, 263, 126, 32}));
  EXPECT_EQ(g.grid(), (Grid{4, 6}));
  EXPECT_EQ(g.dockCapacity(), 4);
}

TEST(PhoneContentGeometryMeasure, UnresolvedStripKeepsTheSideWhenHeightDoesNotLimit) {
  // The height fit drops to 24.24..., still above 24.
  const auto g = geometryFor({4, 6}, 4, true);
  EXPECT_NEAR(g.iconSide(), 24, kTolerance);
  expectRect(g.gridFrame(), 3.542553191489361, 12, 136.91489361702128, 223.72340425531917);
}

TEST(PhoneContentGeometryMeasure, HeightLimitedGridEndsAtTheDockOrAtTheStrip) {
  // Seven rows: the height fit wins, and the last row ends exactly where the content
  // area ends.
  const auto plain = geometryFor({4, 7}, 4);
  // From 12 to 263 there are 251 points, and the last row needs no gap below it, so seven pitches
  // share 251 + 3 = 254. Dividing the pitch by 148 / 94 gives the side, about 23.05.
  EXPECT_NEAR(plain.iconSide(), 254.0 / (7 * 148.0 / 94), kTolerance);
  EXPECT_NEAR(plain.gridFrame().maxY(), 263, kTolerance);

  const auto withStrip = geometryFor({4, 7}, 4, true);
  // The strip takes 25 points off the bottom, so the shared height falls from 254 to 229 and the
  // grid ends at 238.
  EXPECT_NEAR(withStrip.iconSide(), 229.0 / (7 * 148.0 / 94), kTolerance);
  EXPECT_NEAR(withStrip.gridFrame().maxY(), 238, kTolerance);
}

TEST(PhoneContentGeometryMeasure, WidthLimitedGridSpansTheCanvas) {
  const auto g = geometryFor({6, 8}, 6);
  // Six column pitches share 144 + 3 = 147, giving 24.5 each, and 24.5 * 94 / 137 = 16.81. The
  // grid then fills the width, so its left edge is 0.
  EXPECT_NEAR(g.iconSide(), 16.81021897810219, kTolerance);
  EXPECT_NEAR(g.columnPitch(), 24.5, kTolerance);
  expectRect(g.gridFrame(), 0, 12, 144, 208.73722627737226);
}

TEST(PhoneContentGeometryMeasure, DockCapacityLimitsTheSide) {
  // Eight Dock icons: 126 / 8.5.
  EXPECT_NEAR(geometryFor({4, 6}, 8).iconSide(), 126.0 / 8.5, kTolerance);
}

TEST(PhoneContentGeometryMeasure, ReportedIconSizeWinsOverTheFits) {
  const auto g = PhoneContentGeometry(tt::LayoutBuilder({4, 6}, 4).captured(Value(typicalMetrics())).build(), false);
  // The side is the reported 60 points scaled by 144 / 390, below the 24 that the same grid gets
  // without metrics. Both pitches are derived from it by the usual ratios, so they shrink too.
  EXPECT_NEAR(g.iconSide(), 22.153846153846153, kTolerance);
  EXPECT_NEAR(g.columnPitch(), 32.288052373158756, kTolerance);
  EXPECT_NEAR(g.rowPitch(), 34.88052373158756, kTolerance);
}

TEST(PhoneContentGeometryMeasure, UnusableMetricsFallBackToTheFits) {
  // The icon width is present but zero. It must be rejected as a measurement, or the side would
  // collapse to nothing instead of staying at 24.
  Dictionary zeroIcon = typicalMetrics();
  zeroIcon.set("homeScreenIconWidth", Value::integer(0));
  // The fixture's own metrics report no screen or icon size.
  for (const auto& layout :
       {tt::LayoutBuilder({4, 6}, 4).captured().build(), tt::LayoutBuilder({4, 6}, 4).captured(Value(zeroIcon)).build(),
        tt::LayoutBuilder({4, 6}, 4).captured(Value(plist::Array{})).build()}) {
    EXPECT_NEAR(PhoneContentGeometry(layout, false).iconSide(), 24, kTolerance);
  }
}

TEST(PhoneContentGeometryMeasure, NonPositiveGridMeasuresAsOneButRefusesEveryCell) {
  // The grid is reported as given, but the measurement treats a count below one as one, so the
  // frame keeps a real size and no division by zero can arise from the column count.
  const auto g = geometryFor({0, 6}, 4);
  EXPECT_EQ(g.grid(), (Grid{0, 6}));
  EXPECT_NEAR(g.iconSide(), 24, kTolerance);
  // One column wide, centred.
  expectRect(g.gridFrame(), (144 - 31.97872340425532) / 2, 12, 31.97872340425532, 223.72340425531917);
  EXPECT_EQ(g.cellFrame(0, 0, 1, 1), Rect{});
  // The point lies inside the drawn frame, in what would be the first row, yet there is no cell to
  // return because the layout has no columns.
  EXPECT_EQ(g.gridCell({g.gridFrame().midX(), 20}), std::nullopt);

  const auto negative = geometryFor({-3, -2}, 4);
  EXPECT_EQ(negative.grid(), (Grid{-3, -2}));
  EXPECT_FALSE(negative.gridFrame().isEmpty());
  EXPECT_EQ(negative.gridCell({negative.gridFrame().midX(), 20}), std::nullopt);
}

// --- Captured icon side -----------------------------------------------------------------

TEST(PhoneContentGeometryCapturedSide, ScalesTheSmallerIconSideToTheCanvas) {
  EXPECT_NEAR(*PhoneContentGeometry::capturedIconSide(binary(Value(typicalMetrics())), 144), 22.153846153846153,
              kTolerance);
  // Reals count, the smaller of width and height is used, the height is only checked.
  const auto reals = screenMetrics(Value::real(400), Value::real(1), Value::real(64), Value::real(50));
  // The side is 50 / 400 * 144 = 18. A screen height of 1 is smaller than the icon but still
  // positive, so it does not affect the result.
  EXPECT_NEAR(*PhoneContentGeometry::capturedIconSide(binary(Value(reals)), 144), 18, kTolerance);
  // XML is read as well as binary.
  EXPECT_NEAR(*PhoneContentGeometry::capturedIconSide(plist::writeXml(Value(typicalMetrics())), 144),
              22.153846153846153, kTolerance);
}

// Bad input must yield no value rather than zero or a non-finite side. In the overflow case, 1e300
// * 144 / 1e-320 is far beyond the largest double, about 1.8e308, so checking the inputs alone is
// not enough; the result has to be checked as well.
TEST(PhoneContentGeometryCapturedSide, UnusableMetricsGiveNone) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"not a property list", {'n', 'o', 'p', 'e'}},
      {"root is an array", binary(Value(plist::Array{Value::integer(390)}))},
      {"root is a number", binary(Value::integer(390))},
  };
  // Each of the four keys is tried once missing and once with each of six bad values, while the
  // other three stay valid. A case can therefore be refused only because of the key it names.
  for (const char* key : {"homeScreenWidth", "homeScreenHeight", "homeScreenIconWidth", "homeScreenIconHeight"}) {
    Dictionary missing;
    for (const auto& [k, v] : typicalMetrics())
      if (k != key) missing.set(k, v);
    cases.push_back({std::string("missing ") + key, binary(Value(missing))});
    const std::vector<std::pair<std::string, Value>> badValues = {
        {"zero", Value::integer(0)},          {"negative", Value::real(-60)}, {"NaN", Value::real(kNaN)},
        {"infinite", Value::real(kInfinity)}, {"boolean", Value(true)},       {"text", Value("60")}};
    for (const auto& [label, bad] : badValues) {
      Dictionary metrics = typicalMetrics();
      metrics.set(key, bad);
      cases.push_back({label + " " + key, binary(Value(metrics))});
    }
  }
  // Each value is acceptable on its own, but the result is not finite.
  cases.push_back({"side overflows", binary(Value(screenMetrics(Value::real(1e-320), Value::integer(844),
                                                                Value::real(1e300), Value::real(1e300))))});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PhoneContentGeometry::capturedIconSide(c.bytes, 144), std::nullopt);
  }
}

// The four size entries stay valid in both dictionaries, so the refusal must come from the extra
// entry. An exception escaping from the call would fail the test.
TEST(PhoneContentGeometryCapturedSide, OversizedOrTooDeepMetricsAreRefusedWithoutThrowing) {
  Dictionary large = typicalMetrics();
  large.set("padding", Value(plist::Data(1024 * 1024 + 1, 0)));
  EXPECT_EQ(PhoneContentGeometry::capturedIconSide(binary(Value(large)), 144), std::nullopt);

  Value nested = Value::integer(1);
  // Each pass wraps the previous value in a new array, so the integer ends up beneath 40 arrays,
  // with the root dictionary above them.
  for (int i = 0; i < 40; ++i) nested = Value(plist::Array{nested});
  Dictionary deep = typicalMetrics();
  deep.set("nested", nested);
  EXPECT_EQ(PhoneContentGeometry::capturedIconSide(binary(Value(deep)), 144), std::nullopt);
}

// --- Cells ----------------------------------------------------------------------------

TEST(PhoneContentGeometryCells, CellFrameOfValidSpans) {
  const auto g = geometryFor({4, 6}, 4);
  const double minX = 3.542553191489361;
  const double cp = 34.97872340425532;
  const double rp = 37.787234042553195;
  // A span of n cells measures n pitches less one gap, so a two-cell span also covers the gap
  // between its cells.
  expectRect(g.cellFrame(0, 0, 1, 1), minX, 12, cp - 3, rp - 3);
  expectRect(g.cellFrame(3, 5, 1, 1), minX + 3 * cp, 12 + 5 * rp, cp - 3, rp - 3);
  expectRect(g.cellFrame(2, 4, 2, 2), minX + 2 * cp, 12 + 4 * rp, 2 * cp - 3, 2 * rp - 3);
  // The full span must equal the grid frame, which ties the two calculations together.
  const Rect whole = g.cellFrame(CellRect{0, 0, 4, 6});
  expectRect(whole, g.gridFrame().x, g.gridFrame().y, g.gridFrame().width, g.gridFrame().height);
}

TEST(PhoneContentGeometryCells, CellFrameOfInvalidSpansIsZero) {
  const auto g = geometryFor({4, 6}, 4);
  // Adding this to a column or row of 1 would overflow a signed 64-bit integer, which is undefined
  // behaviour, so the bounds have to be tested without forming that sum.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const std::vector<CellRect> invalid = {
      {3, 0, 2, 1},  // past the last column
      {0, 5, 1, 2},  // past the last row
      {4, 0, 1, 1},    {0, 6, 1, 1}, {-1, 0, 1, 1}, {0, -1, 1, 1},
      {0, 0, 0, 1},    {0, 0, 1, 0}, {0, 0, -1, 1}, {1, 0, kMax, 1},  // a sum that would overflow
      {0, 1, 1, kMax},
  };
  for (const auto& cells : invalid) {
    SCOPED_TRACE(::testing::Message() << cells.column << "," << cells.row << " " << cells.width << "x" << cells.height);
    EXPECT_EQ(g.cellFrame(cells), Rect{});
  }
}

// Drawing and hit testing must agree, or a click would select a different cell from the one shown.
// The corner is the delicate point: rounding in a division by the pitch can land just below the
// whole number and pick the previous cell.
TEST(PhoneContentGeometryCells, EveryDrawnCellIsTheCellHitAtItsPoints) {
  for (const Grid grid : {Grid{4, 6}, Grid{6, 8}, Grid{5, 7}}) {
    const auto g = geometryFor(grid, 4);
    for (int64_t c = 0; c < grid.columns; ++c) {
      for (int64_t r = 0; r < grid.rows; ++r) {
        const Rect frame = g.cellFrame(c, r, 1, 1);
        const CellRect expected{c, r, 1, 1};
        EXPECT_EQ(g.gridCell({frame.midX(), frame.midY()}), expected);
        EXPECT_EQ(g.gridCell({frame.minX(), frame.minY()}), expected);  // top-left corner is inside
      }
    }
  }
}

// Cells include their left and top edges but not their right and bottom ones. Gaps are 3 points,
// so an offset of 1.5 lies in the middle of one, and points there belong to neither neighbour.
TEST(PhoneContentGeometryCells, GridCellOutsideCellsIsNone) {
  const auto g = geometryFor({4, 6}, 4);
  const Rect first = g.cellFrame(0, 0, 1, 1);
  const Rect below = g.cellFrame(0, 1, 1, 1);
  const std::vector<std::pair<std::string, Point>> points = {
      {"horizontal gap", {first.maxX() + 1.5, first.midY()}},
      {"right edge of a cell", {first.maxX(), first.midY()}},
      {"vertical gap", {first.midX(), first.maxY() + 1.5}},
      {"bottom edge of a cell", {first.midX(), first.maxY()}},
      {"just above the next row", {first.midX(), below.minY() - 0.001}},
      {"above the grid", {first.midX(), 5}},
      {"left of the grid", {1, first.midY()}},
      {"right edge of the grid", {g.gridFrame().maxX(), first.midY()}},
      {"in the Dock", {72, 280}},
      {"NaN", {kNaN, first.midY()}},
      {"infinite", {first.midX(), kInfinity}},
  };
  for (const auto& [name, point] : points) {
    SCOPED_TRACE(name);
    EXPECT_EQ(g.gridCell(point), std::nullopt);
  }
}

// --- Dock -----------------------------------------------------------------------------

TEST(PhoneContentGeometryDock, SlotFrames) {
  // Slot frames are relative to the Dock. The top is (32 - 24) / 2 = 4, and a single icon starts
  // at (126 - 24) / 2 = 51.
  const auto g = geometryFor({4, 6}, 4);
  const double cp = 34.97872340425532;
  // One icon: centred in the Dock.
  expectRect(*g.dockSlotFrame(0, 1), 51, 4, 24, 24);
  // Two icons: one column pitch apart, centred as a group.
  const double left = (126 - (24 + cp)) / 2;
  expectRect(*g.dockSlotFrame(0, 2), left, 4, 24, 24);
  expectRect(*g.dockSlotFrame(1, 2), left + cp, 4, 24, 24);
  // Four icons: the Dock's width limits the step to 30.
  expectRect(*g.dockSlotFrame(0, 4), 6, 4, 24, 24);
  // At the column pitch, four icons would need 3 * 34.98 + 24 = 128.9 points, more than the Dock's
  // 126. With a step of 30 the group is 114 wide and starts at 6, so the last icon starts at 96.
  expectRect(*g.dockSlotFrame(3, 4), 96, 4, 24, 24);

  EXPECT_EQ(g.dockSlotFrame(0, 0), std::nullopt);
  EXPECT_EQ(g.dockSlotFrame(2, 2), std::nullopt);
  EXPECT_EQ(g.dockSlotFrame(-1, 2), std::nullopt);
  EXPECT_EQ(g.dockSlotFrame(0, 5), std::nullopt);  // more icons than the Dock holds
}

TEST(PhoneContentGeometryDock, InsertionCarets) {
  // There is one more caret than there are icons, so an index equal to the count is valid. Outer
  // carets stand 3 points outside the group, inner ones halfway between neighbours, and an empty
  // Dock has its caret at the centre, 63.
  const auto g = geometryFor({4, 6}, 4);
  const double cp = 34.97872340425532;
  const double left = (126 - (24 + cp)) / 2;
  EXPECT_NEAR(*g.dockInsertionX(0, 0), 63, kTolerance);
  EXPECT_NEAR(*g.dockInsertionX(0, 2), left - 3, kTolerance);
  EXPECT_NEAR(*g.dockInsertionX(1, 2), (left + 24 + left + cp) / 2, kTolerance);
  EXPECT_NEAR(*g.dockInsertionX(2, 2), left + cp + 24 + 3, kTolerance);
  // Four icons: the outer carets are kept 2 points inside the Dock.
  EXPECT_NEAR(*g.dockInsertionX(0, 4), 3, kTolerance);
  // Icon 1 ends at 60 and icon 2 starts at 66, so the caret between them is at 63.
  EXPECT_NEAR(*g.dockInsertionX(2, 4), 63, kTolerance);
  EXPECT_NEAR(*g.dockInsertionX(4, 4), 123, kTolerance);

  EXPECT_EQ(g.dockInsertionX(3, 2), std::nullopt);
  EXPECT_EQ(g.dockInsertionX(-1, 2), std::nullopt);
  EXPECT_EQ(g.dockInsertionX(0, -1), std::nullopt);
  EXPECT_EQ(g.dockInsertionX(0, 5), std::nullopt);
}

TEST(PhoneContentGeometryDock, SlotIndexUnderAPoint) {
  // Points are in canvas coordinates, so (15, 267) is Dock-local (6, 4), the exact corner of the
  // first icon, and counts as a hit. Right and bottom edges are excluded, hence 128.9 and 290.9
  // for the last icon.
  const auto g = geometryFor({4, 6}, 4);
  // Four icons at Dock-local x 6, 36, 66, 96 (canvas x + 9), y 4 ..< 28 (canvas y + 263).
  EXPECT_EQ(g.dockSlotIndex(4, {15, 267}), 0);
  EXPECT_EQ(g.dockSlotIndex(4, {80, 280}), 2);
  EXPECT_EQ(g.dockSlotIndex(4, {128.9, 290.9}), 3);
  EXPECT_EQ(g.dockSlotIndex(4, {42, 280}), std::nullopt);  // between two icons
  EXPECT_EQ(g.dockSlotIndex(4, {80, 265}), std::nullopt);  // above the icons
  EXPECT_EQ(g.dockSlotIndex(0, {80, 280}), std::nullopt);  // empty Dock
  EXPECT_EQ(g.dockSlotIndex(5, {80, 280}), std::nullopt);  // over capacity
  EXPECT_EQ(g.dockSlotIndex(4, {80, 250}), std::nullopt);  // above the Dock
  EXPECT_EQ(g.dockSlotIndex(4, {kNaN, 280}), std::nullopt);
}

// A point on an icon targets that icon; elsewhere in the Dock the nearest caret is chosen, and a
// tie goes to the lower index. For example, (101, 264) is Dock-local (92, 1), above the icons, and
// the caret at 93 is nearest, giving insertion 3. Too many items or a point outside the Dock gives
// no target.
TEST(PhoneContentGeometryDock, DropTargets) {
  const auto g = geometryFor({4, 6}, 4);
  const std::vector<Item> four = {Item::app("a"), Item::app("b"), Item::app("c"), Item::app("d")};
  const std::vector<Item> one = {Item::app("a")};
  struct Case {
    std::string name;
    std::vector<Item> dock;
    Point point;
    std::optional<MoveDestination> expected;
  };
  const std::vector<Case> cases = {
      {"onto an icon", four, {50, 280}, MoveDestination::dock(1)},
      {"between icons 0 and 1", four, {42, 280}, MoveDestination::dockInsertion(1)},
      {"left of the first icon", four, {10, 280}, MoveDestination::dockInsertion(0)},
      {"right of the last icon", four, {132, 280}, MoveDestination::dockInsertion(4)},
      {"above an icon, nearer caret 3", four, {101, 264}, MoveDestination::dockInsertion(3)},
      // One icon at Dock-local 51 ..< 75 with carets at 48 and 78; local x 63 is 15
      // from both.
      {"tie between carets", one, {72, 264}, MoveDestination::dockInsertion(0)},
      {"just past the tie", one, {72.5, 264}, MoveDestination::dockInsertion(1)},
      {"empty Dock", {}, {30, 270}, MoveDestination::dockInsertion(0)},
      {"more items than capacity", {four[0], four[1], four[2], four[3], Item::app("e")}, {50, 280}, std::nullopt},
      {"outside the Dock", four, {50, 262}, std::nullopt},
      {"Dock's right edge", four, {135, 280}, std::nullopt},
      {"NaN", four, {kNaN, 280}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(g.dockTarget(c.dock, c.point), c.expected);
  }
}

TEST(PhoneContentGeometryDock, ZeroCapacityAcceptsNoIconButOffersTheEmptyInsertion) {
  // A capacity of zero leaves the side at 24. An empty Dock does not exceed that capacity, so
  // insertion 0 is still offered, while a single item already exceeds it.
  const auto g = geometryFor({4, 6}, 0);
  EXPECT_EQ(g.dockCapacity(), 0);
  EXPECT_NEAR(g.iconSide(), 24, kTolerance);
  EXPECT_EQ(g.dockSlotFrame(0, 1), std::nullopt);
  EXPECT_EQ(g.dockInsertionX(0, 1), std::nullopt);
  EXPECT_EQ(g.dockTarget({}, {72, 280}), MoveDestination::dockInsertion(0));
  EXPECT_EQ(g.dockTarget({Item::app("a")}, {72, 280}), std::nullopt);
}

// --- Icons, captions, folder miniatures -------------------------------------------------

TEST(PhoneContentGeometryIcons, IconFrameInACellBox) {
  const auto g = geometryFor({4, 6}, 4);
  // The icon is a square as large as the side and the box allow, centred across and flush with the
  // top. In a 40 by 12 box it is 12 wide and starts at (40 - 12) / 2 = 14.
  expectRect(g.iconFrame(g.cellSize()), (31.97872340425532 - 24) / 2, 0, 24, 24);
  expectRect(g.iconFrame({10, 20}), 0, 0, 10, 10);
  expectRect(g.iconFrame({40, 12}), 14, 0, 12, 12);
  // NaN needs its own cases because comparisons such as `width <= 0` are false for it.
  for (const Size box : {Size{0, 20}, Size{20, -1}, Size{kNaN, 20}, Size{20, kNaN}}) {
    SCOPED_TRACE(::testing::Message() << box.width << "x" << box.height);
    EXPECT_EQ(g.iconFrame(box), Rect{});
  }
}

TEST(PhoneContentGeometryIcons, CaptionBelowTheIcon) {
  const auto g = geometryFor({4, 6}, 4);
  // The caption starts 2.4 points below the 24-point icon, and its height is 1.4 times the 4.8
  // font size. A negative width is treated as 0 without moving the frame.
  expectRect(g.captionFrame(30), 0, 26.4, 30, 6.72);
  expectRect(g.captionFrame(-5), 0, 26.4, 0, 6.72);
}

TEST(PhoneContentGeometryIcons, FolderMiniaturesFillThreeByThree) {
  // Indices run row by row, so index 5 is the last column of the middle row: x is 3 + 2 * 6.48 =
  // 15.96 and y is 3 + 6.48 = 9.48. The block ends at 21, leaving 3 points on both sides.
  const auto g = geometryFor({4, 6}, 4);
  // Side 24: miniatures of 5.04 at a pitch of 6.48, starting 3 points in.
  expectRect(*g.folderSlotFrame(0), 3, 3, 5.04, 5.04);
  expectRect(*g.folderSlotFrame(4), 9.48, 9.48, 5.04, 5.04);  // the centre
  expectRect(*g.folderSlotFrame(5), 15.96, 9.48, 5.04, 5.04);
  expectRect(*g.folderSlotFrame(8), 15.96, 15.96, 5.04, 5.04);
  // The centre miniature sits in the middle of the block.
  EXPECT_NEAR(g.folderSlotFrame(4)->midX(), (g.folderSlotFrame(0)->minX() + g.folderSlotFrame(8)->maxX()) / 2,
              kTolerance);
  EXPECT_EQ(g.folderSlotFrame(9), std::nullopt);
  EXPECT_EQ(g.folderSlotFrame(-1), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::model
