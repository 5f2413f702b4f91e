/*
 * Answers the router's questions about windows, widgets and zoom from live Qt state, and feeds Qt
 * events back to it through event filters. Windows travel as ids and are looked up again when
 * used, so a destroyed window gives an empty answer. The filters are owned in one map under
 * tokens, and a single removal path switches a filter off before it is deleted later. The
 * callbacks check the bound router first, so unbinding it silences them. Document pixels become
 * canvas points through the enclosing magnification.
 */
#include "TessaloomApp/ui/canvas/qt/QtCanvasHost.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleHints>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/PageReorderPointer.h"
#include "TessaloomApp/ui/canvas/qt/ContextMenuBuilder.h"

namespace tessaloom::ui::canvas {

namespace {

// An event filter, and the context of its signal connections, that can be switched off at
// once and deleted later: it may be removed from inside its own callback.
class Observer final : public QObject {
 public:
  explicit Observer(std::function<bool(QObject*, QEvent*)> filter = {}) : filter_(std::move(filter)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    return active_ && filter_ ? filter_(watched, event) : false;
  }
  void setFilter(std::function<bool(QObject*, QEvent*)> filter) { filter_ = std::move(filter); }
  // Signal handlers and timers do not pass through `eventFilter`, so those that use an observer as
  // their context ask this themselves.
  bool active() const { return active_; }
  void deactivate() {
    active_ = false;
    filter_ = nullptr;
  }

 private:
  bool active_ = true;
  std::function<bool(QObject*, QEvent*)> filter_;
};

model::Rect toRect(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

QPointF toQt(model::Point point) { return {point.x, point.y}; }

model::Point toPoint(QPointF point) { return {point.x(), point.y()}; }

// A widget's rectangle in the coordinates of its window.
QRectF rectInWindow(const QWidget& widget) {
  // For a top-level widget the offset is zero and the rectangle is its own area without the frame.
  return {QPointF(widget.mapTo(widget.window(), QPoint(0, 0))), QSizeF(widget.size())};
}

bool isControl(const QWidget* widget) {
  // `qobject_cast` also matches subclasses, so check boxes and scroll bars count as controls.
  // Multi-line text editors are not among them.
  return qobject_cast<const QAbstractButton*>(widget) != nullptr || qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr || qobject_cast<const QTabBar*>(widget) != nullptr;
}

bool isMonitoredType(QEvent::Type type) {
  // The application-wide filter sees a great many events, and this cheap test turns most away. The
  // list holds the types the adapter reads and the double click, which the monitor answers itself;
  // key releases are absent.
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::NativeGesture: return true;
    default: return false;
  }
}

}  // namespace

QtCanvasHost::QtCanvasHost(QAbstractScrollArea& scrollArea, QWidget& documentView)
    : scrollArea_(&scrollArea), document_(&documentView) {}

QtCanvasHost::~QtCanvasHost() {
  // The router is cleared first, so that nothing set off while the filters are removed can reach
  // it.
  pointer_ = nullptr;
  while (!installed_.empty()) uninstall(installed_.begin()->first);
}

MagnifyingSurface* QtCanvasHost::magnifyingSurface() const {
  return scrollArea_ ? enclosingMagnifyingSurface(scrollArea_) : nullptr;
}

QWidget* QtCanvasHost::widgetOf(WindowId window) {
  // The id is only compared with the addresses of living widgets and never turned back into a
  // pointer, so an outdated one just finds nothing.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (PointerEventAdapter::windowId(*widget) == window) return widget;
  }
  return nullptr;
}

QWidget* QtCanvasHost::window() const {
  if (!scrollArea_) return nullptr;
  QWidget* window = scrollArea_->window();
  // A widget is in a window once its top level has a native window; until then it is in none.
  return window->windowHandle() != nullptr ? window : nullptr;
}

// --- The scroll view and its window

bool QtCanvasHost::hasScrollView() const { return !scrollArea_.isNull(); }

std::optional<WindowId> QtCanvasHost::scrollViewWindow() const {
  QWidget* shown = window();
  if (shown == nullptr) return std::nullopt;
  return PointerEventAdapter::windowId(*shown);
}

bool QtCanvasHost::windowExists(WindowId window) const { return widgetOf(window) != nullptr; }

