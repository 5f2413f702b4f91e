// The pages column of the workspace window: the status row, the page row (the draft's Home
// Screen pages side by side, with the canvas pointer router over them) and the App Bank area.
//
// The column is a long-lived object beside the window. It keeps only view state (the page
// viewport, the viewport at a page pickup, the page that settles after a drop, the hovered
// insertion gap) and changes the layout only through `WorkspaceModel` operations. The window
// hands it new inputs on every layout pass and calls `modelChanged` once per turn in which
// the model published a change; the column then runs its reactions (a new Read returns to
// the first page, a new editing session drops the settling page, ...).
//
// The column is a thin owner of its parts, each with its own header holding its calls and
// its state; the column builds them, forwards its public calls to them, and the parts reach
// each other through the column's public calls. Only the column's sources include the
// parts' headers:
//   LeftWorkspaceColumnPageRow.h       scale, viewport, navigation, row motion, the page row
//   LeftWorkspaceColumnCarry.h         page, item and group carry, carried visuals, marquee
//   LeftWorkspaceColumnOpenFolders.h   App Bank hits, folder icons, panel, blur, dots, slots
//   LeftWorkspaceColumnAppBank.h       the App Bank panel and its folder editor
//   LeftWorkspaceColumnRows.h          what the parts share (working layout, visible row)
//
// Sources:
//   LeftWorkspaceColumn.cpp                       inputs, lifecycle, reactions, forwarding
//   LeftWorkspaceColumnStatusRow.cpp              status row help, Cancel Read, practice seat
//   LeftWorkspaceColumnViewport.cpp               (page row) scale, viewport, navigation, motion
//   LeftWorkspaceColumnPageRow.cpp                (page row) cells, titles, gap, floating page
//   LeftWorkspaceColumnPageCarry.cpp              (carry) page hit test, carry, drop, hand-off, insertion
//   LeftWorkspaceColumnItemCarry.cpp              (carry) item hit test, pickup frame, destinations
//   LeftWorkspaceColumnGroupCarry.cpp             (carry) where a carried group would land, its drop
//   LeftWorkspaceColumnCarriedVisuals.cpp         (carry) carried item and group pictures
//   LeftWorkspaceColumnMarquee.cpp                (carry) marquee start, end point, candidates, release
//   LeftWorkspaceColumnOpenFolders.cpp            (open folders) the open folder's hits and slots
//   LeftWorkspaceColumnAppBank.cpp                (App Bank) the panel and its folder editor
//   LeftWorkspaceColumnContextMenus.cpp           the page under a right-click or a title click
//   LeftWorkspaceColumnFolderCreation.cpp         new folders, folder menus, the draft folder's place
//   LeftWorkspaceColumnPointerConfiguration.cpp   the record handed to the canvas router
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/analysis/InlineTitle.h"
#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/ui/canvas/CarriedItemPresentation.h"
#include "TessaloomApp/ui/canvas/PageReorderPointerConfiguration.h"
#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/window/AppBankPanelComposition.h"
#include "TessaloomApp/ui/window/WorkspaceCanvasRowMotion.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/ItemGroupSelection.h"
#include "TessaloomLayout/editor/PageReorder.h"
#include "TessaloomLayout/editor/PageStripEdges.h"
#include "TessaloomLayout/model/MoveDestination.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::window {

using model::Point;
using model::Rect;
using model::Size;

class WorkspacePointerRegions;
class LeftWorkspaceColumnPageRow;
class LeftWorkspaceColumnCarry;
class LeftWorkspaceColumnOpenFolders;
class LeftWorkspaceColumnAppBank;
namespace detail {
class WorkingLayout;
}

