/*
 * Checks the element tree that PhonePreview builds for one Home Screen page: its containers,
 * tiles, captions, opacities and the open folder drawn above it. Each test builds a small model
 * layout, makes a preview for one of its pages, sets fields such as the pickup, the target or the
 * folder session, and then calls body() or a single helper like itemTile. The fields have to be
 * set before that call, because the scene is a result and not a live view. When the page is drawn
 * it is the first scene element, its child groups are the layers from back to front, and a folder
 * overlay follows it. Elements are found by accessibility label, so the labels serve both as
 * expectations and as lookup keys.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/canvas/tests/SceneQueries.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::ui::canvas {
namespace {

using namespace tessaloom::ui::canvas::testing;

namespace tt = tessaloom::testing;
using editor::FolderViewingAnchor;
using editor::FolderViewingSession;
using editor::ItemGroupMoveSession;
using editor::ItemGroupSource;
using editor::ItemMoveSession;
using model::Item;
using model::MoveDestination;

// The page hint is compared as a whole string, so a change of wording in the preview has to be
// repeated here.
constexpr const char* kPageHint =
    "Generated top-left draft from returned item order. Original iPhone positions were not measured.";

// Gives an app some artwork without loading a picture. A non-null image is enough to drop the
// "artwork unavailable" ending from the tile's label.
struct Artwork : workspace::IconImage {
  int width() const override { return 1; }
  int height() const override { return 1; }
};

// The index is not checked, so the layout must have more than pageIndex pages. With the default of
// 0, one page is enough.
PhonePreview previewOfPage(const model::Layout& layout, size_t pageIndex = 0) {
  return PhonePreview::forPage(layout, (*layout.pages)[pageIndex]);
}

// The tiles of the page, in placement order.
const std::vector<Element>& gridTiles(const CanvasScene& scene) {
  // The returned reference points into the scene, so a caller must keep the scene in a variable
  // for as long as it reads the tiles. Passing the result of body() directly would leave the
  // reference dangling.
  const Element* grid = labelled(scene.elements, "Home Screen grid");
  EXPECT_NE(grid, nullptr);
  return groupOf(*grid).children;
}

// Holds one placed item of each kind, an app, a folder, a widget and an unknown item, and one app
// in the Dock. The Tools folder has two pages, which is why the folder tests below expect "Page 1
// of 2". Cells count from zero, column first, so (3, 5) is the last cell of the 4 by 6 grid.
model::Layout smallLayout() {
  return tt::LayoutBuilder({4, 6}, 4)
      .apps({"mail", "notes", "maps", "clock"})
      .folder("tools", "Tools", {{"maps", std::nullopt}, {"clock"}})
      .widget("weather", "2x2")
      .unknown("mystery")
      .page("home", {tt::at(Item::app("mail"), 0, 0), tt::at(Item::folder("tools"), 1, 0),
                     tt::at(Item::widget("weather"), 0, 1, 2, 2), tt::at(Item::unknown("mystery"), 3, 5)})
      .dock({Item::app("notes")});
}

// The expected Dock frame leaves the same margin on three sides of the 144 by 304 canvas: 9 on the
// left, 144 - 9 - 126 = 9 on the right, and 304 - 263 - 32 = 9 at the bottom.
TEST(PhonePreviewComposition, PageGridAndDockAreNamedContainersOverTheCanvas) {
  const CanvasScene scene = previewOfPage(smallLayout()).body();
  EXPECT_EQ(scene.size, (Size{144, 304}));
  // Has to be an ASSERT, since the next line indexes the list. It also shows that no overlay is
  // added while no folder is open.
  ASSERT_EQ(scene.elements.size(), 1u);
  const Element& page = scene.elements[0];
  ASSERT_TRUE(page.accessibility);
  EXPECT_EQ(page.accessibility->label, "Home Screen page preview");
  EXPECT_EQ(page.accessibility->hint, kPageHint);
  // A container that were a leaf would hide the labelled grid and Dock inside it from assistive
  // technology, so the page and both of its layers must report false here.
  EXPECT_FALSE(page.accessibility->leaf);
  EXPECT_FALSE(page.hitTransparent);
  EXPECT_EQ(groupOf(page).opacity, 1);
  EXPECT_EQ(groupOf(page).blurRadius, 0);

  struct Layer {
    std::string label;
    Rect frame;
  };
  // Back to front: the grid, then the Dock; no strip without unresolved items.
  const std::vector<Layer> layers{{"Home Screen grid", {0, 0, 144, 304}},
                                  {"Dock, 1 items in working order", {9, 263, 126, 32}}};
  // Guards the indexing in the loop and also rules out a third layer, which is how the absence of
  // the unresolved strip is checked.
  ASSERT_EQ(groupOf(page).children.size(), layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    const Element& layer = groupOf(page).children[i];
    ASSERT_TRUE(layer.accessibility) << layers[i].label;
    EXPECT_EQ(layer.accessibility->label, layers[i].label);
    EXPECT_FALSE(layer.accessibility->leaf) << layers[i].label;
    EXPECT_EQ(groupOf(layer).bounds, layers[i].frame) << layers[i].label;
  }
}

// The number in the label comes from the saved Dock, while the row itself may show one entry more.
// With notes and maps docked and mail held over insertion 0, three entries are shown but the label
// still says 2.
TEST(PhonePreviewComposition, DockLabelCountsTheWorkingDockNotAnInsertionPreview) {
  struct Case {
    std::vector<Item> dock;
    bool insertingCarriedApp;
    std::string label;
  };
  for (const Case& c : std::vector<Case>{
           {{}, false, "Dock, 0 items in working order"},
           {{}, true, "Dock, 0 items in working order"},
           {{Item::app("notes"), Item::app("maps")}, false, "Dock, 2 items in working order"},
           {{Item::app("notes"), Item::app("maps")}, true, "Dock, 2 items in working order"},
       }) {
    // Notes and maps go to the bank when the case has an empty Dock, so both apps have a place in
    // the layout in either situation.
    const model::Layout layout =
        tt::LayoutBuilder({4, 6}, 4)
            .apps({"mail", "notes", "maps"})
            .page("home", {tt::at(Item::app("mail"), 0, 0)})
            .dock(c.dock)
            .bank(c.dock.empty() ? std::vector<Item>{Item::app("notes"), Item::app("maps")} : std::vector<Item>{});
    PhonePreview preview = previewOfPage(layout);
    if (c.insertingCarriedApp) {
      preview.itemPickup = ItemMoveSession::make(Item::app("mail"), layout);
      ASSERT_TRUE(preview.itemPickup);
      preview.itemTarget = MoveDestination::dockInsertion(0);
      const auto inputs = preview.dockInputs();
      // Proves that the insertion preview is really active and has made the row longer. Without
      // these two checks the label test below would also pass if the carry had no effect at all.
      ASSERT_TRUE(inputs.previewLayout);
      EXPECT_EQ(inputs.shownEntries.size(), c.dock.size() + 1);
    }
    EXPECT_NE(labelled(preview.body().elements, c.label), nullptr) << c.label;
  }
}

// The strip's top is derived from the Dock's top at 263: minus the gap of 5, minus the strip's
// height. A height of 25 gives 233 and a height of 18 gives 240. The height comes from the
// unresolvedHeight field and not from the number of items, and with no items there is no strip
// even though a height is set.
TEST(PhonePreviewComposition, UnresolvedStripSitsFivePointsAboveTheDockOnlyWhenItemsAreUnresolved) {
  const std::string strip = "Items with unresolved positions or dimensions";
  struct Case {
    std::vector<Item> unresolved;
    double height;
    std::optional<Rect> frame;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 25, std::nullopt},
           {{Item::app("notes")}, 25, Rect{9, 233, 126, 25}},
           {{Item::app("notes"), Item::widget("weather")}, 18, Rect{9, 240, 126, 18}},
       }) {
    const model::Layout layout = tt::LayoutBuilder().apps({"notes"}).widget("weather").page("home", {}, c.unresolved);
    PhonePreview preview = previewOfPage(layout);
    preview.unresolvedHeight = c.height;
    const CanvasScene scene = preview.body();
    const Element* found = labelled(scene.elements, strip);
    // Compares presence with expectation in both directions, so a strip that appears without
    // unresolved items fails just like a missing one.
    ASSERT_EQ(found != nullptr, c.frame.has_value()) << c.unresolved.size();
    if (c.frame) {
      EXPECT_EQ(groupOf(*found).bounds, *c.frame);
      ASSERT_TRUE(groupOf(*found).clip);
      // The clip has to match the bounds, so that content larger than the strip is cut at its edge
      // and does not run over the grid above or the Dock below.
      EXPECT_EQ(groupOf(*found).clip->frame, *c.frame);
      EXPECT_FALSE(found->accessibility->leaf);
      // The strip lies between the grid and the Dock.
      const auto& layers = groupOf(scene.elements[0]).children;
      ASSERT_EQ(layers.size(), 3u);
      // Compares addresses, not contents. Both pointers lead into the same scene, so equality
      // means the labelled strip is itself the middle layer.
      EXPECT_EQ(&layers[1], found);
    }
  }
}

// The label is made of the trimmed folder name, the selected page counted from one, and the number
// of pages on offer. A name of only white space falls back to "Folder". Nine items fill a page, so
// the folder "Full" offers a second, empty page and reads "Page 1 of 2", while a page with one
// item offers no more.
TEST(PhonePreviewComposition, OpenFolderDimsThePageAndNamesItsPage) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::optional<std::string>>> pages;
    int64_t selectedPage;
    std::optional<model::Folder> intakeFolder;
    std::string label;
  };
  // Pending folders with the same id as the saved one but fewer pages. They take over the page
  // count while the session keeps its selected page, so selecting the second page and then showing
  // onePage reads "Page 2 of 1", and noPages reads "Page 0 of 0".
  const model::Folder noPages{"tools", "Tools", {}, {}};
  const model::Folder onePage{"tools", "Tools", {{"maps"}}, {}};
  for (const Case& c : std::vector<Case>{
           {"Tools", {{"maps", std::nullopt}, {"clock"}}, 0, std::nullopt, "Open folder, Tools. Page 1 of 2."},
           {"Tools", {{"maps", std::nullopt}, {"clock"}}, 1, std::nullopt, "Open folder, Tools. Page 2 of 2."},
           {"  Tools \n", {{"maps"}}, 0, std::nullopt, "Open folder, Tools. Page 1 of 1."},
           {"   ", {{"maps"}}, 0, std::nullopt, "Open folder, Folder. Page 1 of 1."},
           // A full last page offers an empty page after it.
           {"Full",
            {{"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
            0,
            std::nullopt,
            "Open folder, Full. Page 1 of 2."},
           // The pending intake folder is shown as it is.
           {"Tools", {{"maps"}}, 0, noPages, "Open folder, Tools. Page 0 of 0."},
           {"Tools", {{"maps"}, {"clock"}}, 1, onePage, "Open folder, Tools. Page 2 of 1."},
       }) {
    model::Layout layout = tt::LayoutBuilder({4, 6}, 4)
                               .apps({"maps", "clock", "a", "b", "c", "d", "e", "f", "g", "h", "i"})
                               .folder("tools", c.name, c.pages)
                               .page("home", {tt::at(Item::folder("tools"), 0, 0)});
    PhonePreview preview = previewOfPage(layout);
    preview.openFolder = FolderViewingSession::open((*layout.folders)[0], FolderViewingAnchor::homePage("home"));
    ASSERT_TRUE(preview.openFolder);
    // A newly opened session is already on page 0, so a page is selected just for the other cases.
    // The selection is checked against the saved folder, before the pending one is set below.
    if (c.selectedPage > 0) {
      ASSERT_TRUE(preview.openFolder->selectPage(c.selectedPage, (*layout.folders)[0], std::nullopt));
    }
    preview.intakeFolder = c.intakeFolder;
    const CanvasScene scene = preview.body();
    // Two elements mean the page stays in the scene beneath the overlay. It is dimmed and blurred,
    // not removed.
    ASSERT_EQ(scene.elements.size(), 2u) << c.label;
    const Element& page = scene.elements[0];
    EXPECT_EQ(groupOf(page).opacity, 0.35);
    EXPECT_EQ(groupOf(page).blurRadius, 4);
    // While a folder is open the dimmed page must let hits through, so that a tap cannot act on a
    // tile behind the overlay.
    EXPECT_TRUE(page.hitTransparent);
    const Element& overlay = scene.elements[1];
    ASSERT_TRUE(overlay.accessibility);
    EXPECT_EQ(overlay.accessibility->label, c.label);
    EXPECT_FALSE(overlay.accessibility->leaf);
    EXPECT_EQ(groupOf(overlay).bounds, (Rect{0, 0, 144, 304}));
  }
}

// The overlay's actions do nothing but forward to the callbacks, with +1 for the next page and -1
// for the previous one. The folder is on page 1 of 2 here and "Previous folder page" still calls
// moveFolderPage(-1), so the preview does not limit the delta and the receiver has to cope with
// it.
TEST(PhonePreviewComposition, OpenFolderActionsTurnAndClose) {
  const model::Layout layout = smallLayout();
  std::vector<std::string> calls;
  PhonePreview preview = previewOfPage(layout);
  preview.openFolder = FolderViewingSession::open((*layout.folders)[0], FolderViewingAnchor::homePage("home"));
  preview.moveFolderPage = [&](int delta) { calls.push_back("move " + std::to_string(delta)); };
  preview.dismissFolder = [&] { calls.push_back("dismiss"); };
  const CanvasScene scene = preview.body();
  preview = previewOfPage(layout);  // the scene's actions do not depend on the preview value
  const Element* overlay = labelled(scene.elements, "Open folder, Tools. Page 1 of 2.");
  ASSERT_NE(overlay, nullptr);
  std::vector<std::string> names;
  // Performing the actions in listed order lets the two vectors below be matched entry by entry:
  // the first name belongs to the first call, and so on.
  for (const auto& action : overlay->accessibility->actions) {
    names.push_back(action.name);
    action.perform();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Next folder page", "Previous folder page", "Close folder"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"move 1", "move -1", "dismiss"}));
}

// Dimming and drawing the overlay follow different conditions. An open session is enough to dim
// the page, but the overlay also needs the folder to exist in the layout. With the session for
// "gone" the page is therefore dimmed and nothing is drawn over it. With folderOnly set the page
// is left out in each case.
TEST(PhonePreviewComposition, FolderOnlyAndMissingFolders) {
  const model::Layout layout = smallLayout();
  const auto tools = FolderViewingSession::open((*layout.folders)[0], FolderViewingAnchor::homePage("home"));
  // Opening a session takes the folder value itself, so it succeeds for a folder that the layout
  // does not contain.
  const auto gone =
      FolderViewingSession::open(model::Folder{"gone", "Gone", {{"maps"}}, {}}, FolderViewingAnchor::homePage("home"));
  struct Case {
    bool folderOnly;
    std::optional<FolderViewingSession> session;
    bool pageDrawn;
    bool pageDimmed;
    bool overlayDrawn;
  };
  for (const Case& c : std::vector<Case>{
           {true, std::nullopt, false, false, false},
           {true, tools, false, false, true},
           {false, gone, true, true, false},
           {true, gone, false, false, false},
       }) {
    PhonePreview preview = previewOfPage(layout);
    preview.folderOnly = c.folderOnly;
    preview.openFolder = c.session;
    const CanvasScene scene = preview.body();
    const Element* page = labelled(scene.elements, "Home Screen page preview");
    ASSERT_EQ(page != nullptr, c.pageDrawn);
    if (page) {
      EXPECT_EQ(page->hitTransparent, c.pageDimmed);
      EXPECT_EQ(groupOf(*page).opacity, c.pageDimmed ? 0.35 : 1);
    }
    EXPECT_EQ(labelled(scene.elements, "Open folder, Tools. Page 1 of 2.") != nullptr, c.overlayDrawn);
    // Adding up the expected parts also catches an unexpected extra element. With folderOnly set
    // and no session the scene must be empty.
    EXPECT_EQ(scene.elements.size(), (c.pageDrawn ? 1u : 0u) + (c.overlayDrawn ? 1u : 0u));
  }
}

// Each placement stands for a different naming or position rule. "stray" is placed without being
// declared as an app, and "offgrid" sits in column 4 of a grid whose last column is 3. Two apps
// also have drafted origins, which must not change the wording of their hints.
model::Layout tileLayout() {
  model::Layout layout =
      tt::LayoutBuilder({4, 6}, 4)
          .apps({"mail", "notes"})
          .folder("tools", "Tools", {{"mail"}})
          .widget("weather", "2x2")
          .unknown("mystery")
          .page("home", {tt::at(Item::app("mail"), 0, 0), tt::at(Item::folder("tools"), 1, 0),
                         tt::at(Item::app("notes"), 2, 0, 1, 1, model::PlacementOrigin::orderBasedDraft),
                         tt::at(Item::app("stray"), 3, 0, 1, 1, model::PlacementOrigin::manualDraft),
                         tt::at(Item::widget("weather"), 0, 1, 2, 2), tt::at(Item::unknown("mystery"), 3, 5),
                         tt::at(Item::unknown("offgrid"), 4, 0)});
  // The names are replaced after the build: one has white space around it that must be trimmed,
  // the other is blank, so its label has to fall back to the id "notes".
  auto& apps = layout.apps.edit();
  apps[0].displayName = "  Mail\n";
  apps[1].displayName = " \t ";
  return layout;
}

TEST(PhonePreviewTiles, TilesAreNamedLeavesWithTheirGeneratedPosition) {
  const model::Layout layout = tileLayout();
  std::vector<std::string> opened;
  PhonePreview preview = previewOfPage(layout);
  // Together with "stray", which has no entry in the map, this covers the three states of an icon:
  // present, null and absent. Null and absent must both give the "artwork unavailable" label.
  preview.icons["mail"] = std::make_shared<Artwork>();
  preview.icons["notes"] = nullptr;
  preview.expandFolder = [&](const std::string& id) { opened.push_back(id); };
  const std::string unavailable = ". Real icon artwork unavailable; shown by its name.";
  struct Case {
    std::string label;
    std::string hint;
  };
  // In placement order, because the loop pairs tiles, placements and cases by index. Rows and
  // columns are read out from one, so the cell at column 3, row 5 becomes "row 6, column 4". The
  // folder and widget texts are asked from the preview, so this test checks that they are used,
  // not how they are worded.
  const std::vector<Case> cases{
      {"App, Mail", "Generated draft row 1, column 1. Original position is unknown."},
      {preview.folderAccessibilityText("tools"), "Generated draft row 1, column 2. Original position is unknown."},
      {"App, notes" + unavailable, "Generated draft row 1, column 3. Original position is unknown."},
      {"App, stray" + unavailable, "Generated draft row 1, column 4. Original position is unknown."},
      {preview.widgetAccessibilityText("weather"), "Generated draft row 2, column 1. Original position is unknown."},
      {"Unknown item, identifier mystery", "Generated draft row 6, column 4. Original position is unknown."},
      {"Unknown item, identifier offgrid", "Generated draft row 1, column 5. Original position is unknown."},
  };
  const CanvasScene scene = preview.body();
  const auto& tiles = gridTiles(scene);
  ASSERT_EQ(tiles.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const model::Placement& placement = (*preview.page.placements)[i];
    ASSERT_TRUE(tiles[i].accessibility) << i;
    EXPECT_EQ(tiles[i].accessibility->label, cases[i].label) << i;
    EXPECT_EQ(tiles[i].accessibility->hint, cases[i].hint) << i;
    EXPECT_TRUE(tiles[i].accessibility->leaf) << i;
    EXPECT_EQ(groupOf(tiles[i]).bounds, preview.geometry.cellFrame(placement.cells)) << i;
    EXPECT_EQ(groupOf(tiles[i]).opacity, 1) << i;
    // Folders offer one action, and the other kinds offer none.
    EXPECT_EQ(tiles[i].accessibility->actions.size(), placement.item.kind == Item::Kind::folder ? 1u : 0u) << i;
  }
  // A span outside the grid keeps its tile, with no size, at the origin.
  EXPECT_EQ(groupOf(tiles.back()).bounds, (Rect{0, 0, 0, 0}));
  // Adding one to INT64_MAX does not fit into int64_t, so the hint must be worked out without
  // signed overflow. The expected number is exactly INT64_MAX + 1.
  const Element far =
      preview.itemTile(model::Placement{Item::unknown("far"), {INT64_MAX, INT64_MAX, 1, 1}}, Rect{0, 0, 0, 0});
  EXPECT_EQ(far.accessibility->hint,
            "Generated draft row 9223372036854775808, column 9223372036854775808. Original position is unknown.");
  const auto& folderAction = tiles[1].accessibility->actions.at(0);
  EXPECT_EQ(folderAction.name, "Open folder");
  folderAction.perform();
  EXPECT_EQ(opened, (std::vector<std::string>{"tools"}));
}

// A caption starts 1.1 icon sides below the top of the cell and is 0.28 sides high. It uses the
// full icon side even in the case that is 10 wide, where the icon square itself shrinks, so the
// captions in a row stay on one line.
TEST(PhonePreviewTiles, CaptionsSitBelowTheIconSquare) {
  model::Layout layout = tileLayout();
  // A blank folder name and a folder missing from the layout, "gone", must both give the caption
  // "Folder".
  layout.folders.edit()[0].displayName = "  ";
  PhonePreview preview = previewOfPage(layout);
  const double side = preview.geometry.iconSide();
  struct Case {
    Item item;
    Rect frame;
    std::string caption;
  };
  for (const Case& c : std::vector<Case>{
           {Item::app("mail"), {5, 7, 40, 60}, "Mail"},
           {Item::app("notes"), {5, 7, 40, 60}, "notes"},
           {Item::folder("tools"), {5, 7, 40, 60}, "Folder"},
           {Item::folder("gone"), {5, 7, 40, 60}, "Folder"},
           {Item::app("mail"), {5, 7, 10, 60}, "Mail"},
       }) {
    const Element tile = preview.itemTile(model::Placement{c.item, {0, 0, 1, 1}}, c.frame);
    // The tile wraps an inner group, and that group holds the icon at index 0 and the caption at
    // index 1.
    const Group& body = groupOf(groupOf(tile).children.at(0));
    ASSERT_EQ(body.children.size(), 2u) << c.caption;
    EXPECT_EQ(groupOf(body.children[0]).bounds, preview.iconSquare(c.frame)) << c.caption;
    const TextRun& run = std::get<TextRun>(body.children[1].content);
    EXPECT_EQ(run.text, c.caption);
    EXPECT_EQ(run.frame, (Rect{c.frame.x, c.frame.y + 1.1 * side, c.frame.width, 0.28 * side})) << c.caption;
    EXPECT_EQ(run.fontSize, preview.geometry.captionFontSize());
    EXPECT_EQ(run.weight, FontWeight::regular);
    EXPECT_EQ(run.color, (Color{241, 242, 246, 1}));
    EXPECT_EQ(run.lineLimit, 1);
    EXPECT_EQ(run.truncation, Truncation::tail);
  }

  struct Square {
    Rect frame;
    Rect square;
  };
  // The expected squares of 10 and 6 hold just as long as the regular icon side is larger, so this
  // condition has to be met first.
  ASSERT_GT(side, 10);
  // The square's side is the smallest of the icon side, the frame's width and its height, and it
  // is centred across but kept at the top. A frame 40 wide and 6 high gives a side of 6 at x = 5 +
  // (40 - 6) / 2 = 22. A negative width counts as zero before centring, so x stays at 5.
  for (const Square& c : std::vector<Square>{
           {{5, 7, 40, 60}, {5 + (40 - side) / 2, 7, side, side}},
           {{5, 7, 10, 60}, {5, 7, 10, 10}},
           {{5, 7, 40, 6}, {22, 7, 6, 6}},
           {{5, 7, -3, 60}, {5, 7, 0, 0}},
           {{0, 0, 0, 0}, {0, 0, 0, 0}},
       }) {
    EXPECT_EQ(preview.iconSquare(c.frame), c.square) << c.frame.width << " x " << c.frame.height;
  }
}

// The checks run in a fixed order. The target cell on this page comes first and hides its tile
// with 0, even if the tile is also in the carried group. Carried group members, the carried app
// and the pending folder app fade to 0.18. A carried widget is hidden when it displaces something
// and fades when it does not. Anything else stays at 1.
TEST(PhonePreviewTiles, OpacityFollowsTheCarryInOrder) {
  const model::Layout layout = tt::LayoutBuilder({4, 6}, 4)
                                   .apps({"a", "b", "c"})
                                   .widget("w", "2x2")
                                   .page("home", {tt::at(Item::app("a"), 0, 0), tt::at(Item::app("b"), 1, 0),
                                                  tt::at(Item::app("c"), 2, 0), tt::at(Item::widget("w"), 0, 1, 2, 2)})
                                   .page("other", {});
  const std::optional<Item> none;
  struct Case {
    const char* what;
    std::optional<Item> carried;
    std::optional<MoveDestination> target;
    // These values are handed in and not derived from the layout. That is why "c" can count as
    // displaced by a widget aimed at (2, 2) although it sits at (2, 0).
    PhonePreview::GridLayerValues values;
    std::optional<Item> pendingFolderApp;
    Item placed;
    double opacity;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing carried", none, std::nullopt, {}, none, Item::app("a"), 1},
           {"target cell",
            Item::app("a"),
            MoveDestination::page("home", 1, 0),
            {Item::app("b"), {}, true},
            none,
            Item::app("b"),
            0},
           {"target on another page",
            Item::app("a"),
            MoveDestination::page("other", 1, 0),
            {},
            none,
            Item::app("b"),
            1},
           {"carried app",
            Item::app("a"),
            MoveDestination::page("home", 1, 0),
            {Item::app("b"), {}, true},
            none,
            Item::app("a"),
            0.18},
           {"carried widget displacing",
            Item::widget("w"),
            MoveDestination::page("home", 2, 2),
            {Item::app("c"), {}, false},
            none,
            Item::widget("w"),
            0},
           {"carried widget displacing nothing",
            Item::widget("w"),
            MoveDestination::page("home", 2, 2),
            {},
            none,
            Item::widget("w"),
            0.18},
           {"carried group", none, std::nullopt, {none, {Item::app("b")}, false}, none, Item::app("b"), 0.18},
           {"pending folder app", none, std::nullopt, {}, Item::app("c"), Item::app("c"), 0.18},
           {"target cell before group",
            Item::app("a"),
            MoveDestination::page("home", 1, 0),
            {Item::app("b"), {Item::app("b")}, true},
            none,
            Item::app("b"),
            0},
           {"group before carry",
            Item::app("a"),
            MoveDestination::page("home", 1, 0),
            {none, {Item::app("a")}, true},
            none,
            Item::app("a"),
            0.18},
           {"bystander",
            Item::app("a"),
            MoveDestination::page("home", 1, 0),
            {Item::app("b"), {}, true},
            none,
            Item::app("c"),
            1},
           {"wide target cell", Item::widget("w"), MoveDestination::page("home", 0, 1), {}, none, Item::widget("w"), 0},
       }) {
    PhonePreview preview = previewOfPage(layout);
    if (c.carried) {
      preview.itemPickup = ItemMoveSession::make(*c.carried, layout);
      ASSERT_TRUE(preview.itemPickup) << c.what;
    }
    preview.itemTarget = c.target;
    preview.pendingFolderApp = c.pendingFolderApp;
    // Points into the preview's own page, so it is valid as long as this case's preview lives and
    // its placements are left alone.
    const model::Placement* placement = nullptr;
    for (const auto& p : *preview.page.placements) {
      if (p.item == c.placed) placement = &p;
    }
    ASSERT_NE(placement, nullptr) << c.what;
    EXPECT_EQ(preview.placementOpacity(*placement, c.values), c.opacity) << c.what;
  }
}

// Here the values come from the preview itself, not from the test: "a" is carried over the cell of
// "b", so the three tiles read 0.18, 0 and 1.
TEST(PhonePreviewTiles, GridLayerFeedsTheCarryIntoTheTiles) {
  const model::Layout layout =
      tt::LayoutBuilder({4, 6}, 4)
          .apps({"a", "b", "c", "d", "e"})
          .page("home", {tt::at(Item::app("a"), 0, 0), tt::at(Item::app("b"), 1, 0), tt::at(Item::app("c"), 2, 0)})
          .page("other", {tt::at(Item::app("e"), 0, 0)})
          .dock({Item::app("d")});
  PhonePreview preview = previewOfPage(layout);
  preview.itemPickup = ItemMoveSession::make(Item::app("a"), layout);
  ASSERT_TRUE(preview.itemPickup);
  preview.itemTarget = MoveDestination::page("home", 1, 0);
  EXPECT_EQ(preview.displacedItem(), Item::app("b"));
  const CanvasScene scene = preview.body();
  std::vector<double> opacities;
  // The page's three tiles come first; the drop feedback follows them.
  const std::vector<Element>& tiles = gridTiles(scene);
  // The size is a lower bound, because the drop feedback adds further children to the grid after
  // the tiles.
  ASSERT_GE(tiles.size(), 3u);
  for (size_t i = 0; i < 3; ++i) opacities.push_back(groupOf(tiles[i]).opacity);
  EXPECT_EQ(opacities, (std::vector<double>{0.18, 0, 1}));

  struct Case {
    ItemGroupSource source;
    std::vector<Item> items;
    std::vector<Item> onPage;
  };
  // The source does not decide the result alone. Items taken from another page or the Dock give an
  // empty list, while "c" is picked from the workspace and still counts because it has a tile on
  // this page.
  for (const Case& c : std::vector<Case>{
           {ItemGroupSource::page("home"), {Item::app("b")}, {Item::app("b")}},
           {ItemGroupSource::page("other"), {Item::app("e")}, {}},
           {ItemGroupSource::dock("home"), {Item::app("d")}, {}},
           {ItemGroupSource::workspace(), {Item::app("c")}, {Item::app("c")}},
       }) {
    PhonePreview grouped = previewOfPage(layout);
    grouped.groupPickup = ItemGroupMoveSession::make(c.items, c.source, layout);
    ASSERT_TRUE(grouped.groupPickup) << c.items[0].id;
    EXPECT_EQ(grouped.carriedGroupItemsOnPage(), c.onPage) << c.items[0].id;
  }
}

// With the source size the widget keeps its saved 2 by 2 placement at column 0, row 1, so the hint
// says row 2. Without it the tile is a single cell at the origin and the hint says row 1. The
// frame starts at 0, 0 in both cases; just its size follows the span. "mail" is one cell at the
// origin anyway.
TEST(PhonePreviewTiles, ItemOutsideAPageTakesItsSourceSizeWhenAsked) {
  const model::Layout layout = tileLayout();
  const PhonePreview preview = previewOfPage(layout);
  const Rect one = preview.geometry.cellFrame({0, 0, 1, 1});
  const Rect wide = preview.geometry.cellFrame({0, 0, 2, 2});
  struct Case {
    Item item;
    bool useSourceSize;
    Rect frame;
    std::string hint;
  };
  for (const Case& c : std::vector<Case>{
           {Item::widget("weather"),
            true,
            {0, 0, wide.width, wide.height},
            "Generated draft row 2, column 1. Original position is unknown."},
           {Item::widget("weather"),
            false,
            {0, 0, one.width, one.height},
            "Generated draft row 1, column 1. Original position is unknown."},
           {Item::app("mail"),
            true,
            {0, 0, one.width, one.height},
            "Generated draft row 1, column 1. Original position is unknown."},
       }) {
    const Element tile = preview.itemAccessibilityText(c.item, c.useSourceSize);
    EXPECT_EQ(groupOf(tile).bounds, c.frame) << c.item.id;
    ASSERT_TRUE(tile.accessibility);
    EXPECT_EQ(tile.accessibility->hint, c.hint) << c.item.id;
  }
}

}  // namespace
}  // namespace tessaloom::ui::canvas
