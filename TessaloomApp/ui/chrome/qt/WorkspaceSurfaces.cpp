#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace tessaloom::ui::chrome {

void paintWorkspaceForeground(QPainter& painter, const QWidget& widget, const QPainterPath& shape) {
  const QWidget* window = widget.window();
  const QPoint origin = widget.mapTo(window, QPoint(0, 0));
  QLinearGradient gradient(QPointF(0, -origin.y()), QPointF(0, window->height() - origin.y()));
  gradient.setColorAt(0, QColor(21, 26, 41));
  gradient.setColorAt(0.5, QColor(34, 38, 58));
  gradient.setColorAt(1, QColor(43, 46, 71));
  painter.fillPath(shape, gradient);
}

void paintWorkspaceForegroundPanel(QPainter& painter, const QWidget& widget, const QRectF& frame) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(frame, 18, 18);
  paintWorkspaceForeground(painter, widget, shape);
  painter.setPen(QPen(QColor(255, 255, 255, static_cast<int>(0.08 * 255)), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 17.5, 17.5);
  painter.restore();
}

}  // namespace tessaloom::ui::chrome
