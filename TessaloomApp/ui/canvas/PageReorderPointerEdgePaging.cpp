// Edge auto-paging while something is carried: holding the pointer near the left or right
// edge of the visible canvas advances the page strip (or scrolls a zoomed-in canvas), and
// holding it near the open folder's edge turns the folder's pages.
//
// A carried page steps by a cadence (first step 0.3 s after reaching the edge, then every
// 0.65 s); a carried item or group runs a fractional page counter whose speed grows
// towards the edge, and advances one page each time it reaches a whole page. An open
// folder turns by its own cadence (0.55 s, then every second).
//
// Each engine runs a repeating timer (60 Hz for the strip, 30 Hz for the folder) made of
// posts on the main executor. A fire does nothing once its timer has been stopped or
// replaced, and the tick it posts runs only while the engine's identity is still the one
// the timer was started with.
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/canvas/PageReorderPointer.h"
#include "TessaloomLayout/model/WorkspaceCanvasGeometry.h"

namespace tessaloom::ui::canvas {

namespace {

constexpr double kPageTimerInterval = 1.0 / 60;
constexpr double kFolderTimerInterval = 1.0 / 30;
// A longer gap between speed-paced ticks (a busy main thread) counts as this much.
constexpr double kLongestTickStep = 0.1;
// Above this magnification the canvas scrolls natively once the strip cannot advance.
constexpr double kNativeScrollMagnification = 1.0001;
// Smaller native scrolls are not made.
constexpr double kSmallestNativeScroll = 0.001;

}  // namespace

void PageReorderPointer::updatePageEdgePaging(int direction) {
  const double now = mediaTime();
  pageEdgeCadence_.update(direction, now);
  if (direction != edgeDirection_) {
    edgeDirection_ = direction;
    edgePageRemainder_ = 0;
    lastEdgeTick_ = now;
  }
  if (edgeTimer_) return;
  edgePageRemainder_ = 0;
  lastEdgeTick_ = now;
  const Uuid identity = Uuid::random();
  edgeTimerIdentity_ = identity;
  edgeTimer_ = ++nextTimerSerial_;
  scheduleEdgeTimerFire(false, *edgeTimer_, identity, now + kPageTimerInterval);
}

void PageReorderPointer::stopPageEdgePaging() {
  edgeTimer_.reset();
  edgeTimerIdentity_.reset();
  lastEdgeTick_.reset();
  edgePageRemainder_ = 0;
  edgeDirection_ = 0;
  pageEdgeCadence_ = editor::PageReorderEdgeCadence();
}

void PageReorderPointer::updateFolderEdgePaging(std::optional<int> direction, double time) {
  const auto config = configuration_;
  if (std::isfinite(time) && config && config->folderPagingIsActive() && direction && *direction != 0 &&
      config->canMoveFolderPage(*direction)) {
    folderPageEdgeCadence_.update(*direction < 0 ? -1 : 1, time);
    if (!folderEdgeTimer_) {
      const Uuid identity = Uuid::random();
      folderEdgeTimerIdentity_ = identity;
      folderEdgeTimer_ = ++nextTimerSerial_;
      scheduleEdgeTimerFire(true, *folderEdgeTimer_, identity, mediaTime() + kFolderTimerInterval);
    }
    return;
  }
  stopFolderEdgePaging();
}

void PageReorderPointer::stopFolderEdgePaging() {
  folderEdgeTimer_.reset();
  folderEdgeTimerIdentity_.reset();
  folderPageEdgeCadence_ = editor::FolderPageEdgeCadence();
}

void PageReorderPointer::scheduleEdgeTimerFire(bool folder, uint64_t timer, Uuid identity, double due) {
  postWeaklyAfter(due - mediaTime(), [folder, timer, identity, due](PageReorderPointer& pointer) {
    // A stopped or replaced timer fires no more.
    if ((folder ? pointer.folderEdgeTimer_ : pointer.edgeTimer_) != timer) return;
    pointer.postWeakly([folder, identity](PageReorderPointer& later) {
      if ((folder ? later.folderEdgeTimerIdentity_ : later.edgeTimerIdentity_) != identity) return;
      if (folder) {
        later.folderEdgeTick(later.mediaTime());
      } else {
        later.pageEdgeTick();
      }
    });
    // Like a run-loop timer, fires missed while the main thread was busy are skipped.
    const double interval = folder ? kFolderTimerInterval : kPageTimerInterval;
    const double now = pointer.mediaTime();
    double next = due + interval;
    if (next < now) next += std::ceil((now - next) / interval) * interval;
    pointer.scheduleEdgeTimerFire(folder, timer, identity, next);
  });
}

std::optional<model::Point> PageReorderPointer::viewportPoint(Point windowPoint) const {
  if (!scrollView_->hasScrollView() || !scrollView_->hasDocumentView()) return std::nullopt;
  const auto document = scrollView_->windowToDocument(windowPoint);
  const Rect visible = scrollView_->documentVisibleRect();
  if (!document || !visible.contains(*document)) return std::nullopt;
  const CanvasHost* magnifier = magnifyingScrollView();
  const double magnification = magnifier ? magnifier->magnification() : 1;
  return Point{magnification * (document->x - visible.minX()), magnification * (document->y - visible.minY())};
}

int PageReorderPointer::pageEdgeDirectionAt(Point windowPoint) const {
  const auto config = configuration_;
  if (!config || !config->isCarrying || config->isItemCarrying || !scrollView_->hasScrollView()) return 0;
  const auto window = scrollView_->scrollViewWindow();
  if (!window || !scrollView_->contentViewContains(*window, windowPoint) || !scrollView_->hasDocumentView()) return 0;
  const auto document = scrollView_->windowToDocument(windowPoint);
  if (!document) return 0;
  return config->pageEdgeDirection(*document, scrollView_->documentVisibleRect());
}

bool PageReorderPointer::scrollCanvasNatively(double delta) {
  CanvasHost* magnifier = magnifyingScrollView();
  if (!magnifier || !magnifier->magnifierHasDocumentView()) return false;
  const Rect clip = magnifier->magnifierClipFrame();
  const double visibleWidth =
      model::WorkspaceCanvasGeometry::unscaledSize(clip.width, clip.height, magnifier->magnification()).width;
  const double largestX = std::max(magnifier->magnifierDocumentBounds().width - visibleWidth, 0.0);
  const Rect current = magnifier->magnifierDocumentVisibleRect();
  const double x = std::clamp(current.minX() + visibleWidth * delta, 0.0, largestX);
  if (!(std::abs(x - current.minX()) > kSmallestNativeScroll)) return false;
  magnifier->scrollClipTo({x, current.minY()});
  return true;
}

void PageReorderPointer::pageEdgeTick() {
  const auto config = configuration_;
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (!config || !config->isCarrying || !window || !scrollView_->isKeyWindow(*window) || !lastWindowPoint_) {
    stopPageEdgePaging();
    return;
  }
  const double now = mediaTime();
  const Point point = *lastWindowPoint_;

  if (config->isItemCarrying) {
    const auto viewport = viewportPoint(point);
    const double speed = viewport ? edgeSpeed(*viewport) : 0;
    if (speed == 0) {
      stopPageEdgePaging();
      return;
    }
    const double elapsed = lastEdgeTick_ ? now - *lastEdgeTick_ : 0;
    lastEdgeTick_ = now;
    if (elapsed <= 0) return;
    const double step = std::min(elapsed, kLongestTickStep);
    const int direction = speed < 0 ? -1 : 1;
    if (config->canAdvanceViewport(direction)) {
      edgePageRemainder_ += speed * step;
      if (std::abs(edgePageRemainder_) < 1) return;
      if (config->advanceViewport(direction)) {
        edgePageRemainder_ -= direction;
        redeliverAfterAdvance();
      } else {
        stopPageEdgePaging();
      }
      return;
    }
    // The strip is at its end: a zoomed-in canvas scrolls on at the same speed, in visible
    // widths per second.
    edgePageRemainder_ = 0;
    const CanvasHost* magnifier = magnifyingScrollView();
    if (magnifier && magnifier->magnification() > kNativeScrollMagnification && scrollCanvasNatively(speed * step)) {
      deliverPointer(true, point);
      return;
    }
    stopPageEdgePaging();
    return;
  }

  const int direction = pageEdgeDirectionAt(point);
  pageEdgeCadence_.update(direction, now);
  if (direction == 0 || !config->canAdvanceViewport(direction)) {
    stopPageEdgePaging();
    return;
  }
  if (!pageEdgeCadence_.shouldAdvance(now)) return;
  if (config->advanceViewport(direction)) {
    redeliverAfterAdvance();
  } else {
    stopPageEdgePaging();
  }
}

// The carried page or item lands on the new page under a pointer that did not move.
void PageReorderPointer::redeliverAfterAdvance() {
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (!window || !lastWindowPoint_ || !edgeTimer_) return;
  postWeakly([window = *window, timer = *edgeTimer_, point = *lastWindowPoint_](PageReorderPointer& pointer) {
    const CanvasHost& host = *pointer.scrollView_;
    if (!host.windowExists(window)) return;
    if (!pointer.configuration_ || !pointer.configuration_->isCarrying || pointer.edgeTimer_ != timer) return;
    if (!host.hasScrollView() || host.scrollViewWindow() != window || pointer.lastWindowPoint_ != point) return;
    pointer.deliverPointer(true, point);
  });
}

void PageReorderPointer::folderEdgeTick(double time) {
  const auto config = configuration_;
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (!std::isfinite(time) || !config || !config->folderPagingIsActive() || !window ||
      !scrollView_->isKeyWindow(*window) || !lastWindowPoint_) {
    stopFolderEdgePaging();
    return;
  }
  const Point point = *lastWindowPoint_;
  // The folder's edge is measured where delivery measures it: in the Bank for a folder
  // anchored there, on the canvas otherwise.
  const auto edgePoint = config->isFolderAnchoredInBank ? config->bankPoint(point) : documentPoint(point);
  const auto direction = edgePoint ? config->folderEdgeDirection(*edgePoint) : std::nullopt;
  if (!direction || *direction != folderPageEdgeCadence_.direction() || !config->canMoveFolderPage(*direction)) {
    stopFolderEdgePaging();
    return;
  }
  if (!folderPageEdgeCadence_.advanceIfDue(time)) return;
  config->moveFolderPage(*direction);
  rememberPointer(point);
  deliverPointer(true, point);
  const auto current = configuration_;
  if (!current || !current->canMoveFolderPage(*direction)) stopFolderEdgePaging();
}

}  // namespace tessaloom::ui::canvas
