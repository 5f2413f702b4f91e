// Picking up a group: the rules a pick-up must pass, the placing order of the items and
// where each item was taken from.
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "platform/text/UnicodeText.h"

namespace tessaloom::editor {

using namespace model;

namespace {

using ItemSet = std::unordered_set<Item, ItemHash>;
template <class Value>
using ItemMap = std::unordered_map<Item, Value, ItemHash>;

// The pointer refers into `layout` and is good only while that page list is unchanged.
const Page* findPage(const Layout& layout, const std::string& pageID) {
  for (const Page& page : layout.pages.get())
    if (sameText(page.id, pageID)) return &page;
  return nullptr;
}

// The banked placement kept for `widget`, when it places that same widget.
const Placement* bankedPlacementOf(const Layout& layout, const Item& widget) {
  const auto& banked = layout.bankedWidgetPlacements.get();
  auto entry = banked.find(widget.id);
  if (entry == banked.end() || !(entry->second.item == widget)) return nullptr;
  return &entry->second;
}

// Sorts `items` stably by the key each one maps to.
template <class Key>
void sortByKey(std::vector<Item>& items, const ItemMap<Key>& keys) {
  // at() throws for an item without a key, so each caller first makes sure every item has one.
  // Being stable, the sort keeps the given order for equal keys.
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return keys.at(a) < keys.at(b); });
}

}  // namespace

// Compares only the fields that matter for the kind, so leftover values in the others do not make
// two destinations differ. The App Bank takes no position, so any two bank destinations are equal.
bool ItemGroupDestination::operator==(const ItemGroupDestination& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::page: return sameText(id, o.id) && column == o.column && row == o.row;
    case Kind::dock: return index == o.index;
    case Kind::folder: return sameText(id, o.id) && folderPage == o.folderPage && folderSlot == o.folderSlot;
    case Kind::bank: return true;
  }
  return false;
}

// As with destinations, only the position fields of the kind count: cells on a page, an index in a
// list, or page and slot in a folder.
bool ItemGroupPlacement::operator==(const ItemGroupPlacement& o) const {
  if (kind != o.kind || !(item == o.item)) return false;
  switch (kind) {
    case Kind::page: return cells == o.cells;
    case Kind::bank:
    case Kind::dock: return index == o.index;
    case Kind::folder: return page == o.page && slot == o.slot;
  }
  return false;
}

