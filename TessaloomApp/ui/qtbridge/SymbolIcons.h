// Our own small vector icons for the symbol names the canvas uses ("square.grid.2x2.fill",
// "info.circle"), drawn as vectors so they stay sharp under any magnification.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <string_view>

namespace tessaloom::ui::qtbridge {

bool hasSymbol(std::string_view name);

// Draws the symbol fitted (aspect kept, centred) into `frame` in `color`. Returns false and
// draws nothing for a name we have no icon for.
bool paintSymbol(QPainter& painter, std::string_view name, const QRectF& frame, const QColor& color);

}  // namespace tessaloom::ui::qtbridge
