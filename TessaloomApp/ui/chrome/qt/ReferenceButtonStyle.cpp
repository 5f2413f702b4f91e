/*
 * Darkens a pressed control by filling a rounded rectangle with translucent black over it.
 */
#include "TessaloomApp/ui/chrome/qt/ReferenceButtonStyle.h"

#include <QColor>

#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"

namespace tessaloom::ui::chrome {

void ReferenceButtonStyle::paintOverlay(QPainter& painter, const QRectF& frame, bool pressed) const {
  const double opacity = overlayOpacity(pressed);
  if (opacity <= 0) return;
  QColor black(0, 0, 0);
  black.setAlphaF(static_cast<float>(opacity));
  // The painter belongs to the caller, so its render hint is put back afterwards.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(canvas::roundedRectPath(frame, cornerRadius), black);
  painter.restore();
}

}  // namespace tessaloom::ui::chrome