// Returns a session only if every item passes, and otherwise none. Along the way it records what
// planning needs later: each item's footprint where it has one, and the slot of each app taken
// from a folder.
std::optional<ItemGroupMoveSession> ItemGroupMoveSession::make(const std::vector<Item>& items,
                                                               const ItemGroupSource& source, const Layout& layout) {
  if (items.empty()) return std::nullopt;
  ItemSet group;
  for (const Item& item : items) {
    // insert() reports a repeated item. The size comparison in the page case relies on the items
    // being distinct.
    if (item.kind == Item::Kind::unknown || !group.insert(item).second) return std::nullopt;
  }

  ItemGroupMoveSession session;
  session.items_ = items;
  session.source_ = source;

  switch (source.kind) {
    case ItemGroupSource::Kind::page: {
      const Page* page = findPage(layout, source.pageID);
      if (!page || !page->unresolvedItems.empty()) return std::nullopt;
      for (const Placement& placement : page->placements) {
        if (group.contains(placement.item)) session.sourcePlacements_.try_emplace(placement.item, placement);
      }
      // The items are distinct, so equal sizes mean each one was found on the page. It also gives
      // every item the key that the sort below needs.
      if (session.sourcePlacements_.size() != items.size()) return std::nullopt;
      // Reading order of the top-left cells.
      ItemMap<std::pair<int64_t, int64_t>> cells;
      // The row comes first in the pair: an item at column 3, row 0 sorts before one at column 0,
      // row 1.
      for (const auto& [item, placement] : session.sourcePlacements_)
        cells.emplace(item, std::pair{placement.cells.row, placement.cells.column});
      sortByKey(session.items_, cells);
      break;
    }
    case ItemGroupSource::Kind::dock:
    case ItemGroupSource::Kind::bank: {
      const bool fromDock = source.kind == ItemGroupSource::Kind::dock;
      // Although the Dock's items do not depend on the page, a Dock pick-up must name a page that
      // exists.
      if (fromDock && !findPage(layout, source.pageID)) return std::nullopt;
      const std::vector<Item>& list = fromDock ? layout.dock.get() : layout.bank.get();
      ItemMap<size_t> positions;
      for (size_t i = 0; i < list.size(); ++i) {
        if (group.contains(list[i])) positions.try_emplace(list[i], i);
      }
      for (const Item& item : items) {
        if (fromDock && item.kind != Item::Kind::app && item.kind != Item::Kind::folder) return std::nullopt;
        if (!positions.contains(item)) return std::nullopt;
        if (!fromDock && item.kind == Item::Kind::widget) {
          // The kept placement is the only source of a banked widget's size. Without it toPage
          // would lay the widget out as a single cell, so the pick-up is refused.
          const Placement* banked = bankedPlacementOf(layout, item);
          if (!banked) return std::nullopt;
          session.sourcePlacements_.emplace(item, *banked);
        }
      }
      // The group takes the order of the Dock or the App Bank, not the order in which the items
      // were passed in.
      sortByKey(session.items_, positions);
      break;
    }
    case ItemGroupSource::Kind::workspace: {
      // A workspace group may mix places, so each item is counted across pages, App Bank, Dock and
      // placed folders. There is no sort here: the items keep the order given.
      ItemMap<int> occurrences;
      for (const Item& item : items) occurrences.emplace(item, 0);
      auto count = [&](const Item& item) {
        auto found = occurrences.find(item);
        if (found == occurrences.end()) return false;
        ++found->second;
        return true;
      };

      // Filled by the page, App Bank and Dock loops, so the folder loop has to come last.
      ItemSet placedFolders;
      for (const Page& page : layout.pages.get()) {
        for (const Placement& placement : page.placements) {
          if (placement.item.kind == Item::Kind::folder) placedFolders.insert(placement.item);
          // Items on a page with unresolved items are not counted, so they end at 0 and refuse the
          // pick-up. A folder standing on such a page still counts as placed, and its apps can be
          // taken.
          if (page.unresolvedItems.empty() && count(placement.item))
            session.sourcePlacements_.try_emplace(placement.item, placement);
        }
      }
      for (const Item& item : layout.bank.get()) {
        if (item.kind == Item::Kind::folder) placedFolders.insert(item);
        if (!count(item) || item.kind != Item::Kind::widget) continue;
        const Placement* banked = bankedPlacementOf(layout, item);
        if (!banked) return std::nullopt;
        session.sourcePlacements_.try_emplace(item, *banked);
      }
      for (const Item& item : layout.dock.get()) {
        if (item.kind == Item::Kind::folder) placedFolders.insert(item);
        count(item);
      }
      for (const Folder& folder : layout.folders.get()) {
        // Apps in a folder that stands nowhere are not counted, so they cannot be picked up from
        // it.
        if (!placedFolders.contains(Item::folder(folder.id))) continue;
        for (size_t p = 0; p < folder.pages.size(); ++p) {
          for (size_t s = 0; s < folder.pages[p].size(); ++s) {
            const auto& slot = folder.pages[p][s];
            if (!slot) continue;
            Item app = Item::app(*slot);
            if (!count(app)) continue;
            session.folderOrigins_.try_emplace(
                std::move(app), FolderSourceLocation{folder.id, static_cast<int64_t>(p), static_cast<int64_t>(s)});
          }
        }
      }
      // 0 means the item was not found where it may be taken from; 2 or more leaves open which one
      // is meant. Either way the whole pick-up is refused.
      for (const auto& [item, n] : occurrences) {
        if (n != 1) return std::nullopt;
      }
      break;
    }
  }

  // The layout as it stood at pick-up is the base of every later plan, so later edits to the
  // caller's layout do not reach the session.
  session.original_ = layout;
  return session;
}

std::optional<ItemGroupMoveSession::FolderSourceLocation> ItemGroupMoveSession::folderOrigin(const Item& item) const {
  auto found = folderOrigins_.find(item);
  if (found == folderOrigins_.end()) return std::nullopt;
  return found->second;
}

bool ItemGroupMoveSession::operator==(const ItemGroupMoveSession& o) const {
  return items_ == o.items_ && source_ == o.source_ && original_ == o.original_ &&
         sourcePlacements_ == o.sourcePlacements_ && folderOrigins_ == o.folderOrigins_;
}

}  // namespace tessaloom::editor