// What the window hands the column on every layout pass.
struct LeftWorkspaceColumnInputs {
  double width = 0;
  int64_t visiblePageCount = 0;
  double layoutScale = 1;
  double columnHeight = 0;
  double bankHeight = 0;
  bool workspaceActive = true;
  bool popupPresented = false;
  // The running walkthrough; null in the owner's window. Must outlive the column or be
  // replaced first.
  walkthrough::WorkspaceWalkthroughCoordinator* walkthrough = nullptr;
  std::optional<std::string> walkthroughHighlight;
  // How the canvas sets a title in its font of a size and weight, for hit tests on the
  // titles' drawn letters; empty estimates it.
  std::function<analysis::TitleTypesetter(double fontSize, canvas::FontWeight weight)> titleTypesetter;
  // The live views pointer positions are measured against (marquee overlay, start area,
  // analysis panel, page row, App Bank); null answers none, false or nothing. Must outlive
  // the column or be replaced first.
  const WorkspacePointerRegions* regions = nullptr;
};

// The page that was just dropped and still glides to its slot. A new generation is drawn for
// every drop, so work started for an earlier drop can tell it is stale.
struct SettlingPage {
  std::string pageID;
  crypto::Uuid generation;
  bool operator==(const SettlingPage&) const = default;
};

// One page of the page row as drawn: its canvas at `x` (row coordinates, top at 0) and the
// title or rename field below it.
struct PageRowCell {
  std::string pageID;
  int64_t layoutIndex = 0;  // the page's index in the working layout
  int64_t position = 0;     // its index in the row's order
  double x = 0;             // left edge in row coordinates, at the row's target
  // Its slot in the row's order (pitch × position), drawn when the row's frame has none.
  double fallbackX = 0;
  bool accessibilityHidden = false;
  canvas::PhonePreview preview;
  std::string accessibilityLabel;  // "Draft, page <n>"
  std::string title;               // custom name, else "Page <n>"
  bool renaming = false;           // the rename field replaces the title
  std::string renamePlaceholder;   // "Page <n>"
  bool publishesPageNameAnchor = false;
};

// The floating page over the row: the held page, or the page settling after a drop.
struct FloatingPage {
  PageRowCell cell;
  bool held = false;      // follows the pointer without animation
  bool animatesX = true;  // changes of x glide with the settling animation
};

// The insertion gap drawn over the row.
struct InsertionGapPresentation {
  int64_t gap = 0;
  std::optional<Rect> line;  // none without pages
  Rect marker;               // the 20 × 20 "+" marker
};

// Everything the page row draws, in row coordinates (width × 336 s').
struct PageRowComposition {
  Size size;
  double scale = 1;         // s: the scale of the page content and the title font
  double rowScale = 1;      // s': the scale of every size of the row
  double titleHeight = 16;  // 16 s'
  Rect mask;                // the visible part of the strip
  std::vector<PageRowCell> cells;
  std::optional<FloatingPage> floatingPage;
  std::optional<InsertionGapPresentation> insertionGap;
  std::optional<Rect> addPageAnchor;
};

// A carried item or group ready for the pointer motion presentation: the picture with its
// top-left corner at (0, 0), its size, and where inside it the pointer holds it.
struct CarriedOverlay {
  canvas::Element content;
  Size size;
  Point grabOffset;
};

// The status row's help text for a failed Read: the failure's sentence with "Home Screen"
// said as "layout", the refresh sentence when an earlier Read is kept, and the way back.
std::string readFailureHelpText(std::string_view description, bool hasCapture, bool offersReadAgain);

// s': the scale of every size of the page row, the layout scale limited to 0.65 … 2.5 (1 when
// it is not finite), and the row's height at that scale.
double pageRowScale(double layoutScale);
inline double pageRowHeight(double layoutScale) { return 336 * pageRowScale(layoutScale); }

class LeftWorkspaceColumn final : public std::enable_shared_from_this<LeftWorkspaceColumn> {
 public:
  // `executor` runs the settling and hand-off waits; it must outlive the column.
  static std::shared_ptr<LeftWorkspaceColumn> make(std::shared_ptr<workspace::WorkspaceModel> model,
                                                   exec::MainExecutor& executor);

  workspace::WorkspaceModel& model() const { return *model_; }
  exec::MainExecutor& executor() const { return executor_; }
  const LeftWorkspaceColumnInputs& inputs() const { return inputs_; }

