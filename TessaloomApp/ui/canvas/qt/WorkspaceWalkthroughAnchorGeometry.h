// What the walkthrough and the magnifiable canvas share about the walkthrough's target: the
// walkthrough sets the target and the widgets whose coordinates it is given in, the canvas
// answers which part of the target its viewport shows, in the overlay's coordinates.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <optional>

namespace tessaloom::ui::canvas {

class WorkspaceWalkthroughAnchorGeometry final : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The rectangle the walkthrough points at, in the anchor coordinate view's coordinates.
  const std::optional<QRectF>& documentTarget() const { return documentTarget_; }
  void setDocumentTarget(std::optional<QRectF> target);

  // The widget the target is measured in, and the widget the walkthrough draws its overlay in.
  QWidget* anchorCoordinateView() const { return anchorCoordinateView_; }
  void setAnchorCoordinateView(QWidget* view);
  QWidget* overlayCoordinateView() const { return overlayCoordinateView_; }
  void setOverlayCoordinateView(QWidget* view);

  // From the canvas: the visible part of the target in overlay coordinates and the overlay's
  // size. A dimension that is not a positive finite number is stored as 0; nothing is stored,
  // and nothing announced, when both equal what is stored.
  void updateViewport(std::optional<QRectF> target, double width, double height);
  const std::optional<QRectF>& viewportTarget() const { return viewportTarget_; }
  QSizeF viewportSize() const { return viewportSize_; }

 Q_SIGNALS:
  // The target or one of the two views changed: the canvas publishes its viewport again.
  void geometryChanged();
  void viewportChanged();

 private:
  std::optional<QRectF> documentTarget_;
  QPointer<QWidget> anchorCoordinateView_;
  QPointer<QWidget> overlayCoordinateView_;
  std::optional<QRectF> viewportTarget_;
  QSizeF viewportSize_{0, 0};
};

}  // namespace tessaloom::ui::canvas
