// Paints a GuidedButtonMaterial behind a button's label.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "TessaloomApp/ui/chrome/ChromeColor.h"
#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"

namespace tessaloom::ui::chrome {

QColor toQColor(const ChromeColor& color);

// Fills `frame` with the material's layers, bottom to top.
void paintGuidedButtonMaterial(QPainter& painter, const QRectF& frame, const GuidedButtonMaterial& material);

}  // namespace tessaloom::ui::chrome
