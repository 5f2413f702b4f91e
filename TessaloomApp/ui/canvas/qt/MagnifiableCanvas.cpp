/*
 * Holds content size, viewport size, origin and magnification in one value, viewport_, and turns
 * scrolling, zooming, resizing and resetting into a new such value computed by helper functions.
 * After construction that value changes only in apply(), which stores it, places the content
 * widget, offers the new display scale, reports to the walkthrough and then emits
 * magnificationChanged() if needed. Wheel turns and pinches arrive through the scroll area's event
 * handlers. Zoom keys arrive through an application-wide event filter that is installed only while
 * the window is active and zoom actions are set.
 */
#include "TessaloomApp/ui/canvas/qt/MagnifiableCanvas.h"

#include <QApplication>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/CanvasDisplayScaleReceiver.h"
#include "TessaloomApp/ui/canvas/PixelSnapping.h"
#include "TessaloomApp/ui/canvas/qt/CanvasZoomCommands.h"

namespace tessaloom::ui::canvas {
namespace {

// One wheel notch as Qt reports it.
constexpr double kAngleDeltaPerNotch = 120;
// How far one line scrolls when the wheel gives no pixel distance; a notch scrolls the
// platform's number of wheel lines.
constexpr double kLineStep = 20;

// Halves round away from zero, so 10.5 gives 11 and -10.5 gives -11.
int rounded(double value) { return static_cast<int>(std::lround(value)); }

// `point` in `to`'s coordinates, both widgets being in one window.
QPointF mapBetween(const QWidget* from, const QWidget* to, QPointF point) {
  // mapTo() and mapFrom() need an ancestor of the widget. The shared window is one for both, while
  // neither widget has to contain the other.
  const QWidget* window = from->window();
  return to->mapFrom(window, from->mapTo(window, point));
}

model::Rect modelRect(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

}  // namespace

MagnifiableCanvas::MagnifiableCanvas(QWidget* parent) : QAbstractScrollArea(parent) {
  // The scroll position lives in viewport_.origin and not in the scroll bars, which this code
  // never moves.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  // Gives the geometry a size to work with before the first Resize event reaches viewportEvent().
  viewport_.viewportSize = {static_cast<double>(viewport()->width()), static_cast<double>(viewport()->height())};
}

MagnifiableCanvas::~MagnifiableCanvas() {
  if (filteringKeys_) QCoreApplication::instance()->removeEventFilter(this);
  for (const QMetaObject::Connection& connection : walkthroughConnections_) QObject::disconnect(connection);
}

void MagnifiableCanvas::setContent(QWidget* content) {
  // Setting the same widget again must stop here, since the next step would delete the very widget
  // being set.
  if (content == content_) return;
  delete content_.data();
  content_ = content;
  if (content_ != nullptr) {
    // setParent() hides a widget, so show() has to follow it.
    content_->setParent(viewport());
    content_->show();
  }
  // The new content takes over the current scroll position and magnification at once, without
  // waiting for the next change of the viewport. With null content both calls return early.
  layoutContent();
  refreshDisplayScale();
}

void MagnifiableCanvas::setContentSize(QSizeF size) {
  apply(withContentSize(viewport_, {size.width(), size.height()}));
}

QSizeF MagnifiableCanvas::contentSize() const { return {viewport_.contentSize.width, viewport_.contentSize.height}; }

void MagnifiableCanvas::setResetToken(int64_t token) {
  // The stored token starts at 0, so a first token of 0 resets nothing.
  if (token == resetToken_) return;
  resetToken_ = token;
  apply(resetViewport(viewport_));
}

void MagnifiableCanvas::setZoomActions(std::optional<CanvasZoomActions> actions) {
  // Read before the new value is moved in, so that removing the actions is still announced, while
  // going from none to none stays silent.
  const bool hadActions = zoomActions_.has_value();
  zoomActions_ = std::move(actions);
  updateKeyFilter();
  // Closures cannot be compared, so every new value counts as a change.
  if (hadActions || zoomActions_) Q_EMIT zoomActionsChanged();
}

void MagnifiableCanvas::setWalkthroughGeometry(WorkspaceWalkthroughAnchorGeometry* geometry) {
  if (geometry != walkthroughGeometry_) {
    for (const QMetaObject::Connection& connection : walkthroughConnections_) QObject::disconnect(connection);
    walkthroughConnections_.clear();
    walkthroughGeometry_ = geometry;
    if (geometry != nullptr) {
      // The target, the widget it is measured in or the overlay changed.
      for (const auto signal : {&WorkspaceWalkthroughAnchorGeometry::documentTargetDidChange,
                                &WorkspaceWalkthroughAnchorGeometry::anchorCoordinateViewDidChange,
                                &WorkspaceWalkthroughAnchorGeometry::overlayCoordinateViewDidChange}) {
        // The connections are kept so that a switch to another geometry can undo exactly these.
        // One handler serves all the signals because it reads the whole geometry afresh.
        walkthroughConnections_.push_back(
            connect(geometry, signal, this, &MagnifiableCanvas::publishWalkthroughViewport));
      }
    }
  }
  // Runs for an unchanged geometry too, so setting it again also refreshes what it was told.
  publishWalkthroughViewport();
}

void MagnifiableCanvas::setMagnification(double magnification, QPointF viewportPoint) {
  apply(magnifiedAbout(viewport_, magnification, {viewportPoint.x(), viewportPoint.y()}));
}

QRectF MagnifiableCanvas::visibleRect() const {
  const model::Rect rect = viewport_.visibleRect();
  return {rect.x, rect.y, rect.width, rect.height};
}

void MagnifiableCanvas::scrollToOrigin(QPointF origin) {
  CanvasViewport next = viewport_;
  next.origin = model::WorkspaceCanvasScrollGeometry::clampedOrigin({origin.x(), origin.y()}, viewport_.contentSize,
                                                                    viewport_.viewportSize, viewport_.magnification);
  apply(next);
}

void MagnifiableCanvas::setSurfaceMagnification(double magnification, model::Point center) {
  // The content point `center` stays where it is in the viewport.
  const double scale = viewport_.magnification;
  // Turns the content point into a viewport point: with the origin at 100, a scale of 2 and a
  // center at 150, the fixed point is (150 - 100) * 2 = 100.
  setMagnification(magnification,
                   QPointF((center.x - viewport_.origin.x) * scale, (center.y - viewport_.origin.y) * scale));
}

void MagnifiableCanvas::magnifyByPinch(double delta, model::Point windowPoint) {
  const QPointF local = viewport()->mapFrom(window(), QPointF(windowPoint.x, windowPoint.y));
  // The delta is relative to the current magnification: 0.25 at 2x asks for 2.5x.
  setMagnification(viewport_.magnification * (1 + delta), local);
}

model::Rect MagnifiableCanvas::documentBounds() const {
  return {0, 0, viewport_.contentSize.width, viewport_.contentSize.height};
}

model::Rect MagnifiableCanvas::clipFrame() const {
  const QRect frame = viewport()->geometry();
  return {static_cast<double>(frame.x()), static_cast<double>(frame.y()), static_cast<double>(frame.width()),
          static_cast<double>(frame.height())};
}

model::Rect MagnifiableCanvas::mapFromCanvasDocument(const QWidget& canvasDocument, model::Rect rect) const {
  // The content is laid out at canvas points times the magnification.
  if (content_ == nullptr) return rect;
  // Mapping into the content gives magnified pixels, so dividing by the scale returns canvas
  // points: at 2x, edges at 40 and 240 become x 20 and width 100. The fallback to 1 avoids a
  // division by zero. The document widget must lie inside the content, as mapTo() needs an
  // ancestor.
  const double scale = viewport_.magnification > 0 ? viewport_.magnification : 1;
  const QPointF topLeft = canvasDocument.mapTo(content_.data(), QPointF(rect.x, rect.y));
  const QPointF bottomRight = canvasDocument.mapTo(content_.data(), QPointF(rect.x + rect.width, rect.y + rect.height));
  return {topLeft.x() / scale, topLeft.y() / scale, (bottomRight.x() - topLeft.x()) / scale,
          (bottomRight.y() - topLeft.y()) / scale};
}

bool MagnifiableCanvas::containsWindowPoint(model::Point windowPoint) const {
  const QPointF local = mapFrom(window(), QPointF(windowPoint.x, windowPoint.y));
  // Half-open, as the canvas covers [0, width) x [0, height).
  return local.x() >= 0 && local.y() >= 0 && local.x() < width() && local.y() < height();
}

double MagnifiableCanvas::displayScale() const {
  return canvasDisplayScale(devicePixelRatioF(), viewport_.magnification);
}

void MagnifiableCanvas::apply(const CanvasViewport& next) {
  // Compared before viewport_ is overwritten. The signal goes out last, so a listener finds the
  // content already placed and magnification() up to date.
  const bool magnified = next.magnification != viewport_.magnification;
  viewport_ = next;
  layoutContent();
  refreshDisplayScale();
  publishWalkthroughViewport();
  if (magnified) Q_EMIT magnificationChanged(viewport_.magnification);
}

void MagnifiableCanvas::layoutContent() {
  if (content_ == nullptr) return;
  const double m = viewport_.magnification;
  // Scrolling moves the content widget to a negative position inside the viewport, which clips it.
  // With an origin of 100, a content width of 500 and 2x, the widget sits at x -200 and is 1000
  // wide.
  content_->setGeometry(-rounded(viewport_.origin.x * m), -rounded(viewport_.origin.y * m),
                        rounded(viewport_.contentSize.width * m), rounded(viewport_.contentSize.height * m));
}

void MagnifiableCanvas::refreshDisplayScale() {
  if (content_ == nullptr) return;
  const double scale = displayScale();
  // findChildren() searches all descendants but leaves out the content itself, so the content is
  // asked separately.
  if (auto* receiver = dynamic_cast<CanvasDisplayScaleReceiver*>(content_.data())) {
    offerCanvasDisplayScale(*receiver, scale);
  }
  for (QWidget* child : content_->findChildren<QWidget*>()) {
    if (auto* receiver = dynamic_cast<CanvasDisplayScaleReceiver*>(child)) offerCanvasDisplayScale(*receiver, scale);
  }
}

void MagnifiableCanvas::publishWalkthroughViewport() {
  WorkspaceWalkthroughAnchorGeometry* geometry = walkthroughGeometry_;
  if (geometry == nullptr) return;
  const QWidget* overlay = geometry->overlayCoordinateView();
  std::optional<model::Size> overlaySize;
  std::optional<model::Rect> target;
  model::Rect clip;
  // Without an overlay the size and the target stay empty, and that is still published, so the
  // geometry does not keep an earlier result.
  if (overlay != nullptr) {
    overlaySize = model::Size{static_cast<double>(overlay->width()), static_cast<double>(overlay->height())};
    const QWidget* anchor = geometry->anchorCoordinateView();
    const std::optional<QRectF>& documentTarget = geometry->documentTarget();
    // mapBetween() works only within one window, so an anchor or overlay in another window leaves
    // the target empty.
    if (anchor != nullptr && documentTarget && anchor->window() == window() && overlay->window() == window()) {
      // A rectangle with negative width or height is turned around first, so that topLeft() is its
      // real corner: x 50 with width -20 becomes x 30 with width 20. Only the corner is mapped, as
      // moving between widgets shifts a rectangle without scaling it.
      const QRectF normalized = documentTarget->normalized();
      target = modelRect(QRectF(mapBetween(anchor, overlay, normalized.topLeft()), normalized.size()));
      clip = modelRect(QRectF(mapBetween(viewport(), overlay, QPointF(0, 0)), QSizeF(viewport()->size())));
    }
  }
  const WalkthroughViewport published = walkthroughViewport(overlaySize, target, clip);
  std::optional<QRectF> visible;
  if (published.visibleTarget) {
    const model::Rect& rect = *published.visibleTarget;
    visible = QRectF(rect.x, rect.y, rect.width, rect.height);
  }
  geometry->updateViewport(visible, QSizeF(published.overlaySize.width, published.overlaySize.height));
}

bool MagnifiableCanvas::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
      // The viewport already has its new size when this event arrives. The event then goes on to
      // the base class.
      apply(resized(viewport_, {static_cast<double>(viewport()->width()), static_cast<double>(viewport()->height())}));
      break;
    case QEvent::NativeGesture: {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (gesture->gestureType() != Qt::ZoomNativeGesture) break;
      // The gesture was delivered to the viewport, so its position is already the viewport point
      // that setMagnification() expects.
      setMagnification(pinchedMagnification(viewport_.magnification, gesture->value()), gesture->position());
      event->accept();
      return true;
    }
    default: break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void MagnifiableCanvas::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  if (event->modifiers().testFlag(Qt::ControlModifier)) {
    // A turn reported only on the horizontal axis counts as well. Fine-grained wheels give
    // fractions: an angle of 30 is 0.25 notches.
    const double notches = (angle.y() != 0 ? angle.y() : angle.x()) / kAngleDeltaPerNotch;
    setMagnification(wheelMagnification(viewport_.magnification, notches), event->position());
    event->accept();
    return;
  }
  QPointF delta = event->pixelDelta();
  if (delta.isNull()) {
    // With three wheel lines per notch, an angle of 120 scrolls 120 * 3 * 20 / 120 = 60 pixels.
    delta = QPointF(angle) * (QApplication::wheelScrollLines() * kLineStep / kAngleDeltaPerNotch);
  }
  const CanvasViewport next = scrolledBy(viewport_, {delta.x(), delta.y()});
  // Where the canvas cannot move that way, the wheel scrolls what holds it (the window).
  if (next.origin.x == viewport_.origin.x && next.origin.y == viewport_.origin.y) {
    event->ignore();
    return;
  }
  apply(next);
  event->accept();
}

bool MagnifiableCanvas::event(QEvent* event) {
  // A window's activation reaches its visible child widgets as these two events.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
    const bool result = QAbstractScrollArea::event(event);
    updateKeyFilter();
    return result;
  }
  // The window moved to a screen with another pixel ratio.
  if (event->type() == QEvent::ScreenChangeInternal) refreshDisplayScale();
  return QAbstractScrollArea::event(event);
}

