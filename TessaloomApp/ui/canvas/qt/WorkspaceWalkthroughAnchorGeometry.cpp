/*
 * Works out where the chosen walkthrough anchor lies and keeps that rectangle together with its
 * place in the viewport. Setters compare first, then open a ChangeBatch, store the new value and
 * refresh the document target, so nested updates end in one changed() after the more specific
 * signals. A new document target or a change in either coordinate view clears the viewport target,
 * which stays empty until updateViewport supplies another.
 */
#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"

#include <utility>

#include "TessaloomApp/ui/canvas/MagnifiableCanvasGeometry.h"

namespace tessaloom::ui::canvas {
namespace anchor_geometry_detail {

model::Rect modelRect(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

QRectF standardized(const QRectF& rect) {
  const model::Rect r = walkthrough::standardizedWalkthroughRect(modelRect(rect));
  return {r.x, r.y, r.width, r.height};
}

// Walks both maps in step, which relies on equal contents being iterated in the same order.
bool sameRects(const WalkthroughAnchorRects& a, const WalkthroughAnchorRects& b) {
  if (a.size() != b.size()) return false;
  for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right) {
    if (left->first != right->first || !sameWalkthroughRect(left->second, right->second)) return false;
  }
  return true;
}

}  // namespace anchor_geometry_detail

std::optional<QRectF> convertWalkthroughRect(const QRectF& rect, const QWidget* from, const QWidget* to) {
  if (from == nullptr || to == nullptr) return std::nullopt;
  // The shared window is the common ground between the two widgets, so widgets in different
  // windows have no answer.
  const QWidget* window = from->window();
  if (window != to->window()) return std::nullopt;
  // Only the origin moves and the size is kept: (10, 20) in a widget at (100, 50) is (110, 70) in
  // the window, and (70, 40) in a widget at (40, 30).
  const QPointF inWindow = from->mapTo(window, rect.topLeft());
  const QPointF inDestination = to->mapFrom(window, inWindow);
  const QRectF converted = anchor_geometry_detail::standardized(QRectF(inDestination, rect.size()));
  if (!walkthrough::isUsableWalkthroughRect(anchor_geometry_detail::modelRect(converted))) return std::nullopt;
  return converted;
}

bool sameWalkthroughRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b) {
  // Two missing rectangles are the same; one missing and one present are not.
  if (!a || !b) return a.has_value() == b.has_value();
  // QRectF's own == forgives small differences; a moved target must count as moved.
  return a->x() == b->x() && a->y() == b->y() && a->width() == b->width() && a->height() == b->height();
}

// Groups the changes made during its lifetime, including those of nested batches. Only the
// outermost one to end emits changed(), and only if pendingChange_ was set.
class WorkspaceWalkthroughAnchorGeometry::ChangeBatch {
 public:
  explicit ChangeBatch(WorkspaceWalkthroughAnchorGeometry& geometry) : geometry_(geometry) { ++geometry_.batchDepth_; }
  ~ChangeBatch() {
    if (--geometry_.batchDepth_ > 0 || !geometry_.pendingChange_) return;
    // Cleared before the signal, so a change made by a listener sets it again and is announced by
    // that listener's own batch.
    geometry_.pendingChange_ = false;
    Q_EMIT geometry_.changed();
  }
  ChangeBatch(const ChangeBatch&) = delete;
  ChangeBatch& operator=(const ChangeBatch&) = delete;

 private:
  WorkspaceWalkthroughAnchorGeometry& geometry_;
};

void WorkspaceWalkthroughAnchorGeometry::setTargetAnchor(std::optional<Anchor> anchor) {
  if (anchor == targetAnchor_) return;
  const ChangeBatch batch(*this);
  // Stored before the refresh, which looks up the rectangle of targetAnchor_.
  targetAnchor_ = anchor;
  pendingChange_ = true;
  refreshDocumentTarget();
}

void WorkspaceWalkthroughAnchorGeometry::updateDocumentTargets(const WalkthroughAnchorRects& targets) {
  WalkthroughAnchorRects usable;
  for (const auto& [anchor, rect] : targets) {
    // An unusable rectangle is dropped, so its anchor counts as absent. Comparing the cleaned map
    // with the stored one keeps repeated identical input silent.
    if (walkthrough::isUsableWalkthroughRect(anchor_geometry_detail::modelRect(rect))) {
      usable.emplace(anchor, anchor_geometry_detail::standardized(rect));
    }
  }
  if (anchor_geometry_detail::sameRects(usable, documentTargets_)) return;
  const ChangeBatch batch(*this);
  documentTargets_ = std::move(usable);
  pendingChange_ = true;
  refreshDocumentTarget();
}

