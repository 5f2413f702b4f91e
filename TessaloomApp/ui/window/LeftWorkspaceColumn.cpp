/*
 * Joins the parts of the left workspace column behind one object and keeps them in step with the
 * inputs and the model. The page row, the carry, the open folders and the App Bank each live in
 * their own part, which gets a reference to the column; most methods here pass straight through to
 * one of them. The column's own work is change tracking: appear records what the model holds in
 * seen_, modelChanged compares against that record and reacts to each difference, and disappear
 * stops this until the next appear. Viewport updates come before animateRow, so the row moves
 * towards its settled position.
 */
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"

#include <algorithm>
#include <utility>

#include "TessaloomApp/ui/window/LeftWorkspaceColumnAppBank.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnCarry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnOpenFolders.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnPageRow.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::window {

std::shared_ptr<LeftWorkspaceColumn> LeftWorkspaceColumn::make(std::shared_ptr<workspace::WorkspaceModel> model,
                                                               exec::MainExecutor& executor) {
  return std::shared_ptr<LeftWorkspaceColumn>(new LeftWorkspaceColumn(std::move(model), executor));
}

// Each part receives a reference to a column that is still being built. A part's constructor may
// store it, but must not call a forwarding method that reaches a part not yet created.
LeftWorkspaceColumn::LeftWorkspaceColumn(std::shared_ptr<workspace::WorkspaceModel> model, exec::MainExecutor& executor)
    : model_(std::move(model)),
      executor_(executor),
      pageRow_(std::make_unique<LeftWorkspaceColumnPageRow>(*this)),
      carry_(std::make_unique<LeftWorkspaceColumnCarry>(*this)),
      openFolders_(std::make_unique<LeftWorkspaceColumnOpenFolders>(*this)),
      appBank_(std::make_unique<LeftWorkspaceColumnAppBank>(*this)) {}

// Defined here because the part headers are included above: deleting the parts through
// std::unique_ptr needs their complete types.
LeftWorkspaceColumn::~LeftWorkspaceColumn() = default;

// Can be called before appear. The inputs are then stored and the row is animated, but the
// viewport sync and the notice are left out, since appear does its own sync.
void LeftWorkspaceColumn::setInputs(LeftWorkspaceColumnInputs inputs) {
  // Both comparisons must come before the move below; after it, inputs_ already holds the new
  // values and the old ones are gone.
  const bool visibleCountChanged = inputs.visiblePageCount != inputs_.visiblePageCount;
  // A new width or scale (the window resized or zoomed) shows the row at once where it now
  // stands: only moves between pages and changes of the pages glide.
  const bool rowResized = inputs.width != inputs_.width || inputs.layoutScale != inputs_.layoutScale;
  inputs_ = std::move(inputs);
  // Must come before animateRow, which would otherwise glide from the old size to the new one.
  if (rowResized) pageRow_->resetRowMotion();
  // Runs after inputs_ is replaced, so the sync works with the new count. Going from 2 to 3
  // visible pages at the same width and scale syncs and glides, without a reset or a notice from
  // here.
  if (visibleCountChanged && seen_.appeared) {
    syncViewport();
  }
  animateRow();
  if (rowResized && seen_.appeared) notifyViewStateChanged();
}

namespace {

// No capture and a capture whose layout has no acquisition both give an empty result, so
// modelChanged sees no difference when the model goes from one to the other.
std::optional<std::string> captureIDOf(const workspace::WorkspaceModel& model) {
  const auto& capture = model.readSession().capture.get();
  if (!capture || !capture->layout.acquisition) return std::nullopt;
  return capture->layout.acquisition->captureID;
}

}  // namespace

