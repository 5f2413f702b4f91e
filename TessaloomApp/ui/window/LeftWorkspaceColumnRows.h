// What the column's parts share: the working layout read in place, a page's phone geometry,
// the visible pages of the page row as the pointer meets them (items, groups, open folders),
// the drawn-title measure and the single-item preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {

// The phone geometry of a page of the working layout (with the unresolved strip when the
// page holds unresolved items).
inline model::PhoneContentGeometry phoneGeometry(const model::Layout& layout, const model::Page& page) {
  return model::PhoneContentGeometry(layout, !page.unresolvedItems.empty());
}

}  // namespace tessaloom::ui::window

namespace tessaloom::ui::window::detail {

// The working layout as WorkspaceModel::workingLayout() answers it, read in place: the
// layout of a new folder being made is worked out on every request, so only that one is
// made here; the editor's draft and the capture are borrowed from the model. It lives no
// longer than the call that makes it.
class WorkingLayout {
 public:
  explicit WorkingLayout(const workspace::WorkspaceModel& model) {
    if (const auto& creation = model.draft().folderCreation().get()) {
      made_ = creation->layout();
    } else if (const auto& editor = model.draft().editor().get()) {
      borrowed_ = &editor->current();
    } else if (const auto& loaded = model.readSession().capture.get()) {
      borrowed_ = &loaded->layout;
    }
  }
  WorkingLayout(const WorkingLayout&) = delete;
  WorkingLayout& operator=(const WorkingLayout&) = delete;

  // Null without a working layout.
  const model::Layout* get() const { return made_ ? &*made_ : borrowed_; }

 private:
  std::optional<model::Layout> made_;
  const model::Layout* borrowed_ = nullptr;
};

// Where a one-line title's letters are drawn when it is centred in `slot` and cut to the
// slot's width: only a click there is a click on the title. The letters are set as the
// window's typesetter sets them, else estimated; the zero rectangle when nothing is drawn.
Rect drawnTitleFrame(const LeftWorkspaceColumnInputs& inputs, const std::string& text, double fontSize,
                     canvas::FontWeight weight, const Rect& slot);

// The preview that draws one item outside a page (carried, or in the App Bank): a
// placeholder page over `layout`, with the model's artwork and widget labels and nothing
// carried, open or highlighted.
canvas::PhonePreview singleItemPreview(const workspace::WorkspaceModel& model, const model::Layout& layout);

// The visible pages of the row as the pointer meets them: each row index's page (the row's
// order is the one at pickup while a page is carried) and where its picture starts. It reads
// the layout and the model in place, so it lives no longer than the call that makes it.
struct VisibleRow {
  VisibleRow(const LeftWorkspaceColumn& column, const model::Layout& working)
      : layout(working),
        heldOrder(column.model().draft().pagePickup.get() ? &column.model().draft().pagePickup.get()->originalIDs()
                                                          : nullptr),
        viewport(column.effectiveViewport()),
        geometry(column.reorderGeometry(viewport.visibleCount(), viewport.startIndex())),
        start(viewport.startIndex()),
        count(viewport.visibleCount()),
        scale(column.inputs().layoutScale) {}
  VisibleRow(const VisibleRow&) = delete;
  VisibleRow& operator=(const VisibleRow&) = delete;

  const model::Layout& layout;
  // The order at pickup while a page is carried; otherwise the layout's own order.
  const std::vector<std::string>* heldOrder;
  editor::PageViewport viewport;
  editor::PageReorderGeometry geometry;
  int64_t start;
  int64_t count;
  double scale;  // the layout scale as the window gives it

  int64_t idCount() const { return static_cast<int64_t>(heldOrder ? heldOrder->size() : layout.pages->size()); }
  const std::string& id(int64_t index) const {
    const auto i = static_cast<size_t>(index);
    return heldOrder ? (*heldOrder)[i] : (*layout.pages)[i].id;
  }
  // The row index of the first id the same as `pageID`.
  std::optional<int64_t> indexOf(const std::string& pageID) const {
    for (int64_t i = 0; i < idCount(); ++i) {
      if (model::sameText(id(i), pageID)) return i;
    }
    return std::nullopt;
  }
  // The first page of the layout with the id at row index `index`.
  const model::Page* page(int64_t index) const {
    if (index < 0 || index >= idCount()) return nullptr;
    const std::string& wanted = id(index);
    for (const model::Page& candidate : *layout.pages) {
      if (model::sameText(candidate.id, wanted)) return &candidate;
    }
    return nullptr;
  }
  // The layout's phone geometry without or with the unresolved-items strip, measured once
  // each: measuring reads the captured metrics.
  const model::PhoneContentGeometry& phoneGeometry(bool reservesUnresolvedStrip) const {
    std::optional<model::PhoneContentGeometry>& slot = reservesUnresolvedStrip ? withStrip_ : plain_;
    if (!slot) slot.emplace(layout, reservesUnresolvedStrip);
    return *slot;
  }
  const model::PhoneContentGeometry& phoneGeometry(const model::Page& page) const {
    return phoneGeometry(!page.unresolvedItems.empty());
  }
  double minX(int64_t index) const { return geometry.pageFrame(index, 1).x; }
  // A row point in the phone coordinates of the page at `index`.
  Point local(Point point, int64_t index) const { return {(point.x - minX(index)) / scale, point.y / scale}; }
  // A phone rectangle of the page at `index` in row coordinates.
  Rect onRow(const Rect& rect, int64_t index) const {
    return {minX(index) + scale * rect.x, scale * rect.y, scale * rect.width, scale * rect.height};
  }

 private:
  mutable std::optional<model::PhoneContentGeometry> plain_;
  mutable std::optional<model::PhoneContentGeometry> withStrip_;
};

}  // namespace tessaloom::ui::window::detail
