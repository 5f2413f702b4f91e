/*
 * Settles one icon side in the constructor, small enough for the layout's columns, rows and Dock,
 * then derives pitches, cell size and grid frame from it. No method changes these values later, so
 * the queries can be called in any order. Hit tests go through the frame methods: gridCell
 * confirms its answer with cellFrame, while dockTarget tries dockSlotIndex first and then the
 * carets of dockInsertionX, both built on dockSlotFrame. A change to the Dock spacing in
 * dockSlotFrame therefore moves the drop targets with it.
 */
#include "TessaloomLayout/model/PhoneContentGeometry.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::model {

namespace {

constexpr double kGridTop = 12;
// Part of the pitch, not added to it: a drawn cell is its pitch less this gap.
constexpr double kCellGap = 3;
constexpr double kUnresolvedStripHeight = 25;
// Stands in for a missing captured side, and also for a computed side that is not a positive
// finite number.
constexpr double kFallbackIconSide = 24;
// Pitches relative to the icon side, as the phone spaces its icons.
constexpr double kColumnPitchRatio = 137.0 / 94.0;
constexpr double kRowPitchRatio = 148.0 / 94.0;

bool isPositiveFinite(double v) { return std::isfinite(v) && v > 0; }

// An Integer or a Real; none for anything else, booleans included.
std::optional<double> numericMetric(const plist::Dictionary& metrics, std::string_view key) {
  const plist::Value* value = metrics.find(key);
  if (!value) return std::nullopt;
  if (const plist::Real* real = value->asReal()) return real->value;
  if (const plist::Integer* integer = value->asInteger()) {
    if (integer->fitsInt64()) return static_cast<double>(integer->bits);
    // Beyond the int64_t range the bits are taken as unsigned, so a very large value stays
    // positive.
    return static_cast<double>(static_cast<uint64_t>(integer->bits));
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> PhoneContentGeometry::capturedIconSide(std::span<const uint8_t> metrics, double canvasWidth) {
  const auto root = SpringBoardImporter::readMetricsDictionary(metrics);
  if (!root) return std::nullopt;
  const plist::Dictionary* dict = root->asDictionary();

  const auto screenWidth = numericMetric(*dict, "homeScreenWidth");
  const auto screenHeight = numericMetric(*dict, "homeScreenHeight");
  const auto iconWidth = numericMetric(*dict, "homeScreenIconWidth");
  const auto iconHeight = numericMetric(*dict, "homeScreenIconHeight");
  if (!screenWidth || !screenHeight || !iconWidth || !iconHeight) return std::nullopt;
  // The screen height must be usable too, although it plays no part in the scaling below.
  for (double v : {*screenWidth, *screenHeight, *iconWidth, *iconHeight})
    if (!isPositiveFinite(v)) return std::nullopt;

  // The shorter icon edge is scaled by canvas width over screen width: 60 x 64 icons on a 360-wide
  // screen give 60 * 144 / 360 = 24 on the 144-point canvas.
  const double side = std::min(*iconWidth, *iconHeight) * canvasWidth / *screenWidth;
  if (!isPositiveFinite(side)) return std::nullopt;
  return side;
}

PhoneContentGeometry::PhoneContentGeometry(const Layout& layout, bool reservesUnresolvedStrip)
    : grid_(layout.grid), dockCapacity_(layout.dockCapacity) {
  // Non-positive sizes measure as 1; the stored grid and capacity stay as they were.
  const double columns = static_cast<double>(std::max<int64_t>(layout.grid.columns, 1));
  const double rows = static_cast<double>(std::max<int64_t>(layout.grid.rows, 1));
  const double dockSlots = static_cast<double>(std::max<int64_t>(layout.dockCapacity, 1));

  std::span<const uint8_t> metrics;
  if (layout.acquisition) metrics = layout.acquisition->reportedMetrics.span();
  // Serves only as an upper bound on the side, so a large captured icon shrinks to fit but a small
  // one is not enlarged. Without a capture the bound is 24.
  const double captured = capturedIconSide(metrics, kCanvasWidth).value_or(kFallbackIconSide);

  // A width-limited grid spans the whole canvas (no gap after the last column); a
  // height-limited one ends exactly at the Dock's top, or at the unresolved strip's.
  const double widthFit = (kCanvasWidth + kCellGap) / (columns * kColumnPitchRatio);
  const double strip = reservesUnresolvedStrip ? kUnresolvedStripHeight : 0;
  const double heightFit = (std::max(kDockFrame.minY() - kGridTop - strip, 0.0) + kCellGap) / (rows * kRowPitchRatio);
  // The extra half slot leaves a quarter icon free at either end of a full Dock. It matches the
  // 1.5 in dockSlotFrame, where icons of exactly this side would just touch.
  const double dockFit = std::min(kDockFrame.width / (dockSlots + 0.5), kDockFrame.height);

  // The tightest limit wins. A 4 x 6 grid with four Dock slots gives about 25.2 by width, 26.9 by
  // height (24.2 with the strip) and 28 by Dock, so a captured side of 30 is drawn at 25.2, or
  // 24.2 with the strip.
  double side = std::min({dockFit, heightFit, widthFit, captured});
  if (!isPositiveFinite(side)) side = kFallbackIconSide;

  iconSide_ = side;
  columnPitch_ = side * kColumnPitchRatio;
  rowPitch_ = side * kRowPitchRatio;
  cellSize_ = {std::max(columnPitch_ - kCellGap, 0.0), std::max(rowPitch_ - kCellGap, 0.0)};

  const double gridWidth = std::max(columns * columnPitch_ - kCellGap, 0.0);
  const double gridHeight = std::max(rows * rowPitch_ - kCellGap, 0.0);
  gridFrame_ = {(kCanvasWidth - gridWidth) / 2, kGridTop, gridWidth, gridHeight};
}

Rect PhoneContentGeometry::cellFrame(int64_t column, int64_t row, int64_t width, int64_t height) const {
  // The constructor measured such a grid as 1 x 1, but it has no cells, so the stored size decides
  // here.
  if (grid_.columns <= 0 || grid_.rows <= 0) return {};
  if (column < 0 || column >= grid_.columns || row < 0 || row >= grid_.rows) return {};
  // Written as differences so that no sum can overflow.
  if (width <= 0 || height <= 0 || width > grid_.columns - column || height > grid_.rows - row) return {};
  // A wide item also covers the gaps inside its span; only the trailing one is taken off. At side
  // 24 the column pitch is about 35, so two columns measure about 67.
  const double frameWidth = static_cast<double>(width) * columnPitch_ - kCellGap;
  const double frameHeight = static_cast<double>(height) * rowPitch_ - kCellGap;
  if (!isPositiveFinite(frameWidth) || !isPositiveFinite(frameHeight)) return {};
  return {gridFrame_.minX() + columnPitch_ * static_cast<double>(column),
          gridFrame_.minY() + rowPitch_ * static_cast<double>(row), frameWidth, frameHeight};
}

std::optional<CellRect> PhoneContentGeometry::gridCell(Point point) const {
  if (!point.isFinite() || !gridFrame_.contains(point)) return std::nullopt;
  if (!(columnPitch_ > 0) || !(rowPitch_ > 0)) return std::nullopt;
  // Dividing by the pitch assigns a gap to the cell before it, which is why cellFrame has the last
  // word below. At side 24 with four columns, x = 37 falls in column 0, whose frame ends near
  // 35.5, so the result is none.
  const double column = std::floor((point.x - gridFrame_.minX()) / columnPitch_);
  const double row = std::floor((point.y - gridFrame_.minY()) / rowPitch_);
  // Compared as doubles first, so the conversion below is always in range.
  if (!(column >= 0) || !(row >= 0)) return std::nullopt;
  if (column >= static_cast<double>(grid_.columns) || row >= static_cast<double>(grid_.rows)) return std::nullopt;
  const CellRect cell{static_cast<int64_t>(column), static_cast<int64_t>(row), 1, 1};
  if (!cellFrame(cell).contains(point)) return std::nullopt;
  return cell;
}

std::optional<Rect> PhoneContentGeometry::dockSlotFrame(int64_t index, int64_t count) const {
  if (count < 1 || dockCapacity_ < count || index < 0 || index >= count) return std::nullopt;
  const double s = iconSide_;
  const double dockWidth = kDockFrame.width;
  const double gaps = static_cast<double>(count - 1);
  // Icons spread until a quarter icon remains at either end, but no wider than the grid's column
  // pitch, so a few icons stay grouped in the centre. With side 24, four icons step by min(90 / 3,
  // 35) = 30 and start at x = 6, 36, 66 and 96.
  const double step = std::min((dockWidth - 1.5 * s) / std::max(gaps, 1.0), columnPitch_);
  // Icons that would overlap give no frame.
  if (!std::isfinite(step) || !(s <= step)) return std::nullopt;
  const double left = (dockWidth - (s + step * gaps)) / 2;
  return Rect{left + step * static_cast<double>(index), (kDockFrame.height - s) / 2, s, s};
}

std::optional<double> PhoneContentGeometry::dockInsertionX(int64_t index, int64_t count) const {
  if (count < 0 || dockCapacity_ < count || index < 0 || index > count) return std::nullopt;
  const double dockWidth = kDockFrame.width;
  if (count == 0) return dockWidth / 2;
  const auto first = dockSlotFrame(0, count);
  const auto last = dockSlotFrame(count - 1, count);
  if (!first || !last) return std::nullopt;
  // The outer carets sit one gap outside the end icons but at least 2 points inside the Dock. For
  // four icons of side 24 the carets are at 3, 33, 63, 93 and 123.
  if (index == 0) return std::max(first->minX() - kCellGap, 2.0);
  if (index == count) return std::min(last->maxX() + kCellGap, dockWidth - 2);
  const auto before = dockSlotFrame(index - 1, count);
  const auto after = dockSlotFrame(index, count);
  if (!before || !after) return std::nullopt;
  return (before->maxX() + after->minX()) / 2;
}

std::optional<int64_t> PhoneContentGeometry::dockSlotIndex(int64_t count, Point point) const {
  if (!point.isFinite() || !kDockFrame.contains(point) || count <= 0 || dockCapacity_ < count) return std::nullopt;
  // Slot frames are Dock-local, so the canvas point is shifted before it is compared.
  const Point local{point.x - kDockFrame.minX(), point.y - kDockFrame.minY()};
  for (int64_t i = 0; i < count; ++i) {
    const auto frame = dockSlotFrame(i, count);
    if (frame && frame->contains(local)) return i;
  }
  return std::nullopt;
}

std::optional<MoveDestination> PhoneContentGeometry::dockTarget(const std::vector<Item>& dockItems, Point point) const {
  const auto count = static_cast<int64_t>(dockItems.size());
  if (!point.isFinite() || !kDockFrame.contains(point) || dockCapacity_ < count) return std::nullopt;
  // An icon under the point takes precedence; the carets count only for the space around the
  // icons, including above and below them.
  if (const auto slot = dockSlotIndex(count, point)) return MoveDestination::dock(*slot);
  if (count == 0) return MoveDestination::dockInsertion(0);

  const double x = point.x - kDockFrame.minX();
  int64_t best = 0;
  double bestDistance = 0;
  for (int64_t k = 0; k <= count; ++k) {
    const double distance = std::abs(x - dockInsertionX(k, count).value_or(0));
    // The strict comparison keeps the earlier caret on a tie. With carets at 33 and 63, a drop
    // above an icon at local x = 48 goes to index 1, and one at x = 50 to index 2.
    if (k == 0 || distance < bestDistance) {
      best = k;
      bestDistance = distance;
    }
  }
  return MoveDestination::dockInsertion(best);
}

Rect PhoneContentGeometry::iconFrame(Size cellBox) const {
  const double w = cellBox.width;
  const double h = cellBox.height;
  // Ruled out first because std::min and std::max give order-dependent results with NaN.
  if (std::isnan(w) || std::isnan(h)) return {};
  const double s = std::min({std::max(h, 0.0), std::max(w, 0.0), iconSide_});
  if (!isPositiveFinite(s)) return {};
  return {(w - s) / 2, 0, s, s};
}

Rect PhoneContentGeometry::captionFrame(double width) const {
  // Starts a tenth of an icon below the icon's bottom edge. The comparison also turns a NaN width
  // into 0.
  return {0, iconSide_ * 1.1, width > 0 ? width : 0, iconSide_ * 0.28};
}

std::optional<Rect> PhoneContentGeometry::folderSlotFrame(int64_t slot) const {
  if (slot < 0 || slot > 8) return std::nullopt;
  const double s = iconSide_;
  // Three miniatures, two gaps and two margins fill the icon exactly: 3 * 0.21 + 2 * 0.06 + 2 *
  // 0.125 = 1. At side 24, slot 5 is column 2 of row 1, at about (15.96, 9.48).
  const double mini = 0.21 * s;
  const double pitch = mini + 0.06 * s;
  return Rect{0.125 * s + pitch * static_cast<double>(slot % 3), 0.125 * s + pitch * static_cast<double>(slot / 3),
              mini, mini};
}

}  // namespace tessaloom::model
