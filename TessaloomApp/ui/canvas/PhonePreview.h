// The view of one Home Screen page of the working layout at phone scale (or of an open
// folder alone): the grid with every placed item, the strip of unresolved items, the Dock,
// the feedback of a carry in progress, the walkthrough rings and, on top, an open folder.
// The window builds one per visible page from plain values and closures; the preview keeps
// no state, reads nothing from the workspace model and composes a CanvasScene.
//
// body() composes the scene from parts, one source each: PhonePreviewTiles.cpp (the grid's
// tiles; the app icon square is AppIconTile), PhonePreviewFeedback.cpp (what a carry or a
// marquee shows), PhonePreviewRings.cpp (the walkthrough's rings), PhonePreviewWidgets.cpp
// (widgets, unknown items and the unresolved strip), PhonePreviewFolders.cpp (folders and
// the open-folder panel) and PhonePreviewDock.cpp (the Dock).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/MoveDestination.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "TessaloomLayout/model/WidgetLabels.h"

namespace tessaloom::ui::canvas {

struct PhonePreview {
  model::Layout layout;
  model::Page page;
  std::map<std::string, std::shared_ptr<const workspace::IconImage>> icons;
  std::map<std::string, model::WidgetAppLabel> widgetLabels;
  std::optional<editor::FolderViewingSession> openFolder;
  bool folderOnly = false;
  std::optional<editor::ItemMoveSession> itemPickup;
  std::optional<model::MoveDestination> itemTarget;
  std::optional<editor::ItemGroupMoveSession> groupPickup;
  std::optional<editor::ItemGroupDestination> groupTarget;
  std::optional<editor::ItemGroupMovePlan> groupPlan;
  std::optional<workspace::ItemGroupMarqueePresentation> marqueeSelection;
  std::optional<std::string> carriedDraftFolderID;
  std::optional<workspace::WidgetTargetFeedback> blockedWidgetTarget;
  std::optional<std::string> walkthroughAddedPageID;
  // The walkthrough anchor highlighted now, by name; the walkthrough issue gives it its
  // own type.
  std::optional<std::string> walkthroughHighlight;
  std::function<void(const std::string& folderID)> expandFolder;
  std::function<void(int delta)> moveFolderPage;
  std::function<void(int index)> selectFolderPage;
  std::function<void()> dismissFolder;
  Color folderSurfaceColor;
  double unresolvedHeight = 0;
  model::PhoneContentGeometry geometry;
  std::optional<int64_t> folderIntakeSlot;
  std::optional<model::Folder> intakeFolder;
  std::optional<editor::ItemMoveSession::FolderOrigin> pendingFolderChild;
  std::optional<model::Item> pendingFolderApp;
  // Present while the open folder's name is edited: its text and the write back.
  struct NameBinding {
    std::string text;
    std::function<void(const std::string&)> write;
  };
  std::optional<NameBinding> folderNameBinding;
  std::function<void()> editFolderTitle;
  std::function<void()> submitFolderTitle;
  std::function<void()> cancelFolderTitle;

  // The layout's apps and folders by identifier, the first of canonically equal identifiers
  // winning as a scan would find it. body() builds one for the scene it composes, so its
  // many name look-ups need no scan; a copy of the preview never carries it along.
  struct NameIndex;
  class NameIndexSlot {
   public:
    NameIndexSlot() = default;
    NameIndexSlot(const NameIndexSlot&) {}
    NameIndexSlot& operator=(const NameIndexSlot&) { return *this; }
    ~NameIndexSlot() = default;
    const NameIndex* get() const { return index_; }
    // Points the slot at `index` (or none) and answers what it held before.
    const NameIndex* exchange(const NameIndex* index) const { return std::exchange(index_, index); }

   private:
    mutable const NameIndex* index_ = nullptr;
  };
  NameIndexSlot nameIndex;

  // The preview of `page` of `layout` with nothing carried, open or highlighted, the
  // unresolved-items strip 25 points tall and the geometry of that layout; callers set
  // what else they show.
  static PhonePreview forPage(const model::Layout& layout, const model::Page& page);

  // The whole view, framed to the geometry's canvas size.
  CanvasScene body() const;

  // What the grid layer works out once for every tile and feedback layer of the grid.
  struct GridLayerValues {
    // The item a drop of the carried item at its current target would push aside.
    std::optional<model::Item> displacedItem;
    // The carried group's items that stand on this page.
    std::vector<model::Item> carriedGroupItems;
    // The carried single item is an app.
    bool carriedIsApp = false;
  };

  // ==== item tiles ====
  // The tile of a page placement at its cell rectangle, at the opacity the carry in
  // progress gives it.
  Element placementCell(const model::Placement& placement, const GridLayerValues& values) const;
  double placementOpacity(const model::Placement& placement, const GridLayerValues& values) const;
  // The tile of an item by kind, drawn in `frame`, with its accessibility label, its
  // generated-position hint and, for a folder, the action that opens it.
  Element itemTile(const model::Placement& placement, const Rect& frame) const;
  Element appTile(const std::string& appID, const Rect& frame) const;
  Element folderTile(const std::string& folderID, const Rect& frame) const;
  std::string appAccessibilityText(const std::string& appID) const;
  // The tile of an item outside a page, at the origin: its source size when asked for and
  // known, else one cell.
  Element itemAccessibilityText(const model::Item& item, bool useSourceSize) const;
  // The icon square of a tile of this frame: centred at its top, at most an icon side.
  Rect iconSquare(const Rect& frame) const;
  // The caption under an app or folder icon in a tile of this frame.
  Element caption(const std::string& text, const Rect& frame) const;

