// The rules that turn a rubber band drawn over the canvas into a group selection: when
// a drag counts as a marquee rather than a click, and which items a rectangle selects,
// in reading order. The caller supplies every selectable item it currently draws, with
// its frame in the band's coordinates.
#pragma once

#include <vector>

#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/LayoutElements.h"

namespace tessaloom::editor {

struct ItemGroupSelectionCandidate {
  model::Item item;
  model::Rect frame;  // canvas points

  bool operator==(const ItemGroupSelectionCandidate&) const = default;
};

namespace ItemGroupSelection {

// Distance in points a pointer must travel before a drag becomes a marquee.
inline constexpr double marqueeThreshold = 5;

// True when both points are finite and at least the threshold apart.
bool isMarqueeDrag(model::Point start, model::Point current);

// The rectangle spanned by the two points.
model::Rect rect(model::Point start, model::Point current);

// The items whose frames overlap `rect` with a positive area (touching edges do not
// count), top to bottom, then left to right, then in the given order; each item once,
// at its first position. Empty for a rectangle without a positive finite size;
// candidates without a positive finite frame are ignored.
std::vector<model::Item> items(const model::Rect& rect, const std::vector<ItemGroupSelectionCandidate>& candidates);

}  // namespace ItemGroupSelection

}  // namespace tessaloom::editor
