// What a right-click or a click on the page row's titles meets: the page under a point
// (its empty background or its title), the open rename field, and ending a rename.
#include <algorithm>
#include <cmath>
#include <string>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/PageStripEdges.h"

namespace tessaloom::ui::window {

namespace detail {

// Finds what lies under a point of the page row, and ends a rename. pageContextHitTest goes
// through the pages in the viewport, takes each title's slot from labelSlot, narrows it to the
// drawn text with drawnTitleFrame, and then tries the page's empty background. renameFieldContains
// builds on that test, and cancelRename clears the naming state in the draft.
Rect drawnTitleFrame(const LeftWorkspaceColumnInputs& inputs, const std::string& text, double fontSize,
                     canvas::FontWeight weight, const Rect& slot) {
  const analysis::TitleTypesetter typesetter =
      inputs.titleTypesetter ? inputs.titleTypesetter(fontSize, weight) : analysis::estimatedTitleTypesetter(fontSize);
  return analysis::truncatedToWidth(text, typesetter, slot);
}

}  // namespace detail

// x comes from the row geometry and isn't scaled again; the other measures are multiplied by the
// row scale. At 0.5 the slot starts at y 160 and is 72 by 8.
Rect LeftWorkspaceColumn::labelSlot(int64_t rowIndex) const {
  const double s = rowScale();
  const double x = rowGeometry().pageFrame(rowIndex, 1).x;
  return Rect{x, 320 * s, 144 * s, 16 * s};
}

std::optional<canvas::PageReorderPointerConfiguration::PageContextHit> LeftWorkspaceColumn::pageContextHitTest(
    Point point) const {
  const workspace::WorkspaceModel& model = *model_;
  if (model.readSession().isReading() || model.apply().isApplying.get() || model.apply().confirmingWrite.get() ||
      !model.draft().editor().get() || model.draft().openFolder.get()) {
    return std::nullopt;
  }
  const std::optional<model::Layout> layout = model.draft().workingLayout();
  if (!layout) return std::nullopt;
  const std::vector<std::string> ids = workingPageIDs();
  const editor::PageViewport viewport = effectiveViewport();
  const std::optional<std::string>& renaming = model.draft().pageRenameID().get();
  for (int64_t index = viewport.startIndex(); index < viewport.startIndex() + viewport.visibleCount(); ++index) {
    // The viewport may reach past the list of ids; such positions are skipped.
    if (index < 0 || index >= static_cast<int64_t>(ids.size())) continue;
    const auto page = std::find_if(layout->pages->begin(), layout->pages->end(),
                                   [&](const model::Page& candidate) { return candidate.id == ids[index]; });
    if (page == layout->pages->end()) continue;
    const int64_t layoutIndex = page - layout->pages->begin();

    Rect title = labelSlot(index);
    // The page being renamed keeps its whole slot as the target; the others answer only on their
    // drawn text. An unnamed page is titled by its place in the layout, not in the row: index 2
    // reads "Page 3".
    if (renaming != page->id) {
      const std::string text = page->customName ? *page->customName : "Page " + std::to_string(layoutIndex + 1);
      title = detail::drawnTitleFrame(inputs_, text, 13 * inputs_.layoutScale, canvas::FontWeight::regular, title);
    }
    if (title.contains(point)) return canvas::PageReorderPointerConfiguration::PageContextHit{page->id, true};

    const double frameX = rowGeometry().pageFrame(index, 1).x;
    // Turns the row point into the page's own unscaled units: with the frame at x 200 and a scale
    // of 0.5, (230, 50) becomes (60, 100).
    const Point local{(point.x - frameX) / inputs_.layoutScale, point.y / inputs_.layoutScale};
    if (editor::PagePickupHitTesting::canPickUpPage(*layout, *page, local)) {
      const model::PhoneContentGeometry geometry = phoneGeometry(*layout, *page);
      // A point on a placed item is no hit on the background.
      const bool onPlacement = std::any_of(
          page->placements->begin(), page->placements->end(),
          [&](const model::Placement& placement) { return geometry.cellFrame(placement.cells).contains(local); });
      if (!onPlacement) return canvas::PageReorderPointerConfiguration::PageContextHit{page->id, false};
    }
  }
  return std::nullopt;
}

// Relies on pageContextHitTest keeping the full slot for the page being renamed. It is also false
// whenever that test refuses to answer, as with an open folder.
bool LeftWorkspaceColumn::renameFieldContains(Point point) const {
  const std::optional<std::string>& renaming = model_->draft().pageRenameID().get();
  if (!renaming) return false;
  const auto hit = pageContextHitTest(point);
  return hit && hit->isLabel && hit->pageID == *renaming;
}

// Ends a folder's rename as well as a page's, so callers needn't know which one was open.
void LeftWorkspaceColumn::cancelRename() {
  model_->draft().cancelPageRename();
  model_->draft().setFolderNaming(false);
  model_->draft().setFolderNameDraft(std::string());
  model_->draft().renamingFolderID.reset();
}

}  // namespace tessaloom::ui::window
