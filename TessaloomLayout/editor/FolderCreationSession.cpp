// The folder creation session, and the editor's two ways of creating a folder: from a
// finished session, and in one step with a name and nothing gathered.
#include "TessaloomLayout/editor/FolderCreationSession.h"

#include <algorithm>
#include <unordered_set>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "platform/crypto/Uuid.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::editor {

using namespace model;

namespace {

using Slots = std::vector<std::optional<std::string>>;
using ItemSet = std::unordered_set<Item, ItemHash>;

// Ids are matched through sameText rather than ==, as in the rest of the session's id checks.
bool holdsText(const std::vector<std::string>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&id](const std::string& entry) { return sameText(entry, id); });
}

// The ordered lookup finds only byte-equal strings, so a miss still needs the linear scan with
// sameText.
bool holdsText(const std::set<std::string>& set, const std::string& id) {
  if (set.contains(id)) return true;
  return std::any_of(set.begin(), set.end(), [&id](const std::string& entry) { return sameText(entry, id); });
}

// Drops every entry that sameText accepts, which can be a different spelling from the one passed
// in.
void eraseText(std::set<std::string>& set, const std::string& id) {
  std::erase_if(set, [&id](const std::string& entry) { return sameText(entry, id); });
}

// Whether the placement's rectangle covers the cell, without sums that could overflow.
bool covers(const Placement& placement, int64_t column, int64_t row) {
  // The lower bound is tested before the difference is compared. A rectangle at column 2 with
  // width 2 covers columns 2 and 3 (3 - 2 = 1 is below 2) but not column 4 (4 - 2 = 2).
  const CellRect& cells = placement.cells;
  return cells.column <= column && column - cells.column < cells.width && cells.row <= row &&
         row - cells.row < cells.height;
}

EditError refusal(EditError::Case code) { return EditError(code); }

}  // namespace

// --- The session ---

FolderCreationSession::FolderCreationSession(Layout layout, std::string folderID)
    : original_(std::move(layout)),
      folder_{std::move(folderID), std::string(kDefaultFolderName), {Slots{}}, {}},
      maximumPages_(FolderAppIntake::pageLimit(FolderAppIntake::clampedDevicePageLimit(original_))) {}

// Builds a fresh copy on each call, so original_ keeps the gathered apps in their old places, and
// releasing an app brings it back there without any undo step.
Layout FolderCreationSession::layout() const {
  Layout result = original_;
  if (!collected_.empty()) {
    ItemSet gathered;
    for (const std::string& id : collected_) gathered.insert(Item::app(id));
    const auto isGathered = [&gathered](const Item& item) { return gathered.contains(item); };
    const auto placesGathered = [&isGathered](const Placement& placement) { return isGathered(placement.item); };
    const auto onPage = [&placesGathered](const Page& page) {
      return std::any_of(page.placements.begin(), page.placements.end(), placesGathered);
    };
    // Only the lists that hold a gathered app are copied; the rest stay shared.
    if (std::any_of(result.pages.begin(), result.pages.end(), onPage)) {
      for (Page& page : result.pages.edit()) {
        if (onPage(page)) std::erase_if(page.placements.edit(), placesGathered);
      }
    }
    if (std::any_of(result.bank.begin(), result.bank.end(), isGathered)) std::erase_if(result.bank.edit(), isGathered);
    if (std::any_of(result.dock.begin(), result.dock.end(), isGathered)) std::erase_if(result.dock.edit(), isGathered);
  }
  result.folders.edit().push_back(folder_);
  return result;
}

// The present name is handed to the normalizer along with the new one. An empty result throws
// before the assignment, so the old name stays.
void FolderCreationSession::rename(const std::string& name) {
  std::string normalized = LayoutEditor::normalizedName(name, folder_.displayName);
  if (normalized.empty()) throw refusal(EditError::Case::invalidFolderName);
  folder_.displayName = std::move(normalized);
}

// Eligibility is judged on original_, where gathered apps still stand in their old places, so the
// collected_ check is what stops an app from being gathered twice. The false argument keeps Dock
// apps out.
bool FolderCreationSession::canCollect(const Item& item) const {
  return item.kind == Item::Kind::app && !holdsText(collected_, item.id) &&
         FolderAppIntake::canEnterFolder(item, original_, false);
}

void FolderCreationSession::collect(const Item& item, int64_t pageIndex, int64_t slot) {
  if (!canCollect(item)) throw refusal(EditError::Case::itemNotMovable);
  Folder changed = FolderAppIntake::intakePlacement(item.id, folder_, pageIndex, slot, maximumPages_);
  // Room is reserved before folder_ changes, so the push_back below needs no reallocation once the
  // folder already holds the app.
  collected_.reserve(collected_.size() + 1);
  folder_ = std::move(changed);
  collected_.push_back(item.id);
}

