// What is drawn under the pointer while something is carried on the canvas: the carried
// item or the pile of a carried group, placed at a point snapped to the device pixel grid,
// and the outline around a carried item. The Qt layer (qt/CarriedItemMotionPresentation.h)
// follows the pointer and draws these elements; nothing here knows Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/ui/canvas/PhonePreview.h"

namespace tessaloom::ui::canvas {

// Content laid out with its top-left corner at (0, 0), drawn with that corner at `origin`.
// The origin (when both coordinates are finite) is snapped to the device pixel grid of the canvas scale when one is set
// (greater than 0), else of the screen's scale, so a carried item stays as sharp as the
// canvas under it; a carried item is never eased toward the pointer.
struct CarriedItemPresentation {
  Point origin;
  Element content;
  double canvasScale = 0;
  double nativeScale = 0;

  Point drawnOrigin() const;
  Element body() const;
};

// An element moved by `by`: every frame, bound and clip of it and of its children.
Element offsetElement(Element element, Point by);

struct CarriedItemOutlineGeometry {
  Rect frame;
  double cornerRadius = 0;
  bool operator==(const CarriedItemOutlineGeometry&) const = default;
};

// The carried item's outline: a rounded rectangle stroked 1.25 points wide in the dialogs'
// pale indigo. Takes no pointer hits, hidden from accessibility.
Element carriedItemOutline(const CarriedItemOutlineGeometry& geometry);

// The pile of a carried group: up to three tiles, the second and third shifted down and to
// the right and tilted, with "<count> items" under them when more than one is carried.
struct GroupCarryPreviewLayout {
  static constexpr double kBaseTileSide = 38;

  std::vector<int> visibleIndices;
  Size tileSize;
  std::vector<Size> tileOffsets;
  std::vector<double> tileRotationDegrees;
  Size pileSize;
  std::optional<std::string> countLabel;
  double labelSpacing = 0;
  Size labelSize;
  Size outerSize;

  GroupCarryPreviewLayout(int count, Size tileSize, double labelFontSize, double labelSpacing);
  bool operator==(const GroupCarryPreviewLayout&) const = default;
};

// How much content of this size must be scaled to fit the available size; 1 unless all four
// lengths are finite and positive.
double fitScale(double contentWidth, double contentHeight, double availableWidth, double availableHeight);

// The foreground of secondary texts across the app.
const Color& secondaryTextColor();

// A carried item outside a page, at the origin: its glyph in a square of `side` with the
// carried outline around it.
Element carriedItemContent(const PhonePreview& preview, const model::Item& item, double side);

// The pile of a carried group at the origin: the first three items' glyphs, the first on
// top, and the count label centred under them in the secondary text colour. The label's
// frame is widened when `textWidth` measures the text wider than the room reserved for it.
struct GroupCarryPile {
  Size tileSize{38, 38};
  double labelFontSize = 9.5;
  double labelSpacing = 2;

  Element body(const PhonePreview& preview, const std::vector<model::Item>& items,
               const PhonePreview::TextWidth& textWidth = {}) const;
};

}  // namespace tessaloom::ui::canvas
