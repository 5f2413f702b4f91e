// One window's knowledge of where the walkthrough's anchors are. Reporters hand it the
// rectangles of the anchored elements measured in their probe widgets; it keeps the
// rectangle of the anchor the current lesson points at (`documentTarget`), knows the widgets
// the anchors and the callout overlay live in, and, kept current by the canvas while the
// owner scrolls and magnifies, the visible part of the target in the overlay's coordinates.
//
// Every change of what it publishes is announced by `changed()`; the callout re-evaluates its
// placement on it. The three `...DidChange` signals tell the canvas to measure the visible
// part of the target again. The widgets are held weakly.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>

#include "TessaloomApp/ui/walkthrough/anchors/WorkspaceWalkthroughAnchor.h"

namespace tessaloom::ui::canvas {

using WalkthroughAnchorRects = std::map<walkthrough::WorkspaceWalkthroughAnchor, QRectF>;

// `rect` moved from `from`'s coordinates into `to`'s through their window's coordinates and
// standardised; none unless both widgets are in the same window and the result is usable.
std::optional<QRectF> convertWalkthroughRect(const QRectF& rect, const QWidget* from, const QWidget* to);

// The same rectangle, component for component.
bool sameWalkthroughRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b);

class WorkspaceWalkthroughAnchorGeometry final : public QObject {
  Q_OBJECT
 public:
  using Anchor = walkthrough::WorkspaceWalkthroughAnchor;

  using QObject::QObject;

  // ---- Published.
  // The anchor the current lesson points at.
  const std::optional<Anchor>& targetAnchor() const { return targetAnchor_; }
  // Its rectangle in the anchor coordinate view's coordinates.
  const std::optional<QRectF>& documentTarget() const { return documentTarget_; }
  // The visible part of the target in the overlay coordinate view's coordinates, and the
  // overlay's size; both kept by the canvas.
  const std::optional<QRectF>& viewportTarget() const { return viewportTarget_; }
  QSizeF viewportSize() const { return viewportSize_; }
  // Grows by one whenever the anchor or the overlay coordinate view is replaced.
  int64_t coordinateViewRevision() const { return coordinateViewRevision_; }
  // Anchor frames of the workspace content, in the anchor coordinate view's coordinates, and
  // of the pages column, in the page coordinate view's.
  const WalkthroughAnchorRects& documentTargets() const { return documentTargets_; }
  const WalkthroughAnchorRects& pageTargets() const { return pageTargets_; }

  // ---- The probe widgets, held weakly.
  QWidget* pageCoordinateView() const { return pageCoordinateView_; }
  QWidget* anchorCoordinateView() const { return anchorCoordinateView_; }
  QWidget* overlayCoordinateView() const { return overlayCoordinateView_; }
  // Only stores the view; the caller refreshes the document target.
  void setPageCoordinateView(QWidget* view) { pageCoordinateView_ = view; }

  // Points at `anchor`; the same anchor again changes nothing.
  void setTargetAnchor(std::optional<Anchor> anchor);
  // The usable rectangles of `targets`, standardised, replace the workspace frames when they
  // differ from them.
  void updateDocumentTargets(const WalkthroughAnchorRects& targets);
  // `targets` replace the page-row frames, as they are, when they differ from them.
  void updatePageTargets(const WalkthroughAnchorRects& targets);
  // The anchor's rectangle in the anchor coordinate view's coordinates: its page-row frame
  // while both the page and the anchor coordinate view exist, else its workspace frame.
  std::optional<QRectF> resolvedDocumentTarget(Anchor anchor) const;
  // Resolves `targetAnchor` again; a new value clears `viewportTarget` and is announced by
  // `documentTargetDidChange`.
  void refreshDocumentTarget();

  // A different view (none included) becomes the anchor coordinate view and the revision grows.
  void registerAnchorCoordinateView(QWidget* view);
  // The anchor coordinate view moved or changed size; any other view is registered.
  void anchorCoordinateViewChanged(QWidget& view);
  // A different view becomes the overlay coordinate view and the revision grows.
  void registerOverlayCoordinateView(QWidget& view);
  // The overlay coordinate view moved or changed size; any other view is registered.
  void overlayCoordinateViewChanged(QWidget& view);

  // From the canvas: the visible part of the target and the overlay's size. A dimension that
  // is not a positive finite number is stored as 0; each value is stored only when it differs.
  void updateViewport(std::optional<QRectF> target, QSizeF size);

 Q_SIGNALS:
  // Something published changed.
  void changed();
  void documentTargetDidChange();
  void anchorCoordinateViewDidChange();
  void overlayCoordinateViewDidChange();

 private:
  // Gathers the changes of one operation, including what the signals' receivers do in
  // return, into one `changed()`.
  class ChangeBatch;
  void setViewportTarget(std::optional<QRectF> target);

  std::optional<Anchor> targetAnchor_;
  std::optional<QRectF> documentTarget_;
  std::optional<QRectF> viewportTarget_;
  QSizeF viewportSize_{0, 0};
  int64_t coordinateViewRevision_ = 0;
  WalkthroughAnchorRects documentTargets_;
  WalkthroughAnchorRects pageTargets_;
  QPointer<QWidget> pageCoordinateView_;
  QPointer<QWidget> anchorCoordinateView_;
  QPointer<QWidget> overlayCoordinateView_;
  int batchDepth_ = 0;
  bool pendingChange_ = false;
};

}  // namespace tessaloom::ui::canvas
