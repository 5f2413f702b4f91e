// What the page shows while something is carried or a marquee is drawn over it: where a
// carried item would land, the item it would push aside, where each item of a carried
// group would go, the folder a group would go into, a refused widget target and the
// marquee with the items it holds. None of it takes pointer hits; only the refused target
// and the ghost tiles of a group's widgets and unknown items speak to assistive technology.
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/CarriedItemPresentation.h"
#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/canvas/PhonePreview.h"

namespace tessaloom::ui::canvas {

namespace {

// Turns the preview's carrying state into overlay elements for the page, without changing that
// state. Each layer builder first checks that the current target or marquee concerns what it draws
// and returns an empty list otherwise, so callers need no checks of their own. Cell rectangles
// pass through the page geometry to become canvas rectangles, which then become markers for apps
// and folders or faded tiles for widgets and unknown items. Small shared helpers set the hit and
// accessibility flags, and a few callers depend on exactly which flags a helper leaves alone.
const Color kDropSlotFill = color(ColorRole::dropSlotFill);
const Color kGroupFolderFill = color(ColorRole::groupFolderFill);
const Color kSlotStroke = color(ColorRole::markerStroke);
const Color kMarqueeFill = color(ColorRole::marqueeFill);
const Color kMarqueeStroke = color(ColorRole::marqueeStroke);
const Color kSelectionRingStroke = color(ColorRole::selectionRing);
const Color kRefusedOutline = color(ColorRole::refused);  // the system red

constexpr double kWidgetGhostOpacity = 0.7;
constexpr double kDisplacedOpacity = 0.45;

// Overwrites both flags whatever the element had before. A caller that wants its element read
// aloud must clear accessibilityHidden afterwards, as refusedWidgetOutline does.
Element feedback(Element element) {
  element.hitTransparent = true;
  element.accessibilityHidden = true;
  return element;
}

Shape roundedRectangle(const Rect& frame, double cornerRadius) {
  Shape shape;
  shape.kind = Shape::Kind::roundedRectangle;
  shape.frame = frame;
  shape.cornerRadius = cornerRadius;
  return shape;
}

// The path lies on the frame itself and is not inset, unlike the refusal ring in the Dock. The
// result is already hidden from hits and accessibility.
Element strokedRoundedRectangle(const Rect& frame, double cornerRadius, Color color, double width) {
  Shape shape = roundedRectangle(frame, cornerRadius);
  shape.stroke = Stroke{color, width, {}, 0};
  return feedback(shapeElement(std::move(shape), true));
}

// A tile drawn over `rect` at `opacity`; the group keeps the tile's accessibility.
Element fadedTile(const model::Placement& placement, const Rect& rect, double opacity,
                  const PhonePreview::TileView& tile) {
  // Only hits are switched off here. Whether the tile is read aloud is the caller's choice:
  // singleDropFeedback hides it, groupDropGhosts leaves it audible.
  Group group;
  group.children.push_back(tile(placement, rect));
  group.bounds = rect;
  group.opacity = opacity;
  Element element = groupElement(std::move(group));
  element.hitTransparent = true;
  return element;
}

// Returns a pointer into the page's own placements, so it must not be kept once they can change.
// It is null when the item is not on the page, and the first match wins.
const model::Placement* firstPlacementOf(const model::Page& page, const model::Item& item) {
  const auto& placements = *page.placements;
  auto found =
      std::find_if(placements.begin(), placements.end(), [&](const model::Placement& p) { return p.item == item; });
  return found == placements.end() ? nullptr : &*found;
}

bool isOnPage(const model::MoveDestination& target, const std::string& pageID) {
  return target.kind == model::MoveDestination::Kind::page && model::sameText(target.pageID, pageID);
}

}  // namespace

Element PhonePreview::SubtleSlotMarker::body(Point topLeft) const {
  // The corner radius follows the width at 5/24, so a marker 24 points wide gets radius 5 and one
  // 48 wide gets 10.
  Shape shape = roundedRectangle({topLeft.x, topLeft.y, size.width, size.height}, size.width * 5 / 24);
  shape.fill = fillColor;
  shape.stroke = Stroke{strokeColor, 0.7, {}, 0};
  return feedback(shapeElement(std::move(shape), true));
}

// The icon square is worked out for a cell at the origin and then moved to the real cell. Only its
// horizontal offset is kept, and the top is the cell's top: a cell at x = 100 with an offset of 6
// gives x = 106.
Rect PhonePreview::markerSquare(const Rect& cellFrame) const {
  const Rect square = geometry.iconFrame({cellFrame.width, cellFrame.height});
  // Written as a negated comparison so that a NaN width is caught along with zero and negative
  // ones; the result is then an empty rectangle.
  if (!(square.width > 0)) return {};
  return {cellFrame.minX() + square.x, cellFrame.minY(), square.width, square.height};
}

namespace {

Element markerOn(const Rect& square, Color fill) {
  return PhonePreview::SubtleSlotMarker{{square.width, square.height}, fill, kSlotStroke}.body({square.x, square.y});
}

}  // namespace

// Widgets and unknown items are drawn as their real tile at 0.7, because their size and look
// matter for the landing place. Apps and folders get only an empty slot marker. The tile keeps its
// accessibility, while the marker never has any.
Element PhonePreview::dropGhost(const model::Item& item, const model::CellRect& cells, const Rect& rect,
                                const TileView& tile) const {
  switch (item.kind) {
    case model::Item::Kind::widget:
    case model::Item::Kind::unknown:
      return fadedTile({item, cells, model::PlacementOrigin::supplied}, rect, kWidgetGhostOpacity, tile);
    case model::Item::Kind::app:
    case model::Item::Kind::folder: break;
  }
  return markerOn(markerSquare(rect), kDropSlotFill);
}

bool PhonePreview::isHiddenByDropTarget(const model::CellRect& cells) const {
  if (!itemPickup || !itemTarget || !isOnPage(*itemTarget, page.id)) return false;
  const model::CellRect source = itemPickup->sourceCells();
  // All four values must match, so mere overlap does not count. A 2 by 2 item aimed at column 1,
  // row 0 hides a tile on exactly those four cells but not a 1 by 1 tile at the same origin.
  return cells == model::CellRect{itemTarget->column, itemTarget->row, source.width, source.height};
}

std::optional<Element> PhonePreview::groupPlacementGhost(const editor::ItemGroupPlacement& placement,
                                                         const TileView& tile) const {
  // A group plan can also place items outside the page grid; those have no cell frame and yield
  // nothing.
  if (placement.kind != editor::ItemGroupPlacement::Kind::page) return std::nullopt;
  return dropGhost(placement.item, placement.cells, geometry.cellFrame(placement.cells), tile);
}

std::optional<model::CellRect> PhonePreview::clampedSpan(int64_t column, int64_t row, int64_t width,
                                                         int64_t height) const {
  const model::Grid& grid = layout.grid;
  // The origin must lie inside the grid; it is rejected, not moved. Only the right and bottom
  // edges are trimmed.
  if (column < 0 || row < 0 || column >= grid.columns || row >= grid.rows) return std::nullopt;
  // In a grid of 4 columns, a span starting at column 3 with width 2 becomes width 1. Zero or
  // negative sizes are not raised by this step and are left to the fit check below.
  const model::CellRect span{column, row, std::min(grid.columns - column, width), std::min(grid.rows - row, height)};
  if (!span.fitsInGrid(grid)) return std::nullopt;
  return span;
}

Element PhonePreview::marqueeOutline(const Rect& rect) const {
  return strokedRoundedRectangle(rect, 2, kMarqueeStroke, 1);
}

std::optional<Element> PhonePreview::selectionRing(
    const model::Item& item, const std::function<std::optional<Rect>(const model::Item&)>& frame) const {
  // The lookup decides where the ring goes, which lets the grid and the Dock share this method. An
  // item without a frame gets no ring.
  const std::optional<Rect> found = frame(item);
  if (!found) return std::nullopt;
  return strokedRoundedRectangle(*found, 4, kSelectionRingStroke, 1);
}

std::optional<Rect> PhonePreview::gridItemFrame(const model::Item& item) const {
  const model::Placement* placement = firstPlacementOf(page, item);
  if (!placement) return std::nullopt;
  const Rect cell = geometry.cellFrame(placement->cells);
  // A widget fills its cells, so its whole cell frame is used, while an app or folder is framed by
  // its icon square without the rest of the cell. Unknown items have no frame and therefore no
  // ring.
  switch (placement->item.kind) {
    case model::Item::Kind::widget: return cell;
    case model::Item::Kind::app:
    case model::Item::Kind::folder: return markerSquare(cell);
    case model::Item::Kind::unknown: break;
  }
  return std::nullopt;
}

std::optional<Rect> PhonePreview::dockItemFrame(const model::Item& item) const {
  const auto& dock = *layout.dock;
  const auto found = std::find(dock.begin(), dock.end(), item);
  if (found == dock.end()) return std::nullopt;
  // The slot is computed for the stored Dock's own count and is Dock-local, hence the shift by the
  // Dock's origin before it is returned.
  const std::optional<Rect> slot = geometry.dockSlotFrame(found - dock.begin(), static_cast<int64_t>(dock.size()));
  if (!slot) return std::nullopt;
  const Rect dockFrame = geometry.dockFrame();
  return Rect{slot->x + dockFrame.x, slot->y + dockFrame.y, slot->width, slot->height};
}

std::optional<Element> PhonePreview::optionalSpacer(const model::Item& item, double side) const {
  // This comes before the size check, so an unknown item yields an empty, inert element even when
  // the side is unusable.
  if (item.kind == model::Item::Kind::unknown) return feedback(groupElement({}));
  // Rejects NaN, infinity, zero and negative sides. A valid side of 24 gives an outline with
  // corner radius 5, the same proportion as the slot marker.
  if (!(std::isfinite(side) && side > 0)) return std::nullopt;
  return carriedItemOutline({{0, 0, side, side}, side * 5 / 24});
}

std::vector<Element> PhonePreview::singleDropFeedback(const TileView& tile) const {
  if (!itemPickup || !itemTarget || !isOnPage(*itemTarget, page.id)) return {};
  const model::CellRect source = itemPickup->sourceCells();
  // The landing area joins the target's origin with the size the item had where it was picked up.
  const model::CellRect cells{itemTarget->column, itemTarget->row, source.width, source.height};
  std::vector<Element> layer;
  layer.push_back(feedback(dropGhost(itemPickup->item(), cells, geometry.cellFrame(cells), tile)));
  const std::optional<model::Item> displaced = itemPickup->occupant(*itemTarget);
  const model::Placement* oldPlace = firstPlacementOf(page, itemPickup->item());
  // Both are needed: something must occupy the target, and the carried item must have a place on
  // this page to give up. An item carried in from elsewhere has none, so no displaced tile is
  // drawn.
  if (displaced && oldPlace) {
    // The displaced item takes over the old place's cells in full, so its tile is drawn at the
    // carried item's size.
    const model::Placement shown{*displaced, oldPlace->cells, model::PlacementOrigin::supplied};
    layer.push_back(feedback(fadedTile(shown, geometry.cellFrame(oldPlace->cells), kDisplacedOpacity, tile)));
  }
  return layer;
}

std::vector<Element> PhonePreview::groupDropGhosts(const TileView& tile) const {
  if (!groupPlan || !groupTarget || groupTarget->kind != editor::ItemGroupDestination::Kind::page ||
      !model::sameText(groupTarget->id, page.id)) {
    return {};
  }
  std::vector<Element> layer;
  for (const editor::ItemGroupPlacement& placement : groupPlan->placements) {
    // The ghosts are pushed without feedback(), which is why a group's widget and unknown tiles
    // remain readable by assistive technology. Wrapping them would silence them.
    if (std::optional<Element> ghost = groupPlacementGhost(placement, tile)) layer.push_back(std::move(*ghost));
  }
  return layer;
}

std::vector<Element> PhonePreview::groupIntoFolderMarker() const {
  // Applies only when the folder as a whole is the target. Once a page or slot inside it is
  // chosen, the folder's icon is not marked.
  if (!groupTarget || groupTarget->kind != editor::ItemGroupDestination::Kind::folder || groupTarget->folderPage ||
      groupTarget->folderSlot) {
    return {};
  }
  const model::Placement* holder = firstPlacementOf(page, model::Item::folder(groupTarget->id));
  // The folder may sit somewhere other than this page's grid, in which case there is no cell to
  // mark here.
  if (!holder) return {};
  return {markerOn(markerSquare(geometry.cellFrame(holder->cells)), kGroupFolderFill)};
}

std::vector<Element> PhonePreview::draftFolderSlotMarker() const {
  if (!carriedDraftFolderID || !itemTarget || !isOnPage(*itemTarget, page.id)) return {};
  // The draft folder is marked on a single cell, whatever the size of the item being carried.
  return {markerOn(markerSquare(geometry.cellFrame(itemTarget->column, itemTarget->row, 1, 1)), kDropSlotFill)};
}

std::vector<Element> PhonePreview::refusedWidgetOutline() const {
  if (!blockedWidgetTarget || !isOnPage(blockedWidgetTarget->destination, page.id)) return {};
  const model::MoveDestination& target = blockedWidgetTarget->destination;
  // Without explicit cells the refusal falls back to the one cell at the target. A span reaching
  // past the grid is trimmed, and one starting outside it produces no outline and no message.
  const model::CellRect wanted = blockedWidgetTarget->cells.value_or(model::CellRect{target.column, target.row, 1, 1});
  const std::optional<model::CellRect> span = clampedSpan(wanted.column, wanted.row, wanted.width, wanted.height);
  if (!span) return {};
  Element outline = strokedRoundedRectangle(geometry.cellFrame(*span), 5, kRefusedOutline, 1.5);
  // Undoes the hiding done by strokedRoundedRectangle so that the message can be read; the outline
  // still ignores the pointer.
  outline.accessibilityHidden = false;
  outline.accessibility = AccessibilityNode{blockedWidgetTarget->message, {}, {}, {}, true};
  return {std::move(outline)};
}

namespace {

std::vector<Element> marqueeLayer(const PhonePreview& preview, const workspace::ItemGroupMarqueePresentation& marquee,
                                  const std::function<std::optional<Rect>(const model::Item&)>& frame) {
  Shape area = roundedRectangle(marquee.rect, 2);
  area.fill = kMarqueeFill;
  // Fill and outline are separate elements over the same rectangle, followed by one ring for each
  // held item that has a frame.
  std::vector<Element> layer{feedback(shapeElement(std::move(area), true)), preview.marqueeOutline(marquee.rect)};
  for (const model::Item& item : marquee.items) {
    if (std::optional<Element> ring = preview.selectionRing(item, frame)) layer.push_back(std::move(*ring));
  }
  return layer;
}

}  // namespace

std::vector<Element> PhonePreview::gridMarquee() const {
  // The source is compared together with the page identifier, so a marquee begun in another page's
  // grid draws nothing here.
  if (!marqueeSelection || marqueeSelection->source != editor::ItemGroupSource::page(page.id)) return {};
  return marqueeLayer(*this, *marqueeSelection, [this](const model::Item& item) { return gridItemFrame(item); });
}

std::vector<Element> PhonePreview::dockMarquee() const {
  // The Dock counterpart differs only in the source it accepts and in looking up ring frames among
  // Dock slots instead of grid cells.
  if (!marqueeSelection || marqueeSelection->source != editor::ItemGroupSource::dock(page.id)) return {};
  return marqueeLayer(*this, *marqueeSelection, [this](const model::Item& item) { return dockItemFrame(item); });
}

}  // namespace tessaloom::ui::canvas
