// Folders in the phone preview: the folder icon with its miniatures, the folder's spoken
// contents, and the layers of the open-folder panel (title, app cells, drop markers, page
// dots and walkthrough rings).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::ui::canvas {

namespace {

// Opacity of a slot whose app is being carried. It stays above zero so the user still sees where
// the app came from.
constexpr double kFaintFolderOpacity = 0.18;
// Shared by the folder icon and the open panel, so both surfaces let the same amount of background
// through.
constexpr double kSurfaceOpacity = 0.72;

// Asks the palette at each call, as titleColor does, while the two marker colours below are read
// once at initialisation.
Color outlineColor(double opacity) { return color(ColorRole::folderOutline).withOpacity(opacity); }
Color titleColor(double opacity = 1) { return color(ColorRole::tileTitle).withOpacity(opacity); }
const Color kFolderMarkerFill = color(ColorRole::groupFolderFill);
const Color kFolderMarkerStroke = color(ColorRole::markerStroke);

// The slot marker of the open folder on the icon square `square`.
Element folderSlotMarker(const Rect& square) {
  // The marker is built from the size alone, and its position goes to body. Both must come from
  // the same square, or the marker would be drawn away from its slot.
  return PhonePreview::SubtleSlotMarker{{square.width, square.height}, kFolderMarkerFill, kFolderMarkerStroke}.body(
      {square.x, square.y});
}

// Moves a rectangle given relative to a cell or an icon into canvas coordinates; the size stays as
// it was.
Rect offset(Rect rect, Point by) { return {rect.x + by.x, rect.y + by.y, rect.width, rect.height}; }

// An unknown folder, a folder with no name and a name that is blank after trimming all read
// "Folder", so the spoken text has no gap where the name belongs.
std::string folderName(const PhonePreview& preview, const std::string& folderID) {
  const auto* folder = preview.folderNamed(folderID);
  if (folder == nullptr || !folder->displayName) return "Folder";
  return PhonePreview::trimmedName(*folder->displayName).value_or("Folder");
}

// Decoration must neither take a click meant for the tile beneath it nor be read out as an item of
// its own.
Element hiddenFeedback(Element element) {
  element.hitTransparent = true;
  element.accessibilityHidden = true;
  return element;
}

}  // namespace

