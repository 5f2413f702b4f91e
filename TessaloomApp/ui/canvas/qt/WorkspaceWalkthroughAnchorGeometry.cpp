#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"

#include <utility>

#include "TessaloomApp/ui/canvas/MagnifiableCanvasGeometry.h"

namespace tessaloom::ui::canvas {

void WorkspaceWalkthroughAnchorGeometry::setDocumentTarget(std::optional<QRectF> target) {
  if (target == documentTarget_) return;
  documentTarget_ = std::move(target);
  Q_EMIT geometryChanged();
}

void WorkspaceWalkthroughAnchorGeometry::setAnchorCoordinateView(QWidget* view) {
  if (view == anchorCoordinateView_) return;
  anchorCoordinateView_ = view;
  Q_EMIT geometryChanged();
}

void WorkspaceWalkthroughAnchorGeometry::setOverlayCoordinateView(QWidget* view) {
  if (view == overlayCoordinateView_) return;
  overlayCoordinateView_ = view;
  Q_EMIT geometryChanged();
}

void WorkspaceWalkthroughAnchorGeometry::updateViewport(std::optional<QRectF> target, double width, double height) {
  const model::Size size = sanitizedViewportSize(width, height);
  const QSizeF stored(size.width, size.height);
  if (stored == viewportSize_ && target == viewportTarget_) return;
  viewportSize_ = stored;
  viewportTarget_ = std::move(target);
  Q_EMIT viewportChanged();
}

}  // namespace tessaloom::ui::canvas
