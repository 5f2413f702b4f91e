/*
 * Converts an interface colour to a QColor or to style sheet text, carrying its opacity as alpha.
 */
#include "TessaloomApp/ui/canvas/qt/QtColor.h"

#include <algorithm>

namespace tessaloom::ui::canvas {

QColor toQColor(const Color& color) {
  QColor result(color.red, color.green, color.blue);
  // setAlphaF takes 0 to 1, so an opacity of 1.2 paints as 1.0.
  result.setAlphaF(static_cast<float>(std::clamp(color.opacity, 0.0, 1.0)));
  return result;
}

QString styleSheetColor(const Color& color) {
  const int alpha = color.alpha8();
  if (alpha == 255) return QStringLiteral("rgb(%1, %2, %3)").arg(color.red).arg(color.green).arg(color.blue);
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red).arg(color.green).arg(color.blue).arg(alpha);
}

}  // namespace tessaloom::ui::canvas
