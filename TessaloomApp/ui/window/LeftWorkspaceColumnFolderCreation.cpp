// New folders on the page row (dropping an app onto an app, "Create Folder" on a page), the
// folder context menu's questions, and where the carried draft folder would land.
#include <algorithm>
#include <tuple>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {

using Configuration = canvas::PageReorderPointerConfiguration;

namespace {

// The pointer goes into the layout's own page list, so it holds only as long as that layout does.
// It is null when no page has the ID, and the first match wins.
const model::Page* pageWithID(const model::Layout& layout, const std::string& pageID) {
  for (const model::Page& page : *layout.pages) {
    if (model::sameText(page.id, pageID)) return &page;
  }
  return nullptr;
}

}  // namespace

bool LeftWorkspaceColumn::canCreateFolderWithApp(const model::Item& item) const {
  return model_->draft().folderCreationTarget(item).has_value();
}

std::optional<Configuration::FolderContextHit> LeftWorkspaceColumn::folderContextHitTest(Point point,
                                                                                         bool inBank) const {
  {
    // Only the presence of a working layout matters here, so it is let go at the end of this
    // block, before the hit tests run.
    const WorkingLayout working(*model_);
    if (!working.get()) return std::nullopt;
  }
  // In the App Bank only a folder answers. It has no page to name, and `renameFolder` copes with a
  // missing page ID by choosing an anchor itself.
  if (inBank) {
    const std::optional<model::Item> item = bankItemHitTest(point);
    if (!item || item->kind != model::Item::Kind::folder) return std::nullopt;
    return Configuration::FolderContextHit{item->id, std::nullopt};
  }
  // The folder test goes first because it alone also yields the page ID. A folder found only by
  // the general item test below is reported without one.
  if (std::optional<Configuration::FolderHit> icon = folderHitTest(point)) {
    return Configuration::FolderContextHit{std::move(icon->folderID), std::move(icon->pageID)};
  }
  const std::optional<model::Item> item = itemHitTest(point);
  if (!item || item->kind != model::Item::Kind::folder) return std::nullopt;
  return Configuration::FolderContextHit{item->id, std::nullopt};
}

std::optional<std::string> LeftWorkspaceColumn::folderCreationDisabledReasonForCarriedItems() const {
  // The draft is made only to learn whether it could be; it is not kept.
  return model_->draft().beginFolderCreation().message;
}

void LeftWorkspaceColumn::createFolder(const std::string& pageID, Point point) {
  // The menu was opened on this page's empty background; by now the point may lie elsewhere.
  const std::optional<Configuration::PageContextHit> hit = pageContextHitTest(point);
  // A point off the pages, on a page's label or on another page than the menu's makes this a
  // no-op, as does an item under the point.
  if (!hit || hit->isLabel || !model::sameText(hit->pageID, pageID)) return;
  if (itemHitTest(point)) return;
  // With nothing held, a folder is created at the point. If either an item or a group is held, the
  // folder is created with what is carried.
  if (!model_->draft().itemPickup.get() && !model_->draft().groupPickup.get()) {
    model_->draft().createFolderAtPoint(pageID, point);
  } else {
    model_->draft().createFolderWithCarriedItems(pageID, point);
  }
}

void LeftWorkspaceColumn::renameFolder(const std::string& folderID, const std::optional<std::string>& pageID) {
  std::optional<std::string> anchor = pageID;
  if (!anchor) {
    // A folder found in the App Bank or the Dock is opened over the first page in view.
    const editor::PageViewport viewport = effectiveViewport();
    const std::vector<std::string> ids = workingPageIDs();
    const int64_t start = viewport.startIndex();
    // The start index is checked at both ends before it is used: with three pages, 2 picks the
    // last page, while -1 or 3 leaves the anchor empty. The folder is then opened without an
    // anchor.
    if (viewport.visibleCount() > 0 && start >= 0 && start < static_cast<int64_t>(ids.size())) {
      anchor = ids[static_cast<size_t>(start)];
    }
  }
  model_->draft().openFolderAt(folderID, anchor);
}