bool QtCanvasHost::isKeyWindow(WindowId window) const {
  QWidget* active = QApplication::activeWindow();
  return active != nullptr && PointerEventAdapter::windowId(*active) == window;
}

std::optional<WindowId> QtCanvasHost::keyWindow() const {
  QWidget* active = QApplication::activeWindow();
  if (active == nullptr) return std::nullopt;
  return PointerEventAdapter::windowId(*active);
}

bool QtCanvasHost::isWindowBlockedByPlatform(WindowId id) const {
  QWidget* window = widgetOf(id);
  // An unknown window counts as not blocked; callers that need to know whether it exists must ask
  // `windowExists`.
  if (window == nullptr) return false;
  // The window is itself a window-modal dialog on another window.
  if (window->windowModality() == Qt::WindowModal && window->parentWidget() != nullptr) return true;
  // An application-modal dialog blocks the other windows but not itself.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != window && modal->windowModality() == Qt::ApplicationModal) return true;
  for (QWidget* other : QApplication::topLevelWidgets()) {
    // What is left are visible windows whose parent widget lies in this one; top levels without a
    // parent cannot block it.
    if (other == window || !other->isVisible() || other->parentWidget() == nullptr) continue;
    if (other->parentWidget()->window() != window) continue;
    // An open tool window counts as blocking too, although Qt itself still lets input through to
    // its parent.
    if (other->windowModality() == Qt::WindowModal || other->windowType() == Qt::Tool) return true;
  }
  return false;
}

model::Rect QtCanvasHost::windowFrame(WindowId id) const {
  QWidget* window = widgetOf(id);
  // The frame includes the title bar and borders and is in screen coordinates, unlike the window
  // points used elsewhere, which start at the client area's corner.
  return window != nullptr ? toRect(QRectF(window->frameGeometry())) : model::Rect{};
}

std::optional<model::Point> QtCanvasHost::windowToScreen(WindowId id, model::Point point) const {
  QWidget* window = widgetOf(id);
  if (window == nullptr) return std::nullopt;
  // A window whose client area starts at (100, 50) on the screen maps the point (10, 20) to (110,
  // 70).
  return toPoint(window->mapToGlobal(toQt(point)));
}

std::optional<model::Point> QtCanvasHost::screenToWindow(WindowId id, model::Point point) const {
  QWidget* window = widgetOf(id);
  if (window == nullptr) return std::nullopt;
  return toPoint(window->mapFromGlobal(toQt(point)));
}

model::Point QtCanvasHost::mouseLocationOnScreen() const { return toPoint(QPointF(QCursor::pos())); }

bool QtCanvasHost::contentViewContains(WindowId id, model::Point windowPoint) const {
  QWidget* window = widgetOf(id);
  // The client area without the frame, so a point on the title bar, whose y is negative, is
  // outside.
  return window != nullptr && toRect(QRectF(window->rect())).contains(windowPoint);
}

bool QtCanvasHost::isControlAt(WindowId id, model::Point windowPoint) const {
  QWidget* window = widgetOf(id);
  // The check for finite values must come before the rounding below, since NaN and infinity have
  // no integer value.
  if (window == nullptr || !windowPoint.isFinite()) return false;
  // `childAt` gives the deepest child, so the parents are climbed as well: a label placed inside a
  // button counts as the button. The window itself is not tested.
  for (QWidget* widget = window->childAt(toQt(windowPoint).toPoint()); widget != nullptr && widget != window;
       widget = widget->parentWidget()) {
    if (isControl(widget)) return true;
  }
  return false;
}

bool QtCanvasHost::firstResponderIsEditableText(WindowId id) const {
  QWidget* window = widgetOf(id);
  // This is the focus the window remembers, even while another window is active. A null widget
  // fails the casts below, so a missing window or focus gives false.
  QWidget* focus = window != nullptr ? window->focusWidget() : nullptr;
  if (const auto* line = qobject_cast<QLineEdit*>(focus)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<QTextEdit*>(focus)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<QPlainTextEdit*>(focus)) return !plain->isReadOnly();
  return false;
}

// The document view's mouse tracking plays this part, whatever window is named. Without tracking
// Qt sends moves to a widget only while a button is held.
bool QtCanvasHost::acceptsMouseMovedEvents(WindowId) const { return document_ && document_->hasMouseTracking(); }

