/*
 * Checks the picture that follows the pointer while items are carried. The layout part computes
 * the sizes and offsets of a small pile of tiles with a count label, and the pile part turns them
 * into scene elements. The presentation then snaps an origin to the pixel grid and shifts the
 * whole element tree there. Scaling to fit and the shared outline and text colour are checked
 * separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/CarriedItemPresentation.h"
#include "TessaloomApp/ui/canvas/tests/SceneQueries.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::ui::canvas {
namespace {

using model::Item;
using tessaloom::testing::LayoutBuilder;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::groupOf;
using testing::textOf;

// The tolerance is needed because the expected sizes are written with at most five decimals, while
// the layout works with unrounded sines and cosines.
void expectSize(Size actual, Size expected, const char* what) {
  EXPECT_NEAR(actual.width, expected.width, 1e-4) << what;
  EXPECT_NEAR(actual.height, expected.height, 1e-4) << what;
}

TEST(GroupCarryPreviewLayout, PilesUpToThreeTiltedTilesOverACountLabel) {
  // A tile of 38 tilted by 4 degrees needs a box of 40.55818 either way.
  struct Case {
    const char* name;
    int count;
    Size tile;
    double fontSize;
    double spacing;
    std::vector<Size> offsets;
    std::vector<double> rotations;
    Size pile;
    std::optional<std::string> label;
    double labelSpacing;
    Size labelSize;
    Size outer;
  };
  // For a 38-point tile the steps are 1.5 across and 1 down, and tilting adds (40.55818 - 38) / 2
  // = 1.27909 on each side. The pile is pushed down by 0.27909 so that the second tile's tilted
  // box starts at 0. With three tiles the right edge is 3 + 38 + 1.27909 = 42.27909 and the bottom
  // 2.27909 + 38 + 1.27909 = 41.55818. The steps grow with the tile: at 76 points they are 3 and
  // 2.
  const std::vector<Case> cases = {
      {"five",
       5,
       {38, 38},
       9.5,
       2,
       {{0, 0.27909}, {1.5, 1.27909}, {3, 2.27909}},
       {0, -4, 4},
       {42.27909, 41.55818},
       "5 items",
       2,
       {44.84, 11.4},
       {44.84, 41.55818 + 2 + 11.4}},
      {"twelve",
       12,
       {38, 38},
       9.5,
       2,
       {{0, 0.27909}, {1.5, 1.27909}, {3, 2.27909}},
       {0, -4, 4},
       {42.27909, 41.55818},
       "12 items",
       2,
       {50.16, 11.4},
       {50.16, 41.55818 + 2 + 11.4}},
      {"two",
       2,
       {38, 38},
       9.5,
       2,
       {{0, 0.27909}, {1.5, 1.27909}},
       {0, -4},
       {40.77909, 40.55818},
       "2 items",
       2,
       {44.84, 11.4},
       {44.84, 40.55818 + 2 + 11.4}},
      {"one", 1, {38, 38}, 9.5, 2, {{0, 0}}, {0}, {38, 38}, std::nullopt, 0, {0, 0}, {38, 38}},
      {"none", 0, {38, 38}, 9.5, 2, {}, {}, {0, 0}, std::nullopt, 0, {0, 0}, {0, 0}},
      {"negative count", -3, {38, 38}, 9.5, 2, {}, {}, {0, 0}, std::nullopt, 0, {0, 0}, {0, 0}},
      {"pile wider than the label",
       2,
       {76, 76},
       9.5,
       2,
       {{0, 0.55818}, {3, 2.55818}},
       {0, -4},
       {81.55818, 81.11636},
       "2 items",
       2,
       {81.55818, 11.4},
       {81.55818, 81.11636 + 2 + 11.4}},
      {"negative width is zero",
       3,
       {-5, 38},
       9.5,
       2,
       {{1.32537, 0}, {1.32537, 0}, {1.32537, 0}},
       {0, -4, 4},
       {2.65075, 38},
       "3 items",
       2,
       {44.84, 11.4},
       {44.84, 38 + 2 + 11.4}},
      {"negative font and spacing",
       2,
       {38, 38},
       -1,
       -3,
       {{0, 0.27909}, {1.5, 1.27909}},
       {0, -4},
       {40.77909, 40.55818},
       "2 items",
       0,
       {40.77909, 0},
       {40.77909, 40.55818}},
  };
  // The estimated label width fits 0.56 of the font size per character plus 0.8 once: "5 items"
  // gives 7 * 5.32 + 7.6 = 44.84. The height is 1.2 * 9.5 = 11.4. The label is widened to the pile
  // when the pile is wider, and the outer width is the larger of the two.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GroupCarryPreviewLayout layout(c.count, c.tile, c.fontSize, c.spacing);
    std::vector<int> indices;
    for (int i = 0; i < static_cast<int>(c.offsets.size()); ++i) indices.push_back(i);
    EXPECT_EQ(layout.visibleIndices, indices);
    // Negative sides count as zero. A tile of 0 by 38 still gets a pile 38 * sin(4°) = 2.65075
    // wide from its tilt.
    EXPECT_EQ(layout.tileSize, (Size{std::max(c.tile.width, 0.0), std::max(c.tile.height, 0.0)}));
    // Must abort on a mismatch, since the loop below indexes both vectors.
    ASSERT_EQ(layout.tileOffsets.size(), c.offsets.size());
    for (size_t i = 0; i < c.offsets.size(); ++i) expectSize(layout.tileOffsets[i], c.offsets[i], "offset");
    EXPECT_EQ(layout.tileRotationDegrees, c.rotations);
    expectSize(layout.pileSize, c.pile, "pile");
    // A label exists from two items up. With a negative font size it is still present, but has
    // zero height and zero spacing, so the outer size equals the pile.
    EXPECT_EQ(layout.countLabel, c.label);
    EXPECT_DOUBLE_EQ(layout.labelSpacing, c.labelSpacing);
    expectSize(layout.labelSize, c.labelSize, "label");
    expectSize(layout.outerSize, c.outer, "outer");
  }
}

TEST(CarriedItemPresentation, SnapsTheOriginToThePixelGridOfTheCanvasElseTheScreen) {
  struct Case {
    const char* name;
    Point origin;
    double canvasScale;
    double nativeScale;
    Point drawn;
  };
  // Snapping rounds origin * scale and divides back: 10.3 * 2 = 20.6 becomes 21, so 10.5, and 4.74
  // * 2 = 9.48 becomes 9, so 4.5. Halves go away from zero, so -0.25 at scale 2 becomes -0.5. The
  // screen scale is used when the canvas scale is 0, and with no usable scale the origin stays as
  // it is.
  const std::vector<Case> cases = {
      {"canvas scale", {10.3, 4.74}, 2, 3, {10.5, 4.5}},
      {"halves away from zero", {-0.25, 0.25}, 2, 0, {-0.5, 0.5}},
      {"screen scale when the canvas has none", {10.3, 4.74}, 0, 1, {10, 5}},
      {"no scale at all", {10.3, 4.74}, 0, 0, {10.3, 4.74}},
      {"non-finite scale", {10.3, 4.74}, 0, kInf, {10.3, 4.74}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shape tile;
    tile.frame = {0, 0, 38, 38};
    const CarriedItemPresentation presentation{c.origin, shapeElement(tile), c.canvasScale, c.nativeScale};
    EXPECT_EQ(presentation.drawnOrigin(), c.drawn);
    EXPECT_EQ(std::get<Shape>(presentation.body().content).frame, (Rect{c.drawn.x, c.drawn.y, 38, 38}));
  }
  // One bad coordinate turns snapping off for the whole point: y stays 4.74 although scale 2 would
  // have made it 4.5.
  const Point unusable = CarriedItemPresentation{{kNaN, 4.74}, {}, 2, 0}.drawnOrigin();
  EXPECT_TRUE(std::isnan(unusable.x));
  EXPECT_DOUBLE_EQ(unusable.y, 4.74);
}

// Frames at every depth share one coordinate space, so the offset has to be applied to bounds,
// clips and leaf frames alike. A clip left behind would cut the moved content at its old place.
TEST(CarriedItemPresentation, MovesEveryFrameOfTheContent) {
  Shape clip;
  clip.frame = {0, 0, 5, 5};
  TextRun text;
  text.text = "a";
  text.frame = {1, 2, 3, 4};
  Group inner;
  inner.children.push_back(textElement(text));
  inner.bounds = {1, 2, 3, 4};
  inner.clip = clip;
  Group outer;
  outer.children.push_back(groupElement(std::move(inner)));
  outer.bounds = {0, 0, 10, 10};
  Element content = groupElement(std::move(outer));
  const Element moved = offsetElement(std::move(content), {20, 30});
  const Group& movedOuter = groupOf(moved);
  EXPECT_EQ(movedOuter.bounds, (Rect{20, 30, 10, 10}));
  const Group& movedInner = groupOf(movedOuter.children.front());
  EXPECT_EQ(movedInner.bounds, (Rect{21, 32, 3, 4}));
  EXPECT_EQ(movedInner.clip->frame, (Rect{20, 30, 5, 5}));
  EXPECT_EQ(textOf(movedInner.children.front()).frame, (Rect{21, 32, 3, 4}));
}

TEST(CarriedItemPresentation, FitScaleAndTheSharedColours) {
  struct Case {
    double values[4];
    double expected;
  };
  // The values are content width and height, then available width and height, and the smaller
  // ratio wins: 200 by 100 in 100 by 100 gives min(0.5, 1) = 0.5. Small content is enlarged, as
  // the result of 2 shows. A zero, negative or non-finite value gives 1, meaning no scaling.
  const std::vector<Case> cases = {
      {{0, 10, 100, 100}, 1},   {{200, 100, 100, 100}, 0.5}, {{50, 200, 100, 100}, 0.5}, {{50, 50, 100, 300}, 2},
      {{50, 50, kInf, 100}, 1}, {{kNaN, 50, 100, 100}, 1},   {{50, 50, 100, -100}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(fitScale(c.values[0], c.values[1], c.values[2], c.values[3]), c.expected);
  }
  EXPECT_EQ(secondaryTextColor(), (Color{178, 182, 192, 1}));

  const Element outline = carriedItemOutline({{5, 6, 40, 30}, 8});
  const Shape& shape = std::get<Shape>(outline.content);
  EXPECT_EQ(shape.kind, Shape::Kind::roundedRectangle);
  EXPECT_EQ(shape.frame, (Rect{5, 6, 40, 30}));
  EXPECT_DOUBLE_EQ(shape.cornerRadius, 8);
  EXPECT_EQ(shape.corners, CornerStyle::continuous);
  // The outline is a stroke alone, so the tile beneath it stays visible.
  EXPECT_FALSE(shape.fill.has_value());
  EXPECT_EQ(shape.stroke, (Stroke{Color{191, 198, 246, 1}, 1.25, {}, 0}));
  EXPECT_TRUE(outline.hitTransparent);
  EXPECT_TRUE(outline.accessibilityHidden);
}

PhonePreview pageOnePreview(const model::Layout& layout) {
  model::Page page;
  page.id = "page-1";
  return PhonePreview::forPage(layout, page);
}

// Five items are carried, but three tiles are drawn, while the label still counts all five.
// Children come in drawing order with the label last, so the first item must be the last tile to
// end up on top.
TEST(GroupCarryPile, DrawsTheFirstItemOnTopAndTheCountUnderThePile) {
  const model::Layout layout = LayoutBuilder().apps({"a", "b", "c", "d", "e"}).build();
  const PhonePreview preview = pageOnePreview(layout);
  const std::vector<Item> items = {Item::app("a"), Item::app("b"), Item::app("c"), Item::app("d"), Item::app("e")};
  struct Case {
    const char* name;
    PhonePreview::TextWidth textWidth;
    Rect labelFrame;
  };
  const double labelTop = 41.55818 + 2;
  // The measuring function can widen the label but not narrow it: 30 keeps the estimated 44.84. A
  // width of 50.84 spreads evenly around the same centre, which puts x at (44.84 - 50.84) / 2 =
  // -3, and the pile does not move.
  const std::vector<Case> cases = {
      {"estimated", {}, {0, labelTop, 44.84, 11.4}},
      {"measured narrower", [](const std::string&, double, FontWeight) { return 30.0; }, {0, labelTop, 44.84, 11.4}},
      {"measured wider", [](const std::string&, double, FontWeight) { return 50.84; }, {-3, labelTop, 50.84, 11.4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Element pile = GroupCarryPile{}.body(preview, items, c.textWidth);
    EXPECT_TRUE(pile.hitTransparent);
    EXPECT_TRUE(pile.accessibilityHidden);
    const Group& group = groupOf(pile);
    ASSERT_EQ(group.children.size(), 4U);
    // Back to front: the third item tilted right, the second tilted left, the first upright.
    const double pileX = (44.84 - 42.27909) / 2;
    // The pile is centred in the 44.84-point outer width, so each tile's x is its layout offset
    // plus about 1.28.
    const struct {
      Rect frame;
      double rotation;
      std::string appID;
    } tiles[] = {{{pileX + 3, 2.27909, 38, 38}, 4, "c"},
                 {{pileX + 1.5, 1.27909, 38, 38}, -4, "b"},
                 {{pileX, 0.27909, 38, 38}, 0, "a"}};
    for (size_t k = 0; k < 3; ++k) {
      const Group& tile = groupOf(group.children[k]);
      EXPECT_NEAR(tile.bounds.x, tiles[k].frame.x, 1e-4);
      EXPECT_NEAR(tile.bounds.y, tiles[k].frame.y, 1e-4);
      EXPECT_EQ(tile.bounds.width, 38);
      EXPECT_DOUBLE_EQ(tile.rotationDegrees, tiles[k].rotation);
      ASSERT_EQ(tile.children.size(), 1U);
      const Group& content = groupOf(tile.children.front());
      // The tilted wrapper and its content share the same bounds; the rotation is carried by the
      // wrapper.
      EXPECT_EQ(content.bounds, tile.bounds);
      ASSERT_EQ(content.children.size(), 2U);  // the glyph and the carried outline
    }
    const TextRun& label = textOf(group.children.back());
    EXPECT_EQ(label.text, "5 items");
    EXPECT_NEAR(label.frame.x, c.labelFrame.x, 1e-4);
    EXPECT_NEAR(label.frame.y, c.labelFrame.y, 1e-4);
    EXPECT_NEAR(label.frame.width, c.labelFrame.width, 1e-4);
    EXPECT_NEAR(label.frame.height, c.labelFrame.height, 1e-4);
    EXPECT_DOUBLE_EQ(label.fontSize, 9.5);
    EXPECT_EQ(label.color, secondaryTextColor());
  }
  // One item: its tile alone, no label; none: an empty pile.
  EXPECT_EQ(groupOf(GroupCarryPile{}.body(preview, {Item::app("a")})).children.size(), 1U);
  EXPECT_TRUE(groupOf(GroupCarryPile{}.body(preview, {})).children.empty());
}

}  // namespace
}  // namespace tessaloom::ui::canvas
