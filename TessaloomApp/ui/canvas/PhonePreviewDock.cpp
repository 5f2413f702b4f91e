// The Dock of a page preview: its bar, one cell per entry, and while something is carried,
// where it would land, what it would displace and whether a widget is refused there.
#include <algorithm>
#include <string>
#include <utility>

#include "TessaloomApp/ui/canvas/PhonePreview.h"

#include "TessaloomApp/ui/canvas/Palette.h"

namespace tessaloom::ui::canvas {

namespace {

// Builds the Dock as a flat list of elements from the preview's own state and a DockInputs value
// worked out beforehand. The main builder lays down the bar, then one cell per shown entry, then
// the feedback for a carried item, a carried group or a refused widget. Cells and feedback depend
// on each other: a cell's opacity drops to 0 or to a faint value where a later layer draws a
// marker or ghost on the same slot. Slot geometry comes in Dock-local points and is shifted onto
// the canvas just before drawing.
constexpr double kFaint = 0.18;

const Color kDockMarkerFill = color(ColorRole::markerFill);
const Color kDockMarkerStroke = color(ColorRole::markerStroke);

// The slot marker of the Dock on the icon square `square`.
Element dockSlotMarker(const Rect& square) {
  // The marker's body already turns off hits and accessibility, so callers push the result without
  // wrapping it in hidden().
  return PhonePreview::SubtleSlotMarker{{square.width, square.height}, kDockMarkerFill, kDockMarkerStroke}.body(
      {square.x, square.y});
}
const Color kCaretColor = color(ColorRole::dockCaret);
const Color kRefusedColor = color(ColorRole::refused);

// Dock slot frames and caret positions are Dock-local; the scene is in canvas points.
Rect onCanvas(Rect dockLocal) {
  // Only the origin moves; the size stays as it is. Shifting a rectangle twice would put it off
  // the Dock by the Dock's own origin, so pass Dock-local values only.
  const Rect dock = model::PhoneContentGeometry::kDockFrame;
  return {dockLocal.x + dock.x, dockLocal.y + dock.y, dockLocal.width, dockLocal.height};
}

bool contains(const std::vector<model::Item>& items, const model::Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

int64_t countOf(const std::vector<model::Item>& items) { return static_cast<int64_t>(items.size()); }

// An entry's view placed on a slot, read as one element with the entry's text.
Element placedEntry(Element view, Rect slot, std::string label, double opacity) {
  // The actions are copied out before the view is moved into the group below; reading them
  // afterwards would look at a moved-from element. This is how a folder's "Open folder" action
  // survives on the cell, while the view's own label gives way to the entry's text.
  std::vector<AccessibilityNode::Action> actions;
  if (view.accessibility) actions = view.accessibility->actions;
  Group cell;
  cell.bounds = slot;
  cell.opacity = opacity;
  cell.children.push_back(std::move(view));
  Element element = groupElement(std::move(cell));
  element.accessibility = AccessibilityNode{std::move(label), "", "", std::move(actions), true};
  return element;
}

// Used for drawings that repeat or decorate an entry, so that they neither catch the pointer nor
// get read out a second time.
Element hidden(Element element) {
  element.hitTransparent = true;
  element.accessibilityHidden = true;
  return element;
}

}  // namespace

// Zero-based position in the stored Dock, not in the entries shown during a preview. The first
// match wins if an item occurs twice, and an item that is not there gives nullopt.
std::optional<int64_t> PhonePreview::dockIndex(const model::Item& item) const {
  const auto& dock = layout.dock.get();
  const auto found = std::find(dock.begin(), dock.end(), item);
  if (found == dock.end()) return std::nullopt;
  return static_cast<int64_t>(found - dock.begin());
}

std::vector<model::Item> PhonePreview::carriedGroupItemsInDock() const {
  if (!groupPickup) return {};
  const auto& source = groupPickup->source();
  // A group taken from a Dock counts only if that Dock belongs to this page; one taken from the
  // workspace counts wherever it is shown. With any other source the result is empty.
  const bool inThisDock = source.kind == editor::ItemGroupSource::Kind::dock && model::sameText(source.pageID, page.id);
  if (inThisDock || source.kind == editor::ItemGroupSource::Kind::workspace) return groupPickup->items();
  return {};
}

void PhonePreview::expandFolderAction(const std::string& folderID) const {
  if (expandFolder) expandFolder(folderID);
}

Element PhonePreview::dockItemView(const model::Item& item, Rect square) const {
  switch (item.kind) {
    case model::Item::Kind::app: return appIconTile(item.id, square, true);
    case model::Item::Kind::folder: {
      Element icon = folderIcon(item.id, square);
      // The action captures copies of the callback and the identifier instead of this, so it does
      // not depend on the preview object still existing when it runs. The blank label is filled in
      // by placedEntry.
      const auto expand = expandFolder;
      const auto folderID = item.id;
      icon.accessibility = AccessibilityNode{"",
                                             "",
                                             "",
                                             {{"Open folder",
                                               [expand, folderID] {
                                                 if (expand) expand(folderID);
                                               }}},
                                             false};
      return icon;
    }
    case model::Item::Kind::widget:
    case model::Item::Kind::unknown: break;
  }
  return textElement(TextRun{"Unsupported Dock item", square, 5.5, FontWeight::medium, color(ColorRole::tileLabel), 2,
                             1, Truncation::tail, TextAlignment::center});
}

std::string PhonePreview::dockItemAccessibilityText(const model::Item& item) const {
  switch (item.kind) {
    case model::Item::Kind::app: return appAccessibilityText(item.id);
    case model::Item::Kind::folder: return folderAccessibilityText(item.id);
    case model::Item::Kind::widget: return "Unsupported Dock widget, identifier " + item.id + ".";
    case model::Item::Kind::unknown: break;
  }
  return "Unsupported Dock item, identifier " + item.id + ".";
}

// The tests run in order of priority: membership of a carried group or being the pending folder
// app wins over anything said by slot positions.
double PhonePreview::dockCellOpacity(int64_t index, const model::Item& entry, const DockInputs& inputs) const {
  if (contains(inputs.carriedGroupItems, entry)) return kFaint;
  if (pendingFolderApp && *pendingFolderApp == entry) return kFaint;
  if (!inputs.previewLayout) {
    // The targeted cell vanishes because dockContent draws the slot marker or the carried item's
    // ghost in its place.
    if (inputs.targetedSlot && *inputs.targetedSlot == index) return 0;
    if (inputs.carriedDockIndex && *inputs.carriedDockIndex == index) {
      // The carried item's own slot stays faintly visible, unless a non-app displaces something:
      // then it is cleared for the displaced item's ghost. A carried folder gives 0.18 with
      // nothing displaced and 0 otherwise; an app gives 0.18 in both cases.
      return inputs.carriedIsApp || !inputs.displacedItem ? kFaint : 0;
    }
    return 1;
  }
  if (!itemPickup) return 1;
  // With a preview layout the entries are matched by item, since carriedDockIndex refers to the
  // stored Dock and may name another entry here. An app is faint under its slot marker, while
  // anything else shows at 0.7 like the ghost it replaces.
  if (entry == itemPickup->item()) return inputs.carriedIsApp ? kFaint : 0.7;
  return 1;
}

std::vector<Element> PhonePreview::dockContent(const DockInputs& inputs) const {
  std::vector<Element> layers;
  const Rect dockFrame = geometry.dockFrame();
  // Slot positions depend on how many entries share the bar, so the two counts must not be mixed.
  // The shown count goes with cells and the targeted slot; the stored count goes with the carried
  // item's old slot and with insertion positions.
  const int64_t shownCount = countOf(inputs.shownEntries);
  const int64_t dockCount = countOf(layout.dock.get());
  const double iconSide = geometry.iconSide();

  // 1. The bar and its border.
  LinearGradient surface{
      {{color(ColorRole::dockSurfaceTop), 0}, {color(ColorRole::dockSurfaceBottom), 1}}, {0.5, 0}, {0.5, 1}};
  layers.push_back(shapeElement(
      Shape{Shape::Kind::roundedRectangle, dockFrame, 10, CornerStyle::continuous, surface, std::nullopt}));
  // The path is inset by 0.35, half the 0.7 stroke, so the border's outer edge meets the bar's
  // edge. The corner radius shrinks by the same amount, from 10 to 9.65, to keep the curves
  // parallel.
  layers.push_back(
      hidden(shapeElement(Shape{Shape::Kind::roundedRectangle,
                                {dockFrame.x + 0.35, dockFrame.y + 0.35, dockFrame.width - 0.7, dockFrame.height - 0.7},
                                10 - 0.35,
                                CornerStyle::continuous,
                                std::nullopt,
                                Stroke{color(ColorRole::dockSurfaceStroke), 0.7, {}, 0}},
                          true)));

  // 2. One cell per shown entry.
  for (int64_t i = 0; i < shownCount; ++i) {
    const auto& entry = inputs.shownEntries[static_cast<size_t>(i)];
    const auto slot = geometry.dockSlotFrame(i, shownCount);
    // An entry without a slot frame is left out, and the remaining entries keep their index.
    if (!slot) continue;
    const Rect square = onCanvas(*slot);
    layers.push_back(placedEntry(dockItemView(entry, square), square, dockItemAccessibilityText(entry),
                                 dockCellOpacity(i, entry, inputs)));
  }

  // 3. Where the carried item would land and what it would move.
  if (itemPickup) {
    const auto& carried = itemPickup->item();
    const bool intoInsertion = itemTarget && itemTarget->kind == model::MoveDestination::Kind::dockInsertion;
    if (inputs.targetedSlot) {
      if (const auto slot = geometry.dockSlotFrame(*inputs.targetedSlot, shownCount)) {
        const Rect square = onCanvas(*slot);
        if (inputs.carriedIsApp) {
          layers.push_back(dockSlotMarker(square));
        } else {
          layers.push_back(
              hidden(placedEntry(dockItemView(carried, square), square, dockItemAccessibilityText(carried), 0.7)));
        }
      }
    }
    // Here the preview has already moved the app to its new place, so its marker is found by
    // looking the item up in the shown entries.
    if (inputs.previewLayout && inputs.carriedIsApp && !inputs.shownEntries.empty()) {
      const auto found = std::find(inputs.shownEntries.begin(), inputs.shownEntries.end(), carried);
      if (found != inputs.shownEntries.end()) {
        if (const auto slot = geometry.dockSlotFrame(found - inputs.shownEntries.begin(), shownCount)) {
          layers.push_back(dockSlotMarker(onCanvas(*slot)));
        }
      }
    }
    // During an insertion the app also stays faintly visible at the slot it came from, measured in
    // the stored Dock even if the shown entries are spaced differently.
    if (intoInsertion && inputs.carriedIsApp && inputs.carriedDockIndex) {
      if (const auto slot = geometry.dockSlotFrame(*inputs.carriedDockIndex, dockCount)) {
        const Rect square = onCanvas(*slot);
        layers.push_back(
            hidden(placedEntry(dockItemView(carried, square), square, appAccessibilityText(carried.id), kFaint)));
      }
    }
    // Shows the exchange: the displaced item appears at 0.45 in the slot the carried item leaves.
    // An insertion displaces nothing into that slot, so it is excluded.
    if (!intoInsertion && inputs.displacedItem && inputs.carriedDockIndex) {
      if (const auto slot = geometry.dockSlotFrame(*inputs.carriedDockIndex, dockCount)) {
        const Rect square = onCanvas(*slot);
        const auto& displaced = *inputs.displacedItem;
        layers.push_back(
            hidden(placedEntry(dockItemView(displaced, square), square, dockItemAccessibilityText(displaced), 0.45)));
      }
    }
    if (intoInsertion) {
      if (const auto x = geometry.dockInsertionX(itemTarget->index, dockCount)) {
        // The caret is 2 points wide and centred on the insertion position, so x = 50 covers 49 to
        // 51. It is as tall as an icon and centred in the bar's height.
        const Rect caret = onCanvas({*x - 1, (dockFrame.height - iconSide) / 2, 2, iconSide});
        layers.push_back(hidden(shapeElement(
            Shape{Shape::Kind::roundedRectangle, caret, 1, CornerStyle::continuous, kCaretColor, std::nullopt}, true)));
      }
    }
  }

  // 4. Where each item of a carried group would stand in the Dock it would make.
  if (groupPlan && groupTarget && groupTarget->kind == editor::ItemGroupDestination::Kind::dock) {
    // The planned Dock can hold a different number of items, so its slots come from a geometry
    // built on the plan's layout, together with the plan's own count.
    const model::PhoneContentGeometry planned(groupPlan->layout, false);
    const int64_t plannedCount = countOf(groupPlan->layout.dock.get());
    for (const auto& placement : groupPlan->placements) {
      // Placements of another kind have no Dock slot; the page's group ghosts handle those that
      // land on the grid.
      if (placement.kind != editor::ItemGroupPlacement::Kind::dock) continue;
      const auto slot = planned.dockSlotFrame(placement.index, plannedCount);
      if (!slot) continue;
      const Rect square = onCanvas(*slot);
      Group marker;
      marker.bounds = square;
      marker.children.push_back(shapeElement(
          Shape{Shape::Kind::roundedRectangle, square, 5, CornerStyle::continuous, kDockMarkerFill, std::nullopt},
          true));
      marker.children.push_back(tileOutline(square, 5, 0.18, 0.7));
      layers.push_back(hidden(groupElement(std::move(marker))));
    }
  }

  // 5. Why a carried widget cannot go into the Dock.
  if (blockedWidgetTarget) {
    const auto& destination = blockedWidgetTarget->destination;
    std::optional<Element> refusal;
    if (destination.kind == model::MoveDestination::Kind::dock) {
      if (const auto slot = geometry.dockSlotFrame(destination.index, dockCount)) {
        // Stroked inside the 4-point larger frame: the path is inset by half the width.
        const Rect ring =
            onCanvas({slot->x - 2 + 0.75, slot->y - 2 + 0.75, slot->width + 4 - 1.5, slot->height + 4 - 1.5});
        refusal = shapeElement(Shape{Shape::Kind::roundedRectangle, ring, 5 - 0.75, CornerStyle::continuous,
                                     std::nullopt, Stroke{kRefusedColor, 1.5, {}, 0}},
                               true);
      }
    } else if (destination.kind == model::MoveDestination::Kind::dockInsertion) {
      if (const auto x = geometry.dockInsertionX(destination.index, dockCount)) {
        // Slightly larger than the normal caret: 3 points wide around the same position and 2
        // points beyond the icon height at each end.
        const Rect capsule = onCanvas({*x - 1.5, (dockFrame.height - iconSide) / 2 - 2, 3, iconSide + 4});
        refusal = shapeElement(
            Shape{Shape::Kind::capsule, capsule, 0, CornerStyle::continuous, kRefusedColor, std::nullopt}, true);
      }
    }
    // The refusal is not passed through hidden(), because its message has to reach assistive
    // technology. If the destination has no slot or insertion position, neither the outline nor
    // the message is added.
    if (refusal) {
      refusal->accessibility = AccessibilityNode{blockedWidgetTarget->message, "", "", {}, true};
      layers.push_back(std::move(*refusal));
    }
  }
  return layers;
}

}  // namespace tessaloom::ui::canvas