  // Called by the owner whenever the column's view state changes, so the page row is drawn
  // again and the router gets a new configuration.
  void setViewStateChanged(std::function<void()> changed) { viewStateChanged_ = std::move(changed); }

  // ---- Lifecycle ------------------------------------------------------------------------------
  // New inputs from the window; a new visible page count synchronises the viewport, and a new
  // width or scale puts the row where it now stands without a glide.
  void setInputs(LeftWorkspaceColumnInputs inputs);
  void appear();
  void disappear();
  // The model published changes this turn: runs the reactions of the column (new Read, new
  // editing session, rename started, folder opened, page count changed, seat request).
  void modelChanged();

  // ---- Scale, viewport and status row ---------------------------------------------------------
  double rowScale() const { return pageRowScale(inputs_.layoutScale); }
  double pageWidth() const { return 144 * rowScale(); }
  double pageHeight() const { return 304 * rowScale(); }
  double pageSpacing() const { return 22 * rowScale(); }
  double rowHeight() const { return pageRowHeight(inputs_.layoutScale); }
  int64_t pageCount() const;
  int64_t pageColumnCount() const;
  // How many of `total` pages the row shows: the column count, at least one, at most all.
  int64_t shownPageCount(int64_t total) const;
  editor::PageViewport effectiveViewport() const;
  editor::PageReorderGeometry reorderGeometry(int64_t visibleCount, int64_t startIndex) const;
  // The geometry of the effective viewport.
  editor::PageReorderGeometry rowGeometry() const;
  std::vector<std::string> workingPageIDs() const;
  void syncViewport();
  bool pageNavigationShown() const;
  // The enabled states of the previous and next chevrons.
  bool canScrollPagesBack() const;
  bool canScrollPagesForward() const;
  void scrollPages(int64_t delta);
  void applyViewport(const editor::PageViewport& viewport, int64_t direction);
  std::string statusHelpTitle() const;
  std::string statusHelpText() const;
  // Cancel is offered while a Read runs, outside practice sessions.
  bool cancelReadShown() const;
  std::optional<Rect> practiceCarrySeatFrame() const;

  // ---- Page carry, settling hand-off and insertion --------------------------------------------
  std::optional<std::string> pageHitTest(Point point) const;
  void pickUpPage(const std::string& pageID, Point point);
  void movePage(Point point, Rect visibleRect);
  void finishPageCarry(bool commit);
  void cancelCarry();
  int pageEdgeDirection(Point point, Rect visibleRect) const;
  bool canAdvanceViewport(int direction) const;
  bool advanceViewport(int direction);
  std::optional<int64_t> insertionGapIndex(Point point) const;
  void hoverInsertion(std::optional<Point> point, Rect visibleRect);
  Rect insertionMarkerFrame(int64_t gap, std::optional<Rect> visibleRect = std::nullopt) const;
  std::optional<int64_t> insertionHitTest(Point point, Rect visibleRect) const;
  void insertPage(int64_t index);
  std::optional<Rect> insertedPageFrame() const;
  void schedulePageHandoffCompletion();
  void cancelPageHandoff();

  // ---- Item carry -----------------------------------------------------------------------------
  std::optional<model::Item> itemHitTest(Point point) const;
  void pickupItem(const model::Item& item, Point point, bool fromBank);
  void moveItem(Point point, bool inBank);
  void dropItem(const model::MoveDestination& destination);
  std::optional<model::MoveDestination> itemDropDestination() const;
  bool itemDropValid() const;
  std::optional<Rect> pickupFrame(const model::Item& item, Point point, bool fromBank) const;
  std::optional<std::pair<Point, editor::FolderPreviewGeometry>> openFolderGeometry(bool inBank, Point point) const;
  std::optional<std::pair<model::MoveDestination, std::optional<model::Item>>> itemDestination(Point point) const;

