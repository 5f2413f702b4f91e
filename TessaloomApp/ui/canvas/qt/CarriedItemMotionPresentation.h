// A transparent layer over the canvas that draws the carried item under the pointer. It
// follows only the workspace's carried pointer motion, not the whole model, and repaints
// when that motion publishes a new point; the carried item is drawn at once where the
// pointer is, never eased toward it. It takes no mouse events.
#pragma once

#include <QWidget>
#include <optional>

#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/workspace/CarriedPointerMotion.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/exec/Published.h"

namespace tessaloom::ui::canvas {

// The width of a line of canvas text as the painter lays it out, for the view logic's
// measured layouts.
PhonePreview::TextWidth canvasTextWidth();

class CarriedItemMotionPresentation : public QWidget {
  Q_OBJECT

 public:
  // `motion` must outlive this layer.
  explicit CarriedItemMotionPresentation(workspace::CarriedPointerMotion& motion, QWidget* parent = nullptr);

  // What is carried, laid out with its top-left corner at (0, 0) in this layer's points;
  // none draws nothing. The window sets it when a carry begins or what is carried changes.
  void setContent(std::optional<Element> content);
  // Where inside the item it was grabbed.
  void setGrabOffset(Point grabOffset);
  // The canvas's display scale the origin is snapped at; 0 snaps at the screen's.
  void setCanvasScale(double canvasScale);
  // Layer pixels per canvas point: the magnification of the canvas the layer lies over.
  void setMagnification(double magnification);

  // The pointer position less the grab offset: where the content's top-left goes.
  Point origin() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  workspace::CarriedPointerMotion& motion_;
  exec::Published<model::Point>::Subscription pointMoved_;
  std::optional<Element> content_;
  Point grabOffset_;
  double canvasScale_ = 0;
  double magnification_ = 1;
};

}  // namespace tessaloom::ui::canvas