// Only a folder standing in the Dock is refused. An empty Dock or a missing layout gives true.
bool LeftWorkspaceColumn::folderCanDelete(const std::string& folderID) const {
  const WorkingLayout working(*model_);
  const model::Layout* layout = working.get();
  if (!layout) return true;
  const std::vector<model::Item>& dock = layout->dock.get();
  return std::none_of(dock.begin(), dock.end(), [&folderID](const model::Item& item) {
    return item.kind == model::Item::Kind::folder && model::sameText(item.id, folderID);
  });
}

std::optional<model::MoveDestination> LeftWorkspaceColumn::draftFolderDestination(Point point) const {
  const workspace::WorkspaceModel& model = *model_;
  // Answers only while a new folder is being made and nothing else claims the pointer: no open
  // folder, carried item or carried page. `itemDestination` defers to this method when the draft
  // folder itself is what moves.
  if (!model.draft().folderCreation().get() || model.draft().openFolder.get() || model.draft().itemPickup.get() ||
      model.draft().pagePickup.get()) {
    return std::nullopt;
  }
  const WorkingLayout working(*model_);
  const model::Layout* layout = working.get();
  if (!layout) return std::nullopt;

  struct Candidate {
    // This is the squared distance. It sorts the same way as the real one and needs no square
    // root.
    double distance;
    model::MoveDestination destination;
  };
  // The cells' centres are measured on the plain phone, whatever strip a page reserves.
  const model::PhoneContentGeometry plain(*layout, false);
  const model::Grid grid = layout->grid;
  const std::vector<std::string> ids = workingPageIDs();
  const editor::PageViewport viewport = effectiveViewport();
  const editor::PageReorderGeometry row = rowGeometry();
  for (int64_t index = viewport.startIndex(); index < viewport.startIndex() + viewport.visibleCount(); ++index) {
    if (index < 0 || index >= static_cast<int64_t>(ids.size())) continue;
    const model::Page* page = pageWithID(*layout, ids[static_cast<size_t>(index)]);
    if (!page) continue;
    // Row points become phone points: the page's left edge is taken off x, then both axes are
    // divided by the scale. With a page at x 300 and a scale of 0.5, the row point (400, 100)
    // becomes (200, 200).
    const Point local{(point.x - row.pageFrame(index, 1).x) / inputs_.layoutScale, point.y / inputs_.layoutScale};
    const model::PhoneContentGeometry geometry = phoneGeometry(*layout, *page);
    const Size canvas = geometry.canvasSize();
    // The bounds come from this page's own geometry, unlike the cell centres. A point over the
    // Dock yields no cell of this page.
    if (!Rect{0, 0, canvas.width, canvas.height}.contains(local) || geometry.dockFrame().contains(local)) continue;

    std::vector<Candidate> candidates;
    // The clamp keeps a negative product from turning into a huge unsigned size in the
    // reservation.
    candidates.reserve(static_cast<size_t>(std::max<int64_t>(grid.columns * grid.rows, 0)));
    for (int64_t r = 0; r < grid.rows; ++r) {
      for (int64_t c = 0; c < grid.columns; ++c) {
        const Rect cell = plain.cellFrame(c, r, 1, 1);
        const double dx = local.x - cell.midX();
        const double dy = local.y - cell.midY();
        candidates.push_back({dx * dx + dy * dy, model::MoveDestination::page(page->id, c, r)});
      }
    }
    // Nearest first; at equal distance the upper row, then the left column.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      // For a point midway between columns 0 and 1 of row 2, both distances are equal and column 0
      // comes first.
      return std::tie(a.distance, a.destination.row, a.destination.column) <
             std::tie(b.distance, b.destination.row, b.destination.column);
    });
    for (Candidate& candidate : candidates) {
      // The first cell that can take the folder wins, so a blocked nearest cell gives way to the
      // next nearest, however far off. If the page has no such cell, the search goes on with the
      // next page in view.
      if (model.draft().canPlaceNewFolder(candidate.destination)) return std::move(candidate.destination);
    }
  }
  return std::nullopt;
}

}  // namespace tessaloom::ui::window
