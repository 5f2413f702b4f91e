// Where a carried group lands: the group is lifted out of the layout it was picked up
// from, laid onto the destination, and the folders it took apps from are tidied.
//
// This runs on every pointer move while a group is carried, so the layout is copied once
// and only the lists that change are edited; membership tests use hash sets.
#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/editor/ItemGroupMoveSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::editor {

using namespace model;

namespace {

using ItemSet = std::unordered_set<Item, ItemHash>;

// Ids are compared with sameText, and the first match wins. The result is an index, so callers can
// use it with get() first and with edit() later.
std::optional<size_t> findPage(const Layout& layout, std::string_view pageID) {
  const auto& pages = layout.pages.get();
  for (size_t i = 0; i < pages.size(); ++i)
    if (sameText(pages[i].id, pageID)) return i;
  return std::nullopt;
}

std::optional<size_t> findFolder(const Layout& layout, std::string_view folderID) {
  const auto& folders = layout.folders.get();
  for (size_t i = 0; i < folders.size(); ++i)
    if (sameText(folders[i].id, folderID)) return i;
  return std::nullopt;
}

// In the App Bank, in the Dock or placed on any page.
bool standsSomewhere(const Layout& layout, const Item& item) {
  // Only placements count as standing on a page; a page's unresolvedItems are not consulted.
  // toFolder relies on this test to refuse a folder that is listed in the layout but placed
  // nowhere.
  auto same = [&](const Item& other) { return (other == item); };
  if (std::any_of(layout.bank.begin(), layout.bank.end(), same)) return true;
  if (std::any_of(layout.dock.begin(), layout.dock.end(), same)) return true;
  for (const Page& page : layout.pages.get()) {
    for (const Placement& placement : page.placements)
      if (same(placement.item)) return true;
  }
  return false;
}

// Removes every group item from `list`, copying it only when it holds one.
void removeGroupItems(Shared<std::vector<Item>>& list, const ItemSet& group) {
  // The first pass only reads. It keeps edit() from being called on a list that would come out
  // unchanged, which matters because a plan is made on every pointer move.
  if (std::none_of(list.begin(), list.end(), [&](const Item& item) { return group.contains(item); })) return;
  std::erase_if(list.edit(), [&](const Item& item) { return group.contains(item); });
}

// Looks before erasing, so edit() is called only when there is an entry to drop. Calling it again
// for the same widget does nothing.
void removeBankedPlacement(Layout& layout, const std::string& widgetID) {
  if (layout.bankedWidgetPlacements->contains(widgetID)) layout.bankedWidgetPlacements.edit().erase(widgetID);
}

// Computes one landing for a session. It holds references to the session and its original layout,
// so a planner must not outlive the session; planMove builds one on the stack for each call. The
// work has two stages: placeGroup lays the group down, then, if apps came from folders,
// tidySourceFolders and placementsIn bring layout and placements back into agreement.
class GroupPlanner {
 public:
  explicit GroupPlanner(const ItemGroupMoveSession& session)
      : session_(session), original_(session.original()), group_(session.items().begin(), session.items().end()) {}

  // No plan means the group cannot land there as a whole; there are no partial landings. The
  // returned positions are those before the folder tidy-up, so they are final only when no item
  // came from a folder.
  std::optional<ItemGroupMovePlan> placeGroup(const ItemGroupDestination& destination) const {
    switch (destination.kind) {
      case ItemGroupDestination::Kind::page: return toPage(destination);
      case ItemGroupDestination::Kind::dock: return toDock(destination.index);
      case ItemGroupDestination::Kind::folder: return toFolder(destination);
      case ItemGroupDestination::Kind::bank: return toBank();
    }
    return std::nullopt;
  }

