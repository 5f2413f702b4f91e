/*
 * Decides where the callout card stands beside its target and which of its sides carries the
 * pointer. makeWalkthroughCalloutLayout derives settings from the cue, collects the rectangles the
 * card should leave visible, generates candidate frames on the target's four sides and keeps the
 * one with the lowest score. Without a target the card is simply centred.
 * WorkspaceWalkthroughCalloutPinning then holds on to a chosen layout for its cue, so that the
 * card stays put while something is being carried, and makes it again when the measured card
 * height changes.
 */
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCalloutPlacement.h"

#include <algorithm>
#include <cmath>

namespace tessaloom::ui::walkthrough {
namespace callout_detail {

using Edge = WorkspaceWalkthroughPointerEdge;
using Cue = WorkspaceWalkthroughCue;

// Space kept between the callout and the overlay's sides.
constexpr double kMargin = 12;
// Depth of the pointer strip across the edge that carries it.
constexpr double kPointerDepth = 12;
// Width of the pointer along its edge.
constexpr double kPointerWidth = 21;
// The pointer stays this far from the card's corners.
constexpr double kPointerInset = 28;
// Gap between the target and the callout.
constexpr double kTargetGap = 2;
// How close to the target the pointer's tip must come.
constexpr double kTipReach = 3;
// Positions tried along each side: 0, 1/8, ... 1.
constexpr int kSlideSteps = 8;

model::Point centre(const model::Rect& rect) { return {rect.midX(), rect.midY()}; }

// Grows on all four sides about the same centre: a 40 x 20 target grown by 3 becomes 46 x 26.
model::Rect grown(const model::Rect& rect, double by) {
  return {rect.x - by, rect.y - by, rect.width + 2 * by, rect.height + 2 * by};
}

double intersectionArea(const model::Rect& a, const model::Rect& b) {
  const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  // Rectangles that are apart on both axes give two negative lengths whose product would be
  // positive, so each is tested before multiplying. The negated form also turns a NaN into 0.
  if (!(width > 0) || !(height > 0)) return 0;
  return width * height;
}

// The area `frame` shares with the rectangles together, to the nearest whole point, halves
// away from zero.
double coveredArea(const model::Rect& frame, const std::vector<model::Rect>& rects) {
  // Where two rectangles overlap each other, the shared part is counted twice. Rounding lets
  // nearly equal areas tie, 119.8 and 120.2 both being 120, so that the next part of the score
  // decides.
  double sum = 0;
  for (const model::Rect& rect : rects) sum += intersectionArea(frame, rect);
  return std::round(sum);
}

// One possible position of the callout. The frame includes the pointer strip, the pointer offsets
// are measured from the frame's origin, the tip is in overlay coordinates, and edgePosition is the
// rank of the edge in the cue's order, lower being preferred.
struct Candidate {
  model::Rect frame;
  Edge edge = Edge::top;
  int edgePosition = 0;
  double pointerX = 0;
  double pointerY = 0;
  model::Point tip;
};

// An edge names the side of the callout that carries the pointer, so the callout stands on the
// opposite side of the target: a top pointer means a callout below it. Four edges with nine slides
// each give 36 candidates, and the list is never empty.
std::vector<Candidate> candidates(const WorkspaceWalkthroughCalloutInputs& in, const model::Rect& target,
                                  const std::array<Edge, 4>& edgeOrder) {
  std::vector<Candidate> result;
  result.reserve(4 * (kSlideSteps + 1));
  const double cardWidth = in.cardWidth;
  const double cardHeight = in.cardHeight;
  for (int position = 0; position < 4; ++position) {
    const Edge edge = edgeOrder[static_cast<size_t>(position)];
    const bool alongSide = edge == Edge::leading || edge == Edge::trailing;
    // The pointer strip adds depth only across the edge that carries it: a 280 x 160 card has a
    // 280 x 172 frame with a top pointer and a 292 x 160 frame with a leading one.
    const double frameWidth = alongSide ? cardWidth + kPointerDepth : cardWidth;
    const double frameHeight = alongSide ? cardHeight : cardHeight + kPointerDepth;
    const double extent = alongSide ? cardHeight : cardWidth;
    const double middle = alongSide ? target.midY() : target.midX();
    // The outer maximum keeps the upper limit from falling below the margin. In an overlay too
    // small for the frame, the frame starts at 12 and runs past the far side.
    const double maxX = std::max(in.overlayWidth - frameWidth - kMargin, kMargin);
    const double maxY = std::max(in.overlayHeight - frameHeight - kMargin, kMargin);
    for (int step = 0; step <= kSlideSteps; ++step) {
      const double t = static_cast<double>(step) / kSlideSteps;
      // Slides the card so that the pointer moves from 28 after its near corner to 28 before its
      // far one while still facing the target's middle. With a 280 wide card and a middle at 400,
      // the start goes from 372 down to 148.
      const double slide = (middle - kPointerInset) - (extent - 2 * kPointerInset) * t;
      double x = 0;
      double y = 0;
      switch (edge) {
        case Edge::top:
          x = slide;
          y = target.maxY() + kTargetGap;
          break;
        case Edge::bottom:
          x = slide;
          y = target.minY() - kTargetGap - frameHeight;
          break;
        case Edge::leading:
          x = target.maxX() + kTargetGap;
          y = slide;
          break;
        case Edge::trailing:
          x = target.minX() - kTargetGap - frameWidth;
          y = slide;
          break;
      }
      x = std::min(std::max(x, kMargin), maxX);
      y = std::min(std::max(y, kMargin), maxY);
      Candidate candidate;
      candidate.frame = {x, y, frameWidth, frameHeight};
      candidate.edge = edge;
      candidate.edgePosition = position;
      // Computed after the frame is clamped, so the pointer still turns towards the target when
      // the card had to shift. The inset can hold it short of the target, and the reach test in
      // the scoring then counts that candidate as a miss.
      candidate.pointerX = std::min(std::max(target.midX() - x, kPointerInset), cardWidth - kPointerInset);
      candidate.pointerY = std::min(std::max(target.midY() - y, kPointerInset), cardHeight - kPointerInset);
      // An unclamped tip lies kTargetGap, 2, from the target and so within kTipReach, 3. A frame
      // pushed back from the overlay's side can carry its tip out of that reach.
      switch (edge) {
        case Edge::top: candidate.tip = {x + candidate.pointerX, candidate.frame.minY()}; break;
        case Edge::bottom: candidate.tip = {x + candidate.pointerX, candidate.frame.maxY()}; break;
        case Edge::leading: candidate.tip = {candidate.frame.minX(), y + candidate.pointerY}; break;
        case Edge::trailing: candidate.tip = {candidate.frame.maxX(), y + candidate.pointerY}; break;
      }
      result.push_back(candidate);
    }
  }
  return result;
}

// The range of `i` (as a parameter along `from + delta * i / n`) for which a point lies within
// [low, high] on one axis, widened by one step on each side against rounding.
void narrowPathRange(double from, double delta, double n, double low, double high, double& first, double& last) {
  // Without movement on this axis either every step qualifies or none does. The range 1 to 0 marks
  // none and also avoids dividing by zero; a later call for the other axis cannot widen it again.
  if (delta == 0) {
    if (from < low || from > high) {
      first = 1;
      last = 0;
    }
    return;
  }
  double a = (low - from) * n / delta;
  double b = (high - from) * n / delta;
  if (a > b) std::swap(a, b);
  // The range is only ever tightened, so calling this for x and then y leaves the steps that
  // satisfy both. From 0 with delta 100, n 10 and limits 20 to 40, the bounds are 2 and 4, widened
  // to 1 and 5.
  first = std::max(first, std::floor(a) - 1);
  last = std::min(last, std::ceil(b) + 1);
}

// Squares of side max(24, the target's larger side) on the line from the carried item's centre
// towards the target's, up to three quarters of the way. Only those that can meet `region`
// are made: the others cover no candidate.
std::vector<model::Rect> pathSquares(const model::Rect& source, const model::Rect& target, const model::Rect& region) {
  std::vector<model::Rect> squares;
  const double side = std::max(24.0, std::max(target.width, target.height));
  const model::Point from = centre(source);
  const model::Point to = centre(target);
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  // The number of whole squares that fit in the distance. With side 60 and distance 480, n is 8
  // and the squares are steps 0 to 6, since 6 / 8 is exactly 0.75. Below 2 it becomes 1, which
  // leaves just the square on the source.
  double n = std::floor(std::hypot(dx, dy) / side);
  if (n < 2) n = 1;
  // Squares are made for i = 0, 1, ... while i / n <= 0.75.
  double first = 0;
  double last = std::floor(0.75 * n) + 1;
  const double half = side / 2;
  // The region is widened by half a side because the range is about square centres, and a square
  // reaches that far beyond its centre.
  narrowPathRange(from.x, dx, n, region.minX() - half, region.maxX() + half, first, last);
  narrowPathRange(from.y, dy, n, region.minY() - half, region.maxY() + half, first, last);
  first = std::max(first, 0.0);
  if (!(first <= last)) return squares;
  for (double k = 0; first + k <= last; ++k) {
    const double i = first + k;
    // This is the exact end of the path; `last` is only an upper bound with room for rounding.
    // Stopping is right because later steps lie still further along.
    if (!(i / n <= 0.75)) break;
    const double x = from.x + dx * i / n;
    const double y = from.y + dy * i / n;
    squares.push_back({x - half, y - half, side, side});
  }
  return squares;
}

// Every candidate frame lies in this rectangle: each is clamped to start at 12 and at most its
// own size plus 12 before the overlay's far side.
model::Rect candidateRegion(const WorkspaceWalkthroughCalloutInputs& in) {
  // The second term covers a small overlay: a frame starting at 12 with the pointer strip added
  // ends at 24 plus the card's width. For a 280 wide card in a 300 wide overlay that is 304, more
  // than the 288 of the first term. If a candidate could leave this region, pathSquares would drop
  // squares that it covers.
  const double right = std::max(in.overlayWidth - kMargin, 2 * kMargin + in.cardWidth);
  const double bottom = std::max(in.overlayHeight - kMargin, 2 * kMargin + in.cardHeight);
  return {kMargin, kMargin, right - kMargin, bottom - kMargin};
}

}  // namespace callout_detail

// The rectangle of the pointer in the same coordinates as the frame, centred on the pointer offset
// and lying inside the strip along its edge. Only the offset along that edge is used.
model::Rect WorkspaceWalkthroughCalloutPlacement::pointerFrame() const {
  using callout_detail::kPointerDepth;
  using callout_detail::kPointerWidth;
  const model::Rect& f = frame;
  switch (pointerEdge) {
    case WorkspaceWalkthroughPointerEdge::top:
      return {f.minX() + pointerX - kPointerWidth / 2, f.minY(), kPointerWidth, kPointerDepth};
    case WorkspaceWalkthroughPointerEdge::bottom:
      return {f.minX() + pointerX - kPointerWidth / 2, f.maxY() - kPointerDepth, kPointerWidth, kPointerDepth};
    case WorkspaceWalkthroughPointerEdge::leading:
      return {f.minX(), f.minY() + pointerY - kPointerWidth / 2, kPointerDepth, kPointerWidth};
    case WorkspaceWalkthroughPointerEdge::trailing:
      return {f.maxX() - kPointerDepth, f.minY() + pointerY - kPointerWidth / 2, kPointerDepth, kPointerWidth};
  }
  return {};
}

// The preferred edge comes first, then the opposite one, then the remaining pair. The index in
// this list becomes the edge rank in the score.
std::array<WorkspaceWalkthroughPointerEdge, 4> walkthroughEdgeOrder(WorkspaceWalkthroughPointerEdge preferred) {
  using E = WorkspaceWalkthroughPointerEdge;
  switch (preferred) {
    case E::top: return {E::top, E::bottom, E::leading, E::trailing};
    case E::bottom: return {E::bottom, E::top, E::leading, E::trailing};
    case E::leading: return {E::leading, E::trailing, E::top, E::bottom};
    case E::trailing: return {E::trailing, E::leading, E::top, E::bottom};
  }
  return {E::top, E::bottom, E::leading, E::trailing};
}

WorkspaceWalkthroughCalloutSettings walkthroughCalloutSettings(WorkspaceWalkthroughCue cue) {
  WorkspaceWalkthroughCalloutSettings settings;
  settings.preferredEdge = preferredPointerEdge(cue);
  settings.dropCue = isDropCue(cue);
  // The band lies just above the target, which is where the callout itself stands when its pointer
  // is on the bottom edge, so it is left out for that preference.
  settings.carryBand = settings.dropCue && settings.preferredEdge != WorkspaceWalkthroughPointerEdge::bottom;
  settings.pathSquares = settings.dropCue && cue != WorkspaceWalkthroughCue::holdAtFolderEdge;
  settings.edgeOrderFirst = (settings.dropCue && !isEdgeHoldCue(cue)) || isPickUpCue(cue);
  settings.edgeOrder = walkthroughEdgeOrder(settings.preferredEdge);
  return settings;
}

std::vector<WorkspaceWalkthroughAnchor> walkthroughCalloutAvoidedAnchors(WorkspaceWalkthroughCue cue) {
  const WorkspaceWalkthroughAnchor target = targetAnchor(cue);
  const std::span<const WorkspaceWalkthroughAnchor> related = contextAnchors(cue);
  std::vector<WorkspaceWalkthroughAnchor> avoided;
  for (WorkspaceWalkthroughAnchor anchor : alwaysAvoidedWalkthroughAnchors()) {
    // A control that the lesson points at or names as context is not one to keep clear of here.
    // The others keep their order.
    if (anchor == target || std::find(related.begin(), related.end(), anchor) != related.end()) continue;
    avoided.push_back(anchor);
  }
  return avoided;
}

// Leaves 12 on either side up to a width of 280: an overlay of 300 gives 276, one of 304 or more
// gives 280, and a tiny one still gives 1.
double walkthroughCalloutCardWidth(double overlayWidth) { return std::min(std::max(overlayWidth - 24, 1.0), 280.0); }

WorkspaceWalkthroughCalloutPlacement centredWalkthroughCalloutPlacement(double overlayWidth, double overlayHeight,
                                                                        double cardWidth, double cardHeight) {
  using callout_detail::kMargin;
  WorkspaceWalkthroughCalloutPlacement placement;
  // The frame is the bare card with no pointer strip added. When the card is too large to centre
  // within the margins, it starts at 12 on that axis.
  placement.frame = {std::max((overlayWidth - cardWidth) / 2, kMargin),
                     std::max((overlayHeight - cardHeight) / 2, kMargin), cardWidth, cardHeight};
  placement.pointerEdge = WorkspaceWalkthroughPointerEdge::top;
  placement.pointerX = cardWidth / 2;
  placement.pointerY = cardHeight / 2;
  return placement;
}

WorkspaceWalkthroughCalloutObstacles walkthroughCalloutObstacles(const WorkspaceWalkthroughCalloutInputs& in) {
  using namespace callout_detail;
  WorkspaceWalkthroughCalloutObstacles obstacles;
  if (!in.target) return obstacles;
  const model::Rect target = *in.target;
  const WorkspaceWalkthroughCalloutSettings settings = walkthroughCalloutSettings(in.cue);
  const double w = target.width;
  const double h = target.height;

  // What lies around the target, in order.
  std::vector<model::Rect> related = in.related;
  // The band ends level with the target's right side and begins a quarter of its width to the
  // left. A 40 x 20 target at 100, 200 gives a band at 90, 170 that is 50 wide and 30 high.
  if (settings.carryBand) related.push_back({target.minX() - 0.25 * w, target.minY() - 1.5 * h, 1.25 * w, 1.5 * h});
  if (settings.dropCue && in.source) related.push_back(*in.source);
  if (in.cue == Cue::placeBankGroupOnNewPage) related.push_back({target.maxX(), target.minY(), 3.4 * w, h});

  // The target and what lies beside it must stay in sight; what holds the target and the
  // always-visible controls are covered only when nothing better is left.
  const model::Point targetCentre = centre(target);
  obstacles.targetList.push_back(target);
  for (const model::Rect& rect : related) {
    (rect.contains(targetCentre) ? obstacles.softList : obstacles.targetList).push_back(rect);
  }
  obstacles.softList.insert(obstacles.softList.end(), in.backdrop.begin(), in.backdrop.end());
  obstacles.controlList = in.avoided;
  if (settings.pathSquares && in.source) obstacles.pathSquares = pathSquares(*in.source, target, candidateRegion(in));
  return obstacles;
}

PinnedCalloutLayout makeWalkthroughCalloutLayout(const WorkspaceWalkthroughCalloutInputs& in) {
  using namespace callout_detail;
  PinnedCalloutLayout layout;
  layout.cue = in.cue;
  layout.cardWidth = in.cardWidth;
  layout.cardHeight = in.cardHeight;
  if (!in.target) {
    layout.placement =
        centredWalkthroughCalloutPlacement(in.overlayWidth, in.overlayHeight, in.cardWidth, in.cardHeight);
    return layout;
  }
  const model::Rect target = *in.target;
  layout.target = target;
  const WorkspaceWalkthroughCalloutSettings settings = walkthroughCalloutSettings(in.cue);
  const WorkspaceWalkthroughCalloutObstacles obstacles = walkthroughCalloutObstacles(in);
  const std::vector<Candidate> all = candidates(in, target, settings.edgeOrder);

  const model::Rect reach = grown(target, kTipReach);
  const Candidate* best = nullptr;
  // Scores are compared from the first value to the last, so a later value matters only when all
  // earlier ones tie. Missing the target outweighs any covered area.
  std::array<double, 6> bestScore{};
  for (const Candidate& candidate : all) {
    const double misses = reach.contains(candidate.tip) ? 0 : 1;
    const double covered = coveredArea(candidate.frame, obstacles.targetList);
    const double onPath = coveredArea(candidate.frame, obstacles.pathSquares);
    const double controls = coveredArea(candidate.frame, obstacles.controlList);
    const double soft = coveredArea(candidate.frame, obstacles.softList);
    const auto position = static_cast<double>(candidate.edgePosition);
    // With edgeOrderFirst the edge rank comes before covered controls, so the preferred side is
    // kept even where it hides one. Otherwise the rank only settles ties that remain after both
    // areas.
    const std::array<double, 6> score = settings.edgeOrderFirst
                                            ? std::array<double, 6>{misses, covered, onPath, position, controls, soft}
                                            : std::array<double, 6>{misses, covered, onPath, controls, soft, position};
    // The strict comparison keeps the earlier candidate on a full tie, which means the earlier
    // edge and then the smaller slide step.
    if (best == nullptr || score < bestScore) {
      best = &candidate;
      bestScore = score;
    }
  }
  layout.placement.frame = best->frame;
  layout.placement.pointerEdge = best->edge;
  layout.placement.pointerX = best->pointerX;
  layout.placement.pointerY = best->pointerY;
  return layout;
}

// The pinned layout wins only while it belongs to the cue being shown. For any other cue, or none,
// the current layout is returned, which may be absent.
std::optional<PinnedCalloutLayout> WorkspaceWalkthroughCalloutPinning::shown(
    std::optional<WorkspaceWalkthroughCue> cue, const std::optional<PinnedCalloutLayout>& current) const {
  if (pinned_ && cue && pinned_->cue == *cue) return pinned_;
  return current;
}

void WorkspaceWalkthroughCalloutPinning::pin(const PinnedCalloutLayout& layout, bool isCarrying) {
  // Centred layouts have no target and are not pinned, so an existing pin stays in place when one
  // is offered.
  if (!layout.target) return;
  if (pinned_ == layout) return;
  // While something is carried, a new layout for the same cue is ignored and the callout does not
  // move under the gesture. A layout for another cue still replaces the pin.
  if (pinned_ && pinned_->cue == layout.cue && isCarrying) return;
  pinned_ = layout;
}

void WorkspaceWalkthroughCalloutPinning::cueChanged(const std::optional<PinnedCalloutLayout>& layout) {
  // The old pin is dropped first, so it is gone even when the new layout is absent or has no
  // target.
  pinned_.reset();
  if (layout) pin(*layout, false);
}

bool WorkspaceWalkthroughCalloutPinning::cardHeightChanged(double height, std::optional<WorkspaceWalkthroughCue> cue,
                                                           const MakeLayout& makeLayout) {
  // Accepts only a finite, positive height more than half a point from the last accepted one:
  // after 160, 160.5 is refused and 160.6 taken. Small steps are not lost, because the comparison
  // is with the accepted height and not the last one offered.
  if (!std::isfinite(height) || !(height > 0) || !(std::abs(height - cardHeight_) > 0.5)) return false;
  cardHeight_ = height;
  // Assigns the pin directly instead of calling pin, so the new height takes effect even during a
  // carry. The pinned width is kept.
  if (pinned_ && cue && pinned_->cue == *cue && makeLayout) pinned_ = makeLayout(*cue, pinned_->cardWidth, height);
  return true;
}

}  // namespace tessaloom::ui::walkthrough
