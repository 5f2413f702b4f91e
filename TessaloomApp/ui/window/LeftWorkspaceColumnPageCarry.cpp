// Carrying a whole page along the page row, the settling hand-off after a drop, and inserting
// blank pages at the gaps between pages.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnCarry.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/LayoutElements.h"

namespace tessaloom::ui::window {

namespace {

// The id the hit test answers for a point of the row that no page covers while a page is
// held, so the router keeps the carry going over the gaps; no page has it.
constexpr const char* kGapHitID = "__gap__";

// The floating page waits about a frame before gliding to its slot, so the row has taken
// the new order when the slot is measured.
constexpr double kSettleToSlotSeconds = 0.016;
constexpr double kFrameSeconds = 1.0 / 60.0;

// The insertion marker is a 20 × 20 square kept 12 pt inside the visible part of the row.
constexpr double kMarkerSide = 20;
constexpr double kMarkerInset = 12;

exec::Clock::duration seconds(double value) {
  return std::chrono::duration_cast<exec::Clock::duration>(std::chrono::duration<double>(value));
}

std::optional<int64_t> positionOf(const std::vector<std::string>& ids, const std::string& id) {
  const auto found = std::find_if(ids.begin(), ids.end(), [&](const std::string& x) { return model::sameText(x, id); });
  if (found == ids.end()) return std::nullopt;
  return static_cast<int64_t>(found - ids.begin());
}

std::optional<int64_t> pagePosition(const model::Layout& layout, const std::string& id) {
  const std::vector<model::Page>& pages = layout.pages.get();
  const auto found =
      std::find_if(pages.begin(), pages.end(), [&](const model::Page& page) { return model::sameText(page.id, id); });
  if (found == pages.end()) return std::nullopt;
  return static_cast<int64_t>(found - pages.begin());
}

// Where a gap's centre lies in the row: the middle of the spacing before page `gap`.
double gapCentreX(const editor::PageReorderGeometry& geometry, int64_t gap) {
  return geometry.leading() + geometry.pitch() * static_cast<double>(gap) - geometry.spacing() / 2;
}

}  // namespace

LeftWorkspaceColumnCarry::LeftWorkspaceColumnCarry(LeftWorkspaceColumn& column)
    : column_(column), model_(column.model_), executor_(column.executor_), inputs_(column.inputs_) {}

// ---- Page carry -------------------------------------------------------------------------------

std::optional<std::string> LeftWorkspaceColumnCarry::pageHitTest(Point point) const {
  const workspace::WorkspaceModel& model = *model_;
  if (settlingPage_ || model.draft().openFolder.get() || model.draft().carriedItem()) return std::nullopt;
  const std::optional<model::Layout> layout = model.draft().workingLayout();
  if (!layout) return std::nullopt;

  const std::optional<editor::PageReorderSession>& held = model.draft().pagePickup.get();
  const std::vector<std::string> ids = column_.workingPageIDs();
  std::vector<std::pair<int64_t, std::string>> order;
  order.reserve(ids.size());
  for (size_t position = 0; position < ids.size(); ++position) {
    order.emplace_back(static_cast<int64_t>(position), ids[position]);
  }
  // The held page is drawn over the page it covers, so it is asked first.
  if (held) {
    std::stable_partition(order.begin(), order.end(),
                          [&](const auto& entry) { return model::sameText(entry.second, held->pageID()); });
  }

  const editor::PageReorderGeometry geometry = column_.rowGeometry();
  const int64_t firstVisible = geometry.startIndex();
  const int64_t endVisible = firstVisible + geometry.visibleCount();
  const double scale = inputs_.layoutScale;
  for (const auto& [position, id] : order) {
    const std::optional<int64_t> index = pagePosition(*layout, id);
    if (!index) continue;
    const bool isHeld = held && model::sameText(id, held->pageID());
    // Pages scrolled out of the viewport keep frames beside the visible ones, but the row's
    // mask hides them: only the visible pages and the held page can be hit.
    if (!isHeld && (position < firstVisible || position >= endVisible)) continue;
    const double x =
        isHeld ? model.draft().carriedPageX.get() : geometry.pageFrame(position, column_.pageHeight()).minX();
    if (!Rect{x, 0, column_.pageWidth(), column_.pageHeight()}.contains(point)) continue;
    const model::Page& page = layout->pages.get()[static_cast<size_t>(*index)];
    if (editor::PagePickupHitTesting::canPickUpPage(*layout, page, Point{(point.x - x) / scale, point.y / scale})) {
      return id;
    }
    return std::nullopt;
  }
  if (held) return std::string(kGapHitID);
  return std::nullopt;
}

void LeftWorkspaceColumnCarry::pickUpPage(const std::string& pageID, Point point) {
  if (settlingPage_) return;
  const std::optional<int64_t> position = positionOf(column_.workingPageIDs(), pageID);
  if (!position) return;
  const double frameMinX = column_.rowGeometry().pageFrame(*position, column_.pageHeight()).minX();
  pickupViewport_ = column_.effectiveViewport();
  model_->draft().pickUpPage(pageID, point.x, frameMinX, column_.pageWidth());
  // The model refuses silently; without a carry there is no viewport to return to.
  if (!model_->draft().pagePickup.get()) pickupViewport_.reset();
  column_.notifyViewStateChanged();
}

void LeftWorkspaceColumnCarry::movePage(Point point, Rect visibleRect) {
  // From now on the stored scroll position is the one that followed the insertion point.
  column_.setViewport(column_.effectiveViewport());
  pickupVisibleRect_ = visibleRect;
  model_->draft().movePageReorderInsertion(column_.rowGeometry(), visibleRect, point.x, column_.pageWidth());
  column_.animateRow();
  column_.notifyViewStateChanged();
}

void LeftWorkspaceColumnCarry::finishPageCarry(bool commit) {
  const std::optional<editor::PageReorderSession> session = model_->draft().pagePickup.get();
  if (!session) return;
  const SettlingPage settling{session->pageID(), crypto::Uuid::random()};
  const double releaseX = model_->draft().carriedPageX.get();

  editor::PageViewport target = column_.effectiveViewport();
  if (commit) {
    target = editor::PageViewport(column_.pageCount(), target.visibleCount(), target.startIndex());
  } else if (pickupViewport_) {
    target = *pickupViewport_;
  }

  settlingPage_ = settling;
  settlingPageX_ = releaseX;
  column_.setViewport(target);
  if (commit) {
    model_->draft().commitPageReorder();
  } else {
    model_->draft().cancelPagePickup();
  }
  pickupViewport_.reset();
  pickupVisibleRect_.reset();
  column_.animateRow();
  column_.notifyViewStateChanged();

  schedulePageHandoffCompletion();

  // The floating page glides from the release point to its slot in the new order.
  executor_.postAfter(seconds(kSettleToSlotSeconds), [weak = column_.weak_from_this(), this, settling] {
    const std::shared_ptr<LeftWorkspaceColumn> self = weak.lock();
    if (!self || !settlingPage_ || settlingPage_->generation != settling.generation) return;
    const std::optional<model::Layout> layout = model_->draft().workingLayout();
    if (!layout) return;
    const std::optional<int64_t> position = pagePosition(*layout, settling.pageID);
    if (!position) return;
    settlingPageX_ = self->rowGeometry().pageFrame(*position, self->pageHeight()).minX();
    self->notifyViewStateChanged();
  });
}

void LeftWorkspaceColumnCarry::cancelCarry() {
  if (model_->draft().pagePickup.get()) {
    finishPageCarry(false);
  } else if (model_->draft().openFolder.get()) {
    // The folder stays open; only what the pointer holds is let go.
    model_->draft().clearCarryState();
  } else {
    model_->draft().clearCarryAndSelection();
  }
}

// ---- Edge paging ------------------------------------------------------------------------------

int LeftWorkspaceColumnCarry::pageEdgeDirection(Point point, Rect visibleRect) const {
  const double width = column_.pageWidth();
  const double x = point.x - width * model_->draft().pickupGripFraction;
  return editor::PageReorderEdgeDirection::direction(x, width, visibleRect);
}

bool LeftWorkspaceColumnCarry::canAdvanceViewport(int direction) const {
  const editor::PageViewport viewport = column_.effectiveViewport();
  if (direction < 0) return viewport.startIndex() > 0;
  return viewport.startIndex() < viewport.totalCount() - viewport.visibleCount();
}

bool LeftWorkspaceColumnCarry::advanceViewport(int direction) {
  const int64_t before = column_.effectiveViewport().startIndex();
  editor::PageViewport next = column_.effectiveViewport();
  next.scroll(direction);
  column_.applyViewport(next, direction);
  column_.animateRow();
  return column_.effectiveViewport().startIndex() != before;
}

// ---- Settling hand-off ------------------------------------------------------------------------

void LeftWorkspaceColumnCarry::schedulePageHandoffCompletion() {
  if (!settlingPage_) return;
  if (pageHandoffCompletion_) *pageHandoffCompletion_ = true;

  // The floating page stays until the row motion has come to rest and the page has had
  // its own glide to the slot.
  const double remaining = column_.rowPresentation().completionTime - uptimeSeconds(executor_.clock());
  const double delay = std::max(std::max(remaining, 0.0) + kFrameSeconds, kRowMotionSeconds) + kFrameSeconds;

  auto cancelled = std::make_shared<bool>(false);
  pageHandoffCompletion_ = cancelled;
  executor_.postAfter(seconds(delay),
                      [weak = column_.weak_from_this(), this, cancelled, generation = settlingPage_->generation] {
                        if (*cancelled) return;
                        const std::shared_ptr<LeftWorkspaceColumn> self = weak.lock();
                        if (!self || !settlingPage_ || settlingPage_->generation != generation) return;
                        settlingPage_.reset();
                        settlingPageX_.reset();
                        pageHandoffCompletion_.reset();
                        self->notifyViewStateChanged();
                      });
}

void LeftWorkspaceColumnCarry::cancelPageHandoff() {
  if (pageHandoffCompletion_) *pageHandoffCompletion_ = true;
  const bool changed = settlingPage_ || settlingPageX_;
  pageHandoffCompletion_.reset();
  settlingPage_.reset();
  settlingPageX_.reset();
  if (changed) column_.notifyViewStateChanged();
}

// ---- Insertion --------------------------------------------------------------------------------

std::optional<int64_t> LeftWorkspaceColumnCarry::insertionGapIndex(Point point) const {
  const workspace::WorkspaceModel& model = *model_;
  if (model.draft().pageRenameID().get() || model.draft().folderNaming().get() || model.draft().openFolder.get() ||
      model.draft().pagePickup.get() || model.draft().folderCreationFolder() || model.isDeviceBusy() ||
      !model.draft().editor().get()) {
    return std::nullopt;
  }
  if (column_.pageCount() == 0) {
    if (Rect{0, 0, inputs_.width, column_.pageHeight()}.contains(point)) return 0;
    return std::nullopt;
  }
  if (point.y < 0 || point.y > column_.pageHeight()) return std::nullopt;
  const std::optional<int64_t> gap = column_.rowGeometry().gapIndex(point.x);
  if (!gap) return std::nullopt;
  // The gap after the last visible page still counts: it adds a page at the row's end.
  const editor::PageViewport viewport = column_.effectiveViewport();
  if (*gap < viewport.startIndex() || *gap > viewport.startIndex() + viewport.visibleCount()) return std::nullopt;
  return gap;
}

void LeftWorkspaceColumnCarry::hoverInsertion(std::optional<Point> point, Rect visibleRect) {
  const std::optional<int64_t> gap = point ? insertionGapIndex(*point) : std::nullopt;
  bool changed = false;
  if (!(insertionVisibleRect_ == visibleRect)) {
    insertionVisibleRect_ = visibleRect;
    changed = true;
  }
  if (gap != hoveredInsertionIndex_) {
    hoveredInsertionIndex_ = gap;
    changed = true;
  }
  if (changed) column_.notifyViewStateChanged();
}

Rect LeftWorkspaceColumnCarry::insertionMarkerFrame(int64_t gap, std::optional<Rect> visibleRect) const {
  Rect visible = visibleRect.value_or(insertionVisibleRect_);
  if (visible.isEmpty()) visible = Rect{0, 0, inputs_.width, column_.pageHeight()};
  const double centreX = column_.pageCount() == 0 ? inputs_.width / 2 : gapCentreX(column_.rowGeometry(), gap);
  const double centreY =
      std::min(std::max(column_.pageHeight() / 2, visible.minY() + kMarkerInset), visible.maxY() - kMarkerInset);
  return Rect{centreX - kMarkerSide / 2, centreY - kMarkerSide / 2, kMarkerSide, kMarkerSide};
}

std::optional<int64_t> LeftWorkspaceColumnCarry::insertionHitTest(Point point, Rect visibleRect) const {
  const std::optional<int64_t> gap = insertionGapIndex(point);
  if (!gap || !insertionMarkerFrame(*gap, visibleRect).contains(point)) return std::nullopt;
  return gap;
}

void LeftWorkspaceColumnCarry::insertPage(int64_t index) {
  if (!model_->draft().insertPage(index)) return;
  // Bring the new page into view.
  editor::PageViewport next = column_.effectiveViewport();
  const int64_t start = next.startIndex();
  const int64_t end = start + next.visibleCount();
  if (index < start) {
    next.scroll(index - start);
  } else if (index >= end) {
    next.scroll(index - end + 1);
  }
  column_.setViewport(next);
  column_.animateRow();
}

std::optional<Rect> LeftWorkspaceColumnCarry::insertedPageFrame() const {
  const std::optional<std::string>& inserted = model_->draft().lastInsertedPageID.get();
  if (!inserted) return std::nullopt;
  const std::optional<model::Layout> layout = model_->draft().workingLayout();
  if (!layout) return std::nullopt;
  const std::optional<int64_t> position = pagePosition(*layout, *inserted);
  if (!position) return std::nullopt;
  return column_.rowGeometry().pageFrame(*position, column_.pageHeight());
}

}  // namespace tessaloom::ui::window