  // Compacts the folder pages apps were taken from; a folder left without pages goes.
  void tidySourceFolders(Layout& layout) const {
    // Origins are gathered per folder so that each folder is compacted once with all its page
    // numbers together. Compacting can move later pages up, so page numbers handled in separate
    // calls could point at the wrong page. Apps taken from pages 0, 2 and 2 of one folder lead to
    // a single call with {0, 2}.
    std::vector<std::pair<std::string, std::set<int64_t>>> pagesByFolder;
    for (const auto& itemAndOrigin : session_.folderOrigins()) {
      const auto& origin = itemAndOrigin.second;
      auto entry = std::find_if(pagesByFolder.begin(), pagesByFolder.end(),
                                [&](const auto& e) { return sameText(e.first, origin.folderID); });
      if (entry == pagesByFolder.end()) {
        pagesByFolder.emplace_back(origin.folderID, std::set<int64_t>{});
        // The end iterator found above is no longer usable after emplace_back, so the entry is
        // taken again from the back of the list.
        entry = std::prev(pagesByFolder.end());
      }
      entry->second.insert(origin.page);
    }
    for (const auto& [folderID, pages] : pagesByFolder) LayoutEditor::compactFolderPages(folderID, pages, layout);
  }

  // The tidy-up may remove a source folder from the App Bank, the Dock or a page, shift
  // the items after it, move folder pages up or remove a folder the group carried. Each
  // placement is therefore read back from the tidied `layout`: the item's cells on the
  // destination page, its first position in the App Bank or the Dock, or its first slot
  // in the destination folder. An item the layout no longer holds there is left out.
  static std::vector<ItemGroupPlacement> placementsIn(const std::vector<ItemGroupPlacement>& placements,
                                                      const ItemGroupDestination& destination, const Layout& layout) {
    // At most one of the two is set. If the destination itself is missing from the tidied layout,
    // the pointer stays null and the items meant for it are left out.
    const Page* page = nullptr;
    const Folder* folder = nullptr;
    if (destination.kind == ItemGroupDestination::Kind::page) {
      if (const auto index = findPage(layout, destination.id)) page = &layout.pages.get()[*index];
    } else if (destination.kind == ItemGroupDestination::Kind::folder) {
      if (const auto index = findFolder(layout, destination.id)) folder = &layout.folders.get()[*index];
    }
    auto positionIn = [](const std::vector<Item>& list, const Item& item) -> std::optional<int64_t> {
      const auto found = std::find(list.begin(), list.end(), item);
      if (found == list.end()) return std::nullopt;
      return static_cast<int64_t>(found - list.begin());
    };

    std::vector<ItemGroupPlacement> reread;
    reread.reserve(placements.size());
    for (const ItemGroupPlacement& placement : placements) {
      const Item& item = placement.item;
      switch (placement.kind) {
        case ItemGroupPlacement::Kind::page:
          if (!page) break;
          for (const Placement& onPage : page->placements) {
            if (onPage.item == item) {
              reread.push_back(ItemGroupPlacement::onPage(item, onPage.cells));
              // Leaves only the inner loop, so an item is reported once, at its first placement on
              // the page.
              break;
            }
          }
          break;
        case ItemGroupPlacement::Kind::bank:
          if (const auto index = positionIn(layout.bank.get(), item))
            reread.push_back(ItemGroupPlacement::inBank(item, *index));
          break;
        case ItemGroupPlacement::Kind::dock:
          if (const auto index = positionIn(layout.dock.get(), item))
            reread.push_back(ItemGroupPlacement::inDock(item, *index));
          break;
        case ItemGroupPlacement::Kind::folder: {
          if (!folder) break;
          bool found = false;
          for (size_t p = 0; p < folder->pages.size() && !found; ++p) {
            for (size_t s = 0; s < folder->pages[p].size() && !found; ++s) {
              const auto& slot = folder->pages[p][s];
              // Folder slots hold bare app ids, so the item's kind has to be checked as well; a
              // widget or folder with the same id must not match. Setting `found` ends both loops.
              if (slot && item.kind == Item::Kind::app && sameText(*slot, item.id)) {
                reread.push_back(ItemGroupPlacement::inFolder(item, static_cast<int64_t>(p), static_cast<int64_t>(s)));
                found = true;
              }
            }
          }
          break;
        }
      }
    }
    return reread;
  }