// Gathers all the items or none. Every item is checked before any placement is computed, and an
// empty list is refused like an item that cannot move.
std::vector<ItemGroupPlacement> FolderCreationSession::collectGroup(const std::vector<Item>& items, int64_t pageIndex,
                                                                    std::optional<int64_t> slot) {
  if (items.empty()) throw refusal(EditError::Case::itemNotMovable);
  ItemSet seen;
  bool returning = false;
  for (const Item& item : items) {
    // The seen set catches an item listed twice in the same call, which canCollect cannot notice
    // because collected_ is not updated until the end.
    if (!seen.insert(item).second || !canCollect(item)) throw refusal(EditError::Case::itemNotMovable);
    // One formerly released app is enough to switch the whole group to insertion.
    returning = returning || holdsText(released_, item.id);
  }

  const int64_t limit = FolderAppIntake::pageLimit(maximumPages_);
  // Apps that come back into the folder slide in among the others instead of filling
  // free slots.
  FolderGroupPlacement placed =
      ItemGroupMoveSession::folderPlacement(items, folder_, pageIndex, slot, limit, returning);

  // The new lists are prepared as copies, and the members are replaced only by the moves at the
  // end, so a throw up to that point leaves folder, collected_ and released_ in step.
  std::vector<std::string> collected = collected_;
  std::set<std::string> released = released_;
  for (const Item& item : items) {
    collected.push_back(item.id);
    eraseText(released, item.id);
  }
  folder_ = std::move(placed.folder);
  collected_ = std::move(collected);
  released_ = std::move(released);
  // The explicit move is needed because a member of a local variable is not moved implicitly on
  // return.
  return std::move(placed.placements);
}

// Takes gathered apps out of the folder again. Items that are not apps or were not gathered are
// skipped, and the call does nothing if none remain.
void FolderCreationSession::release(const std::vector<Item>& items) {
  std::vector<std::string> releasing;
  for (const Item& item : items) {
    if (item.kind != Item::Kind::app) continue;
    for (const std::string& id : collected_) {
      // The session's own spelling of the id is kept, and the same id is listed only once even if
      // the items repeat it.
      if (sameText(id, item.id) && !holdsText(releasing, id)) releasing.push_back(id);
    }
  }
  if (releasing.empty()) return;

  std::vector<Slots> pages;
  for (const Slots& page : folder_.pages) {
    const bool holdsReleased = std::any_of(
        page.begin(), page.end(), [&releasing](const auto& slot) { return slot && holdsText(releasing, *slot); });
    // Pages without a released app are copied as they stand, gaps and empty pages included.
    if (!holdsReleased) {
      pages.push_back(page);
      continue;
    }
    // A page that loses an app is also closed up: releasing B from [A, none, B, C] leaves [A, C].
    // If nothing is left, the page itself is dropped.
    Slots kept;
    for (const auto& slot : page) {
      if (slot && !holdsText(releasing, *slot)) kept.push_back(slot);
    }
    if (!kept.empty()) pages.push_back(std::move(kept));
  }
  // The folder keeps at least one page, in the same empty form the constructor gives it.
  if (pages.empty()) pages.emplace_back();

  std::erase_if(collected_, [&releasing](const std::string& id) { return holdsText(releasing, id); });
  // Remembering these ids is what makes a later collectGroup slide the apps in among the others.
  released_.insert(releasing.begin(), releasing.end());
  folder_.pages = std::move(pages);
}

// Runs all checks first, then changes the editor, then the session. A throw from the editor's move
// therefore leaves the session on its former layout.
void FolderCreationSession::moveGroup(const ItemGroupMoveSession& group, const ItemGroupDestination& destination,
                                      LayoutEditor& editor, const std::optional<Layout>& capturedLayout) {
  const auto invalid = [] { return refusal(EditError::Case::invalidGroupDestination); };
  // The group and the session must both describe the layout the editor holds now, or the move
  // would be planned on one layout and applied to another.
  if (!(editor.current() == original_)) throw invalid();
  if (group.refusalReason(destination, capturedLayout)) throw invalid();
  // The plan is used only as a test here: it exists only if the drop is possible with the new
  // folder taken into account.
  if (!group.planMove(destination, *this)) throw invalid();
  // The editor holds the layout without the folder being created: the same pick-up made
  // there is the move that is applied.
  const auto rebased = ItemGroupMoveSession::make(group.items(), group.source(), original_);
  if (!rebased) throw invalid();
  editor.applyGroupMove(*rebased, destination, capturedLayout);

  // Without this step the next moveGroup or commit would find the editor's layout different from
  // original_ and refuse.
  original_ = editor.current();
  // An app moved elsewhere no longer counts as returning, so gathering it later fills a free slot
  // unless another app of its group is still marked as released.
  for (const Item& item : group.items()) {
    if (item.kind == Item::Kind::app) eraseText(released_, item.id);
  }
}

