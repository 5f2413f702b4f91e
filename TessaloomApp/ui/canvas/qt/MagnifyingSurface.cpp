/*
 * Climbs a widget's chain of parents and returns the first that also implements the magnifying
 * interface, or null when the chain ends.
 */
#include "TessaloomApp/ui/canvas/qt/MagnifyingSurface.h"

#include <QWidget>

namespace tessaloom::ui::canvas {

MagnifyingSurface* enclosingMagnifyingSurface(const QWidget* widget) {
  for (QWidget* ancestor = widget != nullptr ? widget->parentWidget() : nullptr; ancestor != nullptr;
       ancestor = ancestor->parentWidget()) {
    if (auto* surface = dynamic_cast<MagnifyingSurface*>(ancestor)) return surface;
  }
  return nullptr;
}

}  // namespace tessaloom::ui::canvas