void QtCanvasHost::setAcceptsMouseMovedEvents(WindowId, bool accepts) {
  // A real change makes Qt send the tracking-change event at once, so an observer from
  // `observeAcceptsMouseMovedEvents` is called from inside this line.
  if (document_) document_->setMouseTracking(accepts);
}

double QtCanvasHost::doubleClickInterval() const {
  // From milliseconds to seconds, the unit of the adapter's timestamps: 400 becomes 0.4.
  return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

model::Rect QtCanvasHost::scrollViewFrame() const {
  return scrollArea_ ? toRect(rectInWindow(*scrollArea_)) : model::Rect{};
}

// --- The document view

bool QtCanvasHost::hasDocumentView() const { return !document_.isNull(); }

bool QtCanvasHost::isDocumentViewShown() const {
  if (!document_) return false;
  // Hidden ancestors count up to the window; the window's own visibility does not.
  for (const QWidget* widget = document_; widget != nullptr && !widget->isWindow(); widget = widget->parentWidget()) {
    // `isHidden` tells of the widget's own state. `isVisible` would be false for the whole tree as
    // long as the window is not on screen.
    if (widget->isHidden()) return false;
  }
  return true;
}

// The document widget is laid out at its canvas points times the magnification, so its pixels
// become canvas points by dividing by it.
double QtCanvasHost::documentScale() const {
  // The result is used as a divisor, so zero, negative and non-finite values are replaced by 1.
  const double scale = magnification();
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

std::optional<model::Point> QtCanvasHost::windowToDocument(model::Point windowPoint) const {
  QWidget* shown = window();
  if (!document_ || shown == nullptr) return std::nullopt;
  // Mapping gives pixels in the document widget, which the scale turns into points: pixel 300 at
  // 1.5 is point 200.
  const QPointF local = document_->mapFrom(shown, toQt(windowPoint));
  const double scale = documentScale();
  return model::Point{local.x() / scale, local.y() / scale};
}

model::Rect QtCanvasHost::documentVisibleRect() const {
  if (!document_) return {};
  // The document's own rectangle clipped by every ancestor up to the window.
  QRect visible = document_->rect();
  for (const QWidget* ancestor = document_->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
    // Each ancestor's area is brought into document pixels before it is intersected. A document
    // 800 wide, scrolled by 100 in a viewport 500 wide, keeps x from 100 to 600; at scale 2 that
    // is x 50 and width 250. Siblings lying over the document are not taken into account.
    visible &= QRect(document_->mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
    // The test comes after the clipping, so the window's own area still counts, but nothing beyond
    // it does.
    if (ancestor->isWindow()) break;
  }
  const double scale = documentScale();
  return {visible.x() / scale, visible.y() / scale, visible.width() / scale, visible.height() / scale};
}

model::Rect QtCanvasHost::documentBounds() const {
  // Bounds in canvas points do not change with the zoom apart from rounding: 301 pixels at 1.5
  // give 200.67 for a width of 200.4 points.
  const double scale = documentScale();
  return document_ ? model::Rect{0, 0, document_->width() / scale, document_->height() / scale} : model::Rect{};
}

// --- The magnifying scroll view

bool QtCanvasHost::allowsMagnification() const { return magnifyingSurface() != nullptr; }

// Without an enclosing surface, this and the queries below answer from the host's own scroll area
// and document, so the router can use the same calls in both cases.
bool QtCanvasHost::magnifierContains(model::Point windowPoint) const {
  if (const auto* surface = magnifyingSurface()) return surface->containsWindowPoint(windowPoint);
  return scrollArea_ && toRect(rectInWindow(*scrollArea_)).contains(windowPoint);
}

double QtCanvasHost::magnification() const {
  const auto* surface = magnifyingSurface();
  // With no surface the value is 1, which makes document pixels and canvas points the same.
  return surface != nullptr ? surface->magnification() : 1.0;
}

bool QtCanvasHost::magnifierHasDocumentView() const {
  // A surface counts as having a document only if its bounds have an area; without one it is
  // enough that the widget exists.
  if (const auto* surface = magnifyingSurface()) return !surface->documentBounds().isEmpty();
  return hasDocumentView();
}

model::Rect QtCanvasHost::magnifierDocumentVisibleRect() const {
  if (const auto* surface = magnifyingSurface()) return surface->surfaceVisibleRect();
  return documentVisibleRect();
}

model::Rect QtCanvasHost::magnifierDocumentBounds() const {
  if (const auto* surface = magnifyingSurface()) return surface->documentBounds();
  return documentBounds();
}

model::Rect QtCanvasHost::magnifierClipFrame() const {
  if (const auto* surface = magnifyingSurface()) return surface->clipFrame();
  // In the scroll area's own coordinates, as the surface gives its clip frame, and not in those of
  // the window.
  return scrollArea_ ? toRect(QRectF(scrollArea_->viewport()->geometry())) : model::Rect{};
}

model::Rect QtCanvasHost::documentRectInMagnifier(model::Rect rect) const {
  const auto* surface = magnifyingSurface();
  // Without a surface the document is its own magnifier, so its coordinates already fit.
  if (surface == nullptr || !document_) return rect;
  const double scale = documentScale();
  // The surface maps from the document widget's pixels, so the points are scaled up first: x 10 at
  // 1.5 is passed as 15.
  return surface->mapFromCanvasDocument(*document_,
                                        {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale});
}

void QtCanvasHost::magnify(const PointerEvent& event) {
  // A pinch without an enclosing surface has no effect, as does setting the magnification.
  if (auto* surface = magnifyingSurface()) surface->magnifyByPinch(event.magnification, event.windowPoint);
}

void QtCanvasHost::setMagnification(double value, model::Point center) {
  if (auto* surface = magnifyingSurface()) surface->setSurfaceMagnification(value, center);
}

void QtCanvasHost::scrollClipTo(model::Point origin) {
  if (auto* surface = magnifyingSurface()) {
    surface->scrollSurfaceTo(origin);
    return;
  }
  // Scroll bars hold whole pixels, so non-finite origins are refused before rounding. Points need
  // no scaling here, since without a surface the magnification is 1; 10.6 becomes 11, and Qt
  // limits the value to the bar's range.
  if (!scrollArea_ || !origin.isFinite()) return;
  scrollArea_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(origin.x)));
  scrollArea_->verticalScrollBar()->setValue(static_cast<int>(std::lround(origin.y)));
}

// --- Attachment

CanvasHost::Token QtCanvasHost::install(std::unique_ptr<QObject> object) {
  // Tokens count upward and are not handed out again after removal, so an old token cannot remove
  // a newer observer.
  const Token token = ++nextToken_;
  installed_.emplace(token, std::move(object));
  return token;
}

void QtCanvasHost::uninstall(Token token) {
  const auto found = installed_.find(token);
  // Removing an unknown token, or the same one twice, does nothing.
  if (found == installed_.end()) return;
  // The cast relies on every installed object being an `Observer`, so `install` must not be given
  // another type. Releasing the pointer keeps the erase below from deleting the object at once.
  auto* observer = static_cast<Observer*>(found->second.release());
  installed_.erase(found);
  observer->deactivate();
  // Only the event monitor is on the application, and for the others this does nothing. Their
  // filters on widgets stay until the observer is deleted, but answer false once it is inactive.
  // The application object may already be gone at shutdown.
  if (qApp != nullptr) qApp->removeEventFilter(observer);
  // It may be running right now (a monitored event that closed the window, say).
  observer->deleteLater();
}

bool QtCanvasHost::monitor(QObject* watched, QEvent* event) {
  // Qt delivers an input event to the native window first and then to the widgets in it. Looking
  // only at the window object means that the router sees the event once and before any widget
  // does.
  if (pointer_ == nullptr || !watched->isWindowType() || !isMonitoredType(event->type())) return false;
  QWidget* shown = window();
  // Events of other windows, dialogs included, pass untouched.
  if (shown == nullptr || shown->windowHandle() != watched) return false;
  if (event->type() == QEvent::MouseButtonDblClick) {
    // The press before it already carried the click count; this one goes where it went.
    return lastPressSwallowed_;
  }
  // The monitor and the tracking area use separate adapters, so their click counts do not mix.
  // Presses of other buttons are adapted too, although they are not routed, so that they break a
  // running series of clicks.
  const auto adapted = monitorAdapter_.adapt(*event, watched);
  if (!adapted) return false;
  using T = PointerEventType;
  // Presses and releases of other buttons are not the router's; they always go on.
  const bool routed = adapted->type != T::otherMouseDown && adapted->type != T::otherMouseUp;
  // The router is not even asked about an event that is not routed. Returning true below stops the
  // event before it reaches a widget.
  const bool swallowed = routed && pointer_->monitorEvent(*adapted) == Routing::swallow;
  if (adapted->type == T::leftMouseDown || adapted->type == T::rightMouseDown || adapted->type == T::otherMouseDown) {
    // Only presses change this, because the release and moves may come between a press and its
    // double-click event.
    lastPressSwallowed_ = swallowed;
  }
  return swallowed;
}

CanvasHost::Token QtCanvasHost::addEventMonitor() {
  auto observer =
      std::make_unique<Observer>([this](QObject* watched, QEvent* event) { return monitor(watched, event); });
  // The raw pointer is registered before ownership moves into the map; the filter then lives until
  // its token is removed or the host is destroyed.
  qApp->installEventFilter(observer.get());
  return install(std::move(observer));
}

void QtCanvasHost::removeEventMonitor(Token token) { uninstall(token); }

bool QtCanvasHost::track(QObject* watched, QEvent* event) {
  // Tracking only watches: each path returns false, so the widgets still get their events.
  if (pointer_ == nullptr || !scrollArea_) return false;
  QWidget* shown = window();
  // Tracking is active only in the window that has the keyboard.
  if (shown == nullptr || !shown->isActiveWindow()) return false;
  // The document lies inside the viewport, and both carry this filter. Enter and leave count only
  // for the viewport, or crossing between the two would look like coming and going.
  const bool onViewport = watched == scrollArea_->viewport();
  switch (event->type()) {
    case QEvent::Enter:
      if (!onViewport) return false;
      if (const auto adapted = trackingAdapter_.adapt(*event, watched)) pointer_->mouseEntered(*adapted);
      return false;
    case QEvent::Leave:
      if (!onViewport) return false;
      if (const auto adapted = trackingAdapter_.adapt(*event, watched)) pointer_->mouseExited(*adapted);
      return false;
    case QEvent::MouseMove:
      // A move with a button held is a drag, which the event monitor passes on instead.
      if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton) return false;
      if (const auto adapted = trackingAdapter_.adapt(*event, watched)) pointer_->mouseMoved(*adapted);
      return false;
    default: return false;
  }
}

