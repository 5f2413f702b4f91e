/*
 * Turns the items placed on a page into drawable tiles with their spoken descriptions.
 * placementCell finds the cell's frame, lets itemTile build the tile for the item's kind, and then
 * sets the opacity from the drag state. App and folder tiles share the icon square and the caption
 * band, both worked out by the geometry relative to the cell and shifted here to canvas
 * coordinates. The artwork lookup sits in appIconTile, which the folder miniatures and the open
 * folder's cells use as well.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "TessaloomApp/ui/canvas/PhonePreview.h"

#include "TessaloomApp/ui/canvas/AppIconTile.h"
#include "TessaloomApp/ui/canvas/Palette.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::ui::canvas {

namespace {

using model::Item;

// A zero-based cell index counted from 1, in plain decimal, without overflowing at the
// largest index.
std::string oneBased(int64_t index) {
  // Converting before adding is what avoids the overflow: 9223372036854775807 is printed as
  // 9223372036854775808, where a signed addition would be undefined.
  if (index >= 0) return std::to_string(static_cast<uint64_t>(index) + 1);
  return std::to_string(index + 1);
}

// The bounds do not move the children, whose frames must already be in the same coordinates as
// `frame`.
Element groupIn(const Rect& frame, std::vector<Element> children) {
  Group group;
  group.bounds = frame;
  group.children = std::move(children);
  return groupElement(std::move(group));
}

}  // namespace

// The first matching rule wins. A tile covered by the drop feedback is hidden even if it belongs
// to the carried group, and the single carried item is looked at last.
double PhonePreview::placementOpacity(const model::Placement& placement, const GridLayerValues& values) const {
  // The drop feedback stands in for a tile whose cells the carried item would take.
  if (isHiddenByDropTarget(placement.cells)) return 0;
  const auto& group = values.carriedGroupItems;
  if (std::find(group.begin(), group.end(), placement.item) != group.end()) return 0.18;
  // An app waiting to go into a folder is faded like a carried one, even when there is no item
  // pickup.
  if (pendingFolderApp && *pendingFolderApp == placement.item) return 0.18;
  if (!itemPickup) return 1;
  if (placement.item == itemPickup->item()) {
    // The carried item's own place stays faintly visible unless something else is shown
    // there instead: the item it displaces, when the carried item is not an app.
    return !values.displacedItem || values.carriedIsApp ? 0.18 : 0;
  }
  return 1;
}

Element PhonePreview::placementCell(const model::Placement& placement, const GridLayerValues& values) const {
  Element tile = itemTile(placement, geometry.cellFrame(placement.cells));
  // Relies on itemTile returning a group; std::get would throw for any other content.
  std::get<Group>(tile.content).opacity = placementOpacity(placement, values);
  return tile;
}

// The element for the kind is wrapped in one more group, which carries the label, hint and actions
// for the whole tile. The hint counts rows and columns from 1, so cell (0, 0) is read as row 1,
// column 1.
Element PhonePreview::itemTile(const model::Placement& placement, const Rect& frame) const {
  const std::string& id = placement.item.id;
  AccessibilityNode node;
  node.hint = "Generated draft row " + oneBased(placement.cells.row) + ", column " + oneBased(placement.cells.column) +
              ". Original position is unknown.";
  Element content;
  switch (placement.item.kind) {
    case Item::Kind::app:
      content = appTile(id, frame);
      node.label = appAccessibilityText(id);
      break;
    case Item::Kind::folder:
      content = folderTile(id, frame);
      node.label = folderAccessibilityText(id);
      // Handler and identifier are captured as copies because `id` is a reference into the
      // placement, which may be gone when the action runs.
      node.actions.push_back({"Open folder", [expand = expandFolder, id] {
                                if (expand) expand(id);
                              }});
      break;
    case Item::Kind::widget:
      content = widgetTile(id, frame);
      node.label = widgetAccessibilityText(id);
      break;
    case Item::Kind::unknown:
      content = unknownItemTile(frame);
      node.label = "Unknown item, identifier " + id;
      break;
  }
  Element tile = groupIn(frame, {std::move(content)});
  tile.accessibility = std::move(node);
  return tile;
}

// The geometry answers relative to a cell of this size; adding the cell's origin gives the place
// on the canvas.
Rect PhonePreview::iconSquare(const Rect& frame) const {
  const Rect square = geometry.iconFrame({frame.width, frame.height});
  return {frame.x + square.x, frame.y + square.y, square.width, square.height};
}

Element PhonePreview::caption(const std::string& text, const Rect& frame) const {
  const Rect band = geometry.captionFrame(frame.width);
  TextRun run;
  run.text = text;
  run.frame = {frame.x + band.x, frame.y + band.y, band.width, band.height};
  run.fontSize = geometry.captionFontSize();
  run.weight = FontWeight::regular;
  run.color = color(ColorRole::tileTitle);
  run.lineLimit = 1;
  run.truncation = Truncation::tail;
  run.alignment = TextAlignment::center;
  return textElement(std::move(run));
}

Element PhonePreview::appTile(const std::string& appID, const Rect& frame) const {
  return groupIn(frame, {appIconTile(appID, iconSquare(frame)), caption(appDisplayName(appID), frame)});
}

// The caption follows the same rule as the spoken folder name: an unknown folder, no name or a
// blank one shows "Folder".
Element PhonePreview::folderTile(const std::string& folderID, const Rect& frame) const {
  const model::Folder* folder = folderNamed(folderID);
  std::optional<std::string> name;
  if (folder && folder->displayName) name = trimmedName(*folder->displayName);
  return groupIn(frame, {folderIcon(folderID, iconSquare(frame)), caption(name.value_or("Folder"), frame)});
}

std::string PhonePreview::appAccessibilityText(const std::string& appID) const {
  std::string text = "App, " + appDisplayName(appID);
  const auto icon = icons.find(appID);
  // An entry that holds no image counts as missing artwork, just like no entry at all.
  if (icon == icons.end() || !icon->second) text += ". Real icon artwork unavailable; shown by its name.";
  return text;
}

// Returns a whole tile with its spoken description, drawn at the origin and not at a place on the
// page. The size is one cell unless the source size is asked for and a move session can be made
// for the item; a failed session keeps the single cell.
Element PhonePreview::itemAccessibilityText(const model::Item& item, bool useSourceSize) const {
  model::CellRect cells{0, 0, 1, 1};
  if (useSourceSize) {
    if (const auto session = editor::ItemMoveSession::make(item, layout)) cells = session->sourceCells();
  }
  const Rect cell = geometry.cellFrame(cells);
  return itemTile(model::Placement{item, cells, model::PlacementOrigin::supplied}, {0, 0, cell.width, cell.height});
}

Element PhonePreview::appIconTile(const std::string& appID, const Rect& square, bool showsMissingArtworkTitle) const {
  AppIconTile tile;
  if (auto found = icons.find(appID); found != icons.end()) tile.image = found->second;
  tile.title = appDisplayName(appID);
  // The shorter side is taken, so the artwork stays square even if the rectangle passed in is not.
  tile.side = std::min(square.width, square.height);
  tile.showsMissingArtworkTitle = showsMissingArtworkTitle;
  tile.sampleAppID = appID;
  return tile.body(square);
}

}  // namespace tessaloom::ui::canvas
