// Moving one app, folder or widget to a Home page cell, the Dock or the App Bank, and
// moving an app out of a folder.
#include <algorithm>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/editor/LayoutValidator.h"

namespace tessaloom::editor {

using namespace model;

namespace {

using Kind = Item::Kind;

std::optional<size_t> indexIn(const std::vector<Item>& items, const Item& item) {
  auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end()) return std::nullopt;
  return static_cast<size_t>(it - items.begin());
}

bool holds(const Page& page, const Item& item) {
  return std::any_of(page.placements.begin(), page.placements.end(),
                     [&](const Placement& p) { return p.item == item; });
}

// Removes every placement of `item`, copying only the placement lists that hold one.
void removePlacements(const Item& item, Layout& layout) {
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    if (!holds(layout.pages.get()[i], item)) continue;
    auto& placements = layout.pages.edit()[i].placements.edit();
    std::erase_if(placements, [&](const Placement& p) { return p.item == item; });
  }
}

// The search comes first so that a list without the item is never opened for editing and stays
// shared.
void removeOccurrences(const Item& item, Shared<std::vector<Item>>& list) {
  if (!indexIn(list.get(), item)) return;
  std::erase(list.edit(), item);
}

// An index past the end appends: index 5 in a list of 2 inserts at 2.
void insertClamped(Shared<std::vector<Item>>& list, size_t index, const Item& item) {
  auto& items = list.edit();
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size())), item);
}

// The origin given to icons placed by a move, both the moved one and the one it displaces. Widgets
// keep the origin they had.
PlacementOrigin handPlacedOrigin(const Layout& layout) {
  return layout.acquisition ? PlacementOrigin::manualDraft : PlacementOrigin::supplied;
}

std::optional<size_t> pageIndexByID(const Layout& layout, const std::string& pageID) {
  const auto& pages = layout.pages.get();
  for (size_t i = 0; i < pages.size(); ++i)
    if (sameText(pages[i].id, pageID)) return i;
  return std::nullopt;
}

std::optional<size_t> folderIndexByID(const Layout& layout, const std::string& folderID) {
  const auto& folders = layout.folders.get();
  for (size_t i = 0; i < folders.size(); ++i)
    if (sameText(folders[i].id, folderID)) return i;
  return std::nullopt;
}

}  // namespace

