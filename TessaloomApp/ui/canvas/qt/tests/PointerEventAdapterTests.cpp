/*
 * Feeds hand-made Qt events to the adapter and compares the pointer events that come out. Events
 * are addressed to a child widget set off from its window's corner, so a result left in child
 * coordinates shows up as a wrong point. Events the adapter does not pass on come back as an empty
 * optional. Click counting carries over from one press to the next, so the tests control
 * timestamps and give each sequence its own harness.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QStyleHints>
#include <QWheelEvent>
#include <QWidget>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/PointerEventAdapter.h"

namespace tessaloom::ui::canvas {
namespace {

using T = PointerEventType;

// A window with a child placed at (10, 20), the receiver of every event below.
struct AdapterHarness {
  AdapterHarness() {
    window.resize(300, 300);
    child->setGeometry(10, 20, 100, 100);
  }
  // Adapts a mouse event sent to the child.
  std::optional<PointerEvent> mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at,
                                    Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint64 time = 1000) {
    // `at` is in the child's coordinates, and the global position is derived from it so that the
    // two describe the same spot.
    QMouseEvent event(type, at, child->mapToGlobal(at), button, buttons, modifiers);
    // Set by hand because click counting and the adapted timestamp depend on it, and real time
    // would make both vary.
    event.setTimestamp(time);
    return adapt(event);
  }
  std::optional<PointerEvent> adapt(const QEvent& event) { return adapter.adapt(event, child); }

  QWidget window;
  // Owned by `window` through the parent link, so it is not deleted here.
  QWidget* child = new QWidget(&window);
  PointerEventAdapter adapter;
};

TEST(PointerEventAdapter, MapsModifiersAndKeys) {
  struct ModifierCase {
    Qt::KeyboardModifiers qt;
    PointerModifiers expected;
  };
  // The last row shows that flags combine, and that the keypad modifier leaves no trace in the
  // result.
  const std::vector<ModifierCase> modifiers = {
      {Qt::NoModifier, {}},
      {Qt::MetaModifier, {.command = true}},
      {Qt::ControlModifier, {.control = true}},
      {Qt::AltModifier, {.option = true}},
      {Qt::ShiftModifier, {.shift = true}},
      {Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier, {.control = true, .shift = true}},
  };
  for (const auto& c : modifiers) {
    EXPECT_EQ(PointerEventAdapter::modifiers(c.qt), c.expected) << c.qt.toInt();
  }

  // Escape, Return and keypad Enter get codes of their own, with the two enter keys kept apart.
  // The other keys listed pass through with their Qt value.
  const std::vector<std::pair<int, int>> keys = {
      {Qt::Key_Escape, KeyCode::escape},     {Qt::Key_Return, KeyCode::returnKey},
      {Qt::Key_Enter, KeyCode::keypadEnter}, {Qt::Key_A, Qt::Key_A},
      {Qt::Key_Delete, Qt::Key_Delete},
  };
  for (const auto& [qt, expected] : keys) {
    EXPECT_EQ(PointerEventAdapter::keyCode(qt), expected) << qt;
  }

  AdapterHarness h;
  const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
  const auto key = h.adapt(escape);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->type, T::keyDown);
  EXPECT_EQ(key->keyCode, KeyCode::escape);
  EXPECT_TRUE(key->modifiers.shift);
  // The id belongs to the top-level window, although the event was sent to the child.
  EXPECT_EQ(key->window, PointerEventAdapter::windowId(h.window));
  // Key releases are not read.
  EXPECT_FALSE(h.adapt(QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier)));
}

TEST(PointerEventAdapter, MapsMouseEventsIntoWindowPoints) {
  AdapterHarness h;
  struct Case {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    // Empty means that the adapter drops the event; the button number is then not compared.
    std::optional<T> expected;
    int buttonNumber;
  };
  // A move names no button of its own, so the held buttons decide: left gives a drag, none gives a
  // plain move, and right alone gives nothing.
  const std::vector<Case> cases = {
      {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, T::leftMouseDown, 0},
      {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, T::leftMouseUp, 0},
      {QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, T::rightMouseDown, 1},
      {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, T::rightMouseUp, 1},
      {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, T::otherMouseDown, 2},
      {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, T::leftMouseDragged, 0},
      {QEvent::MouseMove, Qt::NoButton, Qt::NoButton, T::mouseMoved, 0},
      {QEvent::MouseMove, Qt::NoButton, Qt::RightButton, std::nullopt, 0},
  };
  quint64 time = 1000;
  for (const auto& c : cases) {
    // Far apart in time, so that no press continues a click sequence.
    time += 10000;
    const auto adapted = h.mouse(c.type, c.button, c.buttons, {5, 6}, Qt::AltModifier, time);
    ASSERT_EQ(adapted.has_value(), c.expected.has_value()) << static_cast<int>(c.type);
    if (!adapted) continue;
    EXPECT_EQ(adapted->type, *c.expected);
    EXPECT_EQ(adapted->buttonNumber, c.buttonNumber);
    // (5, 6) in the child plus its offset (10, 20).
    EXPECT_EQ(adapted->windowPoint, (model::Point{15, 26}));
    EXPECT_TRUE(adapted->modifiers.option);
    // Milliseconds become seconds: the first case runs at 11000 and must give 11.0.
    EXPECT_DOUBLE_EQ(adapted->timestamp, static_cast<double>(time) / 1000.0);
  }
  // A control click stays a left press with the control key: the router's context click.
  const auto controlClick =
      h.mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {1, 1}, Qt::ControlModifier, time + 10000);
  ASSERT_TRUE(controlClick);
  EXPECT_EQ(controlClick->type, T::leftMouseDown);
  EXPECT_TRUE(controlClick->modifiers.control);
}

TEST(PointerEventAdapter, CountsClicksLikeQtAndDropsItsDoubleClickEvent) {
  AdapterHarness h;
  // Taken from the platform's setting, so the "too late" step below fits whatever interval is in
  // force.
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  const auto press = [&](quint64 time, QPointF at = {5, 5}, Qt::MouseButton button = Qt::LeftButton) {
    const auto adapted = h.mouse(QEvent::MouseButtonPress, button, button, at, Qt::NoModifier, time);
    // -1 marks a dropped press and cannot be mistaken for a click count.
    return adapted ? adapted->clickCount : -1;
  };
  EXPECT_EQ(press(1000), 1);
  // A release repeats the count of the press it ends and does not advance it.
  const auto release = h.mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {5, 5});
  ASSERT_TRUE(release);
  EXPECT_EQ(release->clickCount, 1);
  EXPECT_EQ(press(1100), 2);
  // The press at 1100 has already counted as the second click. The next one must give 3, so this
  // event may neither add to the count nor reset it.
  EXPECT_FALSE(h.mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, {5, 5}, {}, 1100));
  EXPECT_EQ(press(1200), 3);
  // Too late, too far, or another button: a new sequence.
  EXPECT_EQ(press(1200 + static_cast<quint64>(interval) + 1), 1);
  EXPECT_EQ(press(5000), 1);
  // Just 50 ms after the last press, so distance alone starts the new sequence; the next line
  // keeps the place and changes the button.
  EXPECT_EQ(press(5050, {60, 60}), 1);
  EXPECT_EQ(press(5100, {60, 60}, Qt::RightButton), 1);
}

TEST(PointerEventAdapter, MapsWheelDeltasAndPhases) {
  AdapterHarness h;
  struct Case {
    QPoint pixelDelta;
    QPoint angleDelta;
    Qt::ScrollPhase phase;
    bool precise;
    double dx;
    double dy;
    uint32_t expectedPhase;
    uint32_t expectedMomentum;
  };
  // A pixel delta is used as it stands and marks the event as precise. Without one, the angle is
  // divided by 120, one wheel notch: -240 gives -2 and 60 gives 0.5. Momentum is reported in its
  // own field, with the ordinary phase left at none.
  const std::vector<Case> cases = {
      {{3, -7}, {24, -56}, Qt::ScrollBegin, true, 3, -7, ScrollPhase::began, ScrollPhase::none},
      {{0, 12}, {0, 96}, Qt::ScrollUpdate, true, 0, 12, ScrollPhase::changed, ScrollPhase::none},
      {{0, 0}, {0, 0}, Qt::ScrollEnd, false, 0, 0, ScrollPhase::ended, ScrollPhase::none},
      {{0, 5}, {0, 40}, Qt::ScrollMomentum, true, 0, 5, ScrollPhase::none, ScrollPhase::changed},
      {{0, 0}, {0, -240}, Qt::NoScrollPhase, false, 0, -2, ScrollPhase::none, ScrollPhase::none},
      {{0, 0}, {60, 0}, Qt::NoScrollPhase, false, 0.5, 0, ScrollPhase::none, ScrollPhase::none},
  };
  for (const auto& c : cases) {
    // Shift is held throughout, and the expected deltas still keep their axes.
    const QWheelEvent wheel({5, 5}, h.child->mapToGlobal(QPointF(5, 5)), c.pixelDelta, c.angleDelta, Qt::NoButton,
                            Qt::ShiftModifier, c.phase, false);
    const auto adapted = h.adapt(wheel);
    ASSERT_TRUE(adapted);
    EXPECT_EQ(adapted->type, T::scrollWheel);
    EXPECT_EQ(adapted->hasPreciseScrollingDeltas, c.precise) << c.angleDelta.y();
    EXPECT_DOUBLE_EQ(adapted->scrollingDeltaX, c.dx);
    EXPECT_DOUBLE_EQ(adapted->scrollingDeltaY, c.dy);
    EXPECT_EQ(adapted->phase, c.expectedPhase) << c.phase;
    EXPECT_EQ(adapted->momentumPhase, c.expectedMomentum) << c.phase;
    EXPECT_EQ(adapted->windowPoint, (model::Point{15, 25}));
    EXPECT_TRUE(adapted->modifiers.shift);
  }
}

TEST(PointerEventAdapter, MapsPinchEnterAndLeave) {
  AdapterHarness h;
  // The value 0.25 is the zoom step and must arrive unchanged as the magnification.
  const QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, {4, 4}, {4, 4},
                                 h.child->mapToGlobal(QPointF(4, 4)), 0.25, {});
  const auto magnify = h.adapt(zoom);
  ASSERT_TRUE(magnify);
  EXPECT_EQ(magnify->type, T::magnify);
  EXPECT_DOUBLE_EQ(magnify->magnification, 0.25);
  EXPECT_EQ(magnify->windowPoint, (model::Point{14, 24}));
  const QNativeGestureEvent rotate(Qt::RotateNativeGesture, QPointingDevice::primaryPointingDevice(), 2, {4, 4}, {4, 4},
                                   h.child->mapToGlobal(QPointF(4, 4)), 10, {});
  EXPECT_FALSE(h.adapt(rotate));

  const QEnterEvent enter({7, 8}, {7, 8}, h.child->mapToGlobal(QPointF(7, 8)));
  const auto entered = h.adapt(enter);
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->type, T::mouseEntered);
  EXPECT_EQ(entered->windowPoint, (model::Point{17, 28}));
  // A plain leave event carries no position, so the type is all there is to check.
  const auto exited = h.adapt(QEvent(QEvent::Leave));
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->type, T::mouseExited);
}

}  // namespace
}  // namespace tessaloom::ui::canvas