 private:
  // Folder origins are recorded only for a workspace pick-up, so this is false for groups taken
  // from a page, the Dock or the App Bank.
  bool hasFolderOrigins() const { return !session_.folderOrigins().empty(); }

  // The returned pointer refers into the session's own map. It is null for items picked up without
  // a recorded placement, such as Dock items, apps in the App Bank and apps taken from a folder;
  // toPage then falls back to a 1 x 1 footprint.
  const Placement* sourcePlacement(const Item& item) const {
    auto found = session_.sourcePlacements().find(item);
    return found == session_.sourcePlacements().end() ? nullptr : &found->second;
  }

  ItemGroupMovePlan planOn(Layout layout, std::vector<ItemGroupPlacement> placements, bool editsFolder) const {
    return ItemGroupMovePlan{original_, std::move(layout), std::move(placements), editsFolder};
  }

  // The session's original with the group lifted out.
  Layout layoutWithoutGroup() const {
    // Every plan starts again from the layout at pick-up and not from the previous plan, so
    // hovering over many destinations leaves no trace of earlier ones.
    Layout layout = original_;
    auto inGroup = [&](const Placement& placement) { return group_.contains(placement.item); };

    // The pages to change are picked out before edit() is called, so a group that stands on no
    // page leaves the page list alone. The indices stay valid while erasing, because placements
    // are removed but pages are not.
    std::vector<size_t> touchedPages;
    const auto& pages = layout.pages.get();
    for (size_t i = 0; i < pages.size(); ++i) {
      if (std::any_of(pages[i].placements.begin(), pages[i].placements.end(), inGroup)) touchedPages.push_back(i);
    }
    if (!touchedPages.empty()) {
      auto& edited = layout.pages.edit();
      for (size_t i : touchedPages) std::erase_if(edited[i].placements.edit(), inGroup);
    }

    removeGroupItems(layout.bank, group_);
    removeGroupItems(layout.dock, group_);

    // An app is cleared from its slot without closing the gap, because the origins still to be
    // handled name slots by number. With apps in slots 1 and 3, clearing slot 1 leaves the other
    // in slot 3. tidySourceFolders deals with the gaps after the group has landed.
    for (const auto& [item, origin] : session_.folderOrigins()) {
      const auto folderIndex = findFolder(layout, origin.folderID);
      if (!folderIndex) continue;
      const Folder& folder = layout.folders.get()[*folderIndex];
      if (origin.page < 0 || origin.page >= static_cast<int64_t>(folder.pages.size())) continue;
      const auto& slots = folder.pages[static_cast<size_t>(origin.page)];
      if (origin.slot < 0 || origin.slot >= static_cast<int64_t>(slots.size())) continue;
      const auto& slot = slots[static_cast<size_t>(origin.slot)];
      // The slot must still hold this very app; otherwise clearing it would remove something that
      // is not in the group.
      if (!slot || !sameText(*slot, item.id)) continue;
      layout.folders.edit()[*folderIndex]
          .pages[static_cast<size_t>(origin.page)][static_cast<size_t>(origin.slot)]
          .reset();
    }

    if (session_.source().kind != ItemGroupSource::Kind::bank) {
      for (const Item& item : session_.items())
        if (item.kind == Item::Kind::widget) removeBankedPlacement(layout, item.id);
    }
    return layout;
  }

