/*
 * Maps a window point into the widget and rejects it unless it lies in both the widget's bounds
 * and the part its ancestors leave visible.
 */
#include "TessaloomApp/ui/canvas/qt/BankPointerRegion.h"

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::canvas {

BankPointerRegion::BankPointerRegion(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(false);
}

std::optional<QPointF> BankPointerRegion::localPoint(QPointF windowPoint) const {
  if (!isVisible()) return std::nullopt;
  const QPointF point = mapFrom(window(), windowPoint);
  // The part of the widget that its ancestors up to the window do not clip away.
  QRectF visible = rect();
  // The walk stops at the window, since a window is not clipped by its parent.
  for (const QWidget* widget = this; !widget->isWindow() && widget->parentWidget() != nullptr;
       widget = widget->parentWidget()) {
    const QWidget* parent = widget->parentWidget();
    // The parent's area is expressed in this widget's coordinates. A widget scrolled to y -40 in a
    // parent 100 high sees that parent at y 40 to 140, so its own first 40 rows drop out.
    visible &= QRectF(mapFrom(parent, QPointF(0, 0)), QSizeF(parent->size()));
  }
  const model::Point at{point.x(), point.y()};
  const model::Rect bounds{0, 0, static_cast<double>(width()), static_cast<double>(height())};
  const model::Rect visiblePart{visible.x(), visible.y(), visible.width(), visible.height()};
  if (!bounds.contains(at) || !visiblePart.contains(at)) return std::nullopt;
  return point;
}

}  // namespace tessaloom::ui::canvas
