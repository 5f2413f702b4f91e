// The walkthrough's rings on the practice pages: a dashed ring around each thing the
// walkthrough can point at, shown only while it points there, and its rectangle reported
// under the anchor's name every time so that the callout can be placed beside it.
#include <algorithm>
#include <string_view>
#include <utility>

#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/workspace/WorkspacePracticePreset.h"

namespace tessaloom::ui::canvas {

namespace {

const Color kRingColor = color(ColorRole::walkthroughCallout);

using Placements = std::vector<model::Placement>;

// Placements that do not fit the grid are ignored, so an item with cells outside it cannot make a
// visible cell count as taken.
bool isOccupied(const model::Grid& grid, const Placements& placements, int64_t column, int64_t row) {
  const model::CellRect cell{column, row, 1, 1};
  return std::any_of(placements.begin(), placements.end(), [&](const model::Placement& placement) {
    return placement.cells.fitsInGrid(grid) && cell.overlaps(placement.cells);
  });
}

// Searches row by row from the top left. `excluded` is passed over even when no placement covers
// it, so a carried item's own place is not offered as its destination.
std::optional<model::CellRect> firstFreeCell(const model::Grid& grid, const Placements& placements,
                                             const std::optional<model::CellRect>& excluded) {
  for (int64_t row = 0; row < grid.rows; ++row) {
    for (int64_t column = 0; column < grid.columns; ++column) {
      const model::CellRect cell{column, row, 1, 1};
      if (isOccupied(grid, placements, column, row) || (excluded && cell.overlaps(*excluded))) continue;
      return cell;
    }
  }
  return std::nullopt;
}

// Searches from the bottom right, so the blank spot lies away from the destination near the top
// whenever several cells are free. With a single free cell both searches can give the same one.
std::optional<model::CellRect> lastFreeCell(const model::Grid& grid, const Placements& placements) {
  for (int64_t row = grid.rows - 1; row >= 0; --row) {
    for (int64_t column = grid.columns - 1; column >= 0; --column) {
      if (!isOccupied(grid, placements, column, row)) return model::CellRect{column, row, 1, 1};
    }
  }
  return std::nullopt;
}

// The source cells of the single carried item when it is `item`.
std::optional<model::CellRect> carriedSource(const std::optional<editor::ItemMoveSession>& pickup,
                                             const model::Item& item) {
  // Nothing carried and something else carried both give nullopt, so the searches then exclude no
  // cells.
  if (!pickup || !(pickup->item() == item)) return std::nullopt;
  return pickup->sourceCells();
}

const model::Item kSampleApp = model::Item::app("sample-notes");
const model::Item kSampleWidget = model::Item::widget("sample-calendar-widget");
// New practice folders are recognised by how their identifier starts, so it may end in anything.
constexpr std::string_view kNewFolderPrefix = "sample-new-folder";

}  // namespace

// The ring is built whether or not it is highlighted, and only its opacity tells the two states
// apart. The set of elements thus stays the same as the walkthrough moves from one anchor to
// another.
Element PhonePreview::walkthroughRing(const std::string& anchor, const Rect& rect) const {
  Shape ring;
  ring.kind = Shape::Kind::roundedRectangle;
  // The frame is used as given, without the inset that tileOutline applies, so the ring's path
  // lies on the very rectangle reported for the anchor.
  ring.frame = rect;
  ring.cornerRadius = 6;
  ring.stroke = Stroke{kRingColor, 2, {4, 3}, 0};
  Group group;
  group.children.push_back(shapeElement(std::move(ring), true));
  group.bounds = rect;
  group.opacity = walkthroughHighlight == anchor ? 1 : 0;
  Element element = groupElement(std::move(group));
  // Even at opacity 0 the ring lies over real tiles, so it must let clicks through and stay out of
  // the spoken contents.
  element.hitTransparent = true;
  element.accessibilityHidden = true;
  return element;
}

AnchorRect PhonePreview::anchorBoundsEntry(const std::string& anchor, const Rect& rect) { return {anchor, rect}; }

// The first free cell for the sample app, leaving out the cell it was lifted from while it is
// being carried.
std::optional<model::CellRect> PhonePreview::sampleDestinationCell() const {
  return firstFreeCell(layout.grid, *page.placements, carriedSource(itemPickup, kSampleApp));
}

// Finds the first 2 x 2 block, row by row, that overlaps neither a placement fitting the grid nor
// the place the sample widget is being carried from.
std::optional<model::CellRect> PhonePreview::sampleWidgetDestinationCells() const {
  const std::optional<model::CellRect> source = carriedSource(itemPickup, kSampleWidget);
  const model::Grid& grid = layout.grid;
  if (grid.columns < 2 || grid.rows < 2) return std::nullopt;
  // The practice grid keeps widgets on the even 2 x 2 blocks.
  const bool evenBlocksOnly = grid.columns == 4 && grid.rows == 6;
  const Placements& placements = *page.placements;
  for (int64_t row = 0; row <= grid.rows - 2; ++row) {
    for (int64_t column = 0; column <= grid.columns - 2; ++column) {
      // On the 4 x 6 grid this leaves columns 0 and 2 and rows 0, 2 and 4, six blocks in all.
      // Other grids may use any start that fits.
      if (evenBlocksOnly && (column % 2 != 0 || row % 2 != 0)) continue;
      const model::CellRect candidate{column, row, 2, 2};
      // Any overlap with the source rules a block out, not just an exact match, so a shift by one
      // cell is not offered as a move.
      if (source && candidate.overlaps(*source)) continue;
      const bool covered = std::any_of(placements.begin(), placements.end(), [&](const model::Placement& placement) {
        return placement.cells.fitsInGrid(grid) && candidate.overlaps(placement.cells);
      });
      if (!covered) return candidate;
    }
  }
  return std::nullopt;
}

// The page's identifier decides which anchors exist. A page that matches none of the branches
// returns empty lists, and an item that is not on its page adds nothing.
PhonePreview::WalkthroughRings PhonePreview::walkthroughAnchorRings() const {
  WalkthroughRings rings;
  const auto add = [&](const std::string& anchor, const Rect& rect) {
    // Both lists grow together, so every ring has an anchor at the same index.
    rings.elements.push_back(walkthroughRing(anchor, rect));
    rings.anchors.push_back(anchorBoundsEntry(anchor, rect));
  };
  const Size canvas = geometry.canvasSize();
  const auto addCanvas = [&](const std::string& anchor) { add(anchor, {0, 0, canvas.width, canvas.height}); };
  const auto addPlacement = [&](const std::string& anchor, const model::Placement* placement) {
    if (!placement) return;
    const Rect cell = geometry.cellFrame(placement->cells);
    const bool iconSquare =
        placement->item.kind == model::Item::Kind::app || placement->item.kind == model::Item::Kind::folder;
    // Apps and folders are ringed around their icon square, other items around all the cells they
    // cover.
    add(anchor, iconSquare ? markerSquare(cell) : cell);
  };
  const Placements& placements = *page.placements;
  const auto addItem = [&](const std::string& anchor, const model::Item& item) {
    const auto found = std::find_if(placements.begin(), placements.end(),
                                    [&](const model::Placement& placement) { return placement.item == item; });
    // The pointer leads into the page's own placements, which this method does not change, so it
    // stays valid for the call.
    addPlacement(anchor, found == placements.end() ? nullptr : &*found);
  };
  const auto addSpan = [&](const std::string& anchor, const std::optional<model::CellRect>& span) {
    if (span) add(anchor, geometry.cellFrame(*span));
  };

  if (model::sameText(page.id, "sample-home-one")) {
    addCanvas("samplePageOne");
    addItem("sampleApp", kSampleApp);
    addItem("sampleWidget", kSampleWidget);
    addItem("sampleFolder", model::Item::folder("sample-tools"));
    // Takes the first folder with the prefix. Until such a folder is on the page, this anchor is
    // not reported.
    const auto newFolder = std::find_if(placements.begin(), placements.end(), [](const model::Placement& placement) {
      return placement.item.kind == model::Item::Kind::folder && placement.item.id.starts_with(kNewFolderPrefix);
    });
    addPlacement("samplePlacedNewFolder", newFolder == placements.end() ? nullptr : &*newFolder);
    addItem("sampleSwapApp", model::Item::app("sample-messages"));
    addItem("sampleSwapTarget", model::Item::app("sample-music"));
    // The list must hold at least two apps, since the first two are read by index: the seed and
    // then the target.
    const std::vector<model::Item>& gestureApps = workspace::WorkspacePracticePreset::folderGestureApps();
    addItem("sampleNewFolderSeedApp", gestureApps[0]);
    addItem("sampleNewFolderTargetApp", gestureApps[1]);
    addSpan("sampleDestination", sampleDestinationCell());
    addSpan("sampleWidgetDestination", sampleWidgetDestinationCells());
    addSpan("sampleBlankSpot", lastFreeCell(layout.grid, placements));
  } else if (model::sameText(page.id, "sample-home-two")) {
    addCanvas("samplePageTwo");
    addItem("sampleMenuFolderApp", model::Item::app("sample-mail"));
    addItem("sampleFolderContact", model::Item::app("sample-contacts"));
  } else if (model::sameText(page.id, "sample-home-three")) {
    addCanvas("samplePageThree");
    // A fixed area, full width over rows 2 and 3 counted from 0, that does not depend on what is
    // placed there.
    addSpan("sampleGroupArea", model::CellRect{0, 2, layout.grid.columns, 2});
  } else if (walkthroughAddedPageID && model::sameText(page.id, *walkthroughAddedPageID)) {
    addCanvas("sampleAddedPage");
    // Nothing is excluded here, so a carried item does not change which cell is ringed.
    addSpan("sampleAddedPageDestination", firstFreeCell(layout.grid, placements, std::nullopt));
  }
  return rings;
}

}  // namespace tessaloom::ui::canvas
