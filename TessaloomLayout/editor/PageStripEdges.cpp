/*
 * Decides when a page drag near an edge should scroll, how fast, and where a page may be picked up
 * at all. The edge direction is fed to the cadence through update, and shouldAdvance then says
 * whether a step is due; the caller supplies the clock to both. Edge scroll velocity is a separate
 * stateless calculation. The viewport holds the window of visible pages and keeps its start within
 * bounds after each change.
 */
#include "TessaloomLayout/editor/PageStripEdges.h"

#include <algorithm>
#include <cmath>

#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::editor {

using namespace model;

// --- Edge direction ----------------------------------------------------------------

int PageReorderEdgeDirection::direction(double pageX, double pageWidth, const Rect& visibleRect) {
  if (!std::isfinite(pageX) || !(std::isfinite(pageWidth) && pageWidth > 0) || !std::isfinite(visibleRect.minX()) ||
      !std::isfinite(visibleRect.maxX()) || !(visibleRect.width > 0)) {
    return none;
  }
  const double pageMaxX = pageX + pageWidth;
  // Touching an edge is enough. For a visible span of 0 to 300 and a page 100 wide, x = 200 gives
  // trailing, 199 gives none and 0 gives leading.
  if (pageX > visibleRect.minX()) return visibleRect.maxX() <= pageMaxX ? trailing : none;
  if (pageMaxX < visibleRect.maxX()) return leading;
  // Here the page covers the visible span on both sides, so the edges cannot decide and the
  // centres are compared.
  const double centre = pageX + pageWidth / 2;
  if (centre < visibleRect.midX()) return leading;
  if (centre > visibleRect.midX()) return trailing;
  return none;
}

// --- Cadence -----------------------------------------------------------------------

void PageReorderEdgeCadence::update(int direction, double now) {
  if (!std::isfinite(now)) return;
  const int sign = (direction > 0) - (direction < 0);
  // Repeated updates in the same direction must not restart the delay, or frequent drag events
  // would keep pushing the first advance away.
  if (sign == direction_) return;
  direction_ = sign;
  nextAdvance_ = sign != 0 ? std::optional<double>(now + PageReorderScrollTiming::firstAdvanceDelay) : std::nullopt;
}

bool PageReorderEdgeCadence::shouldAdvance(double now) {
  if (!std::isfinite(now) || direction_ == 0 || !nextAdvance_ || now < *nextAdvance_) return false;
  // A true result uses up the deadline. The next one counts from now, not from the old deadline,
  // so a late call yields one advance rather than a burst of missed ones.
  nextAdvance_ = now + PageReorderScrollTiming::repeatInterval;
  return true;
}

// --- Edge scroll -------------------------------------------------------------------

double PageEdgeScroll::velocity(double position, double length, double edgeZone) {
  const double p = position;
  const double l = length;
  if (!std::isfinite(p) || !std::isfinite(l) || !std::isfinite(edgeZone) || p < 0 || l <= 0 || edgeZone <= 0 || p > l) {
    return 0;
  }
  const double middle = l / 2;
  if (p == middle) return 0;
  // Capping the zone at half the length keeps the two zones from overlapping on a short strip.
  const double zone = std::min(edgeZone, middle);
  const auto speed = [](double t) {
    // Falls linearly from maximumSpeed at the edge to minimumSpeed at the inner end of the zone.
    // With a length of 300 and a zone of 50, position 25 gives t = 0.5 and the speed midway
    // between them, negative because it lies in the first half.
    return t <= 0 ? maximumSpeed : maximumSpeed - (maximumSpeed - minimumSpeed) * std::min(t, 1.0);
  };
  if (p < middle && p <= zone) return -speed(p / zone);
  if (p > middle && l - p <= zone) return speed((l - p) / zone);
  return 0;
}

// --- Page pickup -------------------------------------------------------------------

namespace {

// Height of the strip of unresolved items drawn directly above the Dock.
constexpr double kUnresolvedStripHeight = 25;

// Moves a frame given relative to a cell into the coordinates of the cell itself; only the origin
// of by is used.
Rect offset(const Rect& r, const Rect& by) { return {r.x + by.x, r.y + by.y, r.width, r.height}; }

}  // namespace

// A page can be picked up only from its empty space, so each test looks for something that claims
// the point first. Space inside an app or folder cell but outside its icon and caption still
// counts as empty, whereas a widget or unknown item claims its whole cell.
bool PagePickupHitTesting::canPickUpPage(const Layout& layout, const Page& page, Point point) {
  const bool hasUnresolved = !page.unresolvedItems.empty();
  const PhoneContentGeometry geometry(layout, hasUnresolved);
  const Size canvas = geometry.canvasSize();
  const Rect dock = geometry.dockFrame();
  if (!point.isFinite() || !Rect{0, 0, canvas.width, canvas.height}.contains(point) || dock.contains(point)) {
    return false;
  }
  if (hasUnresolved) {
    const Rect strip{dock.x, dock.minY() - kUnresolvedStripHeight, dock.width, kUnresolvedStripHeight};
    if (strip.contains(point)) return false;
  }
  for (const Placement& placement : page.placements) {
    const Rect cell = geometry.cellFrame(placement.cells);
    if (cell.isEmpty()) continue;
    switch (placement.item.kind) {
      case Item::Kind::app:
      case Item::Kind::folder:
        if (offset(geometry.iconFrame({cell.width, cell.height}), cell).contains(point) ||
            offset(geometry.captionFrame(std::max(cell.width, 0.0)), cell).contains(point)) {
          return false;
        }
        break;
      case Item::Kind::widget:
      case Item::Kind::unknown:
        if (cell.contains(point)) return false;
        break;
    }
  }
  return true;
}

// --- Viewport ----------------------------------------------------------------------

PageViewport::PageViewport(int64_t totalCount, int64_t visibleCount, int64_t startIndex) {
  assign(totalCount, visibleCount, startIndex);
}

void PageViewport::update(int64_t totalCount, int64_t visibleCount) { assign(totalCount, visibleCount, startIndex_); }

void PageViewport::scroll(int64_t delta) {
  if (delta >= 0) {
    // Limiting the delta before adding avoids integer overflow for huge values. With 5 pages, 3
    // visible and start 1, a delta of 10 adds 1 and a delta of -4 subtracts 1.
    startIndex_ += std::min(delta, totalCount_ - visibleCount_ - startIndex_);
  } else {
    startIndex_ += std::max(delta, -startIndex_);
  }
}

// Each line relies on the one before: the visible count is limited by the total, and the start by
// both. Without pages all three become 0, and shrinking from 5 pages to 3 with 3 visible pulls a
// start of 2 back to 0.
void PageViewport::assign(int64_t totalCount, int64_t visibleCount, int64_t startIndex) {
  totalCount_ = std::max<int64_t>(totalCount, 0);
  visibleCount_ = std::min(std::max<int64_t>(visibleCount, 1), totalCount_);
  startIndex_ = std::min(std::max<int64_t>(startIndex, 0), totalCount_ - visibleCount_);
}

}  // namespace tessaloom::editor