std::optional<CanvasHost::Token> QtCanvasHost::addTrackingArea() {
  if (!scrollArea_ || scrollArea_->viewport() == nullptr) return std::nullopt;
  auto observer = std::make_unique<Observer>([this](QObject* watched, QEvent* event) { return track(watched, event); });
  scrollArea_->viewport()->installEventFilter(observer.get());
  // Moves over the document are sent to the document and not to the viewport, so it needs the
  // filter as well.
  if (document_) document_->installEventFilter(observer.get());
  return install(std::move(observer));
}

void QtCanvasHost::removeTrackingArea(Token token) { uninstall(token); }

std::vector<CanvasHost::Token> QtCanvasHost::observeWindow(WindowId id) {
  QWidget* observed = widgetOf(id);
  // No tokens means that nothing was installed. Otherwise there are two, one for the window and
  // one for the geometry, and each must be given back.
  if (observed == nullptr || !scrollArea_) return {};
  std::vector<Token> tokens;

  // The window's key changes, its close, moves and resizes.
  auto windowObserver = std::make_unique<Observer>();
  // The filter needs a pointer to its own observer, so it is set after construction, and the
  // pointer is taken before ownership moves into the map.
  Observer* windowContext = windowObserver.get();
  // The window may be deleted before the delayed close check runs; the guarded pointer is then
  // null and counts as gone.
  QPointer<QWidget> guarded = observed;
  windowObserver->setFilter([this, windowContext, guarded](QObject*, QEvent* event) {
    if (pointer_ == nullptr) return false;
    switch (event->type()) {
      case QEvent::WindowActivate:
        // Some platforms hand activation back to a window that was just closed.
        if (guarded && guarded->isVisible()) pointer_->windowDidBecomeKey();
        break;
      case QEvent::WindowDeactivate: pointer_->windowDidResignKey(); break;
      case QEvent::Close:
        // The close may still be refused; it counts once the window is gone from the screen.
        QTimer::singleShot(0, windowContext, [this, windowContext, guarded] {
          // The observer is the timer's context, so its deletion cancels this call. The active
          // test covers the time between removal and that deletion.
          if (windowContext->active() && pointer_ != nullptr && (!guarded || !guarded->isVisible())) {
            pointer_->windowWillClose();
          }
        });
        break;
      case QEvent::Move:
      case QEvent::Resize: pointer_->geometryNotification(); break;
      default: break;
    }
    return false;
  });
  observed->installEventFilter(windowObserver.get());
  tokens.push_back(install(std::move(windowObserver)));

  // The geometry of the canvas, its viewport and the magnifying canvas.
  auto geometry = std::make_unique<Observer>([this](QObject*, QEvent* event) {
    // One observer serves several widgets, so it reacts to the kind of event and does not ask
    // which of them changed.
    if (pointer_ != nullptr && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
      pointer_->geometryNotification();
    }
    return false;
  });
  Observer* geometryContext = geometry.get();
  const auto notify = [this, geometryContext] {
    // Signal connections stay until the observer is deleted, so a removed one has to be silenced
    // here.
    if (geometryContext->active() && pointer_ != nullptr) pointer_->geometryNotification();
  };
  const auto watchScrollArea = [&](QAbstractScrollArea& area) {
    area.viewport()->installEventFilter(geometryContext);
    for (QScrollBar* bar : {area.horizontalScrollBar(), area.verticalScrollBar()}) {
      QObject::connect(bar, &QScrollBar::valueChanged, geometryContext, notify);
      // The range matters too: a zoom or resize can change how far a bar reaches while its value
      // stays the same.
      QObject::connect(bar, &QScrollBar::rangeChanged, geometryContext, notify);
    }
  };
  watchScrollArea(*scrollArea_);
  if (document_) document_->installEventFilter(geometryContext);
  // The surface is looked up once, so these filters stay with the canvas that encloses the host at
  // the time of the call.
  if (auto* surface = magnifyingSurface()) watchScrollArea(surface->surfaceScrollArea());
  tokens.push_back(install(std::move(geometry)));
  return tokens;
}