// Works in stages: find where the item stands, check the destination and pick the item it
// displaces, then rebuild a copy and commit it. The indices found at the start refer to
// `current_`, which stays untouched until the commit.
void LayoutEditor::moveItem(const Item& item, const MoveDestination& destination) {
  if (item.kind == Kind::unknown) throw EditError(EditError::Case::itemNotMovable);

  // An app in a placed folder can always be picked up.
  if (ItemMoveSession::folderOrigin(item, current_)) {
    moveFolderChildOut(*ItemMoveSession::make(item, current_), destination);
    return;
  }

  // Where the item stands.
  const auto& dock = current_.dock.get();
  const auto& bank = current_.bank.get();
  const auto& pages = current_.pages.get();
  std::optional<size_t> dockIndex = indexIn(dock, item);
  if (dockIndex && item.kind == Kind::widget) throw EditError(EditError::Case::itemNotMovable);
  std::optional<size_t> bankIndex = indexIn(bank, item);
  std::optional<size_t> sourcePage;
  std::optional<Placement> source;
  for (size_t i = 0; i < pages.size() && !source; ++i) {
    for (const auto& placement : pages[i].placements) {
      if (placement.item == item) {
        sourcePage = i;
        source = placement;
        break;
      }
    }
  }
  if (!dockIndex && !bankIndex && !source) throw EditError(EditError::Case::itemNotInWorkspace);
  // The Dock wins when an item is in both lists. Otherwise a move to the App Bank would return
  // early, and a displaced item would go to the bank and not the Dock.
  if (dockIndex) bankIndex.reset();

  // Size and origin of the new placement.
  int64_t width = 1;
  int64_t height = 1;
  PlacementOrigin origin = handPlacedOrigin(current_);
  std::optional<Placement> remembered;  // what a widget brings along
  if (item.kind == Kind::widget) {
    if (source) {
      remembered = source;
    } else if (auto entry = current_.bankedWidgetPlacements->find(item.id);
               entry != current_.bankedWidgetPlacements->end()) {
      remembered = entry->second;
    }
    // A widget's size is known only from its placement or from the one remembered when it was
    // banked. With neither, there is nothing to place.
    if (!remembered) throw EditError(EditError::Case::itemNotMovable);
    width = remembered->cells.width;
    height = remembered->cells.height;
    origin = remembered->origin;
  }
  bool isIcon = item.kind == Kind::app || item.kind == Kind::folder;

  // The destination, and what it pushes aside.
  std::optional<Item> displaced;
  std::optional<size_t> targetPage;
  switch (destination.kind) {
    // The index names a gap, so it may equal the Dock's size. Capacity matters only for an item
    // coming from elsewhere, as reordering does not lengthen the Dock.
    case MoveDestination::Kind::dockInsertion: {
      int64_t i = destination.index;
      if (item.kind == Kind::widget || i < 0 || i > static_cast<int64_t>(dock.size()) ||
          (!dockIndex && static_cast<int64_t>(dock.size()) >= current_.dockCapacity))
        throw EditError(EditError::Case::invalidDockDestination);
      break;
    }
    case MoveDestination::Kind::bank:
      if (bankIndex) return;
      break;
    // Here the index names an occupied position, so it must be below the Dock's size. Two Dock
    // items swap; an item from elsewhere displaces the one there, which keeps the Dock's length.
    case MoveDestination::Kind::dock: {
      int64_t i = destination.index;
      if (item.kind == Kind::widget || i < 0 || i >= static_cast<int64_t>(dock.size()) ||
          dock[i].kind == Kind::widget || dock[i].kind == Kind::unknown)
        throw EditError(EditError::Case::invalidDockDestination);
      if (dockIndex) {
        if (static_cast<int64_t>(*dockIndex) == i) return;
        Layout candidate = current_;
        auto& items = candidate.dock.edit();
        std::swap(items[*dockIndex], items[i]);
        commit(candidate, false);
        return;
      }
      displaced = dock[i];
      break;
    }
    case MoveDestination::Kind::page: {
      targetPage = pageIndexByID(current_, destination.pageID);
      if (!targetPage) throw EditError::pageNotFound(destination.pageID);
      CellRect target{destination.column, destination.row, width, height};
      const auto& placements = pages[*targetPage].placements.get();
      // A drop on the cells the item already occupies changes nothing and adds no history entry.
      if (std::any_of(placements.begin(), placements.end(),
                      [&](const Placement& p) { return p.item == item && p.cells == target; }))
        return;
      if (isIcon && target.fitsInGrid(current_.grid)) {
        const Placement* overlapping = nullptr;
        int count = 0;
        for (const auto& placement : placements) {
          if (placement.item == item || !placement.cells.overlaps(target)) continue;
          overlapping = &placement;
          ++count;
        }
        // An icon trades places only with a single app or folder on exactly the same cells. Any
        // other overlap, such as an icon dropped on a widget, leaves `displaced` empty, and the
        // overlapping candidate goes to the validation in `commit`.
        if (count == 1 && (overlapping->item.kind == Kind::app || overlapping->item.kind == Kind::folder) &&
            overlapping->cells == target)
          displaced = overlapping->item;
      }
      break;
    }
  }

  // Take the item out, then let the displaced item take its place.
  Layout candidate = current_;
  removePlacements(item, candidate);
  removeOccurrences(item, candidate.bank);
  removeOccurrences(item, candidate.dock);
  if (displaced) {
    removePlacements(*displaced, candidate);
    removeOccurrences(*displaced, candidate.dock);
    // With the item already removed, its old index is the gap it left. Moving b out of the bank
    // [a, b, c] onto x leaves [a, c], and inserting x at 1 gives [a, x, c].
    if (bankIndex) {
      insertClamped(candidate.bank, *bankIndex, *displaced);
    } else if (dockIndex) {
      insertClamped(candidate.dock, *dockIndex, *displaced);
    } else {
      // Neither in the bank nor in the Dock means the item was on a page, so `sourcePage` and
      // `source` are set. `source` is a copy and still holds the cells after the removal above.
      candidate.pages.edit()[*sourcePage].placements.edit().push_back(
          Placement{*displaced, source->cells, handPlacedOrigin(current_)});
    }
  }

  // Put the item at the destination.
  switch (destination.kind) {
    case MoveDestination::Kind::dockInsertion: {
      size_t i = static_cast<size_t>(destination.index);
      // The gap was counted with the item still in the Dock, so gaps after it move down by one. In
      // [a, b, c, d], moving a to gap 3 inserts at 2 in [b, c, d] and gives [b, c, a, d]. Gaps 0
      // and 1 both leave a in place, which the comparison below catches.
      if (dockIndex && *dockIndex < i) --i;
      insertClamped(candidate.dock, i, item);
      if (candidate == current_) return;
      break;
    }
    case MoveDestination::Kind::bank:
      candidate.bank.edit().push_back(item);
      // Remembers the widget's size and origin, which a later move out of the bank reads back.
      if (remembered) candidate.bankedWidgetPlacements.edit().insert_or_assign(item.id, *remembered);
      break;
    case MoveDestination::Kind::dock:
      insertClamped(candidate.dock, static_cast<size_t>(destination.index), item);
      break;
    case MoveDestination::Kind::page:
      candidate.pages.edit()[*targetPage].placements.edit().push_back(
          Placement{item, CellRect{destination.column, destination.row, width, height}, origin});
      // Once the widget is on a page its placement there is the record, so the banked one goes.
      // Testing first avoids opening the shared map for nothing.
      if (item.kind == Kind::widget && candidate.bankedWidgetPlacements->count(item.id))
        candidate.bankedWidgetPlacements.edit().erase(item.id);
      break;
  }
  commit(candidate, false);
}