  // Lays the group out in session order. The first item must fit exactly at the requested cell,
  // and the others take the nearest free cells after it. The group is lifted out first, so the
  // cells it leaves count as free and a group can be shifted onto part of its own old area.
  std::optional<ItemGroupMovePlan> toPage(const ItemGroupDestination& destination) const {
    Layout layout = layoutWithoutGroup();
    const auto pageIndex = findPage(layout, destination.id);
    if (!pageIndex) return std::nullopt;
    const Page& page = layout.pages.get()[*pageIndex];
    const Grid grid = layout.grid;
    // Besides refusing pages with unresolved items, this guarantees at least one column and one
    // row, which the divisions by grid.columns below depend on.
    if (!page.unresolvedItems.empty() || grid.columns < 1 || grid.rows < 1) return std::nullopt;

    // The destination is flattened to one cell number in reading order: with 4 columns and 6 rows,
    // row 2, column 1 becomes 2 * 4 + 1 = 9 of 24 cells. The checked arithmetic refuses a row,
    // column or grid size too large for 64 bits instead of overflowing, which would be undefined
    // behaviour.
    int64_t cellCount = 0;
    int64_t start = 0;
    if (__builtin_mul_overflow(grid.columns, grid.rows, &cellCount) ||
        __builtin_mul_overflow(destination.row, grid.columns, &start) ||
        __builtin_add_overflow(start, destination.column, &start) || start < 0 || start >= cellCount)
      return std::nullopt;

    // Starts with what is left on the page and grows by each item placed below, so members of the
    // group cannot land on one another either.
    std::vector<CellRect> occupied;
    occupied.reserve(page.placements.size() + session_.items().size());
    for (const Placement& placement : page.placements) occupied.push_back(placement.cells);
    auto isFree = [&](const CellRect& cells) {
      return cells.fitsInGrid(grid) &&
             std::none_of(occupied.begin(), occupied.end(), [&](const CellRect& o) { return o.overlaps(cells); });
    };

    std::vector<ItemGroupPlacement> placements;
    placements.reserve(session_.items().size());
    for (const Item& item : session_.items()) {
      // The footprint comes from where the item was picked up, or from the kept placement of a
      // banked widget. An item with neither takes a single cell.
      const Placement* source = sourcePlacement(item);
      const int64_t width = source ? source->cells.width : 1;
      const int64_t height = source ? source->cells.height : 1;
      std::optional<CellRect> found;
      // True only for the first item, since a failure further down ends the whole plan. It gets no
      // search: if its cells are taken or outside the grid, there is no plan, so the group does
      // not slide away from the pointer.
      if (placements.empty()) {
        const CellRect cells{start % grid.columns, start / grid.columns, width, height};
        if (isFree(cells)) found = cells;
      } else if (width >= 1 && height >= 1) {
        // Cells in reading order from `start`; the rest of a row is skipped once the
        // footprint runs past its end, and the search stops once it runs past the last row.
        for (int64_t cell = start; cell < cellCount && !found;) {
          // Every item searches from `start` again, so a small item can fill a gap a wider one had
          // to skip. With 4 columns, start 2 and items 1 x 1, 2 x 1 and 1 x 1: the first takes
          // cell 2, the second does not fit at cell 3 and takes cells 4 and 5, and the third takes
          // cell 3.
          const int64_t column = cell % grid.columns;
          const int64_t row = cell / grid.columns;
          // Comparing the remaining rows and columns with the footprint avoids sums such as row +
          // height, which could overflow for a huge size.
          if (grid.rows - row < height) break;
          if (grid.columns - column < width) {
            cell = (row + 1) * grid.columns;
            continue;
          }
          const CellRect cells{column, row, width, height};
          if (isFree(cells)) found = cells;
          ++cell;
        }
      }
      // One item without room refuses the whole group. The layout edited so far is a local copy,
      // so nothing has to be undone.
      if (!found) return std::nullopt;
      occupied.push_back(*found);
      placements.push_back(ItemGroupPlacement::onPage(item, *found));
    }

    // The same items as placed on this page of the original, for their origins.
    std::unordered_map<Item, const Placement*, ItemHash> onOriginalPage;
    // The page is looked up again in the original, where the group still stands. If an item is
    // placed there more than once, the first placement counts.
    if (const auto originalPage = findPage(original_, destination.id)) {
      for (const Placement& placement : original_.pages.get()[*originalPage].placements)
        if (group_.contains(placement.item)) onOriginalPage.try_emplace(placement.item, &placement);
    }
    auto originalPlacement = [&](const Item& item) -> const Placement* {
      auto found = onOriginalPage.find(item);
      return found == onOriginalPage.end() ? nullptr : found->second;
    };

    // `page` above must not be used after this point, because edit() may give the layout its own
    // copy of the list that `page` refers into.
    auto& added = layout.pages.edit()[*pageIndex].placements.edit();
    for (const ItemGroupPlacement& placement : placements) {
      const Item& item = placement.item;
      const Placement* source = sourcePlacement(item);
      const Placement* before = originalPlacement(item);
      // An item counts as placed by hand unless a rule below finds an origin to keep.
      PlacementOrigin origin = PlacementOrigin::manualDraft;
      if (item.kind == Item::Kind::widget) {
        if (source)
          origin = source->origin;
        else if (before)
          origin = before->origin;
      } else if (!original_.acquisition) {
        // Without an acquisition, an app or folder keeps its origin wherever it lands, and one
        // with no recorded placement, for example from the Dock, counts as supplied.
        origin = source ? source->origin : PlacementOrigin::supplied;
      } else if (before && before->cells == placement.cells) {
        // With an acquisition, the origin survives only if the item returns to exactly its old
        // cells on this page. An app from column 1, row 2 dropped back there keeps its origin; at
        // column 2 it becomes a manual draft.
        origin = before->origin;
      }
      added.push_back(Placement{item, placement.cells, origin});
    }
    // A widget now on a page must not keep a banked placement. This is the step that removes it
    // for groups picked up from the App Bank, which layoutWithoutGroup leaves alone.
    for (const Item& item : session_.items())
      if (item.kind == Item::Kind::widget) removeBankedPlacement(layout, item.id);

    return planOn(std::move(layout), std::move(placements), hasFolderOrigins());
  }

