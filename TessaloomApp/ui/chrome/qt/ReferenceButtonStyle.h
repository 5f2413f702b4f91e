// The plain button style of the window's own controls: the button draws its own label, and
// the style only darkens it while it is pressed and enabled, with a black overlay over the
// whole label in a rounded rectangle with continuous corners.
#pragma once

#include <QPainter>
#include <QRectF>

namespace tessaloom::ui::chrome {

struct ReferenceButtonStyle {
  bool isEnabled = true;
  double cornerRadius = 0;

  // Black at 22 % while pressed and enabled, else nothing.
  double overlayOpacity(bool pressed) const { return pressed && isEnabled ? 0.22 : 0; }
  // Paints the overlay over `frame`, the label's frame.
  void paintOverlay(QPainter& painter, const QRectF& frame, bool pressed) const;
};

}  // namespace tessaloom::ui::chrome
