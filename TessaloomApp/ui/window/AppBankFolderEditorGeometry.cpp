/*
 * Lays the App Bank's items out on a grid and answers where an item, its content or the folder
 * editor goes. The item and row questions start from one packing: cachedPlacements returns the
 * last one or has pack walk the bank again, placementAt finds an entry by bank index, and frameOf
 * turns its cells into points. That packing is the one state kept between calls. Each thread has
 * its own, for one layout and width at a time, so calls that alternate between two widths pack
 * again each time.
 */
#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "TessaloomLayout/model/WorkspaceSurfaceGeometry.h"

namespace tessaloom::ui::window {
namespace {

using Geometry = AppBankFolderEditorGeometry;

// False for NaN and the infinities too, so a value that passes can be used as a divisor.
bool isPositiveFinite(double value) { return std::isfinite(value) && value > 0; }

// The size of an item on the bank grid: a widget keeps the span it had on its page.
std::pair<int64_t, int64_t> bankSize(const model::Item& item, const model::Layout& layout) {
  if (item.kind != model::Item::Kind::widget) return {1, 1};
  const auto& spans = layout.bankedWidgetPlacements.get();
  const auto found = spans.find(item.id);
  // A widget without a recorded span is still placed, as a single cell like an app.
  if (found == spans.end()) return {1, 1};
  // A recorded 0 × 0 becomes 1 × 1. Left at 0, the width in frameOf would come out as -42 + 34 =
  // -8 points.
  return {std::max<int64_t>(found->second.cells.width, 1), std::max<int64_t>(found->second.cells.height, 1)};
}

// Rectangles that only touch do not overlap: with a at column 0, width 2, and b at column 2, the
// second test is 2 < 2 and fails.
bool overlaps(const model::CellRect& a, const model::CellRect& b) {
  return a.column < b.column + b.width && b.column < a.column + a.width && a.row < b.row + b.height &&
         b.row < a.row + a.height;
}

std::vector<Geometry::BankCellPlacement> pack(const model::Layout& layout, double width) {
  std::vector<Geometry::BankCellPlacement> placements;
  const int64_t columns = model::WorkspaceSurfaceGeometry::bankColumnCount(width);
  if (columns < 1 || layout.bank.empty()) return placements;
  int64_t cursor = 0;
  for (size_t i = 0; i < layout.bank.size(); ++i) {
    const model::Item& item = layout.bank[i];
    const auto [w, h] = bankSize(item, layout);
    // No row can hold such an item, so without this skip the search below would not end. The
    // cursor stays where it was for the next item.
    if (w > columns) continue;
    // Tries cells row by row, with no lower limit on rows; it ends because a row below all the
    // placements is free. With 4 columns, a 1 × 1, a 2 × 2 and two more 1 × 1 items land on slots
    // 0, 1, 3 and 4: the third skips slot 2, which the widget covers.
    for (int64_t slot = cursor;; ++slot) {
      const model::CellRect cells{slot % columns, slot / columns, w, h};
      // Stops an item from running over the right edge: at column 3 of 4 one column is left, so a
      // 2-wide item moves on to the next row.
      if (columns - cells.column < w) continue;
      const bool taken = std::any_of(placements.begin(), placements.end(),
                                     [&](const Geometry::BankCellPlacement& p) { return overlaps(p.cells, cells); });
      if (taken) continue;
      placements.push_back({static_cast<int64_t>(i), item, cells});
      // This equals slot + 1. It passes only the item's first cell; the other cells it covers are
      // rejected by the overlap test.
      cursor = cells.row * columns + cells.column + 1;
      break;
    }
  }
  return placements;
}

// The last packing. It holds the bank and the widget spans it was made from, so storage it
// compares by identity can neither be reused for other contents nor changed in place.
struct PackingCache {
  model::Shared<std::vector<model::Item>> bank;
  model::Shared<std::map<std::string, model::Placement>> spans;
  double width = 0;
  std::shared_ptr<const std::vector<Geometry::BankCellPlacement>> placements;
};

std::shared_ptr<const std::vector<Geometry::BankCellPlacement>> cachedPlacements(const model::Layout& layout,
                                                                                 double width) {
  thread_local std::optional<PackingCache> cache;
  // Comparing storage avoids comparing items. Equal contents in separate storage count as a miss,
  // which costs a new packing but gives the same result.
  if (cache && cache->width == width && cache->bank.sharesStorageWith(layout.bank) &&
      cache->spans.sharesStorageWith(layout.bankedWidgetPlacements)) {
    return cache->placements;
  }
  auto placements = std::make_shared<const std::vector<Geometry::BankCellPlacement>>(pack(layout, width));
  cache = PackingCache{layout.bank, layout.bankedWidgetPlacements, width, placements};
  return placements;
}

// The scale that fits a size into a box; 1 when any size is not positive and finite.
double aspectFitScale(double width, double height, double boxWidth, double boxHeight) {
  if (!isPositiveFinite(width) || !isPositiveFinite(height) || !isPositiveFinite(boxWidth) ||
      !isPositiveFinite(boxHeight)) {
    return 1;
  }
  // The smaller ratio keeps both sides inside the box: 80 × 100 into 34 × 38 gives min(0.425,
  // 0.38) = 0.38.
  return std::min(boxWidth / width, boxHeight / height);
}

// The phone's icon square inside its one-cell frame, scaled into `frame`.
model::Rect iconInFrame(const model::Layout& layout, const model::Rect& frame) {
  // The icon is centred across the phone cell and starts at its top, then cell and icon shrink
  // together. For an 80 × 100 cell and a 60-point icon in a 34 × 38 frame, the scale is 0.38, the
  // left offset 10 × 0.38 = 3.8 and the side 22.8.
  const model::PhoneContentGeometry phone(layout, false);
  const model::Rect cell = phone.cellFrame(0, 0, 1, 1);
  const double s = aspectFitScale(cell.width, cell.height, frame.width, frame.height);
  const double side = std::min({std::max(cell.height, 0.0), std::max(cell.width, 0.0), phone.iconSide()});
  model::Rect icon;
  if (isPositiveFinite(side)) icon = {(cell.width - side) / 2, 0, side, side};
  return {frame.minX() + s * icon.x, frame.minY() + s * icon.y, s * icon.width, s * icon.height};
}

// Searches by bank index because skipped items shift positions: if item 1 is too wide, item 2 is
// the second entry. The pointer refers into the vector, so the caller must keep that alive.
const Geometry::BankCellPlacement* placementAt(const std::vector<Geometry::BankCellPlacement>& placements,
                                               int64_t index) {
  const auto found = std::find_if(placements.begin(), placements.end(),
                                  [&](const Geometry::BankCellPlacement& p) { return p.index == index; });
  return found == placements.end() ? nullptr : &*found;
}

// A span covers the gaps between its cells, but not the one after the last. A 2 × 2 widget at
// column 1, row 0 gets x 66, y 51, width 42 + 34 = 76 and height 42 + 38 = 80.
model::Rect frameOf(const model::CellRect& cells) {
  return {static_cast<double>(cells.column) * Geometry::cellPitch + Geometry::gridOriginX,
          static_cast<double>(cells.row) * Geometry::cellPitch + Geometry::gridOriginY,
          static_cast<double>(cells.width - 1) * Geometry::cellPitch + Geometry::itemWidth,
          static_cast<double>(cells.height - 1) * Geometry::cellPitch + Geometry::itemHeight};
}

}  // namespace

std::vector<Geometry::BankCellPlacement> AppBankFolderEditorGeometry::bankPlacements(const model::Layout& layout,
                                                                                     double width) {
  return *cachedPlacements(layout, width);
}

int64_t AppBankFolderEditorGeometry::occupiedRowCount(const model::Layout& layout, double width) {
  int64_t rows = 0;
  // The thread's cache holds this vector during the loop, so the body must not ask for a packing
  // with other inputs.
  for (const BankCellPlacement& placement : *cachedPlacements(layout, width)) {
    rows = std::max(rows, placement.cells.row + placement.cells.height);
  }
  return rows;
}

model::Rect AppBankFolderEditorGeometry::slotFrame(int64_t index, double width) {
  if (index < 0) return {};
  const int64_t columns = model::WorkspaceSurfaceGeometry::bankColumnCount(width);
  // Plain division that ignores the packing: with 4 columns, index 5 is column 1, row 1, so its
  // frame starts at (66, 93).
  return frameOf({index % columns, index / columns, 1, 1});
}

model::Rect AppBankFolderEditorGeometry::itemFrame(int64_t index, const model::Layout& layout, double width) {
  // Holding the shared pointer in a local keeps the vector alive for as long as the placement
  // pointer is used.
  const auto placements = cachedPlacements(layout, width);
  if (const BankCellPlacement* placement = placementAt(*placements, index)) return frameOf(placement->cells);
  return slotFrame(index, width);
}

std::optional<model::Rect> AppBankFolderEditorGeometry::contentFrame(int64_t index, const model::Layout& layout,
                                                                     double width) {
  const auto placements = cachedPlacements(layout, width);
  const BankCellPlacement* placement = placementAt(*placements, index);
  if (!placement) return std::nullopt;
  const model::Rect frame = frameOf(placement->cells);
  if (placement->item.kind == model::Item::Kind::widget) return frame;
  return iconInFrame(layout, frame);
}

// Runs the same calculation as contentFrame on a frame at the origin, so the side matches the
// icons drawn in the bank.
double AppBankFolderEditorGeometry::bankIconSide(const model::Layout& layout) {
  return iconInFrame(layout, {0, 0, itemWidth, itemHeight}).width;
}

std::optional<model::Rect> AppBankFolderEditorGeometry::editorFrame(const model::Layout& layout, double width,
                                                                    double height) {
  if (!isPositiveFinite(width) || !isPositiveFinite(height)) return std::nullopt;
  // Two used rows give 84 + 51 + 12 = 147. The editor then ends at 383 and needs a panel at least
  // 396 high and 24 + 144 + 24 = 192 wide.
  const double top = static_cast<double>(occupiedRowCount(layout, width)) * cellPitch + gridOriginY + editorGap;
  const model::Rect candidate{editorLeft, top, editorWidth, editorHeight};
  if (candidate.minX() >= 0 && candidate.maxX() <= width - editorRightClearance && candidate.minY() >= 0 &&
      candidate.maxY() <= height - editorBottomClearance) {
    return candidate;
  }
  return std::nullopt;
}

}  // namespace tessaloom::ui::window
