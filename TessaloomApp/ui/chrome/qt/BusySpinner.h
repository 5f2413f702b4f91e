// The small indeterminate progress indicator shown while something runs: eight
// spokes around a centre whose brightness turns one step every 90 ms. The top bar's buttons
// draw it beside their title; the Apply's status shows it as a widget of its own.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QTimer>
#include <QWidget>

namespace tessaloom::ui::chrome {

inline constexpr int kBusySpinnerSpokes = 8;
inline constexpr int kBusySpinnerStepMilliseconds = 90;

struct BusySpinnerStyle {
  double innerRadius;
  double outerRadius;
  double lineWidth;
};

// Draws the spokes around `centre`, the brightest at step `phase` (0 ..< kBusySpinnerSpokes).
void paintBusySpinner(QPainter& painter, const QPointF& centre, int phase, const QColor& color,
                      const BusySpinnerStyle& style);

// The indicator as a 16 x 16 widget that turns while it is shown.
class BusySpinner final : public QWidget {
 public:
  BusySpinner(const QColor& color, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  int phase_ = 0;
  QTimer timer_;
};

}  // namespace tessaloom::ui::chrome
