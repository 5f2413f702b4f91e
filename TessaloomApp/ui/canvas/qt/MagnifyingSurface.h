// What the canvas host needs of the scroll area that magnifies the whole canvas: its zoom,
// its visible part and bounds, scrolling it, and letting a pinch zoom it. The magnifying
// canvas implements it beside being a QAbstractScrollArea; the host finds the nearest
// enclosing one by walking up its widget's parents. Rectangles and points are in the
// surface's document coordinates unless named otherwise; window points are in the
// top-level window's coordinates.
#pragma once

#include "TessaloomLayout/model/CanvasGeometry.h"

class QAbstractScrollArea;
class QWidget;

namespace tessaloom::ui::canvas {

class MagnifyingSurface {
 public:
  virtual ~MagnifyingSurface() = default;

  // The scroll area that shows the surface; the host watches its viewport and scroll bars
  // for geometry changes and forwards wheel and pinch events to it.
  virtual QAbstractScrollArea& surfaceScrollArea() = 0;
  // The current magnification (1 unmagnified).
  virtual double magnification() const = 0;
  // Sets the magnification, keeping `center` (document coordinates) in place.
  virtual void setSurfaceMagnification(double magnification, model::Point center) = 0;
  // Zooms by a pinch's change of magnification (0.1 grows the view by a tenth) about a
  // window point.
  virtual void magnifyByPinch(double delta, model::Point windowPoint) = 0;
  // The visible part of the document.
  virtual model::Rect surfaceVisibleRect() const = 0;
  virtual model::Rect documentBounds() const = 0;
  // The viewport's frame in the scroll area.
  virtual model::Rect clipFrame() const = 0;
  // Scrolls so that `origin` is the visible part's top-left corner.
  virtual void scrollSurfaceTo(model::Point origin) = 0;
  // A rectangle in the coordinates of `canvasDocument` (a widget inside the surface) in
  // the surface's document coordinates.
  virtual model::Rect mapFromCanvasDocument(const QWidget& canvasDocument, model::Rect rect) const = 0;
  // The window point lies within the scroll area.
  virtual bool containsWindowPoint(model::Point windowPoint) const = 0;
};

// The nearest ancestor of `widget` (itself excluded) that is a magnifying surface; null
// when there is none.
MagnifyingSurface* enclosingMagnifyingSurface(const QWidget* widget);

}  // namespace tessaloom::ui::canvas
