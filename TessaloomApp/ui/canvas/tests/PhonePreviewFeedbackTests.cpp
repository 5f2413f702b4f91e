/*
 * Checks what PhonePreview draws on top of a page during a drag, a refused drop, a marquee
 * selection or a guided walkthrough. A test builds a layout, takes the preview of one page through
 * previewOf, sets public fields such as itemPickup, itemTarget or groupPlan on it, and then calls
 * the drawing method under test. The returned elements are compared directly or first reduced to
 * Seen values, so a table row can state a whole layer in drawing order. Expected rectangles mostly
 * come from the preview's own geometry and markerSquare, which has its own test with worked
 * positions. Where a table runs over one shared preview, each row works on a fresh copy, so no
 * field carries over from the row before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::model {
// Has to live in the namespace of CellRect, because gtest finds PrintTo by argument-dependent
// lookup. Without it a failed comparison would print raw bytes.
static void PrintTo(const CellRect& c, std::ostream* os) {
  *os << "(" << c.column << ", " << c.row << ", " << c.width << " x " << c.height << ")";
}
}  // namespace tessaloom::model

namespace tessaloom::ui::canvas {
namespace {

using model::CellRect;
using model::Item;
using tessaloom::testing::at;
using tessaloom::testing::LayoutBuilder;

// Translucent fills that tell the two marker uses apart: the first marks a cell about to receive
// an item, the second a folder about to receive a group. Seen compares the fill, so swapping them
// fails a test.
const Color kDropSlotFill{70, 80, 105, 0.44};
const Color kGroupFolderFill{92, 102, 128, 0.38};
const Color kSlotStroke{170, 179, 215, 0.18};

// Gives kind, id, column, row, width and height, so app b in the top left cell reads "app b
// 0,0,1,1". The expected tables spell out this exact text, so a change of format here means
// changing them too.
std::string describe(const model::Placement& placement) {
  const CellRect& c = placement.cells;
  return std::string(model::rawValue(placement.item.kind)) + " " + placement.item.id + " " + std::to_string(c.column) +
         "," + std::to_string(c.row) + "," + std::to_string(c.width) + "," + std::to_string(c.height);
}

// Stands in for the page's tile view: a rectangle over the frame, labelled with the
// placement it draws.
Element fakeTile(const model::Placement& placement, const Rect& frame) {
  // The frame is passed on untouched, which lets seen() check where the preview asked for the tile
  // to be drawn.
  Shape shape;
  shape.frame = frame;
  Element element = shapeElement(shape);
  // The label is the only way the placement gets back out of the finished element; seen() reads it
  // to name the tile.
  element.accessibility = AccessibilityNode{describe(placement), {}, {}, {}, true};
  return element;
}

// Builds the preview for the page with this id. The layout must have its pages set, since the
// optional is dereferenced unchecked. If no id matches, the preview gets a default Page instead of
// failing here.
PhonePreview previewOf(const model::Layout& layout, const std::string& pageID = "p") {
  model::Page shown;
  for (const model::Page& page : *layout.pages) {
    // The loop runs on after a match, so with duplicate ids the last page wins.
    if (page.id == pageID) shown = page;
  }
  return PhonePreview::forPage(layout, shown);
}

// What one feedback element shows, in a form a table can hold.
struct Seen {
  // The kind decides which other fields carry meaning: an empty group has no frame, and only a
  // marker has a fill.
  std::string kind;  // "tile <placement>", "marker", "stroke", "empty group"
  Rect frame;
  // Filled from the group around a tile. Markers and strokes are bare shapes and keep 1.
  double opacity = 1;
  std::optional<Color> fill;
  // The inverse of the element's accessibilityHidden flag.
  bool accessible = false;

  // Compares each field exactly, doubles included. Expected frames therefore have to be computed
  // the same way as the drawn ones, not rounded by hand.
  bool operator==(const Seen&) const = default;
};

// Accessible defaults to false because single-item feedback is hidden from assistive technology;
// the group ghosts pass true.
Seen tileSeen(const std::string& placement, Rect frame, double opacity, bool accessible = false) {
  return {"tile " + placement, frame, opacity, std::nullopt, accessible};
}
Seen markerSeen(Rect frame, Color fill) { return {"marker", frame, 1, fill, false}; }
Seen strokeSeen(Rect frame) { return {"stroke", frame, 1, std::nullopt, false}; }
// An element that is present but draws nothing, as opposed to no element at all.
const Seen kEmptyGroup{"empty group", {}, 1, std::nullopt, false};

// Found by gtest through the namespace of Seen, and used when two values or two lists of them
// differ.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << s.kind << " at (" << s.frame.x << ", " << s.frame.y << ", " << s.frame.width << ", " << s.frame.height
      << ") opacity " << s.opacity << (s.accessible ? " accessible" : "");
}

// Sorts an element into one of the four kinds and, on the way, checks what they share, such as
// letting pointer hits through. It uses EXPECT rather than ASSERT because gtest's ASSERT macros
// return without a value and so don't compile in a function that returns one.
Seen seen(const Element& element) {
  EXPECT_TRUE(element.hitTransparent);
  Seen result;
  result.accessible = !element.accessibilityHidden;
  // Tiles come wrapped in a group that carries the opacity; markers and strokes are plain shapes.
  if (const auto* group = std::get_if<Group>(&element.content)) {
    // Must come before front() below, which is undefined on an empty vector.
    if (group->children.empty()) return {"empty group", {}, group->opacity, {}, result.accessible};
    EXPECT_EQ(group->children.size(), 1U);
    const Element& tile = group->children.front();
    // value() throws when the tile has no accessibility node, so a tile that didn't come from
    // fakeTile fails the test rather than being misnamed.
    result.kind = "tile " + tile.accessibility.value().label;
    result.frame = std::get<Shape>(tile.content).frame;
    // The group's stated bounds must be exactly the frame of the tile inside it.
    EXPECT_EQ(group->bounds, result.frame);
    result.opacity = group->opacity;
    return result;
  }
  // Throws if the content is neither a group nor a shape, which gtest reports as a failure.
  const Shape& shape = std::get<Shape>(element.content);
  EXPECT_EQ(shape.kind, Shape::Kind::roundedRectangle);
  EXPECT_EQ(shape.corners, CornerStyle::continuous);
  result.frame = shape.frame;
  // The fill alone separates a marker from a stroke. The colour of a plain stroke isn't checked
  // here but in the test for the carried item's outline.
  if (shape.fill) {
    result.kind = "marker";
    result.fill = std::get<Color>(*shape.fill);
    // The corner grows with the square: a marker 48 wide gets 48 * 5 / 24 = 10. EXPECT_DOUBLE_EQ
    // allows for rounding in the last bits. A zero-size marker passes with radius 0.
    EXPECT_DOUBLE_EQ(shape.cornerRadius, shape.frame.width * 5 / 24);
    EXPECT_EQ(shape.stroke, (Stroke{kSlotStroke, 0.7, {}, 0}));
  } else {
    result.kind = "stroke";
  }
  return result;
}

// Keeps the order of the elements, so an expected list also fixes which element is drawn over
// which.
std::vector<Seen> seenAll(const std::vector<Element>& elements) {
  std::vector<Seen> result;
  for (const Element& element : elements) result.push_back(seen(element));
  return result;
}

TEST(PhonePreviewFeedback, MarkerSquareIsTheIconSquareAtTheTopOfTheCell) {
  const PhonePreview preview = previewOf(LayoutBuilder().page("p", {}).build());
  // Read from the geometry so that the cases hold whatever icon size the preview uses.
  const double side = preview.geometry.iconSide();
  struct Case {
    Rect cell;
    Rect expected;
  };
  // The square's side is the smallest of icon side, cell width and cell height; it is centred
  // across and flush with the top. In the first case 8 spare units give x = 10 + 4 = 14 while y
  // stays 20. In the second the height limits the side to half an icon. A zero, negative or NaN
  // size yields the default rectangle.
  for (const Case& c : std::vector<Case>{
           {{10, 20, side + 8, side + 10}, {14, 20, side, side}},
           {{10, 20, side + 8, side / 2}, {10 + (side + 8 - side / 2) / 2, 20, side / 2, side / 2}},
           {{10, 20, 0, 30}, {}},
           {{10, 20, 30, -4}, {}},
           {{10, 20, std::numeric_limits<double>::quiet_NaN(), 30}, {}},
       }) {
    EXPECT_EQ(preview.markerSquare(c.cell), c.expected) << c.cell.width << " x " << c.cell.height;
  }
}

TEST(PhonePreviewFeedback, SingleItemDropShowsGhostAndDisplacedItem) {
  // App z sits only in the bank, so it has no cell on the page that a displaced item could move
  // into. Page q is there to be a target other than the page shown.
  const model::Layout layout = LayoutBuilder()
                                   .apps({"a", "b", "c"})
                                   .widget("w")
                                   .folder("f", "Tools", {{"c"}})
                                   .page("p", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0),
                                               at(Item::widget("w"), 0, 2, 2, 2), at(Item::folder("f"), 3, 5)})
                                   .page("q", {})
                                   .bank({Item::app("z")})
                                   .build();
  const PhonePreview base = previewOf(layout);
  const auto cell = [&](CellRect c) { return base.geometry.cellFrame(c); };
  // Takes the square from markerSquare, so this test covers which cell is marked and in what
  // colour, not how the square is cut.
  const auto marker = [&](CellRect c) { return markerSeen(base.markerSquare(cell(c)), kDropSlotFill); };
  struct Case {
    const char* name;
    Item carried;
    model::MoveDestination target;
    std::vector<Seen> expected;
  };
  // A carried widget shows as a tile at opacity 0.7 over its full span, while apps and folders get
  // a marker. Moving a from 0,0 onto b at 1,0 also draws b at 0,0 with opacity 0.45, previewing
  // the swap. The widget at 1,0 covers b as well, yet no tile for b is expected. Column 9 still
  // gives one marker, but of zero size; another page or the Dock gives no element.
  for (const Case& c : std::vector<Case>{
           {"widget to column 1, row 0",
            Item::widget("w"),
            model::MoveDestination::page("p", 1, 0),
            {tileSeen("widget w 1,0,2,2", cell({1, 0, 2, 2}), 0.7)}},
           {"app onto an empty cell", Item::app("a"), model::MoveDestination::page("p", 2, 3), {marker({2, 3, 1, 1})}},
           {"folder onto an empty cell",
            Item::folder("f"),
            model::MoveDestination::page("p", 3, 4),
            {marker({3, 4, 1, 1})}},
           {"app onto another app: the other is shown in the old place",
            Item::app("a"),
            model::MoveDestination::page("p", 1, 0),
            {marker({1, 0, 1, 1}), tileSeen("app b 0,0,1,1", cell({0, 0, 1, 1}), 0.45)}},
           {"app from elsewhere onto an app: nothing shown in its old place",
            Item::app("z"),
            model::MoveDestination::page("p", 1, 0),
            {marker({1, 0, 1, 1})}},
           {"target outside the grid has zero size",
            Item::app("a"),
            model::MoveDestination::page("p", 9, 0),
            {markerSeen({}, kDropSlotFill)}},
           {"target on another page", Item::app("a"), model::MoveDestination::page("q", 1, 0), {}},
           {"target in the Dock", Item::app("a"), model::MoveDestination::dock(0), {}},
       }) {
    PhonePreview preview = base;
    // The session is made from the full layout, where the carried item still has its old place.
    preview.itemPickup = editor::ItemMoveSession::make(c.carried, layout);
    // Stops the test if no session could be made; otherwise the rows that expect an empty layer
    // could pass for the wrong reason.
    ASSERT_TRUE(preview.itemPickup) << c.name;
    preview.itemTarget = c.target;
    const std::vector<Element> layer = preview.singleDropFeedback(fakeTile);
    EXPECT_EQ(seenAll(layer), c.expected) << c.name;
    for (const Element& element : layer) EXPECT_TRUE(element.accessibilityHidden) << c.name;
  }
  // A target without a picked-up item must draw nothing, even though it names a valid cell of the
  // page shown.
  PhonePreview idle = base;
  idle.itemTarget = model::MoveDestination::page("p", 1, 0);
  EXPECT_TRUE(idle.singleDropFeedback(fakeTile).empty());
}

TEST(PhonePreviewFeedback, OnlyThePlacementExactlyUnderTheCarriedSpanIsHidden) {
  const model::Layout layout =
      LayoutBuilder().widget("w").page("p", {at(Item::widget("w"), 0, 2, 2, 2)}).page("q", {}).build();
  PhonePreview preview = previewOf(layout);
  // The target holds just a page, a column and a row, so the 2 x 2 size of the span has to come
  // from the carried widget.
  preview.itemPickup = editor::ItemMoveSession::make(Item::widget("w"), layout);
  struct Case {
    model::MoveDestination target;
    CellRect cells;
    bool hidden;
  };
  // With the target at 1,0 the span is 1,0,2,2. A single cell inside it or a block overlapping it
  // stays visible: position, size and page must all match.
  for (const Case& c : std::vector<Case>{
           {model::MoveDestination::page("p", 1, 0), {1, 0, 2, 2}, true},
           {model::MoveDestination::page("p", 1, 0), {1, 0, 1, 1}, false},
           {model::MoveDestination::page("p", 1, 0), {0, 0, 2, 2}, false},
           {model::MoveDestination::page("q", 1, 0), {1, 0, 2, 2}, false},
       }) {
    preview.itemTarget = c.target;
    EXPECT_EQ(preview.isHiddenByDropTarget(c.cells), c.hidden) << c.target.pageID << " " << c.cells.column;
  }
}

TEST(PhonePreviewFeedback, GroupGhostsAndFolderMarkers) {
  const model::Layout layout = LayoutBuilder()
                                   .apps({"a", "c"})
                                   .widget("w")
                                   .unknown("u")
                                   .folder("f", "Tools", {{"c"}})
                                   .page("p", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 2, 1)})
                                   .build();
  const PhonePreview base = previewOf(layout);
  const auto cell = [&](CellRect c) { return base.geometry.cellFrame(c); };
  // Filled by hand instead of planned, so that it can hold each kind of placement at once, even
  // the same app in several places.
  editor::ItemGroupMovePlan plan;
  // The three onPage entries should produce ghosts. The Dock, bank and folder entries have no cell
  // on the page and must be skipped.
  plan.placements = {editor::ItemGroupPlacement::onPage(Item::app("a"), {1, 3, 1, 1}),
                     editor::ItemGroupPlacement::onPage(Item::widget("w"), {2, 4, 2, 2}),
                     editor::ItemGroupPlacement::onPage(Item::unknown("u"), {0, 5, 1, 1}),
                     editor::ItemGroupPlacement::inDock(Item::app("a"), 0),
                     editor::ItemGroupPlacement::inBank(Item::app("a"), 0),
                     editor::ItemGroupPlacement::inFolder(Item::app("a"), 0, 0)};
  // An app becomes a marker, whereas a widget and an unknown item become tiles. Unlike the tile of
  // a single-item drop, these tiles stay visible to assistive technology.
  const std::vector<Seen> ghosts{
      markerSeen(base.markerSquare(cell({1, 3, 1, 1})), kDropSlotFill),
      tileSeen("widget w 2,4,2,2", cell({2, 4, 2, 2}), 0.7, true),
      tileSeen("unknown u 0,5,1,1", cell({0, 5, 1, 1}), 0.7, true),
  };
  // Sits on cell 2,1, where the layout puts folder f.
  const Seen folderMarker = markerSeen(base.markerSquare(cell({2, 1, 1, 1})), kGroupFolderFill);
  struct Case {
    const char* name;
    editor::ItemGroupDestination target;
    std::vector<Seen> ghosts;
    std::vector<Seen> folderMarker;
  };
  // The plan is the same in each row, so the target alone decides what appears. Ghosts need a
  // target on the page shown. The folder marker needs a target that is the folder itself, without
  // a page or slot, and a folder that is on this page.
  for (const Case& c : std::vector<Case>{
           {"this page", editor::ItemGroupDestination::page("p", 1, 3), ghosts, {}},
           {"another page", editor::ItemGroupDestination::page("q", 1, 3), {}, {}},
           {"the folder on this page", editor::ItemGroupDestination::folder("f"), {}, {folderMarker}},
           {"a page of the folder", editor::ItemGroupDestination::folder("f", 0), {}, {}},
           {"a slot of the folder", editor::ItemGroupDestination::folder("f", std::nullopt, 3), {}, {}},
           {"a folder not on this page", editor::ItemGroupDestination::folder("g"), {}, {}},
           {"the Dock", editor::ItemGroupDestination::dock(0), {}, {}},
       }) {
    PhonePreview preview = base;
    preview.groupPlan = plan;
    preview.groupTarget = c.target;
    EXPECT_EQ(seenAll(preview.groupDropGhosts(fakeTile)), c.ghosts) << c.name;
    EXPECT_EQ(seenAll(preview.groupIntoFolderMarker()), c.folderMarker) << c.name;
  }
}

TEST(PhonePreviewFeedback, DraftFolderSlotMarkerSitsOnTheTargetCell) {
  const model::Layout layout = LayoutBuilder().apps({"a"}).page("p", {at(Item::app("a"), 0, 0)}).build();
  const PhonePreview base = previewOf(layout);
  struct Case {
    std::optional<std::string> draft;
    model::MoveDestination target;
    std::vector<Seen> expected;
  };
  // The marker needs both a carried draft folder and a target on the page shown; dropping either
  // one leaves the layer empty. No itemPickup is set, so the marker must not depend on one.
  for (const Case& c : std::vector<Case>{
           {"draft",
            model::MoveDestination::page("p", 2, 1),
            {markerSeen(base.markerSquare(base.geometry.cellFrame(2, 1, 1, 1)), kDropSlotFill)}},
           {std::nullopt, model::MoveDestination::page("p", 2, 1), {}},
           {"draft", model::MoveDestination::page("q", 2, 1), {}},
       }) {
    PhonePreview preview = base;
    preview.carriedDraftFolderID = c.draft;
    preview.itemTarget = c.target;
    EXPECT_EQ(seenAll(preview.draftFolderSlotMarker()), c.expected) << c.draft.value_or("none") << c.target.pageID;
  }
}

TEST(PhonePreviewFeedback, RefusedWidgetTargetIsOutlinedOverTheSpanCutToTheGrid) {
  // The grid size is given explicitly because the cut spans in the table depend on 4 columns and 6
  // rows.
  const model::Layout layout = LayoutBuilder({4, 6}).page("p", {}).build();
  const PhonePreview base = previewOf(layout);
  const std::string message = "That widget doesn’t fit there.";
  struct Case {
    model::MoveDestination target;
    // The span the widget would have taken. When absent, the single target cell stands in for it.
    std::optional<CellRect> cells;
    // The part that should be outlined, or nothing when no outline is expected.
    std::optional<CellRect> outlined;
  };
  // Only the far edges are cut: a 2 x 2 span at column 3 would end at column 5 of 4, leaving 1 x
  // 2, and one at row 5 would end at row 7 of 6, leaving 2 x 1. A span that starts outside the
  // grid, at column 4, row 6 or column -1, is dropped, not moved inside. So is a span of zero
  // width.
  for (const Case& c : std::vector<Case>{
           {model::MoveDestination::page("p", 3, 0), CellRect{3, 0, 2, 2}, CellRect{3, 0, 1, 2}},
           {model::MoveDestination::page("p", 2, 5), CellRect{2, 5, 2, 2}, CellRect{2, 5, 2, 1}},
           {model::MoveDestination::page("p", 1, 1), std::nullopt, CellRect{1, 1, 1, 1}},
           {model::MoveDestination::page("p", 4, 0), CellRect{4, 0, 2, 2}, std::nullopt},
           {model::MoveDestination::page("p", 0, 6), std::nullopt, std::nullopt},
           {model::MoveDestination::page("p", 0, 0), CellRect{-1, 0, 2, 2}, std::nullopt},
           {model::MoveDestination::page("p", 0, 0), CellRect{0, 0, 0, 2}, std::nullopt},
           {model::MoveDestination::page("q", 1, 1), std::nullopt, std::nullopt},
           {model::MoveDestination::dock(1), std::nullopt, std::nullopt},
       }) {
    PhonePreview preview = base;
    preview.blockedWidgetTarget = workspace::WidgetTargetFeedback{c.target, c.cells, message};
    const std::vector<Element> layer = preview.refusedWidgetOutline();
    const std::string name =
        c.target.pageID + " " + std::to_string(c.target.column) + "," + std::to_string(c.target.row);
    // Skips the checks below, which index the first element.
    if (!c.outlined) {
      EXPECT_TRUE(layer.empty()) << name;
      continue;
    }
    ASSERT_EQ(layer.size(), 1U) << name;
    const Shape& shape = std::get<Shape>(layer[0].content);
    EXPECT_EQ(shape.frame, base.geometry.cellFrame(*c.outlined)) << name;
    EXPECT_EQ(shape.cornerRadius, 5);
    EXPECT_EQ(shape.stroke, (Stroke{Color{255, 59, 48, 0.9}, 1.5, {}, 0}));
    EXPECT_FALSE(shape.fill);
    EXPECT_TRUE(layer[0].hitTransparent);
    // Unlike the markers, this outline is exposed to assistive technology, since its label carries
    // the reason for the refusal.
    EXPECT_FALSE(layer[0].accessibilityHidden);
    EXPECT_EQ(layer[0].accessibility.value().label, message);
    EXPECT_TRUE(layer[0].accessibility->leaf);
  }
}

TEST(PhonePreviewFeedback, MarqueeRingsTheItemsItHolds) {
  const model::Layout layout =
      LayoutBuilder()
          .apps({"a", "b", "d"})
          .widget("w")
          .unknown("u")
          .page("p", {at(Item::app("a"), 0, 0), at(Item::widget("w"), 2, 0, 2, 2), at(Item::unknown("u"), 0, 3)})
          .dock({Item::app("b"), Item::app("d")})
          .build();
  const PhonePreview base = previewOf(layout);
  // Deliberately unrelated to any cell, as the marquee must be drawn exactly where it is given.
  const Rect area{5, 6, 70, 40};
  // A mixed selection: a, w and u are on the page, d is in the Dock, and x is in neither. App b is
  // in the Dock but not selected, so it must get no ring.
  const std::vector<Item> items{Item::app("a"), Item::widget("w"), Item::unknown("u"), Item::app("d"), Item::app("x")};
  // Slot frames are relative to the Dock, so the Dock's origin is added to place them on the page.
  // The 2 is the number of items in this Dock, b and d.
  const auto dockRing = [&](int64_t index) {
    const Rect slot = base.geometry.dockSlotFrame(index, 2).value();
    const Rect dock = base.geometry.dockFrame();
    return Rect{slot.x + dock.x, slot.y + dock.y, slot.width, slot.height};
  };
  struct Case {
    const char* name;
    editor::ItemGroupSource source;
    std::vector<Rect> gridRings;  // empty: no grid marquee
    std::vector<Rect> dockRings;  // empty: no Dock marquee
  };
  // On the page, app a is ringed by its icon square and the widget by its whole span, while the
  // unknown item gets no ring. In the Dock only d, at index 1, is ringed. Sources elsewhere draw
  // nothing, although the items are the same.
  for (const Case& c : std::vector<Case>{
           {"this page",
            editor::ItemGroupSource::page("p"),
            {base.markerSquare(base.geometry.cellFrame(0, 0, 1, 1)), base.geometry.cellFrame(2, 0, 2, 2)},
            {}},
           {"this page's Dock", editor::ItemGroupSource::dock("p"), {}, {dockRing(1)}},
           {"another page", editor::ItemGroupSource::page("q"), {}, {}},
           {"another page's Dock", editor::ItemGroupSource::dock("q"), {}, {}},
           {"workspace", editor::ItemGroupSource::workspace(), {}, {}},
           {"App Bank", editor::ItemGroupSource::bank(), {}, {}},
       }) {
    PhonePreview preview = base;
    preview.marqueeSelection = workspace::ItemGroupMarqueePresentation{c.source, area, items, {{0, 0, 1, 1}}};
    // Both layers are checked for each source, so a page selection must also leave the Dock layer
    // empty, and the other way round.
    for (const auto& [layer, rings] :
         {std::pair{preview.gridMarquee(), c.gridRings}, std::pair{preview.dockMarquee(), c.dockRings}}) {
      // With nothing to ring, even the fill and outline of the marquee are left out.
      if (rings.empty()) {
        EXPECT_TRUE(layer.empty()) << c.name;
        continue;
      }
      // The layer holds the fill, then the outline, then one ring per item: 4 elements for a and
      // w. It has to be an ASSERT because the indexing below relies on this size.
      ASSERT_EQ(layer.size(), 2 + rings.size()) << c.name;
      const Shape& fill = std::get<Shape>(layer[0].content);
      EXPECT_EQ(fill.frame, area);
      EXPECT_EQ(fill.cornerRadius, 2);
      EXPECT_EQ(fill.fill, (std::optional<Fill>{Color{169, 180, 224, 0.09}}));
      const Shape& outline = std::get<Shape>(layer[1].content);
      EXPECT_EQ(outline.frame, area);
      EXPECT_EQ(outline.stroke, (Stroke{Color{169, 180, 224, 0.7}, 1, {}, 0}));
      for (size_t i = 0; i < rings.size(); ++i) {
        const Shape& ring = std::get<Shape>(layer[2 + i].content);
        EXPECT_EQ(ring.frame, rings[i]) << c.name;
        EXPECT_EQ(ring.cornerRadius, 4);
        EXPECT_EQ(ring.stroke, (Stroke{Color{210, 216, 240, 0.82}, 1, {}, 0}));
      }
      for (const Element& element : layer) {
        EXPECT_TRUE(element.hitTransparent);
        EXPECT_TRUE(element.accessibilityHidden);
      }
    }
  }
}

TEST(PhonePreviewFeedback, CarriedItemOutline) {
  // The page is empty, so the outline must depend only on the item and side passed in.
  const PhonePreview preview = previewOf(LayoutBuilder().page("p", {}).build());
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Item item;
    double side;
    std::optional<Seen> expected;
  };
  // An unknown item gives an empty group for any side tried, even -1, so its kind is decided
  // before the side. Other items need a positive, finite side and otherwise give no element.
  for (const Case& c : std::vector<Case>{
           {Item::app("a"), 48, strokeSeen({0, 0, 48, 48})},
           {Item::widget("w"), 24, strokeSeen({0, 0, 24, 24})},
           {Item::unknown("u"), 48, kEmptyGroup},
           {Item::unknown("u"), -1, kEmptyGroup},
           {Item::folder("f"), 0, std::nullopt},
           {Item::app("a"), -3, std::nullopt},
           {Item::app("a"), inf, std::nullopt},
           {Item::app("a"), std::nan(""), std::nullopt},
       }) {
    const std::optional<Element> outline = preview.optionalSpacer(c.item, c.side);
    // Guards the dereference of the expected value below: past this point both are present or both
    // are missing.
    ASSERT_EQ(outline.has_value(), c.expected.has_value()) << c.item.id << " " << c.side;
    if (!outline) continue;
    EXPECT_EQ(seen(*outline), *c.expected);
    EXPECT_TRUE(outline->accessibilityHidden);
    // Skipped for the empty group, which has no shape to check.
    if (const auto* shape = std::get_if<Shape>(&outline->content)) {
      EXPECT_DOUBLE_EQ(shape->cornerRadius, c.side * 5 / 24);
      EXPECT_EQ(shape->stroke, (Stroke{Color{191, 198, 246, 1}, 1.25, {}, 0}));
    }
  }
}

// Turns a list of column and row pairs into one-cell placements. The id is built from the cell, so
// 3,1 becomes "a3-1" and different cells get different items.
std::vector<model::Placement> apps(const std::vector<std::pair<int64_t, int64_t>>& cells) {
  std::vector<model::Placement> placements;
  for (const auto& [column, row] : cells) {
    placements.push_back(at(Item::app("a" + std::to_string(column) + "-" + std::to_string(row)), column, row));
  }
  return placements;
}

TEST(PhonePreviewRings, WidgetDestinationSearch) {
  struct Case {
    const char* name;
    model::Grid grid;
    std::vector<model::Placement> placements;
    std::optional<CellRect> expected;
    bool carryingSampleWidget = false;
  };
  // The rows depend on this id: the widget is registered, placed and carried under it.
  const Item widget = Item::widget("sample-calendar-widget");
  // Puts one app in the lower right cell of each 2 x 2 block, at 1,1, 3,1, 1,3 and so on up to
  // 3,5. Six apps are enough to block all the even blocks, because one taken cell rules out its
  // block.
  std::vector<model::Placement> fullFourBySix;
  for (int64_t row = 0; row < 6; row += 2) {
    for (int64_t column = 0; column < 4; column += 2) fullFourBySix.push_back(at(Item::app("x"), column + 1, row + 1));
  }
  // Candidates are tried row by row. In 4 x 6 only even origins count: with 0,0 and 3,1 taken, the
  // free block at 1,0 is passed over and 0,2 wins. In five columns, apps at 0 and 2 rule out
  // origins 0, 1 and 2, so 3 is next. In three rows, row 1 may be used. A grid one column wide or
  // one row high has no room for a widget.
  for (const Case& c : std::vector<Case>{
           {"4 x 6: the block right of an occupied one", {4, 6}, apps({{0, 0}}), CellRect{2, 0, 2, 2}},
           {"4 x 6: a free odd block is never proposed", {4, 6}, apps({{0, 0}, {3, 1}}), CellRect{0, 2, 2, 2}},
           {"4 x 6: every even block taken", {4, 6}, fullFourBySix, std::nullopt},
           {"5 columns: any column up to 3", {5, 6}, apps({{0, 0}, {2, 0}}), CellRect{3, 0, 2, 2}},
           {"3 rows: odd rows are candidates", {4, 3}, apps({{0, 0}, {2, 0}}), CellRect{0, 1, 2, 2}},
           {"placements outside the grid are ignored", {4, 3}, {at(Item::app("x"), 3, 2, 2, 2)}, CellRect{0, 0, 2, 2}},
           {"one column", {1, 6}, {}, std::nullopt},
           {"one row", {4, 1}, {}, std::nullopt},
           {"the carried widget's own cells stay out", {4, 6}, {at(widget, 0, 0, 2, 2)}, CellRect{2, 0, 2, 2}, true},
       }) {
    const model::Layout layout = LayoutBuilder(c.grid).widget(widget.id).apps({"x"}).page("p", c.placements).build();
    PhonePreview preview = previewOf(layout);
    // The empty page would offer 0,0 at once. The expected 2,0 shows that the cells the widget was
    // lifted from are still kept out while it is carried.
    if (c.carryingSampleWidget) {
      // Carried, its placement already gone from the page shown.
      preview.itemPickup = editor::ItemMoveSession::make(widget, layout);
      ASSERT_TRUE(preview.itemPickup);
      preview.page.placements = std::vector<model::Placement>{};
    }
    EXPECT_EQ(preview.sampleWidgetDestinationCells(), c.expected) << c.name;
  }
}

// The rings of a page, as anchor name and rectangle, in drawing order.
std::vector<std::pair<std::string, Rect>> ringsOf(const PhonePreview& preview) {
  const PhonePreview::WalkthroughRings rings = preview.walkthroughAnchorRings();
  // Elements and anchors are parallel lists: entry i of one belongs to entry i of the other, which
  // the loop below relies on.
  EXPECT_EQ(rings.elements.size(), rings.anchors.size());
  std::vector<std::pair<std::string, Rect>> result;
  for (size_t i = 0; i < rings.anchors.size(); ++i) {
    result.emplace_back(rings.anchors[i].anchor, rings.anchors[i].rect);
    const Group& group = std::get<Group>(rings.elements[i].content);
    const Shape& ring = std::get<Shape>(group.children.at(0).content);
    // The rectangle reported for an anchor must be the one actually drawn.
    EXPECT_EQ(ring.frame, rings.anchors[i].rect) << rings.anchors[i].anchor;
  }
  return result;
}

TEST(PhonePreviewRings, SamplePagesRingWhatTheWalkthroughPointsAt) {
  model::Layout layout = workspace::makeWalkthroughSampleLayout();
  const PhonePreview sample = previewOf(layout, "sample-home-one");
  const auto cell = [&](CellRect c) { return sample.geometry.cellFrame(c); };
  // Rings around apps and folders hug the icon square; widgets, areas and empty cells are ringed
  // by their full cell frame.
  const auto icon = [&](int64_t column, int64_t row) { return sample.markerSquare(cell({column, row, 1, 1})); };
  const Rect canvas{0, 0, 144, 304};
  using Rings = std::vector<std::pair<std::string, Rect>>;
  // The order counts, since the lists are compared as vectors. The items ringed here already touch
  // the blocks at 0,0, 2,0, 0,2 and 2,2, so the widget destination falls at 0,4.
  const Rings homeOne{
      {"samplePageOne", canvas},
      {"sampleApp", icon(0, 0)},
      {"sampleWidget", cell({2, 2, 2, 2})},
      {"sampleFolder", icon(2, 0)},
      {"sampleSwapApp", icon(1, 0)},
      {"sampleSwapTarget", icon(1, 1)},
      {"sampleNewFolderSeedApp", icon(0, 2)},
      {"sampleNewFolderTargetApp", icon(1, 2)},
      {"sampleDestination", cell({2, 1, 1, 1})},
      {"sampleWidgetDestination", cell({0, 4, 2, 2})},
      {"sampleBlankSpot", cell({3, 5, 1, 1})},
  };
  const Rings homeTwo{
      {"samplePageTwo", canvas},
      {"sampleMenuFolderApp", icon(0, 0)},
      {"sampleFolderContact", icon(3, 3)},
  };
  struct Case {
    const char* name;
    std::string pageID;
    std::optional<std::string> addedPageID;
    Rings expected;
  };
  // The fourth page gets rings only when its id equals the added page's id; with another id it
  // gets none. The second page keeps its own rings even when it is also named as the added page,
  // so that match comes second.
  for (const Case& c : std::vector<Case>{
           {"first page", "sample-home-one", std::nullopt, homeOne},
           {"second page", "sample-home-two", std::nullopt, homeTwo},
           {"second page also the added page", "sample-home-two", "sample-home-two", homeTwo},
           {"third page", "sample-home-three", std::nullopt,
            Rings{{"samplePageThree", canvas}, {"sampleGroupArea", cell({0, 2, 4, 2})}}},
           {"added page", "sample-home-four", "sample-home-four",
            Rings{{"sampleAddedPage", canvas}, {"sampleAddedPageDestination", cell({2, 0, 1, 1})}}},
           {"another page", "sample-home-four", "sample-home-five", {}},
       }) {
    PhonePreview preview = previewOf(layout, c.pageID);
    preview.walkthroughAddedPageID = c.addedPageID;
    EXPECT_EQ(ringsOf(preview), c.expected) << c.name;
  }
}

TEST(PhonePreviewRings, RingsFollowChangesToTheFirstPage) {
  const model::Layout sampleLayout = workspace::makeWalkthroughSampleLayout();
  const model::Page& original = sampleLayout.pages->front();
  // Looks a ring up by anchor name, with no value when the page has no such ring. Going through
  // ringsOf also repeats its checks on the drawn shapes.
  const auto ring = [](const PhonePreview& preview, const std::string& anchor) -> std::optional<Rect> {
    for (const auto& [name, rect] : ringsOf(preview)) {
      if (name == anchor) return rect;
    }
    return std::nullopt;
  };

  // Without the sample app: no ring on it, and the destination is the first free cell.
  model::Layout withoutNotes = sampleLayout;
  std::vector<model::Placement> placements = *original.placements;
  std::erase_if(placements, [](const model::Placement& p) { return p.item == Item::app("sample-notes"); });
  // Two new folders are placed, the one numbered 2 first in the list. The ring is expected on that
  // one, at 3,1, and not on the folder at 2,1.
  placements.push_back(at(Item::folder("sample-new-folder-2"), 3, 1));
  placements.push_back(at(Item::folder("sample-new-folder-1"), 2, 1));
  withoutNotes.pages.edit()[0].placements = placements;
  PhonePreview preview = previewOf(withoutNotes, "sample-home-one");
  EXPECT_EQ(ring(preview, "sampleApp"), std::nullopt);
  // Removing the sample app frees 0,0, the cell where its own ring sits on the unchanged page.
  EXPECT_EQ(ring(preview, "sampleDestination"), preview.geometry.cellFrame(0, 0, 1, 1));
  EXPECT_EQ(ring(preview, "samplePlacedNewFolder"), preview.markerSquare(preview.geometry.cellFrame(3, 1, 1, 1)));
}

TEST(PhonePreviewRings, DestinationCellLeavesOutTheCarriedSampleApp) {
  const Item notes = Item::app("sample-notes");
  // Here the sample app is still at 0,0; only the page shown, changed below, has lost it. The
  // session is made from this layout and so knows the old cell.
  const model::Layout layout =
      LayoutBuilder().apps({"sample-notes", "x"}).page("p", {at(notes, 0, 0), at(Item::app("x"), 3, 0)}).build();
  struct Case {
    const char* name;
    std::optional<Item> carried;
    std::optional<CellRect> expected;
  };
  // Cell 0,0 looks free in each row. It is passed over for 1,0 only while the sample app itself is
  // carried, so the app isn't sent back to where it came from.
  for (const Case& c : std::vector<Case>{
           {"nothing carried", std::nullopt, CellRect{0, 0, 1, 1}},
           {"the sample app carried", notes, CellRect{1, 0, 1, 1}},
           {"another app carried", Item::app("x"), CellRect{0, 0, 1, 1}},
       }) {
    PhonePreview preview = previewOf(layout);
    if (c.carried) preview.itemPickup = editor::ItemMoveSession::make(*c.carried, layout);
    // The page as shown while the app is held: its cell already empty.
    preview.page.placements = std::vector<model::Placement>{at(Item::app("x"), 3, 0)};
    EXPECT_EQ(preview.sampleDestinationCell(), c.expected) << c.name;
  }
}

// Rings that aren't highlighted are still returned, at opacity 0, so their positions can be looked
// up without being seen.
TEST(PhonePreviewRings, OnlyTheHighlightedRingShowsAndEveryRingReportsItsBounds) {
  const model::Layout layout = workspace::makeWalkthroughSampleLayout();
  // The last name matches no ring on this page, so it must leave all of them invisible, just as
  // having no highlight does.
  for (const std::optional<std::string>& highlight :
       std::vector<std::optional<std::string>>{std::nullopt, "sampleWidget", "sampleFolderPanel"}) {
    PhonePreview preview = previewOf(layout, "sample-home-one");
    preview.walkthroughHighlight = highlight;
    const PhonePreview::WalkthroughRings rings = preview.walkthroughAnchorRings();
    // Eleven is the length of the list expected for this page in the test of the sample pages.
    // Stopping here keeps the indexing below in range.
    ASSERT_EQ(rings.anchors.size(), 11U);
    for (size_t i = 0; i < rings.elements.size(); ++i) {
      const Element& element = rings.elements[i];
      const Group& group = std::get<Group>(element.content);
      // An empty optional never equals a string, so without a highlight each ring is expected at
      // 0.
      EXPECT_EQ(group.opacity, rings.anchors[i].anchor == highlight ? 1 : 0) << rings.anchors[i].anchor;
      EXPECT_EQ(group.bounds, rings.anchors[i].rect);
      EXPECT_TRUE(element.hitTransparent);
      EXPECT_TRUE(element.accessibilityHidden);
      const Shape& ring = std::get<Shape>(group.children.at(0).content);
      EXPECT_EQ(ring.kind, Shape::Kind::roundedRectangle);
      EXPECT_EQ(ring.cornerRadius, 6);
      EXPECT_EQ(ring.fill, std::nullopt);
      EXPECT_EQ(ring.stroke, (Stroke{Color{119, 114, 154, 1}, 2, {4, 3}, 0}));
    }
  }
}

TEST(PhonePreviewRings, GroupAreaLeavingAThreeRowGridIsDrawnWithZeroSize) {
  // The page id alone selects the third page's rings, so a small hand-built layout is enough. The
  // group area covers rows 2 and 3, and a grid of three rows ends at row 2.
  const model::Layout layout = LayoutBuilder({4, 3}).apps({"x"}).page("sample-home-three", apps({{0, 0}})).build();
  PhonePreview preview = previewOf(layout, "sample-home-three");
  // The area isn't cut to fit: its ring stays in the list with an empty rectangle, so the number
  // and order of anchors don't change with the grid.
  EXPECT_EQ(ringsOf(preview), (std::vector<std::pair<std::string, Rect>>{{"samplePageThree", {0, 0, 144, 304}},
                                                                         {"sampleGroupArea", {}}}));
}

}  // namespace
}  // namespace tessaloom::ui::canvas
