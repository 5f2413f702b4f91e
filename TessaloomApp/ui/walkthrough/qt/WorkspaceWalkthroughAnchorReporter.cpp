/*
 * Gathers the rectangles that several sources measure in window coordinates, converts them to the
 * coordinates of a probe view, and hands the merged set to the geometry. One reporter serves
 * either the page row or the document, fixed at construction, and uses the matching calls
 * throughout. When the probe's coordinates change, the stored rectangles are shifted and published
 * before the geometry is told of the view, so that it meets the new position with matching
 * measures.
 */
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughAnchorReporter.h"

#include <algorithm>

namespace tessaloom::ui::walkthrough {

WorkspaceWalkthroughAnchorReporter::WorkspaceWalkthroughAnchorReporter(
    QWidget& host, canvas::WorkspaceWalkthroughAnchorGeometry& geometry, bool pageRow)
    : geometry_(&geometry), pageRow_(pageRow), view_(new WorkspaceWalkthroughAnchorCoordinateView(&host)) {
  view_->onCoordinateChange = [this, weak = geometry_](QWidget* view) {
    if (weak == nullptr) return;
    // The measures are kept in the probe's coordinates: a probe moved within its parent
    // carries them along.
    followProbeMove();
    publish();
    if (pageRow_) {
      weak->setPageCoordinateView(view);
      weak->refreshDocumentTarget();
    } else if (view != nullptr) {
      weak->anchorCoordinateViewChanged(*view);
    } else {
      weak->registerAnchorCoordinateView(nullptr);
    }
  };
  measuredProbePosition_ = view_->pos();
  attachView();
  // No source has reported yet, so this hands the geometry an empty set.
  publish();
}

WorkspaceWalkthroughAnchorReporter::~WorkspaceWalkthroughAnchorReporter() {
  WorkspaceWalkthroughAnchorCoordinateView* view = view_;
  if (view == nullptr) return;
  // Cleared before the view is deleted, because the callback captures `this` and must not run on a
  // reporter being destroyed.
  view->onCoordinateChange = nullptr;
  if (geometry_ != nullptr) {
    // The probe is withdrawn only while it is still the registered one; a view that has since
    // taken its place stays.
    if (pageRow_ && geometry_->pageCoordinateView() == view) {
      geometry_->setPageCoordinateView(nullptr);
      geometry_->refreshDocumentTarget();
    } else if (!pageRow_ && geometry_->anchorCoordinateView() == view) {
      geometry_->registerAnchorCoordinateView(nullptr);
    }
  }
  delete view;
}

void WorkspaceWalkthroughAnchorReporter::attachView() {
  if (geometry_ == nullptr || view_ == nullptr) return;
  if (pageRow_) {
    geometry_->setPageCoordinateView(view_);
    geometry_->refreshDocumentTarget();
  } else {
    geometry_->registerAnchorCoordinateView(view_);
  }
}

void WorkspaceWalkthroughAnchorReporter::reportAnchors(const void* source, std::vector<canvas::AnchorRect> anchors) {
  std::vector<MeasuredAnchor> measured;
  if (view_ != nullptr) {
    // Brings the stored measures to the probe's present position first, so that old and new ones
    // share one origin.
    followProbeMove();
    const QWidget* window = view_->window();
    for (const canvas::AnchorRect& reported : anchors) {
      const std::optional<WorkspaceWalkthroughAnchor> anchor = walkthroughAnchorNamed(reported.anchor);
      if (!anchor) continue;
      // Mapping between widgets only shifts a point, so the width and height carry over unchanged.
      const QPointF origin = view_->mapFrom(window, QPointF(reported.rect.x, reported.rect.y));
      measured.push_back({*anchor, QRectF(origin.x(), origin.y(), reported.rect.width, reported.rect.height)});
    }
  }
  const auto entry =
      std::find_if(sources_.begin(), sources_.end(), [source](const auto& held) { return held.first == source; });
  // Tests the reported list, not `measured`: an empty report removes the source, while one with
  // nothing but unknown names keeps it with no rectangles.
  if (anchors.empty()) {
    if (entry != sources_.end()) sources_.erase(entry);
  } else if (entry != sources_.end()) {
    entry->second = std::move(measured);
  } else {
    sources_.emplace_back(source, std::move(measured));
  }
  publish();
}

void WorkspaceWalkthroughAnchorReporter::followProbeMove() {
  if (view_ == nullptr) return;
  const QPoint moved = view_->pos() - measuredProbePosition_;
  // Updated at once, so a second call without a further move shifts nothing.
  measuredProbePosition_ = view_->pos();
  if (moved.isNull()) return;
  for (auto& [source, anchors] : sources_) {
    // Moved against the probe to keep the element in place: when the probe goes from y 10 to 25, a
    // rectangle at y 40 becomes 25, and both add up to 50 in the parent.
    for (MeasuredAnchor& held : anchors) held.rect.translate(-moved);
  }
}

void WorkspaceWalkthroughAnchorReporter::publish() {
  if (geometry_ == nullptr || view_ == nullptr) return;
  canvas::WalkthroughAnchorRects measured;
  for (const auto& [source, anchors] : sources_) {
    // For an anchor held by two sources the later one in the list wins. A source keeps its place
    // when it reports again, so the order of first reports decides.
    for (const MeasuredAnchor& held : anchors) measured.insert_or_assign(held.anchor, held.rect);
  }
  if (published_ && published_->size() == measured.size() &&
      std::equal(measured.begin(), measured.end(), published_->begin(), [](const auto& a, const auto& b) {
        return a.first == b.first && canvas::sameWalkthroughRect(a.second, b.second);
      })) {
    return;
  }
  // Stored before the geometry is told, so a call back into `publish` during the update finds an
  // equal set and stops.
  published_ = measured;
  if (pageRow_) {
    geometry_->updatePageTargets(measured);
  } else {
    geometry_->updateDocumentTargets(measured);
  }
}

}  // namespace tessaloom::ui::walkthrough
