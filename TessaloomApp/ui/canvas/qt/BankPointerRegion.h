// An invisible widget laid over the App Bank so the canvas's pointer router can tell whether a
// window point lies over the App Bank, and where in the App Bank's own coordinates (origin at
// the top left, y growing downward). It never takes input: mouse events pass through it to the
// widgets below and on to the router, and it never takes the keyboard focus. The router holds it
// through a QPointer, so a removed App Bank answers nothing without further bookkeeping.
#pragma once

#include <QPointF>
#include <QWidget>
#include <optional>

namespace tessaloom::ui::canvas {

class BankPointerRegion final : public QWidget {
  Q_OBJECT
 public:
  explicit BankPointerRegion(QWidget* parent = nullptr);

  // `windowPoint` (in the coordinates of this widget's window) in this widget's coordinates;
  // none while the widget is not shown, and for a point outside the widget or in a part of it
  // that an ancestor clips away (scrolled out of sight).
  std::optional<QPointF> localPoint(QPointF windowPoint) const;
};

}  // namespace tessaloom::ui::canvas