void WorkspaceWalkthroughAnchorGeometry::updatePageTargets(const WalkthroughAnchorRects& targets) {
  if (anchor_geometry_detail::sameRects(targets, pageTargets_)) return;
  const ChangeBatch batch(*this);
  // Kept as given, in the page view's coordinates; convertWalkthroughRect standardizes and checks
  // them on lookup.
  pageTargets_ = targets;
  pendingChange_ = true;
  refreshDocumentTarget();
}

std::optional<QRectF> WorkspaceWalkthroughAnchorGeometry::resolvedDocumentTarget(Anchor anchor) const {
  // A page target wins over a document target once both views are known. If its conversion fails
  // the result is empty, with no fallback to the document's rectangle.
  if (const auto page = pageTargets_.find(anchor);
      page != pageTargets_.end() && pageCoordinateView_ != nullptr && anchorCoordinateView_ != nullptr) {
    return convertWalkthroughRect(page->second, pageCoordinateView_, anchorCoordinateView_);
  }
  if (const auto document = documentTargets_.find(anchor); document != documentTargets_.end()) {
    return document->second;
  }
  return std::nullopt;
}

void WorkspaceWalkthroughAnchorGeometry::refreshDocumentTarget() {
  std::optional<QRectF> target;
  if (targetAnchor_) target = resolvedDocumentTarget(*targetAnchor_);
  if (sameWalkthroughRect(target, documentTarget_)) return;
  const ChangeBatch batch(*this);
  documentTarget_ = target;
  pendingChange_ = true;
  // The old viewport target belonged to the previous rectangle. It is cleared before the signal,
  // so that one set by a listener is not wiped here.
  setViewportTarget(std::nullopt);
  Q_EMIT documentTargetDidChange();
}

void WorkspaceWalkthroughAnchorGeometry::registerAnchorCoordinateView(QWidget* view) {
  if (view == anchorCoordinateView_) return;
  const ChangeBatch batch(*this);
  anchorCoordinateView_ = view;
  // Counts replacements of a coordinate view; a view that merely changes does not raise it.
  ++coordinateViewRevision_;
  pendingChange_ = true;
  refreshDocumentTarget();
  // Needed besides the refresh, which clears the viewport target only when the document target
  // itself has changed.
  setViewportTarget(std::nullopt);
  Q_EMIT anchorCoordinateViewDidChange();
}

void WorkspaceWalkthroughAnchorGeometry::anchorCoordinateViewChanged(QWidget& view) {
  if (&view != anchorCoordinateView_) {
    registerAnchorCoordinateView(&view);
    return;
  }
  // The same view has changed, so page targets may convert differently. The specific signal is
  // always sent, but changed() follows only if a stored value differs.
  const ChangeBatch batch(*this);
  refreshDocumentTarget();
  setViewportTarget(std::nullopt);
  Q_EMIT anchorCoordinateViewDidChange();
}

void WorkspaceWalkthroughAnchorGeometry::registerOverlayCoordinateView(QWidget& view) {
  if (&view == overlayCoordinateView_) return;
  const ChangeBatch batch(*this);
  overlayCoordinateView_ = &view;
  ++coordinateViewRevision_;
  pendingChange_ = true;
  // No document target is refreshed here, because resolving one does not involve the overlay.
  setViewportTarget(std::nullopt);
  Q_EMIT overlayCoordinateViewDidChange();
}

void WorkspaceWalkthroughAnchorGeometry::overlayCoordinateViewChanged(QWidget& view) {
  if (&view != overlayCoordinateView_) {
    registerOverlayCoordinateView(view);
    return;
  }
  const ChangeBatch batch(*this);
  setViewportTarget(std::nullopt);
  Q_EMIT overlayCoordinateViewDidChange();
}

void WorkspaceWalkthroughAnchorGeometry::updateViewport(std::optional<QRectF> target, QSizeF size) {
  // One batch covers size and target, so changing both emits changed() once.
  const ChangeBatch batch(*this);
  const model::Size sanitized = sanitizedViewportSize(size.width(), size.height());
  const QSizeF stored(sanitized.width, sanitized.height);
  // Compares the sanitized size by exact components, as QSizeF's == forgives small differences.
  if (stored.width() != viewportSize_.width() || stored.height() != viewportSize_.height()) {
    viewportSize_ = stored;
    pendingChange_ = true;
  }
  setViewportTarget(std::move(target));
}

void WorkspaceWalkthroughAnchorGeometry::setViewportTarget(std::optional<QRectF> target) {
  if (sameWalkthroughRect(target, viewportTarget_)) return;
  viewportTarget_ = std::move(target);
  // Only marks the change. Callers must hold an open batch, or changed() would wait for the next
  // one to end.
  pendingChange_ = true;
}

}  // namespace tessaloom::ui::canvas
