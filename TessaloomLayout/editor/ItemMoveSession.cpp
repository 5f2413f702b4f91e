/*
 * Holds one picked-up item against a fixed copy of the layout and answers what a drop would do. A
 * factory decides whether the pick-up is allowed. The preview runs the move on a scratch editor
 * and turns a refusal into none, while the pushed-aside item is read from the original or, for an
 * app from a folder, found by comparing original and preview. Only the commit touches the caller's
 * editor.
 */
#include "TessaloomLayout/editor/ItemMoveSession.h"

#include <algorithm>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/editor/LayoutValidator.h"

namespace tessaloom::editor {

using namespace model;

namespace {

using Kind = Item::Kind;

bool contains(const std::vector<Item>& items, const Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

bool isIcon(const Item& item) { return item.kind == Kind::app || item.kind == Kind::folder; }

// The first placement of `item` over the pages in order, with its page.
struct Found {
  const Page* page = nullptr;
  const Placement* placement = nullptr;
};
// The pointers refer into `layout` and hold only while it lives unchanged. Both are null when no
// page places the item. Pages with unresolved items are searched too.
Found firstPlacement(const Layout& layout, const Item& item) {
  for (const auto& page : layout.pages)
    for (const auto& placement : page.placements)
      if (placement.item == item) return {&page, &placement};
  return {};
}

const Page* firstPage(const Layout& layout, const std::string& pageID) {
  for (const auto& page : layout.pages)
    if (sameText(page.id, pageID)) return &page;
  return nullptr;
}

const Folder* folderNamed(const Layout& layout, const std::string& folderID) {
  for (const auto& folder : layout.folders)
    if (sameText(folder.id, folderID)) return &folder;
  return nullptr;
}

bool holdsApp(const Folder& folder, const std::string& appID) {
  for (const auto& slots : folder.pages)
    for (const auto& slot : slots)
      if (slot && sameText(*slot, appID)) return true;
  return false;
}

// In the Dock, in the App Bank, or placed on a Home page without unresolved items.
bool isPlaced(const Layout& layout, const Item& folder) {
  if (contains(layout.dock, folder) || contains(layout.bank, folder)) return true;
  for (const auto& page : layout.pages) {
    if (!page.unresolvedItems.empty()) continue;
    for (const auto& placement : page.placements)
      if (placement.item == folder) return true;
  }
  return false;
}

}  // namespace

// Folders are tried in layout order, each giving its first slot with the app. If that folder is
// unplaced the search moves on, so an app held by an unplaced folder and a later placed one
// resolves to the placed one.
std::optional<ItemMoveSession::FolderOrigin> ItemMoveSession::folderOrigin(const Item& item, const Layout& layout) {
  if (item.kind != Kind::app) return std::nullopt;
  for (const auto& folder : layout.folders) {
    std::optional<FolderOrigin> slot;
    for (size_t p = 0; p < folder.pages.size() && !slot; ++p) {
      const auto& slots = folder.pages[p];
      for (size_t s = 0; s < slots.size() && !slot; ++s)
        if (slots[s] && sameText(*slots[s], item.id))
          slot = FolderOrigin{folder.id, static_cast<int64_t>(p), static_cast<int64_t>(s)};
    }
    // Checked only for folders that hold the app: an unplaced folder does not count.
    if (slot && isPlaced(layout, Item::folder(folder.id))) return slot;
  }
  return std::nullopt;
}

std::optional<ItemMoveSession> ItemMoveSession::make(const Item& item, const Layout& layout) {
  if (item.kind == Kind::unknown) return std::nullopt;
  auto session = [&] { return std::optional<ItemMoveSession>(ItemMoveSession(item, layout)); };
  // A banked widget can be carried only with a remembered size.
  auto widgetRule = [&]() -> std::optional<ItemMoveSession> {
    if (contains(layout.bank, item) && !layout.bankedWidgetPlacements->count(item.id)) return std::nullopt;
    return session();
  };

  // A docked icon passes before folders, the App Bank and pages are looked at. A widget is not
  // accepted by this test and has to qualify further down.
  if (isIcon(item) && contains(layout.dock, item)) return session();
  if (folderOrigin(item, layout)) return session();
  if (contains(layout.bank, item)) return isIcon(item) ? session() : widgetRule();
  for (const auto& page : layout.pages) {
    if (!page.unresolvedItems.empty()) continue;
    for (const auto& placement : page.placements) {
      if (!(placement.item == item)) continue;
      return item.kind == Kind::widget ? widgetRule() : session();
    }
  }
  return std::nullopt;
}

// A placement on a page wins over remembered cells. The 1 x 1 fallback gives icons from the Dock,
// the App Bank or a folder the size of a single cell.
CellRect ItemMoveSession::sourceCells() const {
  if (auto found = firstPlacement(original_, item_); found.placement) return found.placement->cells;
  if (item_.kind == Kind::widget) {
    auto entry = original_.bankedWidgetPlacements->find(item_.id);
    if (entry != original_.bankedWidgetPlacements->end()) return entry->second.cells;
  }
  return CellRect{0, 0, 1, 1};
}

// Only the size is taken from the source. A widget whose source cells are {0, 2, 4, 2}, asked for
// at column 0 and row 4, gives {0, 4, 4, 2}; nothing is checked against the grid here.
CellRect ItemMoveSession::footprint(int64_t column, int64_t row) const {
  CellRect source = sourceCells();
  return CellRect{column, row, source.width, source.height};
}

bool ItemMoveSession::originalIsValid() const {
  // Relaxed ordering is enough because the number is the only thing shared. Two threads that both
  // read -1 merely repeat the work and store the same answer, since the original does not change.
  int known = originalValidity_->known.load(std::memory_order_relaxed);
  if (known < 0) {
    known = LayoutValidator::validateStructure(original_, ValidationStage::editing).empty() ? 1 : 0;
    originalValidity_->known.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

std::optional<Layout> ItemMoveSession::previewLayout(const MoveDestination& destination) const {
  if (!originalIsValid()) return std::nullopt;
  // This factory marks the layout as valid without checking it, which is why originalIsValid has
  // to pass first. The editor works on its own copy, so the trial move leaves the session's layout
  // alone.
  LayoutEditor scratch = LayoutEditor::scratchOfValidLayout(original_);
  try {
    scratch.moveItem(item_, destination);
  } catch (const EditError&) {
    return std::nullopt;
  } catch (const LayoutValidationError&) {
    return std::nullopt;
  }
  return scratch.current();
}

std::optional<Item> ItemMoveSession::occupant(const MoveDestination& destination) const {
  if (destination.kind == MoveDestination::Kind::dockInsertion || !isIcon(item_)) return std::nullopt;

  if (const auto origin = folderOrigin()) {
    // An app from a folder pushes aside only what the drop moves into its folder slot:
    // the app of the folder in the preview that the folder did not hold before. Items
    // that merely shift (the emptied folder leaving the App Bank or the Dock) are not
    // pushed aside.
    auto preview = previewLayout(destination);
    // A refused drop and one that changes nothing both push nothing aside.
    if (!preview || *preview == original_) return std::nullopt;
    const Folder* before = folderNamed(original_, origin->folderID);
    const Folder* after = folderNamed(*preview, origin->folderID);
    if (!before || !after) return std::nullopt;
    // The first app the folder did not hold before is the answer. If it held A and B and the
    // preview shows C and B, the result is C.
    for (const auto& slots : after->pages)
      for (const auto& slot : slots)
        if (slot && !holdsApp(*before, *slot)) return Item::app(*slot);
    return std::nullopt;
  }

  switch (destination.kind) {
    case MoveDestination::Kind::bank:
    case MoveDestination::Kind::dockInsertion: return std::nullopt;
    case MoveDestination::Kind::dock: {
      int64_t i = destination.index;
      if (i < 0 || i >= static_cast<int64_t>(original_.dock.size())) return std::nullopt;
      const Item& there = original_.dock[i];
      // An icon dropped on its own Dock slot displaces nothing.
      if (there == item_ || !isIcon(there)) return std::nullopt;
      return there;
    }
    case MoveDestination::Kind::page: {
      const Page* page = firstPage(original_, destination.pageID);
      if (!page || !page->unresolvedItems.empty()) return std::nullopt;
      CellRect target = footprint(destination.column, destination.row);
      if (!target.fitsInGrid(original_.grid)) return std::nullopt;
      const Placement* overlapping = nullptr;
      int count = 0;
      for (const auto& placement : page->placements) {
        // The item's own cells are no obstacle, as the move would free them. If they equal the
        // target, the item would stay where it is and nothing is displaced.
        if (placement.item == item_) {
          if (placement.cells == target) return std::nullopt;
          continue;
        }
        if (!placement.cells.overlaps(target)) continue;
        overlapping = &placement;
        ++count;
      }
      // One icon covering exactly the target cells counts as pushed aside. A 1 x 1 target inside a
      // 2 x 2 folder overlaps just one item, but the cells differ, so the result is none.
      if (count == 1 && isIcon(overlapping->item) && overlapping->cells == target) return overlapping->item;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void ItemMoveSession::commit(const MoveDestination& destination, LayoutEditor& editor) const {
  // Whole layouts are compared before the move. Without this, the drop could run on a layout other
  // than the one the previews were worked out from.
  if (!(editor.current() == original_)) throw EditError(EditError::Case::staleItemPickup);
  editor.moveItem(item_, destination);
}

}  // namespace tessaloom::editor
