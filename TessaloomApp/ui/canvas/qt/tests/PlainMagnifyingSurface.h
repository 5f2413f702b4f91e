// A magnifying surface for tests: a plain QScrollArea that stays at 1x, so the canvas host
// has an outer canvas to scroll and to hand wheel events to.
#pragma once

#include <QScrollArea>
#include <QScrollBar>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/MagnifyingSurface.h"

namespace tessaloom::ui::canvas::testing {

// Scroll position and document position are the same numbers here, because the magnification is
// fixed at 1; the rectangle methods therefore convert types and never scale.
class PlainMagnifyingSurface final : public QScrollArea, public MagnifyingSurface {
 public:
  explicit PlainMagnifyingSurface(QWidget* parent = nullptr) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The inner widget keeps its own size, so one larger than the viewport leaves something to
    // scroll.
    setWidgetResizable(false);
  }

  // Pinches asked of the surface, as (delta, window point).
  std::vector<std::pair<double, model::Point>> pinches;

  QAbstractScrollArea& surfaceScrollArea() override { return *this; }
  double magnification() const override { return 1; }
  void setSurfaceMagnification(double, model::Point) override {}
  // A pinch is recorded and changes nothing else, so a test can check what was handed over.
  void magnifyByPinch(double delta, model::Point windowPoint) override { pinches.emplace_back(delta, windowPoint); }
  model::Rect surfaceVisibleRect() const override {
    return {static_cast<double>(horizontalScrollBar()->value()), static_cast<double>(verticalScrollBar()->value()),
            static_cast<double>(viewport()->width()), static_cast<double>(viewport()->height())};
  }
  model::Rect documentBounds() const override {
    return widget() != nullptr
               ? model::Rect{0, 0, static_cast<double>(widget()->width()), static_cast<double>(widget()->height())}
               : model::Rect{};
  }
  // In the scroll area's own coordinates, unlike surfaceVisibleRect, which is in the document's.
  model::Rect clipFrame() const override {
    const QRect frame = viewport()->geometry();
    return {static_cast<double>(frame.x()), static_cast<double>(frame.y()), static_cast<double>(frame.width()),
            static_cast<double>(frame.height())};
  }
  void scrollSurfaceTo(model::Point origin) override {
    // Fractions are cut off and the scroll bar clamps to its range: 12.7 becomes 12, and a
    // negative origin ends at the minimum.
    horizontalScrollBar()->setValue(static_cast<int>(origin.x));
    verticalScrollBar()->setValue(static_cast<int>(origin.y));
  }
  model::Rect mapFromCanvasDocument(const QWidget& canvasDocument, model::Rect rect) const override {
    // mapTo needs the inner widget to be a parent of `canvasDocument`, directly or further up.
    const QPointF origin = canvasDocument.mapTo(widget(), QPointF(rect.x, rect.y));
    return {origin.x(), origin.y(), rect.width, rect.height};
  }
  bool containsWindowPoint(model::Point windowPoint) const override {
    const QPointF local = mapFrom(window(), QPointF(windowPoint.x, windowPoint.y));
    // Tests the whole scroll area, so a point over a scroll bar counts as inside.
    return rect().contains(local.toPoint());
  }
};

}  // namespace tessaloom::ui::canvas::testing
