// Scroll-wheel navigation: a scroll gesture over the canvas either scrolls the canvas (the
// event goes on to the scroll view) or turns one page of the page strip or of the open
// folder. Who owns a gesture is decided once, from where it began and which axis its first
// few points or lines favour; a horizontal swipe then turns at most one page.
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/canvas/PageReorderPointer.h"

namespace tessaloom::ui::canvas {

namespace {

// A phase-less event (a plain mouse wheel) more than this many seconds after the previous
// one starts a new gesture.
constexpr double kGestureGap = 0.25;
// The distance on the larger axis after which the owner is decided: points with precise
// deltas, lines otherwise.
constexpr double kPreciseDecisionThreshold = 3;
constexpr double kLineDecisionThreshold = 1;
// Horizontal wins only when it exceeds the vertical total by this factor.
constexpr double kHorizontalDominance = 1.25;
// The horizontal distance that turns one page.
constexpr double kPrecisePagingThreshold = 18;
constexpr double kLinePagingThreshold = 1;

bool hasPhase(uint32_t phase, uint32_t bits) { return (phase & bits) != 0; }

}  // namespace

void PageReorderPointer::resetScrollGesture() {
  scrollOwner_.reset();
  scrollRegion_.reset();
  scrollAxisX_ = 0;
  scrollAxisY_ = 0;
  navigationScrollDelta_ = 0;
  navigationScrollCommitted_ = false;
}

bool PageReorderPointer::handleScrollWheel(const PointerEvent& event) {
  const bool momentum = event.momentumPhase != ScrollPhase::none;
  const bool began = hasPhase(event.phase, ScrollPhase::began);
  const bool phaseless = event.phase == ScrollPhase::none;
  const bool cancelled = hasPhase(event.phase, ScrollPhase::cancelled);
  const bool finished = hasPhase(event.phase, ScrollPhase::ended | ScrollPhase::cancelled);
  const bool precise = event.hasPreciseScrollingDeltas;

  if (!momentum && (began || (phaseless && event.timestamp - lastNavigationScrollTime_ > kGestureGap))) {
    resetScrollGesture();
    if (configuration_ && configuration_->isFolderOpen) stopFolderEdgePaging();
  }
  lastNavigationScrollTime_ = event.timestamp;

  bool decidedByThisEvent = false;
  if (!scrollOwner_) {
    if (scrollRegion_ == ScrollOwner::workspace) {
      scrollOwner_ = ScrollOwner::workspace;
      return false;
    }
    if (!scrollRegion_) {
      const auto config = configuration_;
      if (!config) return false;
      const Point point = event.windowPoint;
      const auto document = documentPoint(point);
      const auto outsideFolder = [&] {
        if (!config->isFolderOpen) return true;
        return !config->folderPanelContains(*document) && !config->folderPageDotHitTest(*document);
      };
      if (momentum || config->isRenaming || config->isFolderNaming || !document ||
          (outsideFolder() && isOverControl(point))) {
        scrollRegion_ = ScrollOwner::workspace;
        scrollOwner_ = ScrollOwner::workspace;
        return false;
      }
      scrollRegion_ = config->isFolderOpen ? ScrollOwner::folder : ScrollOwner::strip;
    }
    if (finished || momentum) {
      scrollOwner_ = scrollRegion_;
      navigationScrollCommitted_ = true;
      return true;
    }
    scrollAxisX_ += event.scrollingDeltaX;
    scrollAxisY_ += event.scrollingDeltaY;
    const double threshold = precise ? kPreciseDecisionThreshold : kLineDecisionThreshold;
    // Held back from the canvas while the owner is undecided.
    if (std::max(std::abs(scrollAxisX_), std::abs(scrollAxisY_)) < threshold) return true;
    navigationScrollDelta_ = scrollAxisX_;
    if (!(std::abs(scrollAxisX_) > kHorizontalDominance * std::abs(scrollAxisY_))) {
      scrollOwner_ = ScrollOwner::workspace;
      return false;
    }
    scrollOwner_ = scrollRegion_;
    decidedByThisEvent = true;
  }

  if (scrollOwner_ == ScrollOwner::workspace) return false;
  // Momentum after a swipe never turns another page.
  if (momentum) return true;

  if (!cancelled && !navigationScrollCommitted_) {
    if (!decidedByThisEvent) navigationScrollDelta_ += event.scrollingDeltaX;
    const double threshold = precise ? kPrecisePagingThreshold : kLinePagingThreshold;
    if (std::abs(navigationScrollDelta_) >= threshold) {
      navigationScrollCommitted_ = true;
      // Content dragged to the left (a negative delta) brings the next page in.
      const int direction = navigationScrollDelta_ < 0 ? 1 : -1;
      const auto config = configuration_;
      if (scrollOwner_ == ScrollOwner::folder) {
        if (config && config->isFolderOpen && config->canMoveFolderPage(direction)) {
          config->moveFolderPage(direction);
          rememberPointer(event.windowPoint);
          deliverPointer(true, event.windowPoint);
        }
      } else if (config && !config->isFolderOpen && config->advanceViewport(direction)) {
        cancelPendingFolderDrop();
        stopPageEdgePaging();
        rememberPointer(event.windowPoint);
        if (event.window) schedulePointerRefresh(event, *event.window, true);
      }
    }
  }

  if (finished) navigationScrollCommitted_ = true;
  return true;
}

}  // namespace tessaloom::ui::canvas
