// The arithmetic of the magnifiable canvas, free of any window system: the magnification
// (1 ... 4) about a point, scrolling, the return to 1x at the top left, keeping what the owner
// looks at when the content or the window changes size, and the part of the walkthrough's
// target that is in view. Content sizes and origins are in canvas points; viewport sizes and
// viewport points are in the scroll area's own units, which show size / magnification points.
#pragma once

#include <optional>

#include "TessaloomLayout/model/CanvasGeometry.h"
#include "TessaloomLayout/model/WorkspaceCanvasGeometry.h"

namespace tessaloom::ui::canvas {

// A magnification above this counts as magnified when the canvas re-anchors.
inline constexpr double kMagnifiedThreshold = 1.0001;
// Each notch of a mouse wheel with the zoom modifier magnifies or shrinks by 10 %.
inline constexpr double kWheelNotchFactor = 1.1;

// Each dimension that is not a positive finite number becomes 1.
model::Size sanitizedCanvasSize(model::Size size);

// The magnification after a pinch of `amount` (0.1 magnifies by 10 %), limited to 1 ... 4.
double pinchedMagnification(double magnification, double amount);
// The magnification after `notches` wheel notches (positive magnifies), limited to 1 ... 4.
double wheelMagnification(double magnification, double notches);

struct CanvasViewport {
  model::Size contentSize{1, 1};  // sanitised
  model::Size viewportSize;
  double magnification = 1;  // always within 1 ... 4
  model::Point origin;       // the content point at the viewport's top left, kept inside the content

  // The part of the content in view, in canvas points.
  model::Rect visibleRect() const;
  // The content point shown at `viewportPoint`.
  model::Point contentPoint(model::Point viewportPoint) const;

  bool operator==(const CanvasViewport&) const = default;
};

// `viewport` at `magnification` (limited to 1 ... 4), with the content point under
// `viewportPoint` kept under it as far as the content allows.
CanvasViewport magnifiedAbout(const CanvasViewport& viewport, double magnification, model::Point viewportPoint);

// `viewport` scrolled so the content moves by `viewportDelta` (positive moves it right and
// down, as a wheel turned towards the owner does), kept inside the content.
CanvasViewport scrolledBy(const CanvasViewport& viewport, model::Point viewportDelta);

// Back to 1x at the top left.
CanvasViewport resetViewport(const CanvasViewport& viewport);

// Where the view goes when the content or the window changed size. Magnified, the content
// point at the normalised `center` of the old view is centred again; unmagnified, the old
// origin stays. Either way the origin is kept inside the content.
model::Point reanchoredOrigin(const model::WorkspaceCanvasNormalizedCenter& center, model::Size contentSize,
                              model::Point previousOrigin, model::Size viewportSize, double magnification);

// `viewport` after the content took `contentSize` (sanitised); an unchanged size changes
// nothing.
CanvasViewport withContentSize(const CanvasViewport& viewport, model::Size contentSize);

// `viewport` after the scroll area took `viewportSize` (a dimension that is not a positive
// finite number is stored as 0). A size that is not positive in both dimensions moves nothing.
CanvasViewport resized(const CanvasViewport& viewport, model::Size viewportSize);

// What the walkthrough learns of the canvas viewport: the part of its target in view and the
// size of its overlay.
struct WalkthroughViewport {
  std::optional<model::Rect> visibleTarget;  // in the overlay's coordinates
  model::Size overlaySize;

  bool operator==(const WalkthroughViewport&) const = default;
};

// `overlaySize` is none when the walkthrough has no overlay; `target` is its target in the
// overlay's coordinates, none when it has none or it cannot be placed there; `clip` is the
// canvas viewport in the overlay's coordinates. The visible target is the target's part inside
// the viewport and the overlay, none when that part is empty.
WalkthroughViewport walkthroughViewport(std::optional<model::Size> overlaySize, std::optional<model::Rect> target,
                                        const model::Rect& clip);

// The size the walkthrough stores: a dimension that is not a positive finite number becomes 0.
model::Size sanitizedViewportSize(double width, double height);

}  // namespace tessaloom::ui::canvas