  // An app's icon square at `square`: its artwork, its sample colour or the placeholder
  // with its name.
  Element appIconTile(const std::string& appID, const Rect& square, bool showsMissingArtworkTitle = true) const;
  // ==== end ====

  // ==== carry feedback ====
  // The small rounded square that marks where a carried app or folder would land; placed
  // with its top-left corner at `topLeft`. Takes no pointer hits, hidden from accessibility.
  struct SubtleSlotMarker {
    Size size;
    Color fillColor;
    Color strokeColor;
    Element body(Point topLeft) const;
  };
  // Draws an item's page tile in a rectangle of the canvas; the page's own tile view.
  using TileView = std::function<Element(const model::Placement&, const Rect& frame)>;

  // The icon square inside a cell rectangle: side min(height, width, icon side), centred
  // horizontally at the top; the zero rectangle when no positive side is left.
  Rect markerSquare(const Rect& cellFrame) const;
  // What a carried item looks like at a target: a widget or unknown item as its faded
  // tile over the rectangle, an app or folder as a slot marker on its icon square.
  Element dropGhost(const model::Item& item, const model::CellRect& cells, const Rect& rect,
                    const TileView& tile) const;
  // Whether the placement with these cells is where the single carried item is held now;
  // its own tile is then drawn invisible.
  bool isHiddenByDropTarget(const model::CellRect& cells) const;
  std::optional<Element> groupPlacementGhost(const editor::ItemGroupPlacement& placement, const TileView& tile) const;
  // The span cut to the grid's right and bottom edges; none when it starts outside.
  std::optional<model::CellRect> clampedSpan(int64_t column, int64_t row, int64_t width, int64_t height) const;
  Element marqueeOutline(const Rect& rect) const;
  std::optional<Element> selectionRing(const model::Item& item,
                                       const std::function<std::optional<Rect>(const model::Item&)>& frame) const;
  std::optional<Rect> gridItemFrame(const model::Item& item) const;
  std::optional<Rect> dockItemFrame(const model::Item& item) const;
  // The outline drawn around an item carried outside a page, a square of `side`: nothing
  // visible for an unknown item, none when `side` is not a positive finite length.
  std::optional<Element> optionalSpacer(const model::Item& item, double side) const;

  // The feedback layers of the grid, back to front, each empty when it has nothing to show.
  std::vector<Element> singleDropFeedback(const TileView& tile) const;
  std::vector<Element> groupDropGhosts(const TileView& tile) const;
  std::vector<Element> groupIntoFolderMarker() const;
  std::vector<Element> gridMarquee() const;
  std::vector<Element> draftFolderSlotMarker() const;
  std::vector<Element> refusedWidgetOutline() const;
  // The marquee over the Dock row, in page coordinates.
  std::vector<Element> dockMarquee() const;
  // ==== end ====

  // ==== walkthrough rings ====
  // Dashed rings around what the walkthrough points at, with the rectangles they report
  // under their anchors whether or not they show.
  struct WalkthroughRings {
    std::vector<Element> elements;
    std::vector<AnchorRect> anchors;
  };
  Element walkthroughRing(const std::string& anchor, const Rect& rect) const;
  static AnchorRect anchorBoundsEntry(const std::string& anchor, const Rect& rect);
  WalkthroughRings walkthroughAnchorRings() const;
  // The first free 1 x 1 cell of the page, leaving the sample app's own cells out while it
  // is carried.
  std::optional<model::CellRect> sampleDestinationCell() const;
  // A free 2 x 2 span for the sample widget.
  std::optional<model::CellRect> sampleWidgetDestinationCells() const;
  // ==== end ====

  // ==== folders ====
  // The text with white space and line breaks removed at both ends; none when nothing
  // remains. Every name the preview shows passes through here.
  static std::optional<std::string> trimmedName(std::string_view text);
  // The trimmed name of the app with that identifier, else the identifier itself.
  std::string appDisplayName(const std::string& appID) const;
  // A rounded rectangle's border stroked inside `frame` in the outline colour.
  static Element tileOutline(Rect frame, double cornerRadius, double opacity, double lineWidth);
  // The folder's icon square at `square`, with the apps of its first page in miniature.
  Element folderIcon(const std::string& folderID, Rect square) const;
  // "Folder, " + name + ", " + the contents text.
  std::string folderAccessibilityText(const std::string& folderID) const;
  // The folder's pages read in order, slot by slot.
  std::string folderContentsText(const std::string& folderID) const;
  // The open folder's layers over the dimmed page, in canvas points, and the walkthrough
  // anchors of its rings. `pageSlots`: the displayed folder's page at the session's page.
  CanvasScene openFolderPanel(const std::string& title, const model::Folder& displayedFolder,
                              const std::vector<std::optional<std::string>>& pageSlots,
                              const editor::FolderViewingSession& session) const;
  // Opacity of the cell of slot `slot` (holding `appID`) on the shown page `pageIndex`
  // of the displayed folder: faint while that app is carried.
  double folderSlotOpacity(int64_t slot, const std::string& appID, const std::string& displayedFolderID,
                           int64_t pageIndex) const;
  // The first empty slot of a page, else the next slot when the page has room; none for
  // a full page.
  static std::optional<int64_t> firstFreeFolderSlot(const std::vector<std::optional<std::string>>& slots);
  void stepFolderPage(int delta) const;
  // ==== end ====