void QtCanvasHost::removeWindowObserver(Token token) { uninstall(token); }

CanvasHost::Token QtCanvasHost::observeAcceptsMouseMovedEvents(WindowId) {
  auto observer = std::make_unique<Observer>([this](QObject*, QEvent* event) {
    // The event arrives after the change, so the router can read the new state through
    // `acceptsMouseMovedEvents`.
    if (pointer_ != nullptr && event->type() == QEvent::MouseTrackingChange) pointer_->acceptsMouseMovedEventsChanged();
    return false;
  });
  if (document_) document_->installEventFilter(observer.get());
  // Without a document the token is still good to remove, but its observer receives nothing.
  return install(std::move(observer));
}

void QtCanvasHost::removeAcceptsMouseMovedObservation(Token token) { uninstall(token); }

// --- Menus

void QtCanvasHost::presentContextMenu(const ContextMenuDescription& description, const PointerEvent& event) {
  QWidget* parent = document_ ? document_.data() : scrollArea_.data();
  // Guarded: the chosen action may tear down the canvas, and the menu with it.
  QPointer<QMenu> menu = buildContextMenu(description, parent).release();
  QWidget* shown = window();
  // Without a shown window the event's point cannot be mapped to the screen, so the menu opens at
  // the cursor.
  const QPoint global = shown != nullptr ? shown->mapToGlobal(toQt(event.windowPoint)).toPoint() : QCursor::pos();
  // A presenter, when set, takes the place of `exec`, which would otherwise run its own event loop
  // here until the menu closes.
  if (presentMenu_) {
    presentMenu_(*menu, global);
  } else {
    menu->exec(global);
  }
  // The host itself may be gone by now, so only the local guarded pointer is used after the menu
  // returns, and no member.
  if (menu) menu->deleteLater();
}

}  // namespace tessaloom::ui::canvas
