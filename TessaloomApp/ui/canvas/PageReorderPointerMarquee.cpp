// Marquee selection: a primary press stored as a marquee press becomes a rubber band once
// the pointer has moved 5 points from where it began. While dragging, the band is reported
// with the items it covers; on release a started marquee is finished (the workspace picks
// the selection up as a group), and a press that never started is replayed as the plain
// click it was.
#include <algorithm>
#include <cmath>
#include <vector>

#include "TessaloomApp/ui/canvas/PageReorderPointer.h"
#include "TessaloomLayout/editor/ItemGroupSelection.h"

namespace tessaloom::ui::canvas {

namespace {

using Source = editor::ItemGroupSource;

// The frame overlaps the band with a positive area on both axes; touching is not enough.
bool overlapsStrictly(const model::Rect& band, const model::Rect& frame) {
  return band.minX() < frame.maxX() && frame.minX() < band.maxX() && band.minY() < frame.maxY() &&
         frame.minY() < band.maxY();
}

}  // namespace

std::optional<model::Point> PageReorderPointer::marqueeDragPoint(const MarqueePress& press, Point windowPoint) const {
  const auto& config = *configuration_;
  switch (press.source.kind) {
    case Source::Kind::page:
    case Source::Kind::dock: {
      const auto document = unclippedDocumentPoint(windowPoint);
      if (!document) return std::nullopt;
      return config.marqueePagePoint(press.source.pageID, *document);
    }
    case Source::Kind::bank: return config.marqueeBankPoint(windowPoint);
    case Source::Kind::workspace: {
      const auto point = config.workspaceMarqueePoint(windowPoint);
      if (!point) return std::nullopt;
      return config.clampWorkspaceMarqueeEndpoint(press.start, *point);
    }
  }
  return std::nullopt;
}

std::optional<PageReorderPointerConfiguration::ReleasePoint> PageReorderPointer::marqueeReleasePoint(
    const MarqueePress& press, Point windowPoint) const {
  const auto& config = *configuration_;
  switch (press.source.kind) {
    case Source::Kind::page:
    case Source::Kind::dock: {
      const auto point = marqueeDragPoint(press, windowPoint);
      if (!point) return std::nullopt;
      return Configuration::ReleasePoint{*point, false};
    }
    case Source::Kind::bank: {
      auto point = config.marqueeBankPoint(windowPoint);
      if (!point) point = config.bankPoint(windowPoint);
      if (!point) return std::nullopt;
      return Configuration::ReleasePoint{*point, true};
    }
    case Source::Kind::workspace: return config.workspaceMarqueeReleasePoint(windowPoint);
  }
  return std::nullopt;
}

void PageReorderPointer::dragMarquee(Point windowPoint) {
  const auto config = configuration_;
  if (!marqueePress_ || !config) return;
  MarqueePress press = *marqueePress_;
  const auto current = marqueeDragPoint(press, windowPoint);
  if (!current) return;
  if (!press.didStart) {
    // Until the pointer has moved far enough the press stays a press.
    if (!editor::ItemGroupSelection::isMarqueeDrag(press.start, *current)) return;
    config->beginMarquee(press.source, press.start);
    press.didStart = true;
  }
  const Rect band{std::min(current->x, press.start.x), std::min(current->y, press.start.y),
                  std::abs(current->x - press.start.x), std::abs(current->y - press.start.y)};
  const auto candidates = config->marqueeCandidates(press.source);
  const auto items = editor::ItemGroupSelection::items(band, candidates);
  std::vector<Rect> frames;
  for (const auto& candidate : candidates) {
    if (std::find(items.begin(), items.end(), candidate.item) != items.end() &&
        overlapsStrictly(band, candidate.frame)) {
      frames.push_back(candidate.frame);
    }
  }
  config->updateMarquee(press.source, band, items, frames);
  marqueePress_ = std::move(press);
}

void PageReorderPointer::releaseMarquee(WindowId window, bool replaying, Point windowPoint) {
  // The final band reaches the point of release even without a drag event there.
  if (marqueePress_ && marqueePress_->source.kind == Source::Kind::workspace) dragMarquee(windowPoint);
  if (marqueePress_) {
    const MarqueePress press = *marqueePress_;
    if (press.didStart) {
      completeMarquee(press, windowPoint);
    } else if (press.deferredClick) {
      // Neither a new press nor a workspace click report comes of the replayed mouse-down.
      replayingDeferredMarqueeClick_ = true;
      route(*press.deferredClick, window, replaying);
      replayingDeferredMarqueeClick_ = false;
    }
  }
  marqueePress_.reset();
  consumedClick_ = false;
}

void PageReorderPointer::completeMarquee(const MarqueePress& press, Point windowPoint) {
  const auto config = configuration_;
  if (!config) return;
  const auto release = marqueeReleasePoint(press, windowPoint);
  if (!release) {
    config->cancelMarquee();
    return;
  }
  // A later cancel of the group carry returns the canvas to this view.
  savedNativePosition_ = currentNativePosition();
  pendingDrop_ = false;
  config->finishMarquee(press.source, release->point, release->inBank);
  rememberPointer(windowPoint);
  lastDeliveredDocumentPoint_.reset();

  // Draws the group just picked up under the pointer at once.
  const auto window = scrollView_->hasScrollView() ? scrollView_->scrollViewWindow() : std::nullopt;
  if (!window) return;
  postWeakly([window = *window, windowPoint](PageReorderPointer& pointer) {
    const CanvasHost& host = *pointer.scrollView_;
    if (!host.windowExists(window) || !host.hasScrollView() || host.scrollViewWindow() != window) return;
    if (!pointer.configuration_ || !pointer.configuration_->isGroupCarrying) return;
    pointer.deliverPointer(true, windowPoint);
  });
}

}  // namespace tessaloom::ui::canvas
