// Carrying a marquee-selected group: where it would land under the pointer, and its drop.
#include <algorithm>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnCarry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {

namespace {

using editor::ItemGroupDestination;

// The App Bank's header band above its grid takes no group.
constexpr double kBankHeaderHeight = 51;

}  // namespace

std::optional<editor::ItemGroupDestination> LeftWorkspaceColumnCarry::groupDestination(Point point, bool inBank) const {
  const WorkingLayout working(*model_);
  if (!working.get()) return std::nullopt;

  // An open folder's panel decides everything under it. Outside the panel it covers its
  // anchor (its page, or the App Bank) unless the group belongs to the folder's editing.
  std::optional<std::string> coveredPageID;
  bool coversBank = false;
  if (const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get()) {
    const bool anchoredInBank = folder->anchor().kind() == editor::FolderViewingAnchor::Kind::appBank;
    // The panel is only under the pointer in its own surface's coordinates: a row point is
    // never measured against a bank panel, nor a bank point against a page's panel.
    if (anchoredInBank == inBank) {
      if (const auto geometry = openFolderGeometry(anchoredInBank, point)) {
        const Point folderPoint = geometry->first;
        if (geometry->second.panelFrame().contains(folderPoint)) {
          for (int64_t slot = 0; slot < 9; ++slot) {
            const std::optional<Rect> cell = geometry->second.slotCellFrame(slot);
            if (cell && cell->contains(folderPoint)) {
              return ItemGroupDestination::folder(folder->folderID(), folder->pageIndex(), slot);
            }
          }
          return std::nullopt;
        }
      }
    }
    if (!model_->draft().isGroupCarryInFolderContext()) {
      coveredPageID = folder->homePageID();
      coversBank = anchoredInBank;
    }
  }

  if (inBank) {
    if (coversBank) return std::nullopt;
    if (const std::optional<model::Item> item = column_.bankItemHitTest(point);
        item && item->kind == model::Item::Kind::folder) {
      return ItemGroupDestination::folder(item->id);
    }
    const Rect grid{0, kBankHeaderHeight, inputs_.width, std::max(inputs_.bankHeight - kBankHeaderHeight, 0.0)};
    if (grid.contains(point)) return ItemGroupDestination::bank();
    return std::nullopt;
  }

  const auto covered = [&coveredPageID](const std::string& pageID) {
    return coveredPageID && model::sameText(*coveredPageID, pageID);
  };
  if (const auto hit = column_.folderHitTest(point)) {
    if (covered(hit->pageID)) return std::nullopt;
    return ItemGroupDestination::folder(hit->folderID);
  }

  const detail::VisibleRow row(column_, *working.get());
  for (int64_t i = row.start; i < row.start + row.count; ++i) {
    const model::Page* page = row.page(i);
    if (!page) continue;
    const Point local = row.local(point, i);
    const model::PhoneContentGeometry& geometry = row.phoneGeometry(*page);
    const Size canvas = geometry.canvasSize();
    if (!Rect{0, 0, canvas.width, canvas.height}.contains(local)) continue;

    // This page lies under the point and decides.
    if (covered(page->id)) return std::nullopt;
    if (geometry.dockFrame().contains(local)) {
      // A group is always inserted into the Dock: an exact slot counts as the gap before it.
      const std::optional<model::MoveDestination> dock = geometry.dockTarget(row.layout.dock.get(), local);
      if (!dock) return std::nullopt;
      return ItemGroupDestination::dock(dock->index);
    }
    if (!page->unresolvedItems.empty()) return std::nullopt;
    if (const std::optional<model::CellRect> cell = geometry.gridCell(local)) {
      return ItemGroupDestination::page(page->id, cell->column, cell->row);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

bool LeftWorkspaceColumnCarry::groupDropValid() const { return model_->draft().groupMovePlan().has_value(); }

void LeftWorkspaceColumnCarry::dropGroup(const std::optional<editor::ItemGroupDestination>& destination) {
  model_->draft().dropGroup(destination);
  // A refused drop keeps the group held, and with it the viewport of its pickup.
  if (model_->draft().groupPickup.get() || !pickupViewport_) return;
  pickupViewport_.reset();
  column_.notifyViewStateChanged();
}

}  // namespace tessaloom::ui::window
