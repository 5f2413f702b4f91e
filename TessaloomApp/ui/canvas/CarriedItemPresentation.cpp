/*
 * Builds the elements drawn for carried things and computes their layout. Content is laid out at
 * (0, 0) and then moved into place by offsetElement, both for a single item at its snapped origin
 * and for each tile within a pile. GroupCarryPreviewLayout does the arithmetic for a pile, and
 * GroupCarryPile::body turns its numbers into elements, so the two must agree on how tiles are
 * rotated and where the label sits.
 */
#include "TessaloomApp/ui/canvas/CarriedItemPresentation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <utility>
#include <variant>

#include "TessaloomApp/ui/canvas/Palette.h"
#include "TessaloomApp/ui/canvas/PixelSnapping.h"

namespace tessaloom::ui::canvas {

namespace {

constexpr double kOutlineWidth = 1.25;
const Color kOutlineColor = color(ColorRole::accent);  // the dialogs' pale indigo

// Tiles 1 and 2 sit these many base units right of and below tile 0, tilted these degrees.
constexpr Size kTileShift[3] = {{0, 0}, {1.5, 1}, {3, 2}};
constexpr double kTileRotation[3] = {0, -4, 4};

Rect offsetRect(const Rect& rect, Point by) { return {rect.x + by.x, rect.y + by.y, rect.width, rect.height}; }

// Applied to the finished root element, so that what follows the pointer neither takes its hits
// nor shows up for accessibility.
Element feedbackElement(Element element) {
  element.hitTransparent = true;
  element.accessibilityHidden = true;
  return element;
}

}  // namespace

Element offsetElement(Element element, Point by) {
  std::visit(
      [&](auto& content) {
        using Content = std::decay_t<decltype(content)>;
        // A group's children share its coordinate space rather than being relative to its bounds,
        // so bounds, clip and each child all move by the same amount. Moving only the bounds would
        // leave the children behind.
        if constexpr (std::is_same_v<Content, Group>) {
          for (Element& child : content.children) child = offsetElement(std::move(child), by);
          content.bounds = offsetRect(content.bounds, by);
          if (content.clip) content.clip->frame = offsetRect(content.clip->frame, by);
        } else {
          content.frame = offsetRect(content.frame, by);
        }
      },
      element.content);
  return element;
}

Point CarriedItemPresentation::drawnOrigin() const {
  // A point with a coordinate that is not finite is drawn as it is, neither half snapped.
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) return origin;
  return snapToPixelGrid(origin, glyphScale(canvasScale, nativeScale));
}

Element CarriedItemPresentation::body() const { return offsetElement(content, drawnOrigin()); }

Element carriedItemOutline(const CarriedItemOutlineGeometry& geometry) {
  Shape shape;
  shape.kind = Shape::Kind::roundedRectangle;
  shape.frame = geometry.frame;
  shape.cornerRadius = geometry.cornerRadius;
  shape.corners = CornerStyle::continuous;
  shape.stroke = Stroke{kOutlineColor, kOutlineWidth, {}, 0};
  return feedbackElement(shapeElement(std::move(shape), true));
}

// Negative counts, sizes, font sizes and spacings are treated as 0. For three 38 x 38 tiles the
// tilted ones have bounding boxes about 40.56 wide and high, and the pile comes out about 42.28 x
// 41.56.
GroupCarryPreviewLayout::GroupCarryPreviewLayout(int count, Size tile, double labelFontSize, double spacing) {
  const int n = std::max(count, 0);
  const double w = std::max(tile.width, 0.0);
  const double h = std::max(tile.height, 0.0);
  tileSize = {w, h};
  const int shown = std::min(n, 3);
  // Shifts follow the tile's shorter side: a 38-point side gives a unit of 1, a 76-point side
  // doubles them to (3, 2) and (6, 4).
  const double unit = std::min(w, h) / kBaseTileSide;

  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
  for (int i = 0; i < shown; ++i) {
    visibleIndices.push_back(i);
    const Size offset{kTileShift[i].width * unit, kTileShift[i].height * unit};
    tileOffsets.push_back(offset);
    tileRotationDegrees.push_back(kTileRotation[i]);
    // The tile's bounding box once rotated about its centre.
    const double radians = kTileRotation[i] * std::numbers::pi / 180;
    const double c = std::cos(radians);
    const double z = std::sin(radians);
    // The absolute values keep the box the same size for a tilt of -4 as for 4, where the sine
    // changes sign.
    const double boundsWidth = std::abs(w * c) + std::abs(h * z);
    const double boundsHeight = std::abs(w * z) + std::abs(h * c);
    // Rotation about the centre makes the box grow equally on both sides, so it starts half the
    // growth before the unrotated tile. Tile 1 at 38 points starts at 1.5 - 1.28 = 0.22 across and
    // 1 - 1.28 = -0.28 down.
    const double left = offset.width + (w - boundsWidth) / 2;
    const double top = offset.height + (h - boundsHeight) / 2;
    minX = i == 0 ? left : std::min(minX, left);
    minY = i == 0 ? top : std::min(minY, top);
    maxX = i == 0 ? left + boundsWidth : std::max(maxX, left + boundsWidth);
    maxY = i == 0 ? top + boundsHeight : std::max(maxY, top + boundsHeight);
  }
  // Brings the top left of the combined boxes to (0, 0). In the 38-point example minY is -0.28, so
  // each tile moves down by 0.28 and no tilted corner sticks out above the pile.
  for (Size& offset : tileOffsets) offset = {offset.width - minX, offset.height - minY};
  pileSize = {std::max(maxX - minX, 0.0), std::max(maxY - minY, 0.0)};

  if (count > 1) {
    const double f = std::max(labelFontSize, 0.0);
    labelSpacing = std::max(spacing, 0.0);
    // The label tells the full count, not the number of tiles: 12 carried items show three tiles
    // and "12 items".
    countLabel = std::to_string(count) + " items";
    // An estimate from the character count, as no font is measured here. At size 9.5, "3 items"
    // gives 9.5 * 7 * 0.56 + 7.6 = 44.84, wider than the 42.28 pile, so the label sets the outer
    // width.
    const double estimatedWidth = f * static_cast<double>(countLabel->size()) * 0.56 + f * 0.8;
    const double width = std::max(pileSize.width, estimatedWidth);
    labelSize = {width, f * 1.2};
    outerSize = {width, pileSize.height + labelSpacing + f * 1.2};
  } else {
    // One item or none gets no label, and with none the pile has size 0 x 0.
    outerSize = pileSize;
  }
}

