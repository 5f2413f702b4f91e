// Translates Qt's input events into the canvas's plain `PointerEvent` values: mouse
// buttons, moves and drags, enter and leave, keys, the scroll wheel and the pinch gesture.
// Window points are the event's position in its top-level window (origin top left, y
// downward).
//
// Qt sends a second press followed by a separate double-click event; the canvas expects one
// press that carries its click count. The adapter therefore counts clicks itself, by Qt's
// own rule (same button, within the double-click interval and distance), and answers none
// for the double-click event, which the caller treats like the press before it.
#pragma once

#include <QEvent>
#include <QPointF>
#include <Qt>
#include <cstdint>
#include <optional>

#include "TessaloomApp/ui/canvas/PointerEvent.h"

class QObject;
class QWidget;

namespace tessaloom::ui::canvas {

class PointerEventAdapter {
 public:
  // The event as the canvas reads it; none for an event it does not read and for Qt's
  // double-click event. `receiver` is the widget or window the event was sent to.
  std::optional<PointerEvent> adapt(const QEvent& event, const QObject* receiver);

  // Meta is `command`, Ctrl is `control` and Alt is `option`. A Ctrl click is therefore a
  // control click, which the router takes as a context click, like a right click.
  static PointerModifiers modifiers(Qt::KeyboardModifiers modifiers);
  // Escape, Return and the keypad's Enter as the canvas's key codes; any other key keeps
  // its Qt key code.
  static int keyCode(int qtKey);
  static uint32_t scrollPhase(Qt::ScrollPhase phase);

  // The id of a top-level widget.
  static WindowId windowId(const QWidget& window);
  // The top-level widget an event's receiver belongs to: a widget's window, or the widget
  // a window shows; null for other objects.
  static QWidget* topLevelWidget(const QObject* receiver);

 private:
  // Click counting across presses.
  std::optional<qint64> lastPressTime_;
  Qt::MouseButton lastPressButton_ = Qt::NoButton;
  QPointF lastPressPosition_;
  int clickCount_ = 0;
};

}  // namespace tessaloom::ui::canvas
