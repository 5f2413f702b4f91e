// Where a part of a widget lies in its window's coordinates, as the walkthrough's anchor
// sinks take rectangles.
#pragma once

#include <QRectF>
#include <QWidget>

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::canvas {

// `local`, in `widget`'s coordinates, moved into its window's.
inline model::Rect rectInWindow(const QWidget& widget, const QRectF& local) {
  const QPointF origin = widget.mapTo(widget.window(), local.topLeft());
  return {origin.x(), origin.y(), local.width(), local.height()};
}

// The whole widget in its window's coordinates.
inline model::Rect rectInWindow(const QWidget& widget) { return rectInWindow(widget, QRectF(widget.rect())); }

}  // namespace tessaloom::ui::canvas