  // `index` counts positions in the original Dock, with the group still in it; an index equal to
  // its size means the end.
  std::optional<ItemGroupMovePlan> toDock(int64_t index) const {
    for (const Item& item : session_.items())
      if (item.kind != Item::Kind::app && item.kind != Item::Kind::folder) return std::nullopt;
    const auto& originalDock = original_.dock.get();
    if (index < 0 || index > static_cast<int64_t>(originalDock.size())) return std::nullopt;
    // Group items before the index vanish when the group is lifted, so the index moves back by
    // their number. In a Dock a, b, c, d with a carried to index 3, one group item stands before
    // it, the insertion point is 2 and the result is b, c, a, d.
    const int64_t groupBefore = std::count_if(originalDock.begin(), originalDock.begin() + index,
                                              [&](const Item& i) { return group_.contains(i); });
    const int64_t insertion = index - groupBefore;

    Layout layout = layoutWithoutGroup();
    const int64_t length = static_cast<int64_t>(layout.dock.size());
    const int64_t count = static_cast<int64_t>(session_.items().size());
    if (insertion < 0 || insertion > length) return std::nullopt;
    // Capacity is checked after lifting, so a full Dock can still be rearranged: with capacity 4
    // and two of its four items carried, 2 + 2 = 4 passes.
    if (length + count > layout.dockCapacity) return std::nullopt;

    auto& dock = layout.dock.edit();
    dock.insert(dock.begin() + insertion, session_.items().begin(), session_.items().end());
    std::vector<ItemGroupPlacement> placements;
    for (int64_t i = 0; i < count; ++i)
      placements.push_back(ItemGroupPlacement::inDock(session_.items()[static_cast<size_t>(i)], insertion + i));
    return planOn(std::move(layout), std::move(placements), hasFolderOrigins());
  }

