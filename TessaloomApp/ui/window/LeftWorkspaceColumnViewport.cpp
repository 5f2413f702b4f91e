// Scale, page viewport, page navigation and the row motion of the page row.
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnPageRow.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"

#include <algorithm>
#include <cmath>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/WorkspaceSurfaceGeometry.h"

namespace tessaloom::ui::window {

namespace {

// Keeps the last window full: of 5 pages with 3 visible, a start of 4 becomes 2. The inner max
// holds the upper bound at 0 when fewer pages exist than fit, as std::clamp needs a low bound no
// greater than the high one.
int64_t clampStart(int64_t start, int64_t total, int64_t visible) {
  return std::clamp<int64_t>(start, 0, std::max<int64_t>(total - visible, 0));
}

}  // namespace

LeftWorkspaceColumnPageRow::LeftWorkspaceColumnPageRow(LeftWorkspaceColumn& column)
    : column_(column), model_(column.model_), executor_(column.executor_), inputs_(column.inputs_) {}

// A scale that is not finite is caught first, because std::clamp would pass NaN through and turn
// infinity into 2.5 instead of 1.
double pageRowScale(double layoutScale) {
  if (!std::isfinite(layoutScale)) return 1;
  return std::clamp(layoutScale, 0.65, 2.5);
}

int64_t LeftWorkspaceColumnPageRow::pageCount() const {
  const WorkingLayout working(*model_);
  const model::Layout* layout = working.get();
  return layout ? static_cast<int64_t>(layout->pages->size()) : 0;
}

// The smaller of the page count asked for and the columns that fit once 44 points, scaled with the
// row, are taken off the width. This can be less than one; shownPageCount raises it.
int64_t LeftWorkspaceColumnPageRow::pageColumnCount() const {
  const double s = column_.rowScale();
  return std::min(inputs_.visiblePageCount,
                  model::WorkspaceSurfaceGeometry::pageColumnCount(inputs_.width - 44 * s, s));
}

// The order of the two bounds matters: at least one column is shown, yet never more than `total`,
// so an empty layout gives 0 rather than 1.
int64_t LeftWorkspaceColumnPageRow::shownPageCount(int64_t total) const {
  return std::min(std::max<int64_t>(pageColumnCount(), 1), total);
}

// Worked out afresh on each call without touching viewport_, so a stored start left too high by
// removed pages is still answered within range.
editor::PageViewport LeftWorkspaceColumnPageRow::effectiveViewport() const {
  const int64_t total = pageCount();
  const int64_t visible = shownPageCount(total);
  const int64_t start = clampStart(viewport_.startIndex(), total, visible);
  const std::optional<editor::PageReorderSession>& session = model_->draft().pagePickup.get();
  if (!session) return editor::PageViewport(total, visible, start);
  // While a page is held the row follows its insertion point.
  const editor::PageReorderGeometry followed = reorderGeometry(visible, start).revealing(session->insertionIndex());
  // The geometry that reveals the insertion point can carry its own count and start, so both are
  // brought back within the page total.
  const int64_t followedVisible = std::min(std::max<int64_t>(followed.visibleCount(), 1), total);
  return editor::PageViewport(total, followedVisible, clampStart(followed.startIndex(), total, followedVisible));
}

editor::PageReorderGeometry LeftWorkspaceColumnPageRow::reorderGeometry(int64_t visibleCount,
                                                                        int64_t startIndex) const {
  return editor::PageReorderGeometry(pageCount(), visibleCount, startIndex, inputs_.width, column_.pageWidth(),
                                     column_.pageSpacing());
}

editor::PageReorderGeometry LeftWorkspaceColumnPageRow::rowGeometry() const {
  const editor::PageViewport viewport = effectiveViewport();
  return reorderGeometry(viewport.visibleCount(), viewport.startIndex());
}

// The ids are copied, as the layout behind WorkingLayout may end with this call. During a page
// pickup the original order is given, so that row positions keep matching the pages as they stood.
std::vector<std::string> LeftWorkspaceColumnPageRow::workingPageIDs() const {
  if (const std::optional<editor::PageReorderSession>& session = model_->draft().pagePickup.get()) {
    return session->originalIDs();
  }
  std::vector<std::string> ids;
  const WorkingLayout working(*model_);
  if (const model::Layout* layout = working.get()) {
    ids.reserve(layout->pages->size());
    for (const model::Page& page : *layout->pages) ids.push_back(page.id);
  }
  return ids;
}

// Works from the stored start and not from effectiveViewport, so following a held page is not
// written into the stored viewport here.
void LeftWorkspaceColumnPageRow::syncViewport() {
  const int64_t total = pageCount();
  const int64_t visible = shownPageCount(total);
  setViewport(editor::PageViewport(total, visible, clampStart(viewport_.startIndex(), total, visible)));
}

void LeftWorkspaceColumnPageRow::scrollPages(int64_t delta) {
  editor::PageViewport next = effectiveViewport();
  next.scroll(delta);
  applyViewport(next, delta);
  // setViewport returns early when the viewport equals the stored one, though the held page's
  // insertion point may have moved; this call aims the row in that case too.
  animateRow();
}

void LeftWorkspaceColumnPageRow::applyViewport(const editor::PageViewport& viewport, int64_t direction) {
  // The comparison needs the viewport from before the change, and effectiveViewport itself depends
  // on the insertion point. Both are therefore settled before setViewport moves the row and
  // notifies.
  if (model_->draft().pagePickup.get() && viewport.startIndex() != effectiveViewport().startIndex()) {
    // The held page's insertion point moves with the pages.
    model_->draft().updatePageReorderInsertion(static_cast<int>(direction),
                                               reorderGeometry(viewport.visibleCount(), viewport.startIndex()),
                                               column_.pickupVisibleRect());
  }
  setViewport(viewport);
}

bool LeftWorkspaceColumnPageRow::pageNavigationShown() const { return pageColumnCount() < pageCount(); }

bool LeftWorkspaceColumnPageRow::canScrollPagesBack() const { return effectiveViewport().canScrollBackward(); }

bool LeftWorkspaceColumnPageRow::canScrollPagesForward() const { return effectiveViewport().canScrollForward(); }

void LeftWorkspaceColumnPageRow::setViewport(const editor::PageViewport& viewport) {
  // An unchanged viewport must stop here, or each sync would schedule a handoff completion and
  // announce a change that did not happen.
  if (viewport == viewport_) return;
  viewport_ = viewport;
  animateRow();
  column_.schedulePageHandoffCompletion();
  column_.notifyViewStateChanged();
}

void LeftWorkspaceColumnPageRow::animateRow() {
  const workspace::WorkspaceModel& model = *model_;
  const bool hasRow =
      model.draft().folderCreation().get() || model.draft().editor().get() || model.readSession().capture.get();
  if (!column_.appeared() || !hasRow) {
    // Dropping the motion makes the next one start at rest on its target, so a row that appears or
    // returns does not slide in from an old place.
    rowMotion_.reset();
    return;
  }
  const WorkspaceCanvasRowTarget target = rowTarget();
  if (rowMotion_) {
    rowMotion_->setTarget(target);
    return;
  }
  rowMotion_ = std::make_unique<WorkspaceCanvasRowMotion>(executor_, rowPresentation_, target);
  // Locking the column keeps it alive during the callback. `this` is used only after the lock
  // succeeds, which relies on the page row living as long as its column.
  rowMotion_->setFrameHandler([weak = column_.weak_from_this(), this] {
    const std::shared_ptr<LeftWorkspaceColumn> self = weak.lock();
    if (self && rowFrameChanged_) rowFrameChanged_();
  });
}

std::optional<WorkspaceCanvasRowFrame> LeftWorkspaceColumnPageRow::presentedRowFrame() const {
  if (!rowMotion_) return std::nullopt;
  return rowMotion_->presentedFrame();
}

}  // namespace tessaloom::ui::window
