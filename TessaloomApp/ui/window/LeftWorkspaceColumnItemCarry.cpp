// Carrying one app, widget or folder from a page, a Dock or the App Bank: what lies under a
// point, the frame it is picked up with, and where it would land.
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnCarry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumnRows.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomLayout/editor/ItemMoveHitTesting.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {

namespace {

using model::Item;
using model::MoveDestination;

using detail::VisibleRow;

// Whether a phone point lies on the grid or the Dock, give or take a point for rounding: the
// only places where an item of a page can be hit. False for a non-finite point.
bool nearGridOrDock(const model::PhoneContentGeometry& geometry, Point point) {
  const auto near = [&point](const Rect& rect) {
    return point.x >= rect.minX() - 1 && point.x <= rect.maxX() + 1 && point.y >= rect.minY() - 1 &&
           point.y <= rect.maxY() + 1;
  };
  return near(geometry.gridFrame()) || near(geometry.dockFrame());
}

std::optional<int64_t> indexOf(const std::vector<Item>& items, const Item& item) {
  const auto found = std::find(items.begin(), items.end(), item);
  if (found == items.end()) return std::nullopt;
  return found - items.begin();
}

}  // namespace

std::optional<model::Item> LeftWorkspaceColumnCarry::itemHitTest(Point point) const {
  if (model_->draft().pagePickup.get()) return std::nullopt;
  const WorkingLayout working(*model_);
  if (!working.get()) return std::nullopt;
  const VisibleRow row(column_, *working.get());
  const model::PhoneContentGeometry& geometry = row.phoneGeometry(false);
  for (int64_t i = row.start; i < row.start + row.count; ++i) {
    const Point local = row.local(point, i);
    // The point lies on one page at most: the others are not searched.
    if (!nearGridOrDock(geometry, local)) continue;
    const model::Page* page = row.page(i);
    if (!page) continue;
    if (std::optional<Item> item = editor::ItemMoveHitTesting::item(row.layout, geometry, *page, local)) return item;
  }
  return std::nullopt;
}

void LeftWorkspaceColumnCarry::pickupItem(const model::Item& item, Point point, bool fromBank) {
  // Recorded even when nothing is picked up; the next drop clears it.
  pickupViewport_ = column_.effectiveViewport();
  column_.notifyViewStateChanged();
  const std::optional<Rect> frame = pickupFrame(item, point, fromBank);
  if (!frame) return;
  model_->draft().pickUpItem(item, fromBank, point, *frame);
}

void LeftWorkspaceColumnCarry::moveItem(Point point, bool inBank) {
  const bool folderOpen = model_->draft().openFolder.get().has_value();
  if (folderOpen) {
    std::optional<int> slot;
    if (const auto folder = openFolderGeometry(inBank, point)) {
      for (int k = 0; k < 9; ++k) {
        const std::optional<Rect> cell = folder->second.slotCellFrame(k);
        if (cell && cell->contains(folder->first)) {
          slot = k;
          break;
        }
      }
    }
    model_->draft().updateFolderIntakeSlot(slot);
  }
  std::optional<MoveDestination> destination;
  if (!folderOpen || model_->draft().isCarryingFromFolder()) {
    if (inBank) {
      destination = MoveDestination::bank();
    } else if (auto found = itemDestination(point)) {
      destination = std::move(found->first);
    }
  }
  model_->draft().updateCarryTarget(destination, inBank, point);
}

void LeftWorkspaceColumnCarry::dropItem(const model::MoveDestination& destination) {
  // A held app clicked onto a folder's icon goes into that folder; a plain move onto the
  // icon's cell would exchange the app with the folder instead.
  if (const std::optional<std::string> folder = closedFolderAtDrop(destination)) {
    model_->draft().dropCarriedItemIntoFolder(*folder);
  } else {
    model_->draft().dropItem(destination);
  }
  pickupViewport_.reset();
  column_.notifyViewStateChanged();
}

std::optional<std::string> LeftWorkspaceColumnCarry::closedFolderAtDrop(
    const model::MoveDestination& destination) const {
  if (model_->draft().openFolder.get() || !model_->draft().itemPickup.get() ||
      !model_->draft().isCarryFolderIntakeAllowed()) {
    return std::nullopt;
  }
  const WorkingLayout working(*model_);
  if (!working.get()) return std::nullopt;
  const model::Layout& layout = *working.get();
  const auto folderID = [](const Item& item) -> std::optional<std::string> {
    if (item.kind != Item::Kind::folder) return std::nullopt;
    return item.id;
  };
  switch (destination.kind) {
    case MoveDestination::Kind::page:
      for (const model::Page& page : *layout.pages) {
        if (!model::sameText(page.id, destination.pageID)) continue;
        for (const model::Placement& placement : *page.placements) {
          if (placement.cells == model::CellRect{destination.column, destination.row, 1, 1}) {
            return folderID(placement.item);
          }
        }
        return std::nullopt;
      }
      return std::nullopt;
    case MoveDestination::Kind::dock:
      if (destination.index < 0 || destination.index >= static_cast<int64_t>(layout.dock->size())) return std::nullopt;
      return folderID((*layout.dock)[static_cast<size_t>(destination.index)]);
    case MoveDestination::Kind::bank:
      // The App Bank target names no item: the folder is the one under the held app.
      if (!model_->draft().carriedItemInBank.get()) return std::nullopt;
      if (const std::optional<Item> item =
              column_.bankItemHitTest(model_->draft().carriedPointerMotion.point().get())) {
        return folderID(*item);
      }
      return std::nullopt;
    case MoveDestination::Kind::dockInsertion: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<model::MoveDestination> LeftWorkspaceColumnCarry::itemDropDestination() const {
  return model_->draft().itemTarget.get();
}

bool LeftWorkspaceColumnCarry::itemDropValid() const { return model_->draft().itemTarget.get().has_value(); }

std::optional<Rect> LeftWorkspaceColumnCarry::pickupFrame(const model::Item& item, Point point, bool fromBank) const {
  const WorkingLayout working(*model_);
  if (!working.get()) return std::nullopt;
  const VisibleRow row(column_, *working.get());

  if (fromBank) {
    // While a folder is being made the bank is counted as it stood before.
    const std::optional<editor::FolderCreationSession>& creation = model_->draft().folderCreation().get();
    const std::vector<Item>& bank = creation ? creation->original().bank.get() : row.layout.bank.get();
    const std::optional<int64_t> index = indexOf(bank, item);
    if (!index) return std::nullopt;
    const Rect cell = AppBankFolderEditorGeometry::itemFrame(*index, row.layout, inputs_.width);
    const Size size = carriedItemFrameSize(item, row.layout, true);
    return Rect{cell.x, cell.y, size.width, size.height};
  }

  const std::vector<Item>& dock = row.layout.dock.get();
  if (const std::optional<int64_t> slot = indexOf(dock, item)) {
    // The same Dock is drawn under every page: the pressed one gives the frame.
    const model::PhoneContentGeometry& geometry = row.phoneGeometry(false);
    const Rect dockFrame = geometry.dockFrame();
    const int64_t rowCount = row.idCount();
    for (int64_t i = row.start; i < row.start + row.count && i < rowCount; ++i) {
      const std::optional<Rect> square = geometry.dockSlotFrame(*slot, static_cast<int64_t>(dock.size()));
      if (!square) continue;
      const Rect frame =
          row.onRow({dockFrame.x + square->x, dockFrame.y + square->y, square->width, square->height}, i);
      if (frame.contains(point)) return frame;
    }
    return std::nullopt;
  }

  for (int64_t i = row.start; i < row.start + row.count; ++i) {
    const model::Page* page = row.page(i);
    if (!page) continue;
    for (const model::Placement& placement : *page->placements) {
      if (placement.item != item) continue;
      return row.onRow(row.phoneGeometry(*page).cellFrame(placement.cells), i);
    }
  }
  return std::nullopt;
}

std::optional<std::pair<Point, editor::FolderPreviewGeometry>> LeftWorkspaceColumnCarry::openFolderGeometry(
    bool inBank, Point point) const {
  const std::optional<editor::FolderViewingSession>& folder = model_->draft().openFolder.get();
  if (!folder) return std::nullopt;
  const WorkingLayout working(*model_);
  if (!working.get()) return std::nullopt;
  const VisibleRow row(column_, *working.get());

  if (const std::optional<std::string> anchor = folder->homePageID()) {
    if (inBank) return std::nullopt;
    const std::optional<int64_t> position = row.indexOf(*anchor);
    if (!position) return std::nullopt;
    const model::Page* page = row.page(*position);
    if (!page) return std::nullopt;
    return std::pair{row.local(point, *position), editor::FolderPreviewGeometry(row.phoneGeometry(*page))};
  }

  if (!inBank) return std::nullopt;
  if (!indexOf(row.layout.bank.get(), Item::folder(folder->folderID()))) return std::nullopt;
  const std::optional<Rect> editor =
      AppBankFolderEditorGeometry::editorFrame(row.layout, inputs_.width, inputs_.bankHeight);
  if (!editor) return std::nullopt;
  return std::pair{Point{point.x - editor->x, point.y - editor->y},
                   editor::FolderPreviewGeometry(row.phoneGeometry(false))};
}

std::optional<std::pair<model::MoveDestination, std::optional<model::Item>>> LeftWorkspaceColumnCarry::itemDestination(
    Point point) const {
  if (model_->draft().pagePickup.get()) return std::nullopt;
  const WorkingLayout working(*model_);
  if (!working.get()) return std::nullopt;
  const VisibleRow row(column_, *working.get());
  const std::optional<editor::ItemMoveSession>& carry = model_->draft().itemPickup.get();
  if (model_->draft().folderCreation().get() && !model_->draft().openFolder.get() && !carry) {
    // The draft folder itself is what moves.
    std::optional<MoveDestination> destination = column_.draftFolderDestination(point);
    if (!destination) return std::nullopt;
    return std::pair{std::move(*destination), std::optional<Item>()};
  }
  const bool carriesWidget = carry && carry->item().kind == Item::Kind::widget;

  for (int64_t i = row.start; i < row.start + row.count; ++i) {
    const model::Page* page = row.page(i);
    if (!page) continue;
    const Point local = row.local(point, i);
    const model::PhoneContentGeometry& geometry = row.phoneGeometry(*page);
    Point probe = local;
    if (carriesWidget) {
      // A widget lands by its top-left cell: probe the centre of the cell under it.
      const Rect span = geometry.cellFrame(carry->sourceCells());
      const Point grip = model_->draft().itemGripFraction;
      const Size cell = geometry.cellSize();
      probe = {local.x - span.width * grip.x + cell.width * 0.5, local.y - span.height * grip.y + cell.height * 0.5};
    }
    if (std::optional<MoveDestination> destination =
            editor::ItemMoveHitTesting::destination(row.layout, row.phoneGeometry(false), *page, probe)) {
      return std::pair{std::move(*destination),
                       editor::ItemMoveHitTesting::item(row.layout, row.phoneGeometry(false), *page, local)};
    }
    // A page with unresolved items offers no cells to the hit test, yet a widget may still
    // be placed on its grid.
    if (carriesWidget && !page->unresolvedItems.empty()) {
      if (const std::optional<model::CellRect> cell = geometry.gridCell(probe)) {
        return std::pair{MoveDestination::page(page->id, cell->column, cell->row), std::optional<Item>()};
      }
    }
  }
  return std::nullopt;
}

}  // namespace tessaloom::ui::window
