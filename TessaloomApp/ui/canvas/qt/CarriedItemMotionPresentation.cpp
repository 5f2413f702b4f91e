#include "TessaloomApp/ui/canvas/qt/CarriedItemMotionPresentation.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <utility>

#include "TessaloomApp/ui/canvas/CarriedItemPresentation.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/canvas/qt/TextFitting.h"

namespace tessaloom::ui::canvas {

PhonePreview::TextWidth canvasTextWidth() {
  return [](const std::string& text, double fontSize, FontWeight weight) {
    // Measured at the reference size the painter lays text out at, then scaled.
    const QFontMetricsF metrics(canvasFont(weight, kTextReferencePixelSize));
    return metrics.horizontalAdvance(QString::fromStdString(text)) * fontSize / kTextReferencePixelSize;
  };
}

CarriedItemMotionPresentation::CarriedItemMotionPresentation(workspace::CarriedPointerMotion& motion, QWidget* parent)
    : QWidget(parent), motion_(motion) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  // The subscriber hears of a point before it is stored; update() only schedules a paint,
  // which reads the stored point, and merges the moves of one turn into one paint.
  pointMoved_ = motion.point().subscribe([this](const Point&) { update(); });
}

void CarriedItemMotionPresentation::setContent(std::optional<Element> content) {
  content_ = std::move(content);
  update();
}

void CarriedItemMotionPresentation::setGrabOffset(Point grabOffset) {
  grabOffset_ = grabOffset;
  update();
}

void CarriedItemMotionPresentation::setCanvasScale(double canvasScale) {
  canvasScale_ = canvasScale;
  update();
}

Point CarriedItemMotionPresentation::origin() const {
  const Point pointer = motion_.point().get();
  return {pointer.x - grabOffset_.x, pointer.y - grabOffset_.y};
}

void CarriedItemMotionPresentation::setMagnification(double magnification) {
  const double next = std::isfinite(magnification) && magnification > 0 ? magnification : 1;
  if (next == magnification_) return;
  magnification_ = next;
  update();
}

void CarriedItemMotionPresentation::paintEvent(QPaintEvent*) {
  if (!content_) return;
  const CarriedItemPresentation presentation{origin(), *content_, canvasScale_, devicePixelRatioF()};
  QPainter painter(this);
  painter.scale(magnification_, magnification_);
  paintScene(painter, CanvasScene{{width() / magnification_, height() / magnification_}, {presentation.body()}, {}});
}

}  // namespace tessaloom::ui::canvas
