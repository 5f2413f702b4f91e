// The editor's operations on existing folders: putting an app into a folder, moving an
// app between folder slots, renaming and deleting a folder, and tidying folder pages.
#include <algorithm>

#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/editor/LayoutEditor.h"

namespace tessaloom::editor {

using namespace model;

namespace {

using Slots = std::vector<std::optional<std::string>>;

EditError folderRefusal(EditError::Case code) { return EditError(code); }

// A linear scan with `sameText`, in which the first match wins. The index also holds in a fresh
// copy of the layout, so the operations below look a folder up in `current_` and then edit the
// same index in their candidate.
std::optional<size_t> findFolder(const Layout& layout, const std::string& folderID) {
  const auto& folders = layout.folders.get();
  for (size_t i = 0; i < folders.size(); ++i) {
    if (sameText(folders[i].id, folderID)) return i;
  }
  return std::nullopt;
}

bool dockHolds(const Layout& layout, const Item& item) {
  return std::find(layout.dock.begin(), layout.dock.end(), item) != layout.dock.end();
}

// Keeps the order and drops the empty slots, so a page [a, empty, b] becomes [a, b].
Slots appsOf(const Slots& page) {
  Slots apps;
  for (const auto& slot : page) {
    if (slot) apps.push_back(slot);
  }
  return apps;
}

// Apps first, empty slots only after them, and no more than a page's slots.
bool isPackedPage(const Slots& page) {
  // [a, b, empty] passes, while [a, empty, b] fails because an app follows the first empty slot.
  // An empty page passes too, which lets a page about to be created go through the same test.
  if (static_cast<int64_t>(page.size()) > FolderAppIntake::slotsPerPage) return false;
  const auto firstEmpty = std::find(page.begin(), page.end(), std::nullopt);
  return std::all_of(firstEmpty, page.end(), [](const auto& slot) { return !slot.has_value(); });
}

// The effective page limit of the layout's phone.
int64_t effectivePageLimit(const Layout& layout) {
  return FolderAppIntake::pageLimit(FolderAppIntake::clampedDevicePageLimit(layout));
}

}  // namespace

// Refuses in a fixed order: an unknown folder first, then one in the Dock. A folder in the App
// Bank is accepted without looking at the pages.
size_t LayoutEditor::folderIndex(const std::string& folderID) const {
  const auto index = findFolder(current_, folderID);
  if (!index) throw EditError::folderNotFound(folderID);
  const Item item = Item::folder(current_.folders.get()[*index].id);
  if (dockHolds(current_, item)) throw folderRefusal(EditError::Case::itemNotMovable);
  if (std::find(current_.bank.begin(), current_.bank.end(), item) != current_.bank.end()) return *index;
  for (const Page& page : current_.pages) {
    // A page with unresolved items does not count, so a folder standing on no other page is
    // refused as not movable.
    if (!page.unresolvedItems.empty()) continue;
    const bool placed = std::any_of(page.placements.begin(), page.placements.end(),
                                    [&item](const Placement& placement) { return placement.item == item; });
    if (placed) return *index;
  }
  throw folderRefusal(EditError::Case::itemNotMovable);
}

// The changed folder is worked out from `current_` before the candidate exists, so a refused page
// or slot throws with nothing to undo. The commit allows folder definition changes because the
// folder gains an app.
void LayoutEditor::moveItemIntoFolder(const ItemMoveSession& session, const std::string& folderID, int64_t pageIndex,
                                      int64_t slot) {
  if (!(current_ == session.original())) throw folderRefusal(EditError::Case::staleItemPickup);
  const Item& item = session.item();
  if (!FolderAppIntake::canEnterFolder(item, current_, true)) throw folderRefusal(EditError::Case::itemNotMovable);
  const auto index = findFolder(current_, folderID);
  if (!index) throw EditError::folderNotFound(folderID);
  const Folder& folder = current_.folders.get()[*index];
  // `folderIndex` is called just for its refusals. It rejects folders in the Dock, which may take
  // in apps, so the Dock has to be tested first.
  if (!dockHolds(current_, Item::folder(folder.id))) folderIndex(folderID);

  // The limit is always present here, so a new page may follow any page holding an app.
  const int64_t limit = effectivePageLimit(current_);
  Folder changed = FolderAppIntake::intakePlacement(item.id, folder, pageIndex, slot, limit);

  Layout candidate = current_;
  candidate.folders.edit()[*index] = std::move(changed);
  FolderAppIntake::removeItemEverywhere(item, candidate);
  commit(candidate, true);
}

void LayoutEditor::placeItemInFolderSlot(const ItemMoveSession& session, const std::string& folderID, int64_t pageIndex,
                                         int64_t slot) {
  const auto invalid = [] { return folderRefusal(EditError::Case::invalidFolderDestination); };
  // The origin's page and slot are positions in the layout the app was picked up from, so they
  // mean nothing on any other draft.
  if (!(current_ == session.original())) throw folderRefusal(EditError::Case::staleItemPickup);
  const auto origin = session.folderOrigin();
  if (!origin || session.item().kind != Item::Kind::app) throw invalid();
  const auto originIndex = findFolder(current_, origin->folderID);
  const auto targetIndex = findFolder(current_, folderID);
  if (!originIndex || !targetIndex) throw invalid();
  if (slot < 0 || slot >= FolderAppIntake::slotsPerPage) throw invalid();
  const bool sameFolder = *originIndex == *targetIndex;
  // Dropping the app on its own slot is a quiet no-op, decided before the page limit and packing
  // checks can refuse it.
  if (sameFolder && pageIndex == origin->page && slot == origin->slot) return;

  const auto& folders = current_.folders.get();
  const Folder& originFolder = folders[*originIndex];
  const Folder& target = folders[*targetIndex];
  const auto pageCount = static_cast<int64_t>(target.pages.size());
  const int64_t limit = effectivePageLimit(current_);
  // Asking for one page past the end of a full folder gets its own error. With 3 pages and a limit
  // of 3, page index 3 ends here and not in the general refusal below.
  if (pageIndex == pageCount && pageCount >= limit) throw EditError::folderPageLimitExceeded(limit);

  const Folder intake = FolderAppIntake::appendIntakePageIfAllowed(target, limit);
  if (pageIndex < 0 || pageIndex > pageCount) throw invalid();
  if (pageIndex >= static_cast<int64_t>(intake.pages.size())) {
    // A new page past a last page that is not full: allowed when that page holds an app.
    const bool lastHoldsApp = pageIndex > 0 && !appsOf(target.pages.back()).empty();
    if (!(pageIndex < limit && lastHoldsApp)) throw invalid();
  }

  // Gives `targetPage` an empty page to refer to when the destination page does not exist yet.
  static const Slots noSlots;
  const Slots& targetPage = pageIndex < pageCount ? target.pages[static_cast<size_t>(pageIndex)] : noSlots;
  const bool staysOnOriginPage = sameFolder && pageIndex == origin->page;
  // A full page is still a valid target for an app already on it, because the app is taken out
  // before it is put back.
  if (!staysOnOriginPage && static_cast<int64_t>(appsOf(targetPage).size()) >= FolderAppIntake::slotsPerPage) {
    throw invalid();
  }
  if (origin->page < 0 || origin->page >= static_cast<int64_t>(originFolder.pages.size())) throw invalid();
  const Slots& originPage = originFolder.pages[static_cast<size_t>(origin->page)];
  // On a packed page an app's slot number equals its position among the apps. The removal and
  // insertion below count by apps, so gaps would make them land elsewhere.
  if (!isPackedPage(originPage) || !isPackedPage(targetPage)) throw invalid();

  Layout candidate = current_;
  auto candidateFolders = candidate.folders.edit();
  Slots& leftPage = candidateFolders[*originIndex].pages[static_cast<size_t>(origin->page)];
  // The id is copied before the erase, which destroys or overwrites the string in that slot.
  const std::string appID = *leftPage.at(static_cast<size_t>(origin->slot));
  leftPage.erase(leftPage.begin() + origin->slot);
  leftPage = appsOf(leftPage);

  Folder& targetFolder = candidateFolders[*targetIndex];
  // Adding a page can move the folder's pages in memory, so when both folders are the same
  // `leftPage` must not be used after this. `landing` is taken afterwards for the same reason.
  if (static_cast<int64_t>(targetFolder.pages.size()) == pageIndex) targetFolder.pages.emplace_back();
  Slots& landing = targetFolder.pages[static_cast<size_t>(pageIndex)];
  Slots apps = appsOf(landing);
  // A slot beyond the last app means the end: slot 5 on [a, b] gives position 2. Within one page
  // the app has already been removed, so moving a to slot 2 of [a, b, c] inserts at 2 in [b, c]
  // and gives [b, c, a].
  const auto position = std::min(static_cast<size_t>(slot), apps.size());
  apps.insert(apps.begin() + static_cast<std::ptrdiff_t>(position), appID);
  landing = std::move(apps);

  const std::string originFolderID = originFolder.id;
  const std::string targetFolderID = target.id;
  // The origin page index is still right, since a new page is added only at the end. This call may
  // erase the origin folder and shift the others, so the second call finds its folder by id and
  // not by `targetIndex`.
  compactFolderPages(originFolderID, {origin->page}, candidate);
  if (!sameFolder) compactFolderPages(targetFolderID, {pageIndex}, candidate);
  commit(candidate, true);
}

void LayoutEditor::renameFolder(const std::string& folderID, const std::string& name) {
  const auto index = findFolder(current_, folderID);
  if (!index) throw EditError::folderNotFound(folderID);
  const Folder& folder = current_.folders.get()[*index];
  if (!dockHolds(current_, Item::folder(folder.id))) folderIndex(folderID);
  std::string normalized = normalizedName(name, folder.displayName);
  // `normalizedName` lets an empty name through, so the rule that a folder needs a name is
  // enforced here.
  if (normalized.empty()) throw folderRefusal(EditError::Case::invalidFolderName);

  Layout candidate = current_;
  candidate.folders.edit()[*index].displayName = std::move(normalized);
  commit(candidate, true);
}

// The folder's apps go to the end of the App Bank in page and slot order: pages [a, b] and [c]
// append a, b, c. The folder and its apps change places in one commit, so a single undo brings the
// folder back.
void LayoutEditor::deleteFolder(const std::string& folderID) {
  const size_t index = folderIndex(folderID);
  const Folder folder = current_.folders.get()[index];

  Layout candidate = current_;
  auto folders = candidate.folders.edit();
  folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(index));
  // Not in the Dock (folderIndex refuses that), so this clears its pages and App Bank.
  FolderAppIntake::removeItemEverywhere(Item::folder(folder.id), candidate);
  auto& bank = candidate.bank.edit();
  for (const Slots& page : folder.pages) {
    for (const auto& slot : page) {
      if (slot) bank.push_back(Item::app(*slot));
    }
  }
  commit(candidate, true);
}

