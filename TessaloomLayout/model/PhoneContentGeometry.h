// The one measurement of the phone picture of a Home Screen page: a fixed 144 x 304
// point canvas (y grows downwards) with the cell grid near the top and the Dock as a
// band near the bottom. Drawing, the editor's hit tests and the optimiser's distances
// all use this value, so a point drawn at a cell is the point attributed to that cell.
//
// Lengths are canvas points. Cell frames, the grid frame and the Dock frame are canvas
// coordinates; Dock slot frames and Dock insertion positions are Dock-local (origin at
// the Dock frame's top-left corner). Nothing here fails: a request that makes no sense
// gives none or the zero rectangle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/MoveDestination.h"

namespace tessaloom::model {

class PhoneContentGeometry {
 public:
  // `reservesUnresolvedStrip`: the page is drawn with the 25-point strip of unresolved
  // items just above the Dock, and the grid leaves room for it.
  PhoneContentGeometry(const Layout& layout, bool reservesUnresolvedStrip);

  Size canvasSize() const { return {kCanvasWidth, kCanvasHeight}; }
  double iconSide() const { return iconSide_; }
  double captionFontSize() const { return iconSide_ * 0.2; }
  Rect gridFrame() const { return gridFrame_; }
  // Drawn size of one 1 x 1 cell; neighbouring cells are 3 points apart.
  Size cellSize() const { return cellSize_; }
  Rect dockFrame() const { return kDockFrame; }
  // The layout's grid and Dock capacity as they were, even when not positive.
  Grid grid() const { return grid_; }
  double columnPitch() const { return columnPitch_; }
  double rowPitch() const { return rowPitch_; }
  int64_t dockCapacity() const { return dockCapacity_; }

  // Frame of a span of cells; the zero rectangle when the span does not lie in the grid.
  Rect cellFrame(int64_t column, int64_t row, int64_t width, int64_t height) const;
  Rect cellFrame(const CellRect& cells) const { return cellFrame(cells.column, cells.row, cells.width, cells.height); }
  // The 1 x 1 cell under a point; none outside the grid and in the gaps between cells.
  std::optional<CellRect> gridCell(Point point) const;

  // Dock-local frame of icon `index` when the Dock shows `count` icons.
  std::optional<Rect> dockSlotFrame(int64_t index, int64_t count) const;
  // Dock-local x of the insertion caret before slot `index` (`count`: after the last).
  std::optional<double> dockInsertionX(int64_t index, int64_t count) const;
  // The Dock icon under a canvas point when the Dock shows `count` icons.
  std::optional<int64_t> dockSlotIndex(int64_t count, Point point) const;
  // A drop at a canvas point in the Dock: onto an icon (`dock`) or between icons
  // (`dockInsertion`, at the nearest caret; ties go to the lower index). None outside
  // the Dock or when the Dock holds more items than it can. Only the count is used.
  std::optional<MoveDestination> dockTarget(const std::vector<Item>& dockItems, Point point) const;

  // The square icon inside a cell box of this size: centred horizontally, at the top.
  Rect iconFrame(Size cellBox) const;
  // The caption band below an icon.
  Rect captionFrame(double width) const;
  // One of the nine miniatures of a folder icon's 3 x 3 preview, filled row by row,
  // relative to the folder icon's top-left corner.
  std::optional<Rect> folderSlotFrame(int64_t slot) const;

  // The phone's own icon side scaled to a canvas of `canvasWidth`, from the captured
  // Home Screen metrics; none when the metrics are missing, unreadable or do not report
  // a usable screen width and icon size.
  static std::optional<double> capturedIconSide(std::span<const uint8_t> metrics, double canvasWidth);

  static constexpr double kCanvasWidth = 144;
  static constexpr double kCanvasHeight = 304;
  static constexpr Rect kDockFrame{9, 263, 126, 32};

 private:
  Grid grid_;
  int64_t dockCapacity_ = 0;
  double iconSide_ = 24;
  double columnPitch_ = 0;
  double rowPitch_ = 0;
  Size cellSize_;
  Rect gridFrame_;
};

}  // namespace tessaloom::model
