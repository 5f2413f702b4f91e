// The workspace canvas's scroll area: the owner magnifies it between 1x and 4x (a pinch, Ctrl
// with the mouse wheel, or the zoom commands the window hands it) and scrolls it with the wheel;
// the scroll bars stay hidden. A wheel turn the canvas cannot follow (unmagnified, or at its
// edge) travels on to the widgets around it.
//
// Qt cannot magnify ordinary controls, so the canvas magnifies only what is painted: the content
// widget is sized to the content size times the magnification and paints its canvas under that
// scale (PhonePreviewWidget does so by scaling its scene to its size, and gives its name field a
// geometry and font scaled the same way). No ordinary control belongs inside the content.
//
// The content is any widget. The page canvas host, which lays out the page rows and carries the
// pointer router, plugs in here as that widget: it positions each row at its frame in canvas
// points times magnification(), follows magnificationChanged(), and lets wheel and pinch events
// it does not use travel up to the canvas, so they scroll and magnify the whole canvas rather
// than a row.
//
// The canvas keeps its magnification and scroll position across content updates; only a new
// reset token returns it to 1x at the top left. When the content or the window changes size
// while magnified, the part the owner was looking at stays centred.
#pragma once

#include <QAbstractScrollArea>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasZoomActions.h"
#include "TessaloomApp/ui/canvas/MagnifiableCanvasGeometry.h"
#include "TessaloomApp/ui/canvas/qt/MagnifyingSurface.h"
#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"

namespace tessaloom::ui::canvas {

// It is also the magnifying surface that page canvas hosts inside it find (MagnifyingSurface.h);
// there, document coordinates are canvas points.
class MagnifiableCanvas final : public QAbstractScrollArea, public MagnifyingSurface {
  Q_OBJECT
 public:
  explicit MagnifiableCanvas(QWidget* parent = nullptr);
  ~MagnifiableCanvas() override;

  // The canvas takes `content` as a child of its viewport; a previous content is deleted.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  // The content's size in canvas points; a width or height that is not a positive finite number
  // counts as 1.
  void setContentSize(QSizeF size);
  QSizeF contentSize() const;

  // A token different from the last one returns to 1x at the top left.
  void setResetToken(int64_t token);
  int64_t resetToken() const { return resetToken_; }

  // The window's zoom commands. While the canvas's window is active, the canvas takes the zoom
  // keys (CanvasZoomActions.h) for them; the zoom menu items run them too.
  void setZoomActions(std::optional<CanvasZoomActions> actions);
  const std::optional<CanvasZoomActions>& zoomActions() const { return zoomActions_; }

  // The walkthrough's anchor geometry, told which part of its target is in view whenever the
  // canvas scrolls, magnifies or resizes, and whenever the geometry itself changes.
  void setWalkthroughGeometry(WorkspaceWalkthroughAnchorGeometry* geometry);

  double magnification() const override { return viewport_.magnification; }
  // Magnifies to `magnification` (limited to 1 ... 4), keeping the content point under
  // `viewportPoint` in place as far as the content allows.
  void setMagnification(double magnification, QPointF viewportPoint);
  // The content point at the viewport's top left, and the part of the content in view.
  QPointF origin() const { return {viewport_.origin.x, viewport_.origin.y}; }
  QRectF visibleRect() const;
  // Scrolls so that `origin` (kept inside the content) is at the top left.
  void scrollToOrigin(QPointF origin);

  // The scale the content's bitmaps are cut at: the device pixel ratio times the magnification.
  double displayScale() const;

  // As the magnifying surface of the page canvas hosts inside it.
  QAbstractScrollArea& surfaceScrollArea() override { return *this; }
  void setSurfaceMagnification(double magnification, model::Point center) override;
  void magnifyByPinch(double delta, model::Point windowPoint) override;
  model::Rect surfaceVisibleRect() const override { return viewport_.visibleRect(); }
  model::Rect documentBounds() const override;
  model::Rect clipFrame() const override;
  void scrollSurfaceTo(model::Point origin) override { scrollToOrigin(QPointF(origin.x, origin.y)); }
  model::Rect mapFromCanvasDocument(const QWidget& canvasDocument, model::Rect rect) const override;
  bool containsWindowPoint(model::Point windowPoint) const override;

 Q_SIGNALS:
  void magnificationChanged(double magnification);
  void zoomActionsChanged();

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply(const CanvasViewport& next);
  void layoutContent();
  void refreshDisplayScale();
  void publishWalkthroughViewport();
  void updateKeyFilter();

  CanvasViewport viewport_;
  int64_t resetToken_ = 0;
  QPointer<QWidget> content_;
  std::optional<CanvasZoomActions> zoomActions_;
  QPointer<WorkspaceWalkthroughAnchorGeometry> walkthroughGeometry_;
  std::vector<QMetaObject::Connection> walkthroughConnections_;
  bool filteringKeys_ = false;
};

}  // namespace tessaloom::ui::canvas
