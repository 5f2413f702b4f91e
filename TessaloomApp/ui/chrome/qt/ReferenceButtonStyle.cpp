#include "TessaloomApp/ui/chrome/qt/ReferenceButtonStyle.h"

#include <QColor>

#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"

namespace tessaloom::ui::chrome {

void ReferenceButtonStyle::paintOverlay(QPainter& painter, const QRectF& frame, bool pressed) const {
  const double opacity = overlayOpacity(pressed);
  if (opacity <= 0) return;
  canvas::Shape shape;
  shape.kind = canvas::Shape::Kind::roundedRectangle;
  shape.frame = {frame.x(), frame.y(), frame.width(), frame.height()};
  shape.cornerRadius = cornerRadius;
  shape.corners = canvas::CornerStyle::continuous;
  QColor black(0, 0, 0);
  black.setAlphaF(static_cast<float>(opacity));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(canvas::shapePath(shape), black);
  painter.restore();
}

}  // namespace tessaloom::ui::chrome
