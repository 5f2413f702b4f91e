/*
 * Checks the flat list of layers that PhonePreview::dockContent returns for the Dock row: the bar,
 * its border, one cell per shown entry, and then the feedback for a carry, a refused widget or a
 * group move. The tests mostly fill DockInputs by hand, while the pickup, the target and the group
 * plan are fields of the preview, so both have to describe the same situation. pictureOf turns the
 * layers into labels, opacities and text, which lets a whole row be compared at once. Frames are
 * expected in canvas points, so slot positions have the Dock's origin added.
 */
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::ui::canvas {
namespace {

using model::Item;
using model::MoveDestination;

// No test here supplies icons, so each app label ends with this text.
const std::string kNoArtwork = ". Real icon artwork unavailable; shown by its name.";

// The preview of the layout with no page of its own shown.
PhonePreview dockPreviewOf(const model::Layout& layout) { return PhonePreview::forPage(layout, model::Page{}); }

// A stream writes doubles with six significant digits by default, so frames are compared as
// rounded text and tiny differences from the arithmetic do not matter.
std::string describeFrame(Rect r) {
  std::ostringstream out;
  out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
  return out.str();
}

// A Dock slot or caret position in canvas points.
std::string slot(const PhonePreview& preview, int64_t index, int64_t count) {
  // The geometry gives slots relative to the Dock, hence the added origin below. value() throws
  // for an index or count that has no slot, which fails the test at once.
  const auto frame = preview.geometry.dockSlotFrame(index, count).value();
  const Rect dock = preview.geometry.dockFrame();
  return describeFrame({frame.x + dock.x, frame.y + dock.y, frame.width, frame.height});
}

// The cells (read by assistive technology) and the feedback drawn over them.
struct DockPicture {
  // The first two lists run in parallel: opacities[i] belongs to cells[i]. Feedback keeps the
  // drawing order, so a changed order of layers fails the comparison.
  std::vector<std::string> cells;
  std::vector<double> opacities;
  std::vector<std::string> feedback;
};

DockPicture pictureOf(const std::vector<Element>& layers) {
  DockPicture picture;
  // Layers 0 and 1 are the bar and its border.
  for (size_t i = 2; i < layers.size(); ++i) {
    const auto& layer = layers[i];
    // A visible layer with a label is taken for a cell and must hold a Group, or std::get throws.
    // The order of the branches matters: an unlabelled group is a marker, so a group that reaches
    // the third branch has a label but is hidden from assistive technology, which makes it a
    // ghost.
    if (!layer.accessibilityHidden && layer.accessibility) {
      picture.cells.push_back(layer.accessibility->label);
      picture.opacities.push_back(std::get<Group>(layer.content).opacity);
    } else if (const auto* group = std::get_if<Group>(&layer.content); group && !layer.accessibility) {
      picture.feedback.push_back("group " + describeFrame(group->bounds));
    } else if (const auto* group = std::get_if<Group>(&layer.content)) {
      std::ostringstream out;
      out << "ghost " << layer.accessibility->label << " " << group->opacity << " " << describeFrame(group->bounds);
      picture.feedback.push_back(out.str());
    } else {
      picture.feedback.push_back("shape " + describeFrame(std::get<Shape>(layer.content).frame));
    }
  }
  return picture;
}

// The Dock holds "a", the folder and "c" in slots 0, 1 and 2. "b" is not docked itself and appears
// just inside the folder, which leaves it free to be added later.
model::Layout dockOfThree() {
  return tessaloom::testing::LayoutBuilder()
      .apps({"a", "b", "c"})
      .folder("f", "Tools", {{"b"}})
      .page("p1", {})
      .dock({Item::app("a"), Item::folder("f"), Item::app("c")})
      .build();
}

// Widgets and unknown items keep their slots in the Dock and are not dropped. Their labels tell
// the kind and the identifier, while the text drawn for both is the same "Unsupported Dock item".
TEST(PhonePreviewDock, EntriesAreReadByKindAndUnsupportedOnesAreNamedOnly) {
  auto layout = tessaloom::testing::LayoutBuilder()
                    .apps({"a", "b"})
                    .folder("f", "Tools", {{"b", std::nullopt}})
                    .widget("w")
                    .unknown("u")
                    .dock({Item::app("a"), Item::folder("f"), Item::widget("w"), Item::unknown("u")})
                    .build();
  auto preview = dockPreviewOf(layout);
  std::vector<std::string> expanded;
  preview.expandFolder = [&](const std::string& id) { expanded.push_back(id); };
  const auto layers = preview.dockContent({.shownEntries = layout.dock.get()});

  const auto picture = pictureOf(layers);
  EXPECT_EQ(picture.cells, (std::vector<std::string>{
                               "App, a" + kNoArtwork, "Folder, Tools, Ordered contents: Page 1: b, empty slot.",
                               "Unsupported Dock widget, identifier w.", "Unsupported Dock item, identifier u."}));
  EXPECT_EQ(picture.opacities, (std::vector<double>{1, 1, 1, 1}));
  EXPECT_TRUE(picture.feedback.empty());

  // Two layers come before the cells, so entry i is layer i + 2: the folder in slot 1 is layer 3,
  // and the unsupported entries are layers 4 and 5.
  const auto& folderCell = *layers.at(3).accessibility;
  ASSERT_EQ(folderCell.actions.size(), 1u);
  EXPECT_EQ(folderCell.actions[0].name, "Open folder");
  folderCell.actions[0].perform();
  EXPECT_EQ(expanded, (std::vector<std::string>{"f"}));
  for (size_t i : {4u, 5u}) {
    const auto& view = std::get<Group>(layers.at(i).content).children.at(0);
    EXPECT_EQ(std::get<TextRun>(view.content).text, "Unsupported Dock item") << i;
  }
}

// Without a preview layout the carried entry is known by carriedDockIndex; with one it is known by
// the preview's pickup. The same carried folder fades to 0.18 in the first situation but is shown
// at 0.7 in the second, because there it already stands where it would land.
TEST(PhonePreviewDock, CellOpacityFollowsWhatIsCarried) {
  const auto layout = dockOfThree();
  auto preview = dockPreviewOf(layout);
  const auto previewLayout = layout;
  struct Case {
    std::string name;
    std::optional<Item> pickup;
    std::optional<Item> pendingFolderApp;
    PhonePreview::DockInputs inputs;
    int64_t index;
    Item entry;
    double expected;
  };
  for (const Case& c : std::vector<Case>{
           {"group item", {}, {}, {.carriedGroupItems = {Item::app("c")}}, 2, Item::app("c"), 0.18},
           {"pending folder app", {}, Item::app("a"), {}, 0, Item::app("a"), 0.18},
           {"targeted slot", {}, {}, {.targetedSlot = 1}, 1, Item::folder("f"), 0},
           {"carried app", {}, {}, {.carriedIsApp = true, .carriedDockIndex = 0}, 0, Item::app("a"), 0.18},
           {"carried folder, nothing displaced", {}, {}, {.carriedDockIndex = 1}, 1, Item::folder("f"), 0.18},
           {"carried folder displacing",
            {},
            {},
            {.carriedDockIndex = 1, .displacedItem = Item::app("c")},
            1,
            Item::folder("f"),
            0},
           {"other entry", {}, {}, {.targetedSlot = 1, .carriedDockIndex = 0}, 2, Item::app("c"), 1},
           {"preview, no pickup", {}, {}, {.previewLayout = previewLayout}, 0, Item::app("a"), 1},
           {"preview, carried app",
            Item::app("a"),
            {},
            {.previewLayout = previewLayout, .carriedIsApp = true},
            0,
            Item::app("a"),
            0.18},
           {"preview, carried folder",
            Item::folder("f"),
            {},
            {.previewLayout = previewLayout},
            1,
            Item::folder("f"),
            0.7},
           {"preview, other entry", Item::app("a"), {}, {.previewLayout = previewLayout}, 2, Item::app("c"), 1},
       }) {
    // One preview serves the whole table, so the pickup and the pending app are set again for each
    // case, also when they are empty. Otherwise a carry from the case before would leak into the
    // next.
    preview.itemPickup = c.pickup ? editor::ItemMoveSession::make(*c.pickup, layout) : std::nullopt;
    ASSERT_EQ(preview.itemPickup.has_value(), c.pickup.has_value()) << c.name;
    preview.pendingFolderApp = c.pendingFolderApp;
    EXPECT_EQ(preview.dockCellOpacity(c.index, c.entry, c.inputs), c.expected) << c.name;
  }
}

TEST(PhonePreviewDock, CarryFeedbackShowsWhereTheItemLandsAndWhatItMoves) {
  const auto layout = dockOfThree();
  auto preview = dockPreviewOf(layout);
  // The caret is 2 wide, so it starts one point left of the insertion position, and it is as high
  // as an icon and centred in the Dock.
  const auto caretAt = [&](int64_t index, int64_t count) {
    const double x = preview.geometry.dockInsertionX(index, count).value();
    const Rect dock = preview.geometry.dockFrame();
    const double side = preview.geometry.iconSide();
    return "shape " + describeFrame({dock.x + x - 1, dock.y + (dock.height - side) / 2, 2, side});
  };
  const std::string appA = "App, a" + kNoArtwork;
  const std::string appC = "App, c" + kNoArtwork;
  const std::string folder = "Folder, Tools, Ordered contents: Page 1: b.";
  struct Case {
    std::string name;
    Item carried;
    MoveDestination destination;
    DockPicture expected;
  };
  // Inserting "c" at 0 shows the new order c, a, folder and leaves a ghost of "c" in its old slot
  // 2. Dropping onto an occupied slot keeps the order, hides the occupant, and draws its ghost at
  // 0.45 in the slot the carried item came from. A carried app gets an outline at the target,
  // while a carried folder is itself drawn there at 0.7.
  for (const Case& c : std::vector<Case>{
           {"app to insertion 0",
            Item::app("c"),
            MoveDestination::dockInsertion(0),
            {{appC, appA, folder},
             {0.18, 1, 1},
             {"shape " + slot(preview, 0, 3), "ghost " + appC + " 0.18 " + slot(preview, 2, 3), caretAt(0, 3)}}},
           {"app onto another Dock app",
            Item::app("a"),
            MoveDestination::dock(2),
            {{appA, folder, appC},
             {0.18, 1, 0},
             {"shape " + slot(preview, 2, 3), "ghost " + appC + " 0.45 " + slot(preview, 0, 3)}}},
           {"folder onto a Dock app",
            Item::folder("f"),
            MoveDestination::dock(2),
            {{appA, folder, appC},
             {1, 0, 0},
             {"ghost " + folder + " 0.7 " + slot(preview, 2, 3), "ghost " + appC + " 0.45 " + slot(preview, 1, 3)}}},
       }) {
    // Prepared the way the page composition prepares the Dock row.
    preview.itemPickup = editor::ItemMoveSession::make(c.carried, layout);
    ASSERT_TRUE(preview.itemPickup) << c.name;
    preview.itemTarget = c.destination;
    PhonePreview::DockInputs inputs;
    // An insertion is described by a preview layout and a drop onto a slot by its index, so just
    // one of the two is set for a case. The shown entries must then come from the same source, or
    // the cells would not match the feedback.
    if (c.destination.kind == MoveDestination::Kind::dockInsertion) {
      inputs.previewLayout = preview.itemPickup->previewLayout(c.destination);
      ASSERT_TRUE(inputs.previewLayout) << c.name;
    } else {
      inputs.targetedSlot = c.destination.index;
    }
    inputs.shownEntries = inputs.previewLayout ? inputs.previewLayout->dock.get() : layout.dock.get();
    inputs.carriedIsApp = c.carried.kind == Item::Kind::app;
    inputs.carriedDockIndex = preview.dockIndex(c.carried);
    inputs.displacedItem = preview.itemPickup->occupant(c.destination);

    const auto picture = pictureOf(preview.dockContent(inputs));
    EXPECT_EQ(picture.cells, c.expected.cells) << c.name;
    EXPECT_EQ(picture.opacities, c.expected.opacities) << c.name;
    EXPECT_EQ(picture.feedback, c.expected.feedback) << c.name;
  }
}

// With no entries the bar and its border remain, which makes two layers. A carried app adds the
// caret as the third, centred on the Dock because there are no neighbours to place it between.
TEST(PhonePreviewDock, EmptyDockDrawsItsBarAndCentresTheCaret) {
  const auto layout = tessaloom::testing::LayoutBuilder()
                          .apps({"a"})
                          .page("p1", {tessaloom::testing::at(Item::app("a"), 0, 0)})
                          .build();
  auto preview = dockPreviewOf(layout);
  EXPECT_EQ(preview.dockContent({}).size(), 2u);

  preview.itemPickup = editor::ItemMoveSession::make(Item::app("a"), layout);
  preview.itemTarget = MoveDestination::dockInsertion(0);
  const auto layers = preview.dockContent({.carriedIsApp = true});
  ASSERT_EQ(layers.size(), 3u);
  const auto& caret = std::get<Shape>(layers[2].content);
  const Rect dock = preview.geometry.dockFrame();
  EXPECT_EQ(caret.frame.midX(), dock.midX());
  EXPECT_TRUE(layers[2].accessibilityHidden);
}

// Over an occupied slot the outline is a rounded rectangle 4 - 1.5 = 2.5 larger than the icon
// side. At an insertion position, here the one after the last of three entries, it is a capsule 3
// wide. The layers are read directly, since pictureOf expects a visible labelled layer to be a
// Group.
TEST(PhonePreviewDock, RefusedWidgetIsOutlinedInRedAndReadAloud) {
  const auto layout = dockOfThree();
  auto preview = dockPreviewOf(layout);
  const double side = preview.geometry.iconSide();
  struct Case {
    MoveDestination destination;
    Shape::Kind kind;
    double width;
    double height;
  };
  for (const Case& c : std::vector<Case>{
           {MoveDestination::dock(1), Shape::Kind::roundedRectangle, side + 4 - 1.5, side + 4 - 1.5},
           {MoveDestination::dockInsertion(3), Shape::Kind::capsule, 3, side + 4},
       }) {
    preview.blockedWidgetTarget = workspace::WidgetTargetFeedback{c.destination, std::nullopt, "No widgets here."};
    const auto layers = preview.dockContent({.shownEntries = layout.dock.get()});
    // The refusal is the last layer, so it is drawn over the cells.
    const auto& refusal = layers.back();
    ASSERT_TRUE(refusal.accessibility);
    EXPECT_EQ(refusal.accessibility->label, "No widgets here.");
    const auto& shape = std::get<Shape>(refusal.content);
    EXPECT_EQ(shape.kind, c.kind);
    EXPECT_EQ(shape.frame.width, c.width);
    EXPECT_EQ(shape.frame.height, c.height);
  }
  preview.blockedWidgetTarget = workspace::WidgetTargetFeedback{MoveDestination::bank(), std::nullopt, "Nope."};
  // A refusal aimed at the bank adds nothing to the Dock: the bar, the border and three cells make
  // five layers.
  EXPECT_EQ(preview.dockContent({.shownEntries = layout.dock.get()}).size(), 5u);
}

// The move would add "b" as a fourth entry, so its marker has to sit in slot 3 of 4, although the
// Dock being drawn still has three entries. The placement in the bank gets no marker here, and
// when the target is the bank the Dock shows none, even though the plan is unchanged.
TEST(PhonePreviewDock, GroupMarkersUseTheDockTheMoveWouldMake) {
  const auto layout = dockOfThree();
  auto preview = dockPreviewOf(layout);
  auto planned = layout;
  planned.dock.edit().push_back(Item::app("b"));
  const model::PhoneContentGeometry plannedGeometry(planned, false);
  preview.groupPlan = editor::ItemGroupMovePlan{
      layout,
      planned,
      {editor::ItemGroupPlacement::inDock(Item::app("b"), 3), editor::ItemGroupPlacement::inBank(Item::app("c"), 0)},
      false};
  struct Case {
    editor::ItemGroupDestination target;
    size_t markers;
  };
  for (const Case& c : std::vector<Case>{
           {editor::ItemGroupDestination::dock(3), 1},
           {editor::ItemGroupDestination::bank(), 0},
       }) {
    preview.groupTarget = c.target;
    const auto picture = pictureOf(preview.dockContent({.shownEntries = layout.dock.get()}));
    ASSERT_EQ(picture.feedback.size(), c.markers);
    if (c.markers == 1) {
      // The slot is measured with the planned layout's geometry, then moved by the Dock origin of
      // the preview that is on screen.
      const auto frame = plannedGeometry.dockSlotFrame(3, 4).value();
      const Rect dock = preview.geometry.dockFrame();
      EXPECT_EQ(picture.feedback[0],
                "group " + describeFrame({frame.x + dock.x, frame.y + dock.y, frame.width, frame.height}));
    }
  }
}

}  // namespace
}  // namespace tessaloom::ui::canvas
