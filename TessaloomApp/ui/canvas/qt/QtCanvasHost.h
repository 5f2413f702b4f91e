// The canvas pointer router's window system over Qt: the canvas widget (the document view)
// inside its scroll area, the top-level widget that shows them, and the magnifying canvas
// around them (the nearest enclosing `MagnifyingSurface`; without one the scroll area
// itself stands in, unmagnified).
//
// How input reaches the router:
// - the event monitor is an application event filter that sees every input event sent to
//   the canvas window's QWindow, once and before any widget, adapts it and hands it to
//   `PageReorderPointer::monitorEvent`; a swallowed event goes no further;
// - tracking is an event filter on the scroll area's viewport and the canvas: enter, leave
//   and moves, while the window is active;
// - "accepts mouse moved events" is the canvas's mouse tracking, which the router forces on
//   while attached and gives back on detach; its changes are observed;
// - the window observers watch the top-level widget's activation, deactivation, close,
//   moves and resizes, and the viewport's and canvas's resizes and the scroll bars of both
//   scroll areas for geometry changes.
#pragma once

#include <QPoint>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasHost.h"
#include "TessaloomApp/ui/canvas/qt/MagnifyingSurface.h"
#include "TessaloomApp/ui/canvas/qt/PointerEventAdapter.h"

class QAbstractScrollArea;
class QMenu;
class QObject;
class QWidget;

namespace tessaloom::ui::canvas {

class PageReorderPointer;

class QtCanvasHost final : public CanvasHost {
 public:
  // Shows a built context menu at a global point; by default runs it modally there.
  using MenuPresenter = std::function<void(QMenu& menu, QPoint globalPosition)>;

  QtCanvasHost(QAbstractScrollArea& scrollArea, QWidget& documentView);
  ~QtCanvasHost() override;
  QtCanvasHost(const QtCanvasHost&) = delete;
  QtCanvasHost& operator=(const QtCanvasHost&) = delete;

  // The router that receives the monitored events, tracking and notifications; null stops
  // the deliveries.
  void bindPointer(PageReorderPointer* pointer) { pointer_ = pointer; }
  void setMenuPresenter(MenuPresenter presenter) { presentMenu_ = std::move(presenter); }
  // The enclosing magnifying canvas; null when the scroll area stands in for it.
  MagnifyingSurface* magnifyingSurface() const;
  // The top-level widget of a window id, if it still exists.
  static QWidget* widgetOf(WindowId window);

  bool hasScrollView() const override;
  std::optional<WindowId> scrollViewWindow() const override;
  bool windowExists(WindowId window) const override;
  bool isKeyWindow(WindowId window) const override;
  std::optional<WindowId> keyWindow() const override;
  bool isWindowBlockedByPlatform(WindowId window) const override;
  model::Rect windowFrame(WindowId window) const override;
  std::optional<model::Point> windowToScreen(WindowId window, model::Point point) const override;
  std::optional<model::Point> screenToWindow(WindowId window, model::Point point) const override;
  model::Point mouseLocationOnScreen() const override;
  bool contentViewContains(WindowId window, model::Point windowPoint) const override;
  bool isControlAt(WindowId window, model::Point windowPoint) const override;
  bool firstResponderIsEditableText(WindowId window) const override;
  bool acceptsMouseMovedEvents(WindowId window) const override;
  void setAcceptsMouseMovedEvents(WindowId window, bool accepts) override;
  double doubleClickInterval() const override;
  model::Rect scrollViewFrame() const override;

  bool hasDocumentView() const override;
  bool isDocumentViewShown() const override;
  std::optional<model::Point> windowToDocument(model::Point windowPoint) const override;
  model::Rect documentVisibleRect() const override;
  model::Rect documentBounds() const override;

  bool allowsMagnification() const override;
  bool magnifierContains(model::Point windowPoint) const override;
  double magnification() const override;
  bool magnifierHasDocumentView() const override;
  model::Rect magnifierDocumentVisibleRect() const override;
  model::Rect magnifierDocumentBounds() const override;
  model::Rect magnifierClipFrame() const override;
  model::Rect documentRectInMagnifier(model::Rect rect) const override;
  void magnify(const PointerEvent& event) override;
  void setMagnification(double magnification, model::Point center) override;
  void scrollClipTo(model::Point origin) override;

  Token addEventMonitor() override;
  void removeEventMonitor(Token token) override;
  std::optional<Token> addTrackingArea() override;
  void removeTrackingArea(Token token) override;
  std::vector<Token> observeWindow(WindowId window) override;
  void removeWindowObserver(Token token) override;
  Token observeAcceptsMouseMovedEvents(WindowId window) override;
  void removeAcceptsMouseMovedObservation(Token token) override;

  void presentContextMenu(const ContextMenuDescription& menu, const PointerEvent& event) override;

 private:
  double documentScale() const;
  // The window the scroll area is shown in; null before it has a native window.
  QWidget* window() const;
  bool monitor(QObject* watched, QEvent* event);
  bool track(QObject* watched, QEvent* event);
  Token install(std::unique_ptr<QObject> object);
  void uninstall(Token token);

  QPointer<QAbstractScrollArea> scrollArea_;
  QPointer<QWidget> document_;
  PageReorderPointer* pointer_ = nullptr;
  MenuPresenter presentMenu_;
  // The monitor's and the tracking's adapters count clicks apart.
  PointerEventAdapter monitorAdapter_;
  PointerEventAdapter trackingAdapter_;
  // The monitor's answer for the last press, given again for Qt's double-click event.
  bool lastPressSwallowed_ = false;
  std::map<Token, std::unique_ptr<QObject>> installed_;
  Token nextToken_ = 0;
};

}  // namespace tessaloom::ui::canvas