  // Apps not taken from a folder must be able to enter one: picked up from the Dock, the
  // App Bank or a page without unresolved items, and standing in no folder.
  bool othersMayEnterFolders() const {
    // Apps with a recorded folder origin are exempt, since they already stood in a folder.
    ItemSet others;
    for (const Item& item : session_.items())
      if (!session_.folderOrigins().contains(item)) others.insert(item);
    if (others.empty()) return true;

    // Collects the distinct apps seen in a permitted place, so comparing the two sizes tells
    // whether every one was found. An app that stands only on a page with unresolved items is
    // missing here and refuses the move.
    ItemSet found;
    auto note = [&](const Item& item) {
      if (others.contains(item)) found.insert(item);
    };
    for (const Item& item : original_.dock.get()) note(item);
    for (const Item& item : original_.bank.get()) note(item);
    for (const Page& page : original_.pages.get()) {
      if (!page.unresolvedItems.empty()) continue;
      for (const Placement& placement : page.placements) note(placement.item);
    }
    if (found.size() != others.size()) return false;
    // Searches every folder, including those placed nowhere, which the pick-up skips when it
    // counts occurrences.
    for (const Folder& folder : original_.folders.get()) {
      for (const auto& slots : folder.pages) {
        for (const auto& slot : slots)
          if (slot && others.contains(Item::app(*slot))) return false;
      }
    }
    return true;
  }

  // Accepts apps only; one folder or widget in the group refuses the move. The folder is read
  // after lifting, so slots the group left in that same folder are open to it again.
  std::optional<ItemGroupMovePlan> toFolder(const ItemGroupDestination& destination) const {
    for (const Item& item : session_.items())
      if (item.kind != Item::Kind::app) return std::nullopt;
    if (!othersMayEnterFolders()) return std::nullopt;
    if (!standsSomewhere(original_, Item::folder(destination.id))) return std::nullopt;

    Layout layout = layoutWithoutGroup();
    const auto folderIndex = findFolder(layout, destination.id);
    if (!folderIndex) return std::nullopt;
    const Folder& folder = layout.folders.get()[*folderIndex];
    // Without a requested page the last one is used: page 2 of a folder with three pages, page 0
    // of a folder without pages.
    const int64_t folderPage =
        destination.folderPage.value_or(folder.pages.empty() ? 0 : static_cast<int64_t>(folder.pages.size()) - 1);
    if (folderPage < 0) return std::nullopt;
    const int64_t pageLimit = FolderAppIntake::pageLimit(FolderAppIntake::readFolderPageLimit(original_));

    FolderGroupPlacement result;
    // folderPlacement reports an impossible landing by throwing EditError. While hovering that is
    // an ordinary outcome, so it becomes "no plan"; other exceptions pass through.
    try {
      result = ItemGroupMoveSession::folderPlacement(session_.items(), folder, folderPage, destination.folderSlot,
                                                     pageLimit, hasFolderOrigins());
    } catch (const EditError&) {
      return std::nullopt;
    }
    layout.folders.edit()[*folderIndex] = std::move(result.folder);
    // The flag is true whatever the source, because the destination folder itself has changed.
    return planOn(std::move(layout), std::move(result.placements), true);
  }

  std::optional<ItemGroupMovePlan> toBank() const {
    if (session_.source().kind == ItemGroupSource::Kind::bank) {
      // Already there: nothing changes.
      const auto& bank = original_.bank.get();
      std::vector<ItemGroupPlacement> placements;
      for (const Item& item : session_.items()) {
        auto position = std::find_if(bank.begin(), bank.end(), [&](const Item& i) { return (i == item); });
        if (position != bank.end()) placements.push_back(ItemGroupPlacement::inBank(item, position - bank.begin()));
      }
      return planOn(original_, std::move(placements), false);
    }

    // Items are appended in session order behind what remains. An App Bank of 5 items that loses
    // one to the lifted group has 4 left, so a group of two lands at 4 and 5.
    Layout layout = layoutWithoutGroup();
    std::vector<ItemGroupPlacement> placements;
    auto& bank = layout.bank.edit();
    for (const Item& item : session_.items()) {
      bank.push_back(item);
      placements.push_back(ItemGroupPlacement::inBank(item, static_cast<int64_t>(bank.size()) - 1));
      if (item.kind != Item::Kind::widget) continue;
      // Keeps the widget's cells and origin for its next pick-up; ItemGroupMoveSession::make
      // refuses a banked widget without such a placement. This has to follow layoutWithoutGroup,
      // which drops the old entry.
      if (const Placement* source = sourcePlacement(item))
        layout.bankedWidgetPlacements.edit().insert_or_assign(item.id, *source);
    }
    return planOn(std::move(layout), std::move(placements), hasFolderOrigins());
  }