// Call this when the column comes on screen and before relying on modelChanged, which does nothing
// until the flag is set. Recording the current values first means that changes made while the
// column was hidden do not count as new ones later. The viewport is then synced and the motion
// reset, so the row starts where it belongs and does not glide in.
void LeftWorkspaceColumn::appear() {
  seen_.appeared = true;
  seen_.captureID = captureIDOf(*model_);
  seen_.pageCount = pageCount();
  seen_.editingGeneration = model_->draft().editingGeneration.get();
  seen_.pageRenameID = model_->draft().pageRenameID().get();
  seen_.openFolder = model_->draft().openFolder.get();
  // A request already present here becomes the baseline; modelChanged reacts to one with a
  // different id.
  seen_.practiceCarrySeatRequest = model_->practice().practiceCarrySeatRequest.get();
  syncViewport();
  pageRow_->resetRowMotion();
  animateRow();
}

// The flag is cleared first, so if cancelling the handoff leads to a modelChanged call, that call
// returns at once. The other values in seen_ are left as they are, because appear records them
// again.
void LeftWorkspaceColumn::disappear() {
  seen_.appeared = false;
  cancelPageHandoff();
  pageRow_->resetRowMotion();
}

// Compares the model with seen_ one value at a time. Each step stores the new value before it
// acts, so a nested call caused by that action does not repeat the step. The order matters: carry
// state from an old editing generation is dropped first, the page count and capture then settle
// the viewport, and the seat request and the animation come last.
void LeftWorkspaceColumn::modelChanged() {
  if (!seen_.appeared) return;
  const workspace::WorkspaceModel& model = *model_;

  // A copy rather than a reference, so the value compared and the value stored are the same even
  // if the model changes during this step.
  const crypto::Uuid generation = model.draft().editingGeneration.get();
  if (seen_.editingGeneration != generation) {
    seen_.editingGeneration = generation;
    // A pending handoff, the pickup viewport and the hover belong to the generation that just
    // ended, so none of them may carry over into the new one.
    cancelPageHandoff();
    carry_->forgetPickupViewportAndHover();
    notifyViewStateChanged();
  }

  const std::optional<std::string> renameID = model.draft().pageRenameID().get();
  if (seen_.pageRenameID != renameID) {
    seen_.pageRenameID = renameID;
    // The result of dropInsertionHover decides on the notice, so starting or ending a rename with
    // no hover to drop does not cause one.
    if (carry_->dropInsertionHover()) notifyViewStateChanged();
  }

  // Any change of the open folder (another folder, a page turn, closing) drops the hover.
  if (seen_.openFolder != model.draft().openFolder.get()) {
    seen_.openFolder = model.draft().openFolder.get();
    if (carry_->dropInsertionHover()) notifyViewStateChanged();
  }

  const int64_t count = pageCount();
  // Compares the number of pages only. Replacing one page by another leaves the count equal and
  // skips the sync, though animateRow below still runs.
  if (seen_.pageCount != count) {
    seen_.pageCount = count;
    syncViewport();
  }

  const std::optional<std::string> captureID = captureIDOf(model);
  if (seen_.captureID != captureID) {
    seen_.captureID = captureID;
    const int64_t total = pageCount();
    // A new capture starts from position 0 instead of keeping the old one. This must follow the
    // page count step: when a capture changes the count from 3 to 5, syncViewport runs first and
    // this viewport then replaces its result.
    setViewport(editor::PageViewport(total, shownPageCount(total), 0));
  }

  const std::optional<crypto::Uuid> seatRequest = model.practice().practiceCarrySeatRequest.get();
  if (seen_.practiceCarrySeatRequest != seatRequest) {
    // Stored before the frame is looked up, so one request id gets one attempt. A request that
    // goes away is stored too but needs no answer.
    seen_.practiceCarrySeatRequest = seatRequest;
    if (seatRequest) {
      // Looked up after the viewport steps, so a frame that depends on the row reflects the new
      // pages. The request is answered with the frame's centre: a frame at (100, 200) of 40 × 60
      // gives (120, 230).
      if (const std::optional<Rect> frame = practiceCarrySeatFrame()) {
        model_->practice().consumePracticeCarrySeatRequest(Point{frame->midX(), frame->midY()});
      }
    }
  }
  // Runs even when none of the comparisons found a difference, because the row's target may depend
  // on model state that seen_ does not track.
  animateRow();
}

