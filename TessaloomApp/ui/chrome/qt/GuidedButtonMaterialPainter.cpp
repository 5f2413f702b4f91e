#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <algorithm>

#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"

namespace tessaloom::ui::chrome {
namespace {

QPainterPath roundedPath(const QRectF& frame, double radius, canvas::CornerStyle style) {
  canvas::Shape shape;
  shape.kind = canvas::Shape::Kind::roundedRectangle;
  shape.frame = {frame.x(), frame.y(), frame.width(), frame.height()};
  shape.cornerRadius = radius;
  shape.corners = style;
  return canvas::shapePath(shape);
}

void fillGradient(QPainter& painter, const QPainterPath& path, const QRectF& frame, const ChromeColor& top,
                  const ChromeColor& bottom) {
  if (top.opacity <= 0 && bottom.opacity <= 0) return;
  QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
  gradient.setColorAt(0, toQColor(top));
  gradient.setColorAt(1, toQColor(bottom));
  painter.fillPath(path, gradient);
}

// A 1-point stroke that lies wholly inside `frame`.
void strokeInside(QPainter& painter, const QRectF& frame, const GuidedButtonMaterial& material,
                  const ChromeColor& color) {
  if (color.opacity <= 0) return;
  const QRectF inset = frame.adjusted(0.5, 0.5, -0.5, -0.5);
  painter.strokePath(roundedPath(inset, std::max(0.0, material.cornerRadius - 0.5), material.cornerStyle),
                     QPen(toQColor(color), 1));
}

}  // namespace

QColor toQColor(const ChromeColor& color) {
  QColor result(color.red, color.green, color.blue);
  result.setAlphaF(static_cast<float>(color.opacity));
  return result;
}

void paintGuidedButtonMaterial(QPainter& painter, const QRectF& frame, const GuidedButtonMaterial& material) {
  const GuidedButtonMaterialLayers layers = guidedButtonMaterialLayers(material);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath path = roundedPath(frame, material.cornerRadius, material.cornerStyle);
  fillGradient(painter, path, frame, layers.baseTop, layers.baseBottom);
  fillGradient(painter, path, frame, layers.highlightTop, layers.highlightBottom);
  strokeInside(painter, frame, material, layers.plainBorder);
  strokeInside(painter, frame, material, layers.highlightBorder);
  painter.restore();
}

}  // namespace tessaloom::ui::chrome
