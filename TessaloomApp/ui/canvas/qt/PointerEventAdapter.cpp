/*
 * Finds the top-level widget an event's receiver belongs to, then fills a plain event value with
 * the parts that the event's type carries. The only state kept between calls is for counting
 * clicks: a press updates it, and releases and left drags read it. An adapter must therefore see
 * presses in order and each of them once, as a press given twice would count as two clicks.
 * Positions are mapped to the window, and timestamps turn from milliseconds into seconds.
 */
#include "TessaloomApp/ui/canvas/qt/PointerEventAdapter.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <bit>

namespace tessaloom::ui::canvas {

namespace {

using T = PointerEventType;

// The receiver's point in the coordinates of its top-level window.
QPointF toWindow(const QObject* receiver, QWidget& window, QPointF position) {
  // `mapTo` needs the window to be an ancestor of the widget, which holds because the caller gets
  // the window from this same receiver.
  if (receiver != nullptr && receiver->isWidgetType()) {
    const auto* widget = static_cast<const QWidget*>(receiver);
    return widget == &window ? position : widget->mapTo(&window, position);
  }
  // Events sent to the window itself are already in its coordinates.
  return position;
}

int buttonNumber(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    // Qt's button values are single bits, so the bit's index is the number: the middle button, 4,
    // gives 2 and the back button, 8, gives 3.
    default: return std::countr_zero(static_cast<unsigned>(button));
  }
}

}  // namespace

PointerModifiers PointerEventAdapter::modifiers(Qt::KeyboardModifiers modifiers) {
  PointerModifiers result;
  // Four flags are carried over; others, such as the keypad flag, are dropped.
  result.command = modifiers.testFlag(Qt::MetaModifier);
  result.control = modifiers.testFlag(Qt::ControlModifier);
  result.option = modifiers.testFlag(Qt::AltModifier);
  result.shift = modifiers.testFlag(Qt::ShiftModifier);
  return result;
}

int PointerEventAdapter::keyCode(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Escape: return KeyCode::escape;
    case Qt::Key_Return: return KeyCode::returnKey;
    // Qt names the keypad's Enter key apart from Return.
    case Qt::Key_Enter: return KeyCode::keypadEnter;
    default: return qtKey;
  }
}

uint32_t PointerEventAdapter::scrollPhase(Qt::ScrollPhase phase) {
  switch (phase) {
    case Qt::ScrollBegin: return ScrollPhase::began;
    case Qt::ScrollUpdate: return ScrollPhase::changed;
    case Qt::ScrollEnd: return ScrollPhase::ended;
    // Momentum is reported apart (see adapt); a wheel without phases has none.
    case Qt::ScrollMomentum:
    case Qt::NoScrollPhase: return ScrollPhase::none;
  }
  // Reached only by a value outside the enumeration.
  return ScrollPhase::none;
}

WindowId PointerEventAdapter::windowId(const QWidget& window) {
  // The id is the widget's address, so it has meaning only while the widget lives; a window made
  // later may get the same one.
  return WindowId{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&window))};
}

QWidget* PointerEventAdapter::topLevelWidget(const QObject* receiver) {
  if (receiver == nullptr) return nullptr;
  if (receiver->isWidgetType()) return static_cast<const QWidget*>(receiver)->window();
  if (receiver->isWindowType()) {
    const auto* window = static_cast<const QWindow*>(receiver);
    // A QWindow offers no public way back to its widget, so the top-level widgets are searched for
    // the one with this handle. A widget without a native window has a null handle and cannot
    // match.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->windowHandle() == window) return widget;
    }
  }
  return nullptr;
}