// The session is only read, so it can still be used if the editor refuses the destination.
void FolderCreationSession::commit(LayoutEditor& editor, const MoveDestination& destination) const {
  if (!(editor.current() == original_)) throw refusal(EditError::Case::staleItemPickup);
  editor.createFolder(*this, destination);
}

// --- The editor's folder creation ---

void LayoutEditor::createFolder(const FolderCreationSession& session, const MoveDestination& destination) {
  const auto invalid = [] { return refusal(EditError::Case::invalidFolderDestination); };
  // The candidate is built from the session's original, so committing it over a different current
  // layout would discard the changes made in between.
  if (!(current_ == session.original())) throw refusal(EditError::Case::staleItemPickup);
  const std::string& folderID = session.folder().id;
  if (text::isBlank(folderID)) throw refusal(EditError::Case::invalidFolderIdentifier);
  const auto& folders = current_.folders.get();
  if (std::any_of(folders.begin(), folders.end(), [&folderID](const Folder& f) { return sameText(f.id, folderID); }))
    throw EditError::duplicateFolderIdentifier(folderID);

  // All edits below go to this local candidate. A refused destination throws before the commit at
  // the end, leaving the current layout as it was.
  Layout candidate = session.layout();
  const Item item = Item::folder(folderID);
  switch (destination.kind) {
    case MoveDestination::Kind::dockInsertion: {
      const auto length = static_cast<int64_t>(candidate.dock.size());
      // An index equal to the length appends. With 3 icons and a capacity of 4, indexes 0 to 3 are
      // accepted; with 4 icons every index is refused.
      if (destination.index < 0 || destination.index > length || length >= candidate.dockCapacity) throw invalid();
      auto& dock = candidate.dock.edit();
      dock.insert(dock.begin() + destination.index, item);
      break;
    }
    case MoveDestination::Kind::bank: candidate.bank.edit().push_back(item); break;
    case MoveDestination::Kind::dock:
      // A new folder never exchanges places with a Dock icon.
      throw invalid();
    case MoveDestination::Kind::page: {
      // The pages come from the candidate, where gathered apps are already gone, so the folder may
      // take a cell that one of them occupied.
      const auto& pages = candidate.pages.get();
      const auto found = std::find_if(pages.begin(), pages.end(), [&destination](const Page& page) {
        return sameText(page.id, destination.pageID);
      });
      // A page with unresolved items is refused even when the target cell looks free in its
      // placements.
      if (found == pages.end() || !found->unresolvedItems.empty()) throw invalid();
      const CellRect cell{destination.column, destination.row, 1, 1};
      if (!cell.fitsInGrid(candidate.grid)) throw invalid();
      const auto& placements = found->placements;
      // The whole rectangle of each placement counts, so a cell inside a larger item is occupied
      // too, not just its first cell.
      if (std::any_of(placements.begin(), placements.end(),
                      [&cell](const Placement& placement) { return covers(placement, cell.column, cell.row); }))
        throw invalid();
      const PlacementOrigin origin = candidate.acquisition ? PlacementOrigin::manualDraft : PlacementOrigin::supplied;
      // The position is kept as an index because edit() may give the candidate its own copy of a
      // shared list, and found would still refer to the old one.
      const auto index = found - pages.begin();
      candidate.pages.edit()[static_cast<size_t>(index)].placements.edit().push_back(Placement{item, cell, origin});
      break;
    }
  }
  commit(candidate, true);
}

// Uses a given id as it stands, leaving the blank and duplicate checks to createFolder, and draws
// a random UUID otherwise. The id is returned so the caller can find the folder. An invalid name
// throws before the editor is touched.
std::string LayoutEditor::createNamedFolder(const std::string& name, const MoveDestination& destination,
                                            const std::optional<std::string>& folderID) {
  std::string id = folderID ? *folderID : crypto::Uuid::random().text();
  FolderCreationSession session(current_, id);
  session.rename(name);
  createFolder(session, destination);
  return id;
}

}  // namespace tessaloom::editor
