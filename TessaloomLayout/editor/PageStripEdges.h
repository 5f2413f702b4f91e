// Rules for the row of page pictures while the pointer carries something across it:
// holding at the row's edge pages onward (first after a short pause, then at a steady
// beat), the canvas scrolls faster the closer the pointer is to a scroll view's edge, a
// page pickup starts only on a page picture's empty background, and the pages column
// shows a window of a few page pictures at a time.
//
// Times are seconds of the caller's monotonic media clock, passed in by the caller.
#pragma once

#include <cstdint>
#include <optional>

#include "TessaloomLayout/editor/PageReorder.h"
#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::editor {

namespace PageReorderScrollTiming {
// Delay from reaching an edge to the first advance.
inline constexpr double firstAdvanceDelay = 0.3;
// Delay between later advances while the pointer stays at the edge.
inline constexpr double repeatInterval = 0.65;
}  // namespace PageReorderScrollTiming

namespace PageReorderEdgeDirection {
inline constexpr int leading = -1;  // towards earlier pages
inline constexpr int none = 0;
inline constexpr int trailing = 1;  // towards later pages

// Which edge of `visibleRect` a picture at `pageX`, `pageWidth` wide, lies at: trailing
// when it begins inside the rectangle and reaches its right edge, leading when it
// begins at or before the left edge and ends inside; a picture spanning the whole
// rectangle counts by the side its centre is on. 0 for bad input.
int direction(double pageX, double pageWidth, const model::Rect& visibleRect);
}  // namespace PageReorderEdgeDirection

// The beat of edge paging: no advance for a moment after the pointer reaches an edge,
// then one advance per interval while it stays there.
class PageReorderEdgeCadence {
 public:
  int direction() const { return direction_; }
  const std::optional<double>& nextAdvance() const { return nextAdvance_; }

  // Records the edge under the pointer (its sign counts) at time `now`. Staying at the
  // same edge keeps the schedule; reaching another edge schedules the first advance;
  // leaving the edges clears it. A non-finite time changes nothing.
  void update(int direction, double now);
  // True when an advance is due at `now`, and schedules the next one.
  bool shouldAdvance(double now);

  bool operator==(const PageReorderEdgeCadence&) const = default;

 private:
  int direction_ = 0;
  std::optional<double> nextAdvance_;
};

namespace PageEdgeScroll {
inline constexpr double maximumSpeed = 3;
inline constexpr double minimumSpeed = 0.35;

// The signed scroll step for a pointer at `position` along a scrollable `length` with
// an edge zone of `edgeZone` (at most half the length): from 3 at an edge down to 0.35
// at the zone's inner border, negative towards the leading edge; 0 outside the zones
// and for bad input.
double velocity(double position, double length, double edgeZone);
}  // namespace PageEdgeScroll

namespace PagePickupHitTesting {
// True when a press at `point` on the phone picture of `page` lands on its empty
// background: not on an icon, a caption, a widget or an unknown item, not on the Dock,
// not outside the picture, and not on the strip of unresolved items above the Dock.
bool canPickUpPage(const model::Layout& layout, const model::Page& page, model::Point point);
}  // namespace PagePickupHitTesting

// The window of page pictures shown in the pages column. Always
// 0 <= visibleCount <= totalCount, visibleCount >= 1 when there are pages, and
// 0 <= startIndex <= totalCount - visibleCount.
class PageViewport {
 public:
  PageViewport() = default;
  PageViewport(int64_t totalCount, int64_t visibleCount, int64_t startIndex);

  int64_t totalCount() const { return totalCount_; }
  int64_t visibleCount() const { return visibleCount_; }
  int64_t startIndex() const { return startIndex_; }

  // New counts, keeping the start as far as they allow.
  void update(int64_t totalCount, int64_t visibleCount);

  IndexRange visibleRange() const { return {startIndex_, startIndex_ + visibleCount_}; }
  bool canScrollBackward() const { return startIndex_ > 0; }
  bool canScrollForward() const { return startIndex_ < totalCount_ - visibleCount_; }
  // Moves the start by `delta` pages, stopping at either end.
  void scroll(int64_t delta);

  bool operator==(const PageViewport&) const = default;

 private:
  void assign(int64_t totalCount, int64_t visibleCount, int64_t startIndex);

  int64_t totalCount_ = 0;
  int64_t visibleCount_ = 0;
  int64_t startIndex_ = 0;
};

}  // namespace tessaloom::editor