  // ---- Carried visuals ------------------------------------------------------------------------
  Size carriedItemFrameSize(const model::Item& item, const model::Layout& layout, bool inBank) const;
  double carriedItemContentScale(const model::Item& item, const model::Layout& layout, bool inBank) const;
  // The preview cell of one item at its natural size, with its top-left corner at (0, 0).
  canvas::Element itemPreviewCell(const model::Item& item, const model::Layout& layout, bool usesSourceSpan) const;
  std::optional<canvas::CarriedItemOutlineGeometry> carriedItemOutline(const model::Item& item,
                                                                       const model::Layout& layout, bool inBank) const;
  canvas::Element carriedItemView(const model::Item& item, const model::Layout& layout, bool inBank) const;
  std::optional<CarriedOverlay> carriedItemOverlay() const;
  std::optional<CarriedOverlay> carriedGroupOverlay(bool inBank) const;

  // ---- Page row -------------------------------------------------------------------------------
  // None without a working layout.
  std::optional<PageRowComposition> pageRow() const;
  canvas::PhonePreview pagePhonePreview(const model::Page& page) const;
  // The row motion's target: each ordered page's slot x and the row origin.
  WorkspaceCanvasRowTarget rowTarget() const;
  void beginRenamingPage(const std::string& pageID);
  void submitFolderTitle();
  void cancelFolderTitle();

  // ---- Context hits and renaming ---------------------------------------------------------------
  // The label slot under the page at row index `rowIndex`.
  Rect labelSlot(int64_t rowIndex) const;
  // The page whose title (isLabel) or empty background lies under `point`; none on its items.
  std::optional<canvas::PageReorderPointerConfiguration::PageContextHit> pageContextHitTest(Point point) const;
  // The open rename field's title holds `point`.
  bool renameFieldContains(Point point) const;
  // Ends a page or folder rename without committing it.
  void cancelRename();

  // ---- Group carry ----------------------------------------------------------------------------
  // Where a carried group would land under a row point (an App Bank point when `inBank`).
  std::optional<editor::ItemGroupDestination> groupDestination(Point point, bool inBank) const;
  bool groupDropValid() const;
  void dropGroup(const std::optional<editor::ItemGroupDestination>& destination);

  // ---- Marquee --------------------------------------------------------------------------------
  std::vector<editor::ItemGroupSelectionCandidate> marqueeCandidates(const editor::ItemGroupSource& source) const;
  std::optional<Point> workspaceMarqueePoint(Point windowPoint) const;
  bool workspaceMarqueeStartAllowed(Point windowPoint) const;
  Point clampWorkspaceMarqueeEndpoint(Point anchor, Point end) const;
  std::optional<canvas::PageReorderPointerConfiguration::ReleasePoint> workspaceMarqueeReleasePoint(
      Point windowPoint) const;
  bool isWalkthroughNavigationHit(Point windowPoint) const;
  bool routeWalkthroughNavigationEvent(const canvas::PointerEvent& event);
  void observeWorkspaceClick(const canvas::PointerEvent& event, canvas::WindowId window);

  // ---- Open folders ---------------------------------------------------------------------------
  // A window point in App Bank coordinates; none outside the App Bank's visible part.
  std::optional<Point> bankPoint(Point windowPoint) const;
  std::optional<model::Item> bankItemHitTest(Point bankPoint) const;
  bool bankFolderBlurContains(std::optional<Point> point, std::optional<Point> bankPoint) const;
  std::optional<canvas::PageReorderPointerConfiguration::FolderHit> folderHitTest(Point point) const;
  bool folderPanelContains(Point point) const;
  bool folderBlurContains(Point point) const;
  std::optional<int64_t> folderPageDotHitTest(Point point) const;
  std::optional<int> folderEdgeDirection(Point point) const;
  // `buildCarryID` is the model's item carry ID when the configuration was built.
  bool folderPagingIsActive(const std::optional<crypto::Uuid>& buildCarryID) const;
  bool folderOutsideForeground(Point point) const;
  bool folderTitleContains(Point point) const;
  std::optional<canvas::PageReorderPointerConfiguration::FolderSlot> folderAppSlot(Point point) const;
  void pickupFolderApp(int64_t page, int64_t slot, Point point);
  void collapseFolder(std::optional<Point> point);

