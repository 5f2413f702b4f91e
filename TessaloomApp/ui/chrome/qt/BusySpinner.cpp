/*
 * Draws a ring of fading spokes for a given phase, and wraps that drawing in a widget whose timer
 * advances the phase and asks for a repaint.
 */
#include "TessaloomApp/ui/chrome/qt/BusySpinner.h"

#include <QPen>
#include <cmath>

namespace tessaloom::ui::chrome {

void paintBusySpinner(QPainter& painter, const QPointF& centre, int phase, const QColor& color,
                      const BusySpinnerStyle& style) {
  painter.save();
  painter.translate(centre);
  for (int spoke = 0; spoke < kBusySpinnerSpokes; ++spoke) {
    QColor tint = color;
    // Opacity climbs from 0.25 to 1 over the spokes and replaces the colour's own alpha. At phase
    // 0 spoke 7 gets 0.25 + 0.75 * 7 / 7 = 1 and spoke 0 gets 0.25; at phase 1 spoke 6 is the
    // brightest.
    tint.setAlphaF(static_cast<float>(0.25 + 0.75 * ((spoke + phase) % kBusySpinnerSpokes) / (kBusySpinnerSpokes - 1)));
    painter.setPen(QPen(tint, style.lineWidth, Qt::SolidLine, Qt::RoundCap));
    const double angle = spoke * 2 * M_PI / kBusySpinnerSpokes;
    painter.drawLine(QPointF(std::cos(angle) * style.innerRadius, std::sin(angle) * style.innerRadius),
                     QPointF(std::cos(angle) * style.outerRadius, std::sin(angle) * style.outerRadius));
  }
  painter.restore();
}

BusySpinner::BusySpinner(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setFixedSize(16, 16);
  timer_.setInterval(kBusySpinnerStepMilliseconds);
  connect(&timer_, &QTimer::timeout, this, [this] {
    phase_ = (phase_ + 1) % kBusySpinnerSpokes;
    update();
  });
}

// The timer runs only between show and hide, and the phase is kept, so the turn resumes where it
// stopped.
void BusySpinner::showEvent(QShowEvent*) { timer_.start(); }

void BusySpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintBusySpinner(painter, rect().center() + QPointF(0.5, 0.5), phase_, color_, {3.5, 7, 1.6});
}

}  // namespace tessaloom::ui::chrome