  const ItemGroupMoveSession& session_;
  const Layout& original_;
  // The same items as session_.items(), for membership tests only. Its iteration order is
  // unspecified, so anything that places items must walk session_.items().
  ItemSet group_;
};

// The first widget the plan puts on page `pageID` at cells the anchor rule refuses.
std::optional<std::pair<CellRect, WidgetAnchorRefusal>> firstWidgetRefusal(const ItemGroupMovePlan& plan,
                                                                           const std::string& pageID,
                                                                           const std::optional<Layout>& captured) {
  for (const ItemGroupPlacement& placement : plan.placements) {
    if (placement.kind != ItemGroupPlacement::Kind::page || placement.item.kind != Item::Kind::widget) continue;
    const CellRect& cells = placement.cells;
    // The rule is given the layout from before the move, not the planned one. Without a captured
    // layout it receives a null pointer.
    auto refusal =
        QualifiedWidgetAnchors::refusalForPlacing(placement.item.id, pageID, cells.column, cells.row, cells.width,
                                                  cells.height, plan.original, captured ? &*captured : nullptr);
    if (refusal) return std::pair{cells, std::move(*refusal)};
  }
  return std::nullopt;
}

}  // namespace

// Yields the landing without the widget anchor rule, which plan() and refusalReason() add on top.
std::optional<ItemGroupMovePlan> ItemGroupMoveSession::planMove(const ItemGroupDestination& destination) const {
  const GroupPlanner planner(*this);
  auto plan = planner.placeGroup(destination);
  // Without folder origins there is nothing to tidy, and the placements already match the layout.
  if (!plan || folderOrigins_.empty()) return plan;

  // Tidying has to come after placing. Lifting and landing both use page and slot numbers from
  // before compaction, and compacting first could remove an emptied folder that the group is about
  // to be dropped back into.
  planner.tidySourceFolders(plan->layout);
  plan->placements = GroupPlanner::placementsIn(plan->placements, destination, plan->layout);
  // Source folders have changed, even when the group landed on a page, in the Dock or in the App
  // Bank.
  plan->editsFolder = true;
  return plan;
}

// No value can mean that nothing is refused or that the group does not fit at all. Only together
// with plan() can the two be told apart: no plan but a reason here means the anchor rule is the
// cause.
std::optional<std::pair<CellRect, WidgetAnchorRefusal>> ItemGroupMoveSession::refusalReason(
    const ItemGroupDestination& destination, const std::optional<Layout>& capturedLayout) const {
  if (destination.kind != ItemGroupDestination::Kind::page) return std::nullopt;
  const auto plan = planMove(destination);
  if (!plan) return std::nullopt;
  return firstWidgetRefusal(*plan, destination.id, capturedLayout);
}

// One refused widget drops the whole plan, including the items that could have stayed.
// Destinations other than a page skip the anchor rule.
std::optional<ItemGroupMovePlan> ItemGroupMoveSession::plan(const ItemGroupDestination& destination,
                                                            const std::optional<Layout>& capturedLayout) const {
  auto plan = planMove(destination);
  if (plan && destination.kind == ItemGroupDestination::Kind::page &&
      firstWidgetRefusal(*plan, destination.id, capturedLayout))
    return std::nullopt;
  return plan;
}

}  // namespace tessaloom::editor