// Returns nullopt in place of an empty string, so that callers can chain value_or with their own
// fallback. " Work\n" gives "Work", and a text of spaces gives nullopt.
std::optional<std::string> PhonePreview::trimmedName(std::string_view text) {
  const auto trimmed = tessaloom::text::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Falls back to the identifier when the app is unknown or its name is absent or blank, so two
// unnamed apps can still be told apart.
std::string PhonePreview::appDisplayName(const std::string& appID) const {
  const model::App* app = appNamed(appID);
  if (app == nullptr || !app->displayName) return appID;
  return trimmedName(*app->displayName).value_or(appID);
}

Element PhonePreview::tileOutline(Rect frame, double cornerRadius, double opacity, double lineWidth) {
  // Stroked inside the bounds: the path is inset by half the line width.
  const double inset = lineWidth / 2;
  // The radius shrinks by the same inset as the path, which keeps the outer edge of the line on
  // the requested corner. A frame 60 wide with a line of 0.7 gives a path 59.3 wide that starts
  // 0.35 in. The max calls stop a frame thinner than its line from getting a negative size.
  Shape border{Shape::Kind::roundedRectangle,
               {frame.x + inset, frame.y + inset, std::max(frame.width - lineWidth, 0.0),
                std::max(frame.height - lineWidth, 0.0)},
               std::max(cornerRadius - inset, 0.0),
               CornerStyle::continuous,
               std::nullopt,
               Stroke{outlineColor(opacity), lineWidth, {}, 0}};
  return hiddenFeedback(shapeElement(std::move(border), true));
}

// The corner radius and the miniature slots come from the geometry's icon side, not from `square`.
// The result is in proportion only when `square` has that side, which is why previewSection draws
// at the icon side first and scales afterwards.
Element PhonePreview::folderIcon(const std::string& folderID, Rect square) const {
  Group icon;
  icon.bounds = square;
  // An icon side of 48 gives a radius of 10. widgetGlyph uses the same ratio, so folder and widget
  // glyphs have matching corners.
  const double radius = geometry.iconSide() * 5 / 24;
  icon.children.push_back(shapeElement(Shape{Shape::Kind::roundedRectangle, square, radius, CornerStyle::continuous,
                                             folderSurfaceColor.withOpacity(kSurfaceOpacity), std::nullopt}));
  icon.children.push_back(tileOutline(square, radius, 0.28, 0.7));
  const auto* folder = folderNamed(folderID);
  // An unknown folder or one without pages still shows its surface and outline, just without
  // miniatures.
  if (folder != nullptr && !folder->pages.empty()) {
    const auto& firstPage = folder->pages.front();
    // Miniatures come from the first page alone and stop at nine, whatever page the open panel is
    // showing.
    const auto shown = std::min<size_t>(firstPage.size(), 9);
    for (size_t k = 0; k < shown; ++k) {
      const auto glyph = geometry.folderSlotFrame(static_cast<int64_t>(k));
      // An empty slot leaves its gap: the app at index 4 is drawn in slot 4 even when slot 3 is
      // empty, so the icon mirrors the real order.
      if (!firstPage[k] || !glyph) continue;
      // Slot frames are relative to the icon, hence the shift by its origin. The final false turns
      // off the title that can stand in for missing artwork.
      icon.children.push_back(appIconTile(*firstPage[k], offset(*glyph, {square.x, square.y}), false));
    }
  }
  return groupElement(std::move(icon));
}

// Joins the name and the contents into one sentence, for example "Folder, Work, Ordered contents:
// Page 1: Mail, empty slot." The closing full stop comes from folderContentsText.
std::string PhonePreview::folderAccessibilityText(const std::string& folderID) const {
  return "Folder, " + folderName(*this, folderID) + ", " + folderContentsText(folderID);
}

// Reads out the pages and slots in order, counting pages from 1 and naming the holes, so that
// positions can be followed by ear. Two pages, the first with Mail and a hole, the second with
// Notes, give "Ordered contents: Page 1: Mail, empty slot; Page 2: Notes."
std::string PhonePreview::folderContentsText(const std::string& folderID) const {
  const auto* folder = folderNamed(folderID);
  // An unknown folder and a known folder without pages get different sentences, each with the
  // identifier, so the two cases can be told apart.
  if (folder == nullptr) return "Folder contents are unavailable. Identifier: " + folderID + ".";
  if (folder->pages.empty()) return "No internal pages were returned. Identifier: " + folderID + ".";
  std::string text = "Ordered contents: ";
  for (size_t p = 0; p < folder->pages.size(); ++p) {
    if (p > 0) text += "; ";
    text += "Page " + std::to_string(p + 1) + ": ";
    const auto& slots = folder->pages[p];
    for (size_t k = 0; k < slots.size(); ++k) {
      if (k > 0) text += ", ";
      text += slots[k] ? appDisplayName(*slots[k]) : std::string("empty slot");
    }
  }
  return text + ".";
}

// Fades a cell when it is the place a carried app was taken from. Folder, page and slot must all
// match, so an app standing anywhere other than its origin keeps full opacity.
double PhonePreview::folderSlotOpacity(int64_t slot, const std::string& appID, const std::string& displayedFolderID,
                                       int64_t pageIndex) const {
  bool groupCarried = false;
  if (groupPickup) {
    // The group pickup is asked for this app's origin inside a folder. No origin there means that
    // the app is not part of the carried group, or was not taken from a folder.
    const auto origin = groupPickup->folderOrigin(model::Item::app(appID));
    groupCarried = origin && model::sameText(origin->folderID, displayedFolderID) && origin->page == pageIndex &&
                   origin->slot == slot;
  }
  if (pendingFolderChild && model::sameText(pendingFolderChild->folderID, displayedFolderID) &&
      pendingFolderChild->page == pageIndex) {
    // The conditional binds more loosely than == and ||, so this reads as "(carried in a group, or
    // the pending child's slot) ? faint : 1".
    return groupCarried || pendingFolderChild->slot == slot ? kFaintFolderOpacity : 1;
  }
  return groupCarried ? kFaintFolderOpacity : 1;
}

// A hole inside the page wins over the end of the page. {a, empty, b} gives 1, {a, b} gives 2, an
// empty page gives 0, and nine filled slots give nullopt.
std::optional<int64_t> PhonePreview::firstFreeFolderSlot(const std::vector<std::optional<std::string>>& slots) {
  const auto empty = std::find(slots.begin(), slots.end(), std::nullopt);
  if (empty != slots.end()) return static_cast<int64_t>(empty - slots.begin());
  // The list may be shorter than the nine slots of a page, so its size is the index of the first
  // slot after the last stored one.
  if (slots.size() < 9) return static_cast<int64_t>(slots.size());
  return std::nullopt;
}

// Can be const because the page change itself is left to the handler. Without a handler the step
// does nothing.
void PhonePreview::stepFolderPage(int delta) const {
  if (moveFolderPage) moveFolderPage(delta);
}

// `pageSlots` must be the contents of the page that `session` says is showing. The page index is
// used for the fading, the spoken positions, the landing markers and the current dot, and these
// would describe another page if the two disagreed. Frames are in canvas coordinates.
CanvasScene PhonePreview::openFolderPanel(const std::string& title, const model::Folder& displayedFolder,
                                          const std::vector<std::optional<std::string>>& pageSlots,
                                          const editor::FolderViewingSession& session) const {
  const editor::FolderPreviewGeometry panel(geometry);
  const Rect panelFrame = panel.panelFrame();
  const Rect titleFrame = panel.titleFrame();
  const int64_t pageIndex = session.pageIndex();
  CanvasScene scene;
  scene.size = geometry.canvasSize();

  // 1. The title: the rename field while one is open, else the name with its action.
  Element titleElement;
  // The presence of the binding is what switches the title into editing. Its write callback
  // receives the text, while submitting and cancelling go to separate handlers.
  if (folderNameBinding) {
    NameField field{titleFrame,
                    folderNameBinding->text,
                    "",
                    13,
                    FontWeight::medium,
                    titleColor(),
                    TextAlignment::center,
                    folderNameBinding->write,
                    submitFolderTitle,
                    cancelFolderTitle};
    Element fieldElement;
    fieldElement.content = std::move(field);
    fieldElement.accessibility = AccessibilityNode{"Folder name", "", "", {}, true};
    // The field sits inside a group so that there can be two accessibility nodes: the field itself
    // as "Folder name", and around it the folder's title.
    Group box;
    box.bounds = titleFrame;
    box.children.push_back(std::move(fieldElement));
    titleElement = groupElement(std::move(box));
    titleElement.accessibility = AccessibilityNode{"Folder title, " + title, "", "", {}, false};
  } else {
    titleElement = textElement(TextRun{title, titleFrame, 13, FontWeight::medium, titleColor(), 1, 1, Truncation::tail,
                                       TextAlignment::center});
    // When no rename is open, the title offers the action that starts one.
    titleElement.accessibility =
        AccessibilityNode{"Folder title, " + title, "", "", {{"Rename folder", editFolderTitle}}, true};
  }
  scene.elements.push_back(std::move(titleElement));

  // 2. The panel surface and its border.
  Group surface;
  surface.bounds = panelFrame;
  surface.children.push_back(shapeElement(Shape{Shape::Kind::roundedRectangle, panelFrame, 16, CornerStyle::continuous,
                                                folderSurfaceColor.withOpacity(kSurfaceOpacity), std::nullopt}));
  surface.children.push_back(tileOutline(panelFrame, 16, 0.28, 0.7));
  scene.elements.push_back(groupElement(std::move(surface)));

  // 3. The walkthrough rings of the panel.
  const auto addRing = [&](const std::string& anchor, const Rect& rect) {
    // Ring and anchor take the same rectangle, so a callout placed by the anchor sits beside the
    // ring that is drawn.
    scene.elements.push_back(walkthroughRing(anchor, rect));
    scene.anchors.push_back(anchorBoundsEntry(anchor, rect));
  };
  addRing("sampleFolderPanel", panelFrame);
  addRing("sampleFolderTitle", titleFrame);
  // The 12 is the gap of 8 above the ring plus 4 left below it. On a canvas 600 high with a panel
  // ending at 560 the height is 28, so the ring runs from 568 to 596. The cap of 36 applies when
  // there is more room.
  double outsideHeight = std::min(geometry.canvasSize().height - panelFrame.maxY() - 12, 36.0);
  // Written as a negated comparison so that a NaN height also becomes 1, along with heights that
  // are small or negative.
  if (!(outsideHeight > 1)) outsideHeight = 1;
  addRing("sampleFolderOutside", {panelFrame.minX(), panelFrame.maxY() + 8, panelFrame.width, outsideHeight});
  // A full page has no free slot, and then neither the ring nor its anchor is added.
  if (const auto free = firstFreeFolderSlot(pageSlots)) {
    if (const auto cell = panel.slotCellFrame(*free)) {
      addRing("sampleFolderSlot", *cell);
    }
  }
  // The edge strip belongs to this one practice folder; it covers the rightmost 16 units of the
  // panel over its full height.
  if (displayedFolder.id == "sample-tools") {
    addRing("sampleFolderEdge", {panelFrame.maxX() - 16, panelFrame.minY(), 16, panelFrame.height});
  }

  // 4. The app cells of the shown page.
  for (size_t k = 0; k < pageSlots.size(); ++k) {
    const auto slot = static_cast<int64_t>(k);
    const auto cell = panel.slotCellFrame(slot);
    // Skips holes, and also slots for which the panel has no cell. `k` keeps counting, so later
    // apps stay in their own positions.
    if (!pageSlots[k] || !cell) continue;
    const auto& appID = *pageSlots[k];
    Group tile;
    tile.bounds = *cell;
    // Set on the group, so the icon and its caption fade together.
    tile.opacity = folderSlotOpacity(slot, appID, displayedFolder.id, pageIndex);
    // iconFrame works from the cell's size alone and answers relative to the cell, so the result
    // is shifted to the cell's place on the canvas.
    const Rect square = offset(geometry.iconFrame({cell->width, cell->height}), {cell->x, cell->y});
    tile.children.push_back(appIconTile(appID, square, true));
    tile.children.push_back(
        textElement(TextRun{appDisplayName(appID), offset(geometry.captionFrame(cell->width), {cell->x, cell->y}),
                            geometry.captionFontSize(), FontWeight::medium, titleColor(), 1, 0.7, Truncation::tail,
                            TextAlignment::center}));
    Element element = groupElement(std::move(tile));
    // Row and column come from three slots per row, counted from 1. Slot 5 on page index 0 is
    // spoken as "Folder page 1, row 2, column 3".
    element.accessibility =
        AccessibilityNode{appAccessibilityText(appID),
                          "Folder page " + std::to_string(pageIndex + 1) + ", row " + std::to_string(slot / 3 + 1) +
                              ", column " + std::to_string(slot % 3 + 1) + ". Click to pick up and move this app.",
                          "",
                          {},
                          true};
    scene.elements.push_back(std::move(element));
  }

  // 5. Where a carried app would enter the folder.
  if (folderIntakeSlot) {
    if (const auto square = panel.slotFrame(*folderIntakeSlot)) {
      scene.elements.push_back(folderSlotMarker(*square));
    }
  }

  // 6. Where each app of a carried group would land on this page.
  if (groupPlan && groupTarget && groupTarget->kind == editor::ItemGroupDestination::Kind::folder &&
      model::sameText(groupTarget->id, displayedFolder.id)) {
    for (const auto& placement : groupPlan->placements) {
      // A plan can hold placements of other kinds and for other pages. Drawing those here would
      // mark slots that the group will not fill on this page.
      if (placement.kind != editor::ItemGroupPlacement::Kind::folder || placement.page != pageIndex) continue;
      if (const auto square = panel.slotFrame(placement.slot)) {
        scene.elements.push_back(folderSlotMarker(*square));
      }
    }
  }

  // 7. The page dots; a click on one is taken on mouse-down by the pointer router.
  const auto pageCount = static_cast<int64_t>(displayedFolder.pages.size());
  // With a single page there is nothing to switch to, so no dots are shown.
  if (pageCount >= 2) {
    for (int64_t n = 0; n < pageCount; ++n) {
      const auto dot = panel.pageDotFrame(n, pageCount);
      const auto hit = panel.pageDotHitFrame(n, pageCount);
      if (!dot || !hit) continue;
      const bool current = n == pageIndex;
      Group button;
      // The group takes the hit frame as its bounds while the circle keeps the dot frame, which
      // lets the clickable area differ from the visible dot.
      button.bounds = *hit;
      button.children.push_back(shapeElement(Shape{Shape::Kind::circle, *dot, 0, CornerStyle::continuous,
                                                   titleColor(current ? 0.95 : 0.28), std::nullopt}));
      Element element = groupElement(std::move(button));
      // The action can run after this call has returned, so it holds copies of the handler and the
      // page number and does not refer back to the preview.
      const auto select = selectFolderPage;
      element.accessibility = AccessibilityNode{"Folder page " + std::to_string(n + 1),
                                                "Show this folder page while keeping the folder open.",
                                                current ? "Current page" : "",
                                                {{"Press",
                                                  [select, n] {
                                                    if (select) select(static_cast<int>(n));
                                                  }}},
                                                true};
      scene.elements.push_back(std::move(element));
    }
  }
  return scene;
}

}  // namespace tessaloom::ui::canvas