// Does nothing while no callback is set. The callback runs before this returns, so callers finish
// updating their own state first, as the steps in modelChanged do with seen_.
void LeftWorkspaceColumn::notifyViewStateChanged() const {
  if (viewStateChanged_) viewStateChanged_();
}

// ---- Forwarded to the parts ---------------------------------------------------------------------

int64_t LeftWorkspaceColumn::pageCount() const { return pageRow_->pageCount(); }
int64_t LeftWorkspaceColumn::pageColumnCount() const { return pageRow_->pageColumnCount(); }
// Takes the total as an argument, so modelChanged can build a viewport whose page count and shown
// count come from the same reading.
int64_t LeftWorkspaceColumn::shownPageCount(int64_t total) const { return pageRow_->shownPageCount(total); }
editor::PageViewport LeftWorkspaceColumn::effectiveViewport() const { return pageRow_->effectiveViewport(); }
// The caller supplies the count and start, so this can describe a row other than the current one,
// while rowGeometry takes no arguments.
editor::PageReorderGeometry LeftWorkspaceColumn::reorderGeometry(int64_t visibleCount, int64_t startIndex) const {
  return pageRow_->reorderGeometry(visibleCount, startIndex);
}
editor::PageReorderGeometry LeftWorkspaceColumn::rowGeometry() const { return pageRow_->rowGeometry(); }
std::vector<std::string> LeftWorkspaceColumn::workingPageIDs() const { return pageRow_->workingPageIDs(); }
// Called by setInputs, appear and modelChanged once a count may have changed. Each of them calls
// animateRow afterwards.
void LeftWorkspaceColumn::syncViewport() { return pageRow_->syncViewport(); }
void LeftWorkspaceColumn::scrollPages(int64_t delta) { return pageRow_->scrollPages(delta); }
void LeftWorkspaceColumn::applyViewport(const editor::PageViewport& viewport, int64_t direction) {
  return pageRow_->applyViewport(viewport, direction);
}
bool LeftWorkspaceColumn::pageNavigationShown() const { return pageRow_->pageNavigationShown(); }
bool LeftWorkspaceColumn::canScrollPagesBack() const { return pageRow_->canScrollPagesBack(); }
bool LeftWorkspaceColumn::canScrollPagesForward() const { return pageRow_->canScrollPagesForward(); }
void LeftWorkspaceColumn::setViewport(const editor::PageViewport& viewport) { return pageRow_->setViewport(viewport); }
// Anything that changes the viewport or the inputs should do so before this call, as the methods
// above do.
void LeftWorkspaceColumn::animateRow() { return pageRow_->animateRow(); }
std::optional<WorkspaceCanvasRowFrame> LeftWorkspaceColumn::presentedRowFrame() const {
  return pageRow_->presentedRowFrame();
}
std::optional<PageRowComposition> LeftWorkspaceColumn::pageRow() const { return pageRow_->pageRow(); }
canvas::PhonePreview LeftWorkspaceColumn::pagePhonePreview(const model::Page& page) const {
  return pageRow_->pagePhonePreview(page);
}
WorkspaceCanvasRowTarget LeftWorkspaceColumn::rowTarget() const { return pageRow_->rowTarget(); }
void LeftWorkspaceColumn::beginRenamingPage(const std::string& pageID) { return pageRow_->beginRenamingPage(pageID); }
// Folder titles are handled by the page row, together with page renaming, and not by the open
// folders part.
void LeftWorkspaceColumn::submitFolderTitle() { return pageRow_->submitFolderTitle(); }
void LeftWorkspaceColumn::cancelFolderTitle() { return pageRow_->cancelFolderTitle(); }
std::optional<std::string> LeftWorkspaceColumn::pageHitTest(Point point) const { return carry_->pageHitTest(point); }
void LeftWorkspaceColumn::pickUpPage(const std::string& pageID, Point point) {
  return carry_->pickUpPage(pageID, point);
}
void LeftWorkspaceColumn::movePage(Point point, Rect visibleRect) { return carry_->movePage(point, visibleRect); }
void LeftWorkspaceColumn::finishPageCarry(bool commit) { return carry_->finishPageCarry(commit); }
void LeftWorkspaceColumn::cancelCarry() { return carry_->cancelCarry(); }
int LeftWorkspaceColumn::pageEdgeDirection(Point point, Rect visibleRect) const {
  return carry_->pageEdgeDirection(point, visibleRect);
}
bool LeftWorkspaceColumn::canAdvanceViewport(int direction) const { return carry_->canAdvanceViewport(direction); }
bool LeftWorkspaceColumn::advanceViewport(int direction) { return carry_->advanceViewport(direction); }
void LeftWorkspaceColumn::schedulePageHandoffCompletion() { return carry_->schedulePageHandoffCompletion(); }
// Called on disappear and on a new editing generation, so it must be fine to call with no handoff
// pending.
void LeftWorkspaceColumn::cancelPageHandoff() { return carry_->cancelPageHandoff(); }
std::optional<int64_t> LeftWorkspaceColumn::insertionGapIndex(Point point) const {
  return carry_->insertionGapIndex(point);
}
// An empty point is a valid argument, so callers can report that there is no pointer position
// without making one up.
void LeftWorkspaceColumn::hoverInsertion(std::optional<Point> point, Rect visibleRect) {
  return carry_->hoverInsertion(point, visibleRect);
}
Rect LeftWorkspaceColumn::insertionMarkerFrame(int64_t gap, std::optional<Rect> visibleRect) const {
  return carry_->insertionMarkerFrame(gap, visibleRect);
}
std::optional<int64_t> LeftWorkspaceColumn::insertionHitTest(Point point, Rect visibleRect) const {
  return carry_->insertionHitTest(point, visibleRect);
}
void LeftWorkspaceColumn::insertPage(int64_t index) { return carry_->insertPage(index); }
std::optional<Rect> LeftWorkspaceColumn::insertedPageFrame() const { return carry_->insertedPageFrame(); }
std::optional<model::Item> LeftWorkspaceColumn::itemHitTest(Point point) const { return carry_->itemHitTest(point); }
void LeftWorkspaceColumn::pickupItem(const model::Item& item, Point point, bool fromBank) {
  return carry_->pickupItem(item, point, fromBank);
}
void LeftWorkspaceColumn::moveItem(Point point, bool inBank) { return carry_->moveItem(point, inBank); }
// Needs an actual destination, so a caller must unwrap itemDropDestination first; dropGroup below
// accepts an empty one.
void LeftWorkspaceColumn::dropItem(const model::MoveDestination& destination) { return carry_->dropItem(destination); }
std::optional<model::MoveDestination> LeftWorkspaceColumn::itemDropDestination() const {
  return carry_->itemDropDestination();
}
bool LeftWorkspaceColumn::itemDropValid() const { return carry_->itemDropValid(); }
std::optional<Rect> LeftWorkspaceColumn::pickupFrame(const model::Item& item, Point point, bool fromBank) const {
  return carry_->pickupFrame(item, point, fromBank);
}
// The origin point and the geometry come as a pair, so one check of the optional covers both.
std::optional<std::pair<Point, editor::FolderPreviewGeometry>> LeftWorkspaceColumn::openFolderGeometry(
    bool inBank, Point point) const {
  return carry_->openFolderGeometry(inBank, point);
}
// There are two levels of absence: an empty result means no destination, while a result with an
// empty second value is a destination without an item. Check the outer one before reading the
// pair.
std::optional<std::pair<model::MoveDestination, std::optional<model::Item>>> LeftWorkspaceColumn::itemDestination(
    Point point) const {
  return carry_->itemDestination(point);
}
std::optional<editor::ItemGroupDestination> LeftWorkspaceColumn::groupDestination(Point point, bool inBank) const {
  return carry_->groupDestination(point, inBank);
}
bool LeftWorkspaceColumn::groupDropValid() const { return carry_->groupDropValid(); }
void LeftWorkspaceColumn::dropGroup(const std::optional<editor::ItemGroupDestination>& destination) {
  return carry_->dropGroup(destination);
}
Size LeftWorkspaceColumn::carriedItemFrameSize(const model::Item& item, const model::Layout& layout,
                                               bool inBank) const {
  return carry_->carriedItemFrameSize(item, layout, inBank);
}
double LeftWorkspaceColumn::carriedItemContentScale(const model::Item& item, const model::Layout& layout,
                                                    bool inBank) const {
  return carry_->carriedItemContentScale(item, layout, inBank);
}
canvas::Element LeftWorkspaceColumn::itemPreviewCell(const model::Item& item, const model::Layout& layout,
                                                     bool usesSourceSpan) const {
  return carry_->itemPreviewCell(item, layout, usesSourceSpan);
}
std::optional<canvas::CarriedItemOutlineGeometry> LeftWorkspaceColumn::carriedItemOutline(const model::Item& item,
                                                                                          const model::Layout& layout,
                                                                                          bool inBank) const {
  return carry_->carriedItemOutline(item, layout, inBank);
}
canvas::Element LeftWorkspaceColumn::carriedItemView(const model::Item& item, const model::Layout& layout,
                                                     bool inBank) const {
  return carry_->carriedItemView(item, layout, inBank);
}
std::optional<CarriedOverlay> LeftWorkspaceColumn::carriedItemOverlay() const { return carry_->carriedItemOverlay(); }
std::optional<CarriedOverlay> LeftWorkspaceColumn::carriedGroupOverlay(bool inBank) const {
  return carry_->carriedGroupOverlay(inBank);
}
std::vector<editor::ItemGroupSelectionCandidate> LeftWorkspaceColumn::marqueeCandidates(
    const editor::ItemGroupSource& source) const {
  return carry_->marqueeCandidates(source);
}
std::optional<Point> LeftWorkspaceColumn::workspaceMarqueePoint(Point windowPoint) const {
  return carry_->workspaceMarqueePoint(windowPoint);
}
bool LeftWorkspaceColumn::workspaceMarqueeStartAllowed(Point windowPoint) const {
  return carry_->workspaceMarqueeStartAllowed(windowPoint);
}
Point LeftWorkspaceColumn::clampWorkspaceMarqueeEndpoint(Point anchor, Point end) const {
  return carry_->clampWorkspaceMarqueeEndpoint(anchor, end);
}
std::optional<canvas::PageReorderPointerConfiguration::ReleasePoint> LeftWorkspaceColumn::workspaceMarqueeReleasePoint(
    Point windowPoint) const {
  return carry_->workspaceMarqueeReleasePoint(windowPoint);
}
bool LeftWorkspaceColumn::isWalkthroughNavigationHit(Point windowPoint) const {
  return carry_->isWalkthroughNavigationHit(windowPoint);
}
bool LeftWorkspaceColumn::routeWalkthroughNavigationEvent(const canvas::PointerEvent& event) {
  return carry_->routeWalkthroughNavigationEvent(event);
}
void LeftWorkspaceColumn::observeWorkspaceClick(const canvas::PointerEvent& event, canvas::WindowId window) {
  return carry_->observeWorkspaceClick(event, window);
}
// Converts for the bank hit tests: bankItemHitTest expects the bank point and not the window
// point, and must be skipped when this gives none.
std::optional<Point> LeftWorkspaceColumn::bankPoint(Point windowPoint) const { return carry_->bankPoint(windowPoint); }
std::optional<model::Item> LeftWorkspaceColumn::bankItemHitTest(Point bankPoint) const {
  return openFolders_->bankItemHitTest(bankPoint);
}
// Either point may be empty, so callers pass the ones they have.
bool LeftWorkspaceColumn::bankFolderBlurContains(std::optional<Point> point, std::optional<Point> bankPoint) const {
  return openFolders_->bankFolderBlurContains(point, bankPoint);
}
std::optional<canvas::PageReorderPointerConfiguration::FolderHit> LeftWorkspaceColumn::folderHitTest(
    Point point) const {
  return openFolders_->folderHitTest(point);
}
bool LeftWorkspaceColumn::folderPanelContains(Point point) const { return openFolders_->folderPanelContains(point); }
bool LeftWorkspaceColumn::folderBlurContains(Point point) const { return openFolders_->folderBlurContains(point); }
// Test the optional itself and not the number in it: an optional holding 0 still counts as a hit.
std::optional<int64_t> LeftWorkspaceColumn::folderPageDotHitTest(Point point) const {
  return openFolders_->folderPageDotHitTest(point);
}
// Unlike pageEdgeDirection, which returns a plain int, this can be empty, so check for a value
// before using the direction.
std::optional<int> LeftWorkspaceColumn::folderEdgeDirection(Point point) const {
  return openFolders_->folderEdgeDirection(point);
}
bool LeftWorkspaceColumn::folderPagingIsActive(const std::optional<crypto::Uuid>& buildCarryID) const {
  return openFolders_->folderPagingIsActive(buildCarryID);
}
bool LeftWorkspaceColumn::folderOutsideForeground(Point point) const {
  return openFolders_->folderOutsideForeground(point);
}
bool LeftWorkspaceColumn::folderTitleContains(Point point) const { return openFolders_->folderTitleContains(point); }
std::optional<canvas::PageReorderPointerConfiguration::FolderSlot> LeftWorkspaceColumn::folderAppSlot(
    Point point) const {
  return openFolders_->folderAppSlot(point);
}
void LeftWorkspaceColumn::pickupFolderApp(int64_t page, int64_t slot, Point point) {
  return openFolders_->pickupFolderApp(page, slot, point);
}
void LeftWorkspaceColumn::collapseFolder(std::optional<Point> point) { return openFolders_->collapseFolder(point); }
// Returned by value: the composition shows the panel as it stood at this call, so ask again after
// a change.
AppBankPanelComposition LeftWorkspaceColumn::appBankPanel() const { return appBank_->appBankPanel(); }

