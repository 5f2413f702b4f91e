/*
 * Turns a drag into a selection: the two points are tested for distance and spanned by a
 * rectangle, then the candidates are filtered by overlap, sorted by position and stripped of
 * repeats. No state is kept between calls.
 */
#include "TessaloomLayout/editor/ItemGroupSelection.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "TessaloomLayout/model/WorkspaceSurfaceGeometry.h"

namespace tessaloom::editor::ItemGroupSelection {

using namespace model;

namespace {

bool hasPositiveFiniteSize(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
         r.height > 0;
}

}  // namespace

bool isMarqueeDrag(Point start, Point current) {
  return start.isFinite() && current.isFinite() &&
         std::hypot(current.x - start.x, current.y - start.y) >= marqueeThreshold;
}

Rect rect(Point start, Point current) { return WorkspaceMarqueeGeometry::rect(start, current); }

std::vector<Item> items(const Rect& rect, const std::vector<ItemGroupSelectionCandidate>& candidates) {
  if (!hasPositiveFiniteSize(rect)) return {};
  std::vector<const ItemGroupSelectionCandidate*> kept;
  for (const auto& candidate : candidates) {
    if (hasPositiveFiniteSize(candidate.frame) &&
        WorkspaceMarqueeGeometry::overlapsWithPositiveArea(candidate.frame, rect)) {
      kept.push_back(&candidate);
    }
  }
  // Frames with the same top and left edge keep the caller's order because the sort is stable.
  // Tops are compared exactly, so a frame at y 10 precedes one at y 10.5 even if it lies further
  // right.
  std::stable_sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) {
    if (a->frame.minY() != b->frame.minY()) return a->frame.minY() < b->frame.minY();
    return a->frame.minX() < b->frame.minX();
  });
  std::vector<Item> selected;
  std::unordered_set<Item, ItemHash> seen;
  for (const auto* candidate : kept) {
    // Repeats are dropped after the sort, so an item drawn twice takes the place of its topmost
    // frame.
    if (seen.insert(candidate->item).second) selected.push_back(candidate->item);
  }
  return selected;
}

}  // namespace tessaloom::editor::ItemGroupSelection
