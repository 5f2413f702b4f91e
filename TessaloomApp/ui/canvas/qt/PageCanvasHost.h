// The widget that hosts one phone page row on the workspace canvas and carries the pointer
// router for it. The row's widget is the document view of a passive scroll area (no frame,
// no scroll bars, no background) that never scrolls or zooms by itself: wheel and pinch
// events over it go on to the enclosing magnifying canvas, or are dropped without one.
//
// The host creates the `PageReorderPointer` over a `QtCanvasHost`, hands it every
// configuration, attaches it when the host is shown in a window, and invalidates it before
// it is destroyed (the router does not let go of the window by itself).
#pragma once

#include <QSizeF>
#include <QWidget>
#include <memory>

#include "TessaloomApp/ui/canvas/PageReorderPointer.h"
#include "TessaloomApp/ui/canvas/PageReorderPointerConfiguration.h"
#include "TessaloomApp/ui/canvas/qt/PagePointerRegion.h"
#include "TessaloomApp/ui/canvas/qt/QtCanvasHost.h"
#include "platform/exec/MainExecutor.h"

class QScrollArea;

namespace tessaloom::ui::canvas {

class PageCanvasHost final : public QWidget {
  Q_OBJECT
 public:
  // `content` becomes the document view and is owned by the host. `executor` (the
  // application's main executor) must outlive the host: work the router posts while it is
  // torn down, such as cancelling a carry, still has to run.
  PageCanvasHost(QWidget* content, exec::MainExecutor& executor, QWidget* parent = nullptr);
  ~PageCanvasHost() override;

  // Hands the router the configuration the workspace window built, and points the window's
  // page region (when it has one) at the document view.
  void applyConfiguration(const PageReorderPointerConfiguration& configuration);
  // The window's region for converting points into the page canvas; null for none.
  void setPagePointerRegion(PagePointerRegion* region);
  // The document view's size in canvas points; a width or height that is not a positive
  // finite number becomes 1. The document view is laid out at this size times the enclosing
  // canvas's magnification, and follows it when it changes.
  void setContentSize(QSizeF size);

  PageReorderPointer& pointer() { return *pointer_; }
  QtCanvasHost& canvasHost() { return *canvasHost_; }
  QScrollArea& scrollArea() { return *scrollArea_; }
  QWidget& content() { return *content_; }

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void attachIfActive();
  void followMagnification();
  void layoutContent();

  QScrollArea* scrollArea_;
  QWidget* content_;
  QSizeF contentSize_{1, 1};
  PagePointerRegion* pagePointerRegion_ = nullptr;
  QMetaObject::Connection magnificationConnection_;
  std::unique_ptr<QtCanvasHost> canvasHost_;
  std::unique_ptr<PageReorderPointer> pointer_;
};

}  // namespace tessaloom::ui::canvas
