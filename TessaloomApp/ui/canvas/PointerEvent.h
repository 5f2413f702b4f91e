// One pointer, key, scroll or pinch event on the canvas window, as a plain value. The Qt
// layer translates its own events into these; the pointer router reads nothing else of an
// event. Window points are in the window's own coordinates (origin top left, y downward).
#pragma once

#include <cstdint>
#include <optional>

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::canvas {

// Names one top-level window for as long as it exists; the host hands these out and
// compares them. Equal values are the same window.
enum class WindowId : uint64_t {};

enum class PointerEventType {
  leftMouseDown,
  leftMouseUp,
  leftMouseDragged,
  rightMouseDown,
  rightMouseUp,
  otherMouseDown,
  otherMouseUp,
  mouseMoved,
  mouseEntered,
  mouseExited,
  keyDown,
  scrollWheel,
  magnify,
};

// Keys held with the event. The Qt layer maps Meta to `command`, Ctrl to `control` and
// Alt to `option`.
struct PointerModifiers {
  bool command = false;
  bool control = false;
  bool option = false;
  bool shift = false;

  bool any() const { return command || control || option || shift; }
  bool operator==(const PointerModifiers&) const = default;
};

// The phases of a scroll gesture, as bits: an event's phase may combine several.
namespace ScrollPhase {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t began = 1;
inline constexpr uint32_t stationary = 2;
inline constexpr uint32_t changed = 4;
inline constexpr uint32_t ended = 8;
inline constexpr uint32_t cancelled = 16;
inline constexpr uint32_t mayBegin = 32;
}  // namespace ScrollPhase

// Key codes the canvas reacts to.
namespace KeyCode {
inline constexpr int escape = 53;
inline constexpr int returnKey = 36;
inline constexpr int keypadEnter = 76;
}  // namespace KeyCode

struct PointerEvent {
  PointerEventType type = PointerEventType::mouseMoved;
  // Where the event happened, in the coordinates of `window`.
  model::Point windowPoint;
  // The window the event was sent to; none for an event that belongs to no window.
  std::optional<WindowId> window;
  PointerModifiers modifiers;
  // 0 for the primary button, 1 for the secondary one, 2 and up for others.
  int buttonNumber = 0;
  // 1 for a single click, 2 for the second click of a double-click, and so on.
  int clickCount = 0;
  int keyCode = 0;
  // Seconds on a monotonic clock.
  double timestamp = 0;

  // Scroll-wheel events: deltas in points when `hasPreciseScrollingDeltas`, else in lines.
  double scrollingDeltaX = 0;
  double scrollingDeltaY = 0;
  bool hasPreciseScrollingDeltas = false;
  uint32_t phase = ScrollPhase::none;
  uint32_t momentumPhase = ScrollPhase::none;

  // Pinch events: the change of magnification (0.1 grows the view by a tenth).
  double magnification = 0;

  bool operator==(const PointerEvent&) const = default;
};

}  // namespace tessaloom::ui::canvas
