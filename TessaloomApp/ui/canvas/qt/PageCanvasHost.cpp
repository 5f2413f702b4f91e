/*
 * Embeds one row widget in a scroll area that stays still and hands wheel and pinch input outward,
 * and keeps that widget sized to the enclosing zoom. Construction builds the canvas host first,
 * then the pointer router over it, and binds the router back; destruction undoes this in reverse.
 * Show and parent-change events look up the enclosing canvas again, follow its zoom signal and
 * attach the router if the workspace is active.
 */
#include "TessaloomApp/ui/canvas/qt/PageCanvasHost.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNativeGestureEvent>
#include <QScrollArea>
#include <QWheelEvent>
#include <cmath>

#include "TessaloomApp/ui/canvas/qt/MagnifiableCanvas.h"
#include "TessaloomApp/ui/canvas/qt/MagnifyingSurface.h"

namespace tessaloom::ui::canvas {

namespace {

// A scroll area that neither scrolls nor zooms: it passes wheel and pinch events to the
// viewport of the nearest enclosing magnifying canvas.
class PassiveScrollArea final : public QScrollArea {
 public:
  explicit PassiveScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    // Accepted up front, so that without an enclosing canvas the wheel ends here and does not
    // climb to the parent widget.
    event->accept();
    QWidget* target = outerViewport();
    if (target == nullptr) return;
    // A new event is needed because the local position must be in the target's coordinates; the
    // global position stays the same.
    QWheelEvent forwarded(target->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                          event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                          event->source(), event->pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
    // A turn the canvas cannot follow goes on up, to the window around the canvas.
    if (!forwarded.isAccepted()) event->ignore();
  }

  // A gesture sent to the viewport comes through here and one sent to the scroll area itself
  // through `event`, so both are caught.
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::NativeGesture) return forwardGesture(static_cast<QNativeGestureEvent*>(event));
    return QScrollArea::viewportEvent(event);
  }

  bool event(QEvent* event) override {
    if (event->type() == QEvent::NativeGesture) return forwardGesture(static_cast<QNativeGestureEvent*>(event));
    return QScrollArea::event(event);
  }

 private:
  QWidget* outerViewport() const {
    MagnifyingSurface* surface = enclosingMagnifyingSurface(this);
    return surface != nullptr ? surface->surfaceScrollArea().viewport() : nullptr;
  }

  bool forwardGesture(QNativeGestureEvent* event) {
    event->accept();
    QWidget* target = outerViewport();
    if (target == nullptr) return true;
    QNativeGestureEvent forwarded(event->gestureType(), event->pointingDevice(), event->fingerCount(),
                                  target->mapFromGlobal(event->globalPosition()),
                                  target->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                                  event->value(), event->delta());
    QCoreApplication::sendEvent(target, &forwarded);
    return true;
  }
};

// The comparison with zero alone would let infinity through; 0, -5 and NaN all become 1.
double sanitised(double length) { return std::isfinite(length) && length > 0 ? length : 1.0; }

}  // namespace

PageCanvasHost::PageCanvasHost(QWidget* content, exec::MainExecutor& executor, QWidget* parent)
    : QWidget(parent), scrollArea_(new PassiveScrollArea(this)), content_(content) {
  // `setWidget` makes the content a child of the viewport, so the canvas host built next already
  // finds it inside the scroll area.
  scrollArea_->setWidget(content_);
  canvasHost_ = std::make_unique<QtCanvasHost>(*scrollArea_, *content_);
  pointer_ = std::make_unique<PageReorderPointer>(*canvasHost_, executor);
  canvasHost_->bindPointer(pointer_.get());
}

PageCanvasHost::~PageCanvasHost() {
  // The router is silenced, unbound and deleted before the canvas host it works on. The child
  // widgets are deleted later, by the QWidget destructor, so both can still reach them here.
  pointer_->invalidate();
  canvasHost_->bindPointer(nullptr);
  pointer_.reset();
  canvasHost_.reset();
}

void PageCanvasHost::applyConfiguration(const PageReorderPointerConfiguration& configuration) {
  // The region is kept as a plain pointer and written through again here, so it must live until it
  // is replaced or set to null.
  if (pagePointerRegion_ != nullptr) pagePointerRegion_->view = content_;
  pointer_->applyConfiguration(configuration);
}

void PageCanvasHost::setPagePointerRegion(PagePointerRegion* region) {
  pagePointerRegion_ = region;
  if (region != nullptr) region->view = content_;
}

void PageCanvasHost::setContentSize(QSizeF size) {
  contentSize_ = QSizeF(sanitised(size.width()), sanitised(size.height()));
  layoutContent();
}

void PageCanvasHost::layoutContent() {
  const double scale = canvasHost_->magnification();
  const double m = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  // Rounded to whole pixels: 300 by 200.4 points at 1.5 give 450 by 301.
  content_->resize(static_cast<int>(std::lround(contentSize_.width() * m)),
                   static_cast<int>(std::lround(contentSize_.height() * m)));
  // `sizeHint` returns the content's size, so the surrounding layout has to be told that it
  // changed.
  updateGeometry();
}

void PageCanvasHost::followMagnification() {
  // This runs on each show, so the earlier connection is dropped first; otherwise the layouts per
  // zoom change would pile up.
  disconnect(magnificationConnection_);
  MagnifyingSurface* surface = enclosingMagnifyingSurface(this);
  // The interface has no signals, so the concrete canvas is needed to follow the zoom. With
  // another kind of surface the content is laid out once below and not followed.
  if (auto* canvas = surface != nullptr ? qobject_cast<MagnifiableCanvas*>(&surface->surfaceScrollArea()) : nullptr) {
    magnificationConnection_ =
        connect(canvas, &MagnifiableCanvas::magnificationChanged, this, [this](double) { layoutContent(); });
  }
  layoutContent();
}

QSize PageCanvasHost::sizeHint() const { return content_->size(); }

bool PageCanvasHost::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Both events can mean new ancestors, and with them another magnifying canvas or another window.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
    followMagnification();
    attachIfActive();
  }
  return handled;
}

void PageCanvasHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scrollArea_->setGeometry(rect());
}

void PageCanvasHost::attachIfActive() {
  const auto* configuration = pointer_->configuration();
  if (pointer_->isInvalidated() || configuration == nullptr || !configuration->isWorkspaceActive) return;
  pointer_->attachToWindow();
}

}  // namespace tessaloom::ui::canvas