// This and the accessors below that return references expose a part's own state. The reference is
// valid while the column lives and shows later changes, so copy the value if it must survive a
// call such as setViewport.
const editor::PageViewport& LeftWorkspaceColumn::viewport() const { return pageRow_->viewport(); }
const std::optional<editor::PageViewport>& LeftWorkspaceColumn::pickupViewport() const {
  return carry_->pickupViewport();
}
const std::optional<Rect>& LeftWorkspaceColumn::pickupVisibleRect() const { return carry_->pickupVisibleRect(); }
const std::optional<SettlingPage>& LeftWorkspaceColumn::settlingPage() const { return carry_->settlingPage(); }
const std::optional<double>& LeftWorkspaceColumn::settlingPageX() const { return carry_->settlingPageX(); }
const std::optional<int64_t>& LeftWorkspaceColumn::hoveredInsertionIndex() const {
  return carry_->hoveredInsertionIndex();
}
const Rect& LeftWorkspaceColumn::insertionVisibleRect() const { return carry_->insertionVisibleRect(); }
// The mutable overload lets a caller change the page row's presentation directly, without a notice
// from the column.
WorkspaceCanvasRowPresentation& LeftWorkspaceColumn::rowPresentation() { return pageRow_->rowPresentation(); }
const WorkspaceCanvasRowPresentation& LeftWorkspaceColumn::rowPresentation() const {
  return pageRow_->rowPresentation();
}
const WorkspaceCanvasRowMotion* LeftWorkspaceColumn::rowMotion() const { return pageRow_->rowMotion(); }
// Passes the callback on to the page row. It is separate from viewStateChanged_, which
// notifyViewStateChanged calls.
void LeftWorkspaceColumn::setRowFrameChanged(std::function<void()> changed) {
  pageRow_->setRowFrameChanged(std::move(changed));
}
bool LeftWorkspaceColumn::pageHandoffPending() const { return carry_->pageHandoffPending(); }

}  // namespace tessaloom::ui::window