  // ==== widgets and unknown items ====
  // The width of one line of text at a font size and weight; the Qt layer measures with
  // its font, and without it the strip estimates.
  using TextWidth = std::function<double(const std::string& text, double fontSize, FontWeight weight)>;

  // A widget drawn in its cell rectangle `frame`: its app's name (or "Widget") over the
  // widget background, which fills the whole rectangle.
  Element widgetTile(const std::string& widgetID, const Rect& frame) const;
  // The widget surface: a rounded gradient rectangle with a faint outline.
  static Element widgetBackground(const Rect& frame);
  // How assistive technology reads a widget.
  std::string widgetAccessibilityText(const std::string& widgetID) const;
  // A glyph of any item for the square `square`, drawn outside the phone pages.
  Element previewSection(const model::Item& item, const Rect& square) const;
  // A widget's glyph: the widget surface with a grid symbol.
  static Element widgetGlyph(const Rect& square);
  // An unknown item in its cell rectangle `frame`: "Unknown item" on a dim tile.
  static Element unknownItemTile(const Rect& frame);
  // The row of chips for the page's unresolved items, from `origin` at its natural width
  // and the strip's height `unresolvedHeight`; chips are 4 points apart.
  Element unresolvedStrip(Point origin, const TextWidth& textWidth = {}) const;
  // One chip, 17 points tall, at `origin` (its leading top corner).
  Element unresolvedChip(const model::Item& item, Point origin, const TextWidth& textWidth = {}) const;
  struct ChipTexts {
    std::string visible;
    std::string label;
    bool operator==(const ChipTexts&) const = default;
  };
  // The chip's visible text and its accessibility label.
  ChipTexts unresolvedChipTexts(const model::Item& item) const;
  // ==== end ====

  // ==== Dock ====
  // What the Dock body draws, prepared by the page composition.
  struct DockInputs {
    std::vector<model::Item> shownEntries{};
    std::vector<model::Item> carriedGroupItems{};
    // Present only while a carried item targets a Dock insertion.
    std::optional<model::Layout> previewLayout{};
    bool carriedIsApp = false;
    std::optional<int64_t> targetedSlot{};
    std::optional<int64_t> carriedDockIndex{};
    std::optional<model::Item> displacedItem{};
  };
  // The Dock's layers, back to front, in canvas points.
  std::vector<Element> dockContent(const DockInputs& inputs) const;
  // One Dock entry drawn on `square` (canvas points).
  Element dockItemView(const model::Item& item, Rect square) const;
  std::string dockItemAccessibilityText(const model::Item& item) const;
  // Opacity of shown entry `index` while something is carried.
  double dockCellOpacity(int64_t index, const model::Item& entry, const DockInputs& inputs) const;
  // Index of the first Dock entry equal to `item`.
  std::optional<int64_t> dockIndex(const model::Item& item) const;
  // The carried group's items when they may stand in this page's Dock.
  std::vector<model::Item> carriedGroupItemsInDock() const;
  void expandFolderAction(const std::string& folderID) const;
  // ==== end ====

  // ==== page composition ====

  // The page as one accessibility container over its content, framed to the canvas.
  Element pagePreview() const;
  // The grid layer, the unresolved-items strip, the Dock row and the Dock marquee.
  std::vector<Element> pageContent() const;
  Element gridLayer() const;
  GridLayerValues gridLayerValues() const;
  // The tiles of the page's placements and the grid's feedback layers, back to front.
  std::vector<Element> gridContent(const GridLayerValues& values) const;
  Element dockRow() const;
  // The Dock body's inputs from the carry in progress.
  DockInputs dockInputs() const;
  // The open folder over the page: its panel and its accessibility container with the
  // page-turn and close actions.
  Element openFolderOverlay(const model::Folder& folder, const editor::FolderViewingSession& session,
                            std::vector<AnchorRect>& anchors) const;
  // The carried group's items when the group was taken from this page or from anywhere.
  std::vector<model::Item> carriedGroupItemsOnPage() const;
  // The item a drop of the carried single item at its target would push aside.
  std::optional<model::Item> displacedItem() const;
  // The first folder of the layout with this identifier; null when there is none.
  const model::Folder* folderNamed(const std::string& folderID) const;
  // The first app of the layout with this identifier; null when there is none.
  const model::App* appNamed(const std::string& appID) const;

  // ==== end ====
};

}  // namespace tessaloom::ui::canvas
