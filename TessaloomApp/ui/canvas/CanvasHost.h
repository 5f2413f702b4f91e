// What the canvas pointer router needs of the window system: its scroll view and window,
// coordinate conversions, the magnifying scroll view, and the event monitor, tracking
// and observers through which input reaches the router. The Qt layer implements it over
// the canvas's QScrollArea and its window; tests use a fake.
//
// The host calls back into its PageReorderPointer: every monitored event goes to
// `monitorEvent` (whose answer says whether the event goes on), tracking events to
// `mouseEntered`, `mouseMoved` and `mouseExited`, and observed window changes to
// `windowDidBecomeKey`, `windowDidResignKey`, `windowWillClose`, `geometryNotification`
// and `acceptsMouseMovedEventsChanged`.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/canvas/ContextMenuDescription.h"
#include "TessaloomApp/ui/canvas/PointerEvent.h"
#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::canvas {

class CanvasHost {
 public:
  // Names an installed monitor, tracking area or observer until it is removed.
  using Token = uint64_t;

  virtual ~CanvasHost() = default;

  // --- The scroll view and its window

  // The canvas scroll view still exists.
  virtual bool hasScrollView() const = 0;
  // The window that shows the scroll view; none while it is in no window.
  virtual std::optional<WindowId> scrollViewWindow() const = 0;
  // The window has not been destroyed.
  virtual bool windowExists(WindowId window) const = 0;
  // The window has keyboard focus.
  virtual bool isKeyWindow(WindowId window) const = 0;
  // The application's window with keyboard focus, if any.
  virtual std::optional<WindowId> keyWindow() const = 0;
  // A window-modal dialog is up on the window (or it is one), an application-modal window
  // is up, or one of its tool child windows is visible.
  virtual bool isWindowBlockedByPlatform(WindowId window) const = 0;
  // The window's frame on the screen.
  virtual model::Rect windowFrame(WindowId window) const = 0;
  // A window point in screen coordinates; none when the window is gone.
  virtual std::optional<model::Point> windowToScreen(WindowId window, model::Point point) const = 0;
  // A screen point in the window's coordinates; none when the window is gone.
  virtual std::optional<model::Point> screenToWindow(WindowId window, model::Point point) const = 0;
  // Where the mouse is now, in screen coordinates.
  virtual model::Point mouseLocationOnScreen() const = 0;
  // The window point lies within the bounds of the window's content view.
  virtual bool contentViewContains(WindowId window, model::Point windowPoint) const = 0;
  // A button or other control of the window lies under the window point.
  virtual bool isControlAt(WindowId window, model::Point windowPoint) const = 0;
  // The window's keyboard focus is an editable text field.
  virtual bool firstResponderIsEditableText(WindowId window) const = 0;
  // The window delivers mouse movement without a button held.
  virtual bool acceptsMouseMovedEvents(WindowId window) const = 0;
  // Turns the window's delivery of mouse movement on or off.
  virtual void setAcceptsMouseMovedEvents(WindowId window, bool accepts) = 0;
  // The longest gap between the clicks of a double-click, in seconds.
  virtual double doubleClickInterval() const = 0;
  // The scroll view's frame in its window.
  virtual model::Rect scrollViewFrame() const = 0;

  // --- The document view (the canvas inside the scroll view)

  // The scroll view has a document view.
  virtual bool hasDocumentView() const = 0;
  // Neither the document view nor any of its ancestors is hidden.
  virtual bool isDocumentViewShown() const = 0;
  // A window point in document coordinates, with no visible-rect test; none without a
  // document view or a window.
  virtual std::optional<model::Point> windowToDocument(model::Point windowPoint) const = 0;
  // The part of the document view that is visible, in document coordinates.
  virtual model::Rect documentVisibleRect() const = 0;
  // The document view's bounds.
  virtual model::Rect documentBounds() const = 0;

  // --- The magnifying scroll view (the nearest enclosing scroll view that magnifies, else
  // the canvas scroll view itself)

  // The magnifying scroll view allows magnification.
  virtual bool allowsMagnification() const = 0;
  // The window point lies within the magnifying scroll view's bounds.
  virtual bool magnifierContains(model::Point windowPoint) const = 0;
  // Its current magnification (1 when it has none).
  virtual double magnification() const = 0;
  // It has a document view.
  virtual bool magnifierHasDocumentView() const = 0;
  // The visible part of its document view, in that view's coordinates.
  virtual model::Rect magnifierDocumentVisibleRect() const = 0;
  // Its document view's bounds.
  virtual model::Rect magnifierDocumentBounds() const = 0;
  // Its clip view's frame; a zero rectangle without a clip view.
  virtual model::Rect magnifierClipFrame() const = 0;
  // A rectangle of the canvas document view in the magnifying scroll view's document
  // coordinates.
  virtual model::Rect documentRectInMagnifier(model::Rect rect) const = 0;
  // Lets the magnifying scroll view zoom by a pinch event.
  virtual void magnify(const PointerEvent& event) = 0;
  // Sets its magnification, keeping `center` (document coordinates) in place.
  virtual void setMagnification(double magnification, model::Point center) = 0;
  // Scrolls its clip view to `origin` (document coordinates) and updates the scroll bars.
  virtual void scrollClipTo(model::Point origin) = 0;

  // --- Attachment

  // Starts handing the window's events to the pointer's `monitorEvent`.
  virtual Token addEventMonitor() = 0;
  virtual void removeEventMonitor(Token token) = 0;
  // Starts tracking enter, move and exit over the scroll view's clip view; none when the
  // scroll view has no clip view.
  virtual std::optional<Token> addTrackingArea() = 0;
  virtual void removeTrackingArea(Token token) = 0;
  // Starts reporting the window's key, close, move and resize changes and the geometry
  // changes of the canvas and magnifying clip views; answers one token per observer.
  virtual std::vector<Token> observeWindow(WindowId window) = 0;
  virtual void removeWindowObserver(Token token) = 0;
  // Starts reporting changes of the window's delivery of mouse movement.
  virtual Token observeAcceptsMouseMovedEvents(WindowId window) = 0;
  virtual void removeAcceptsMouseMovedObservation(Token token) = 0;

  // --- Menus

  // Shows a context menu at the event's point over the canvas.
  virtual void presentContextMenu(const ContextMenuDescription& menu, const PointerEvent& event) = 0;
};

}  // namespace tessaloom::ui::canvas