  // ---- Folder creation and folder menus -------------------------------------------------------
  bool canCreateFolderWithApp(const model::Item& item) const;
  std::optional<canvas::PageReorderPointerConfiguration::FolderContextHit> folderContextHitTest(Point point,
                                                                                                bool inBank) const;
  std::optional<std::string> folderCreationDisabledReasonForCarriedItems() const;
  void createFolder(const std::string& pageID, Point point);
  void renameFolder(const std::string& folderID, const std::optional<std::string>& pageID);
  bool folderCanDelete(const std::string& folderID) const;
  // Where the carried draft folder would land under a row point.
  std::optional<model::MoveDestination> draftFolderDestination(Point point) const;

  // ---- App Bank -------------------------------------------------------------------------------
  // Everything the App Bank panel draws, in App Bank coordinates (width × bankHeight).
  AppBankPanelComposition appBankPanel() const;

  // ---- Pointer configuration ------------------------------------------------------------------
  // The record the canvas router asks and acts through; its closures hold the column weakly.
  canvas::PageReorderPointerConfiguration pointerConfiguration();

  // ---- View state (read by the drawing) -------------------------------------------------------
  const editor::PageViewport& viewport() const;
  const std::optional<editor::PageViewport>& pickupViewport() const;
  const std::optional<Rect>& pickupVisibleRect() const;
  const std::optional<SettlingPage>& settlingPage() const;
  const std::optional<double>& settlingPageX() const;
  const std::optional<int64_t>& hoveredInsertionIndex() const;
  const Rect& insertionVisibleRect() const;
  // When the row's latest motion ends; shared with the motion.
  WorkspaceCanvasRowPresentation& rowPresentation();
  const WorkspaceCanvasRowPresentation& rowPresentation() const;
  // The row's motion while the row is shown (the column appeared with a working layout);
  // null otherwise.
  const WorkspaceCanvasRowMotion* rowMotion() const;
  // The row frame drawn now; none while there is no motion.
  std::optional<WorkspaceCanvasRowFrame> presentedRowFrame() const;
  // Told on every frame of the row's motion and once when it comes to rest.
  void setRowFrameChanged(std::function<void()> changed);
  bool pageHandoffPending() const;

  ~LeftWorkspaceColumn();

 private:
  // The parts reach each other through the column's public calls, and the column's model,
  // executor, inputs and the few private calls below through these friendships.
  friend class LeftWorkspaceColumnPageRow;
  friend class LeftWorkspaceColumnCarry;
  friend class LeftWorkspaceColumnOpenFolders;
  friend class LeftWorkspaceColumnAppBank;
  using WorkingLayout = detail::WorkingLayout;

  LeftWorkspaceColumn(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& executor);

  // Stores a new viewport; a change re-times the settling hand-off and is reported.
  void setViewport(const editor::PageViewport& viewport);
  // Brings the row's motion to the row's target now: a changed target glides there. The row
  // appearing starts its motion at rest at the target; the row going away drops it.
  void animateRow();
  void notifyViewStateChanged() const;
  // Whether the column has appeared and not disappeared since.
  bool appeared() const { return seen_.appeared; }

  std::shared_ptr<workspace::WorkspaceModel> model_;
  exec::MainExecutor& executor_;
  LeftWorkspaceColumnInputs inputs_;
  std::function<void()> viewStateChanged_;

  // The parts, built in this order by the constructor.
  std::unique_ptr<LeftWorkspaceColumnPageRow> pageRow_;
  std::unique_ptr<LeftWorkspaceColumnCarry> carry_;
  std::unique_ptr<LeftWorkspaceColumnOpenFolders> openFolders_;
  std::unique_ptr<LeftWorkspaceColumnAppBank> appBank_;

  // What `modelChanged` saw last time, to tell which reactions are due.
  struct Seen {
    bool appeared = false;
    std::optional<std::string> captureID;
    int64_t pageCount = 0;
    std::optional<crypto::Uuid> editingGeneration;
    std::optional<std::string> pageRenameID;
    std::optional<editor::FolderViewingSession> openFolder;
    std::optional<crypto::Uuid> practiceCarrySeatRequest;
  } seen_;
};

}  // namespace tessaloom::ui::window