// Pages not listed are kept as they are, even when empty, and listed indices outside the folder
// have no effect. A folder that is not found leaves the layout alone.
void LayoutEditor::compactFolderPages(const std::string& folderID, const std::set<int64_t>& pageIndices,
                                      Layout& layout) {
  const auto index = findFolder(layout, folderID);
  if (!index) return;
  const Folder& folder = layout.folders.get()[*index];

  std::vector<Slots> pages;
  for (size_t i = 0; i < folder.pages.size(); ++i) {
    if (!pageIndices.contains(static_cast<int64_t>(i))) {
      pages.push_back(folder.pages[i]);
      continue;
    }
    Slots apps = appsOf(folder.pages[i]);
    if (!apps.empty()) pages.push_back(std::move(apps));
  }

  if (pages.empty()) {
    // The item is built before the erase, because `folder` refers into the list being changed. It
    // must leave the layout along with the definition, or a placement would name a folder that is
    // gone.
    const Item item = Item::folder(folder.id);
    auto folders = layout.folders.edit();
    folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(*index));
    FolderAppIntake::removeItemEverywhere(item, layout);
    return;
  }
  // Returning before `edit()` leaves the folder list shared with the other layouts when nothing
  // was tidied.
  if (pages == folder.pages) return;
  layout.folders.edit()[*index].pages = std::move(pages);
}

}  // namespace tessaloom::editor