// Treats the move as one from the App Bank, then repairs the folder and commits the result once.
// The draft changes only in that commit, so a refusal at any step leaves it alone.
void LayoutEditor::moveFolderChildOut(const ItemMoveSession& session, const MoveDestination& destination) {
  const Item& app = session.item();
  const auto folderOrigin = *session.folderOrigin();
  auto fillSlot = [&](Layout& layout, const std::optional<std::string>& value) {
    auto index = folderIndexByID(layout, folderOrigin.folderID);
    if (!index) throw EditError(EditError::Case::invalidFolderDestination);
    layout.folders.edit()[*index].pages.at(folderOrigin.page).at(folderOrigin.slot) = value;
  };

  // Out of the slot (kept empty for now) and to the end of the App Bank.
  Layout candidate = current_;
  // Emptying the slot without closing the gap keeps the page and slot numbers valid, so a
  // displaced app can be put there later.
  fillSlot(candidate, std::nullopt);
  candidate.bank.edit().push_back(app);

  // The ordinary move from there, tried on a scratch editor on the checked candidate.
  auto issues = validated_ ? LayoutValidator::validateStructureOfChange(candidate, ValidationStage::editing, current_)
                           : LayoutValidator::validateStructure(candidate, ValidationStage::editing);
  if (!issues.empty()) throw LayoutValidationError(std::move(issues));
  LayoutEditor scratchEditor = scratchOfValidLayout(std::move(candidate));
  // This call takes the ordinary path, since the app now stands in the bank. Any history entry it
  // makes belongs to the scratch editor and is dropped with it.
  scratchEditor.moveItem(app, destination);
  Layout moved = scratchEditor.current_;

  // An item pushed into the App Bank position the app held crosses into the folder slot.
  if (destination.kind != MoveDestination::Kind::bank && !moved.bank.empty() &&
      !indexIn(current_.bank.get(), moved.bank->back())) {
    Item pushed = moved.bank->back();
    // A folder slot holds app ids, so a displaced folder cannot take the app's place and the whole
    // move is refused.
    if (pushed.kind != Kind::app) throw EditError(EditError::Case::invalidFolderDestination);
    moved.bank.edit().pop_back();
    fillSlot(moved, pushed.id);
  }

  // Runs last, once the slot has its final content. If no app took the slot, the page closes up,
  // and an emptied page, or a folder left without pages, disappears.
  compactFolderPages(folderOrigin.folderID, {folderOrigin.page}, moved);
  commit(moved, true);
}

}  // namespace tessaloom::editor