std::optional<PointerEvent> PointerEventAdapter::adapt(const QEvent& event, const QObject* receiver) {
  QWidget* window = topLevelWidget(receiver);
  // Without a top-level widget there is no window to name or to map the point into, so the event
  // is dropped before any click is counted.
  if (window == nullptr) return std::nullopt;
  PointerEvent result;
  result.window = windowId(*window);

  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      const bool press = event.type() == QEvent::MouseButtonPress;
      const Qt::MouseButton button = mouse.button();
      if (press) {
        const auto time = static_cast<qint64>(mouse.timestamp());
        const auto* hints = QGuiApplication::styleHints();
        // Each press is compared with the one before it, not with the first of the series. With an
        // interval of 500 ms, left presses in one spot at 1000, 1300 and 1700 count 1, 2 and 3,
        // and one at 2200 starts again at 1, as the gap must be below the interval.
        const bool continues =
            lastPressTime_ && button == lastPressButton_ &&
            time - *lastPressTime_ < hints->mouseDoubleClickInterval() &&
            (mouse.globalPosition() - lastPressPosition_).manhattanLength() <= hints->mouseDoubleClickDistance();
        clickCount_ = continues ? clickCount_ + 1 : 1;
        lastPressTime_ = time;
        lastPressButton_ = button;
        // Kept in screen coordinates, so presses compare correctly even when they reach different
        // receivers or the window has moved.
        lastPressPosition_ = mouse.globalPosition();
      }
      if (button == Qt::LeftButton) {
        result.type = press ? T::leftMouseDown : T::leftMouseUp;
      } else if (button == Qt::RightButton) {
        result.type = press ? T::rightMouseDown : T::rightMouseUp;
      } else {
        result.type = press ? T::otherMouseDown : T::otherMouseUp;
      }
      result.buttonNumber = buttonNumber(button);
      // A release carries the count of its own press, so the release after a double click also
      // says 2. If another button was pressed in between, the count is not this button's and 1 is
      // given.
      result.clickCount = button == lastPressButton_ ? clickCount_ : 1;
      const QPointF point = toWindow(receiver, *window, mouse.position());
      result.windowPoint = {point.x(), point.y()};
      result.modifiers = modifiers(mouse.modifiers());
      result.timestamp = static_cast<double>(mouse.timestamp()) / 1000.0;
      return result;
    }
    case QEvent::MouseButtonDblClick: return std::nullopt;
    case QEvent::MouseMove: {
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      // The left button decides even when others are held with it. The drag keeps the click count
      // of the latest press, so a drag begun by a double click can be told from a plain one.
      if (mouse.buttons().testFlag(Qt::LeftButton)) {
        result.type = T::leftMouseDragged;
        result.clickCount = clickCount_;
      } else if (mouse.buttons() == Qt::NoButton) {
        result.type = T::mouseMoved;
      } else {
        // Drags with other buttons are not read by the canvas.
        return std::nullopt;
      }
      const QPointF point = toWindow(receiver, *window, mouse.position());
      result.windowPoint = {point.x(), point.y()};
      result.modifiers = modifiers(mouse.modifiers());
      result.timestamp = static_cast<double>(mouse.timestamp()) / 1000.0;
      return result;
    }
    case QEvent::Enter: {
      const auto& enter = static_cast<const QEnterEvent&>(event);
      result.type = T::mouseEntered;
      const QPointF point = toWindow(receiver, *window, enter.position());
      result.windowPoint = {point.x(), point.y()};
      // Qt builds enter events without modifiers, so they are read from the application's current
      // keyboard state. The timestamp is left at its default here and for leave events.
      result.modifiers = modifiers(QGuiApplication::keyboardModifiers());
      return result;
    }
    case QEvent::Leave: {
      // A leave event carries no position: the pointer is wherever the cursor is now.
      result.type = T::mouseExited;
      const QPointF point = window->mapFromGlobal(QPointF(QCursor::pos()));
      result.windowPoint = {point.x(), point.y()};
      result.modifiers = modifiers(QGuiApplication::keyboardModifiers());
      return result;
    }
    case QEvent::KeyPress: {
      const auto& key = static_cast<const QKeyEvent&>(event);
      result.type = T::keyDown;
      result.keyCode = keyCode(key.key());
      result.modifiers = modifiers(key.modifiers());
      result.timestamp = static_cast<double>(key.timestamp()) / 1000.0;
      return result;
    }
    case QEvent::Wheel: {
      const auto& wheel = static_cast<const QWheelEvent&>(event);
      result.type = T::scrollWheel;
      // Pixel deltas, as touchpads give them, are preferred and marked precise. Without them the
      // unit is lines, not pixels, so a reader must look at the flag before using the numbers.
      if (!wheel.pixelDelta().isNull()) {
        result.hasPreciseScrollingDeltas = true;
        result.scrollingDeltaX = wheel.pixelDelta().x();
        result.scrollingDeltaY = wheel.pixelDelta().y();
      } else {
        // One notch of a wheel is 120 eighths of a degree and scrolls one line.
        result.scrollingDeltaX = wheel.angleDelta().x() / 120.0;
        // A fine-grained wheel gives fractions: an angle of 60 is half a line and -240 is two
        // lines the other way.
        result.scrollingDeltaY = wheel.angleDelta().y() / 120.0;
      }
      // Momentum fills only the momentum phase and leaves `phase` at its default, so scrolling by
      // the fingers and coasting can be told apart.
      if (wheel.phase() == Qt::ScrollMomentum) {
        result.momentumPhase = ScrollPhase::changed;
      } else {
        result.phase = scrollPhase(wheel.phase());
      }
      const QPointF point = toWindow(receiver, *window, wheel.position());
      result.windowPoint = {point.x(), point.y()};
      result.modifiers = modifiers(wheel.modifiers());
      result.timestamp = static_cast<double>(wheel.timestamp()) / 1000.0;
      return result;
    }
    case QEvent::NativeGesture: {
      const auto& gesture = static_cast<const QNativeGestureEvent&>(event);
      // Other native gestures, such as rotating, panning and the begin and end markers, are not
      // passed on.
      if (gesture.gestureType() != Qt::ZoomNativeGesture) return std::nullopt;
      result.type = T::magnify;
      // For a zoom gesture the value is the change since the last event, not the total scale.
      result.magnification = gesture.value();
      const QPointF point = toWindow(receiver, *window, gesture.position());
      result.windowPoint = {point.x(), point.y()};
      result.modifiers = modifiers(gesture.modifiers());
      result.timestamp = static_cast<double>(gesture.timestamp()) / 1000.0;
      return result;
    }
    default: return std::nullopt;
  }
}

}  // namespace tessaloom::ui::canvas