// The smaller ratio wins so that both directions fit: 200 x 100 in 100 x 100 gives 0.5. Content
// smaller than the room gives a result above 1, so it is enlarged.
double fitScale(double contentWidth, double contentHeight, double availableWidth, double availableHeight) {
  const double lengths[] = {contentWidth, contentHeight, availableWidth, availableHeight};
  for (const double length : lengths) {
    if (!(std::isfinite(length) && length > 0)) return 1;
  }
  return std::min(availableWidth / contentWidth, availableHeight / contentHeight);
}

// Looked up on the first call and kept in a local static, so the returned reference stays valid
// afterwards.
const Color& secondaryTextColor() {
  static const Color secondary = color(ColorRole::secondaryText);
  return secondary;
}

Element carriedItemContent(const PhonePreview& preview, const model::Item& item, double side) {
  Group group;
  group.bounds = {0, 0, std::max(side, 0.0), std::max(side, 0.0)};
  // The section goes in first so that the optional second child is painted over it.
  group.children.push_back(preview.previewSection(item, group.bounds));
  if (std::optional<Element> outline = preview.optionalSpacer(item, side))
    group.children.push_back(std::move(*outline));
  return feedbackElement(groupElement(std::move(group)));
}

Element GroupCarryPile::body(const PhonePreview& preview, const std::vector<model::Item>& items,
                             const PhonePreview::TextWidth& textWidth) const {
  // The layout returns at most three indices, each below the item count, which keeps the
  // items[index] lookup below in range.
  const GroupCarryPreviewLayout layout(static_cast<int>(items.size()), tileSize, labelFontSize, labelSpacing);
  Group pile;
  pile.bounds = {0, 0, layout.outerSize.width, layout.outerSize.height};
  // The pile is centred over a label wider than itself.
  const double pileX = (layout.outerSize.width - layout.pileSize.width) / 2;
  const double side = std::min(layout.tileSize.width, layout.tileSize.height);
  // Back to front: the first item lies on top, untilted.
  for (size_t k = layout.visibleIndices.size(); k-- > 0;) {
    const auto index = static_cast<size_t>(layout.visibleIndices[k]);
    const model::Item& item = items[index];
    const Rect frame{pileX + layout.tileOffsets[k].width, layout.tileOffsets[k].height, layout.tileSize.width,
                     layout.tileSize.height};
    Group tile;
    tile.bounds = frame;
    tile.rotationDegrees = layout.tileRotationDegrees[k];
    // The content is moved to the tile's frame in pile coordinates, matching the bounds of the
    // group that carries the rotation. The tilt then turns content and frame together.
    tile.children.push_back(offsetElement(carriedItemContent(preview, item, side), {frame.x, frame.y}));
    pile.children.push_back(groupElement(std::move(tile)));
  }
  if (layout.countLabel) {
    // Without a measuring function this is 0, and the estimated width stands.
    const double measured = textWidth ? textWidth(*layout.countLabel, labelFontSize, FontWeight::medium) : 0;
    // A wider measured text widens only the label, not the pile's bounds. With an outer width of
    // 44.84 and a measured 50, the label starts at -2.58 and overhangs both sides equally.
    const double width = std::max(layout.labelSize.width, measured);
    pile.children.push_back(textElement(TextRun{
        .text = *layout.countLabel,
        .frame = {(layout.outerSize.width - width) / 2, layout.pileSize.height + layout.labelSpacing, width,
                  layout.labelSize.height},
        .fontSize = labelFontSize,
        .weight = FontWeight::medium,
        .color = secondaryTextColor(),
        .lineLimit = 1,
        .alignment = TextAlignment::center,
    }));
  }
  return feedbackElement(groupElement(std::move(pile)));
}

}  // namespace tessaloom::ui::canvas