void MagnifiableCanvas::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) updateKeyFilter();
}

void MagnifiableCanvas::moveEvent(QMoveEvent* event) {
  QAbstractScrollArea::moveEvent(event);
  // A move leaves viewport_ as it was but shifts the canvas against the overlay, in whose
  // coordinates the clip is published.
  publishWalkthroughViewport();
}

void MagnifiableCanvas::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // Catches up with a pixel ratio, position or window activation that changed while the canvas was
  // hidden.
  refreshDisplayScale();
  publishWalkthroughViewport();
  updateKeyFilter();
}

void MagnifiableCanvas::updateKeyFilter() {
  const bool wanted = zoomActions_.has_value() && isActiveWindow();
  // Several events lead here for one activation. Without this check a repeated install would move
  // the filter ahead of filters installed later.
  if (wanted == filteringKeys_) return;
  filteringKeys_ = wanted;
  if (wanted) {
    QCoreApplication::instance()->installEventFilter(this);
  } else {
    QCoreApplication::instance()->removeEventFilter(this);
  }
}

bool MagnifiableCanvas::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !zoomActions_) return QAbstractScrollArea::eventFilter(watched, event);
  const auto* receiver = qobject_cast<const QWidget*>(watched);
  // A key press also passes the application filter on its way to the native window object, which
  // is not a widget. It goes on untouched and is looked at when it reaches a widget.
  if (receiver == nullptr) return false;
  const CanvasZoomKey key = canvasZoomKey(*static_cast<QKeyEvent*>(event), receiver, window());
  // Copied: an action may replace the canvas's actions while it runs.
  const CanvasZoomActions actions = *zoomActions_;
  // Returning false lets the focused widget receive a key that the actions did not use, while
  // returning true below ends its delivery.
  if (!actions.handleKeyDown(key)) return false;
  event->accept();
  return true;
}

}  // namespace tessaloom::ui::canvas
