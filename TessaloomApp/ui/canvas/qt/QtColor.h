// The one way a colour of the interface becomes a Qt colour: a QColor to paint with, or the
// text a style sheet names it by.
#pragma once

#include <QColor>
#include <QString>

#include "TessaloomApp/ui/canvas/Color.h"
#include "TessaloomApp/ui/canvas/Palette.h"

namespace tessaloom::ui::canvas {

QColor toQColor(const Color& color);
inline QColor toQColor(ColorRole role) { return toQColor(color(role)); }

// `rgb(r, g, b)`, or `rgba(r, g, b, a)` with an 8-bit alpha where the colour is not opaque.
QString styleSheetColor(const Color& color);
inline QString styleSheetColor(ColorRole role) { return styleSheetColor(color(role)); }

}  // namespace tessaloom::ui::canvas
