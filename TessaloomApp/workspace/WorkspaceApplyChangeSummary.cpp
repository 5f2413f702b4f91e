/*
 * Compares two layouts to count what differs between them, and words the explanation shown before
 * a write. The summary indexes each layout by item and by folder id, then checks the indexes
 * against each other for moved items, for created, removed and renamed folders, and for bank
 * changes. The explanation works from flags already set on the prompt: an opening and a closing
 * are picked by testing the same flags in the same order, and fixed sentences are joined around
 * them. Neither half alters the layouts or the prompt it reads.
 */
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"

#include <string>
#include <unordered_set>
#include <utility>

namespace tessaloom::workspace {

// --- Change summary ---

std::unordered_map<model::Item, WorkspaceApplyChangeSummary::Location> WorkspaceApplyChangeSummary::locations(
    const model::Layout& layout) {
  // One location is kept per item and a later placement overwrites an earlier one, so the visiting
  // order (pages, Dock, bank, folders) matters. An item listed both on a page and in a folder ends
  // up with its folder location.
  std::unordered_map<model::Item, Location> map;
  const auto place = [&map](const model::Item& item, Location location) {
    map.insert_or_assign(item, std::move(location));
  };
  // The location uses the page's position, not its id. Putting a new page in front turns page 0
  // into page 1 for the items on it, so they get new locations without changing cells.
  int64_t pageIndex = 0;
  for (const model::Page& page : layout.pages) {
    for (const model::Placement& placement : page.placements) {
      const model::CellRect& cells = placement.cells;
      place(placement.item, Location::home(pageIndex, cells.column, cells.row, cells.width, cells.height));
    }
    ++pageIndex;
  }
  int64_t dockIndex = 0;
  // Positions are consecutive, so taking entry 1 out of a Dock of four also gives the entries at 2
  // and 3 new locations, 1 and 2.
  for (const model::Item& item : layout.dock) place(item, Location::dock(dockIndex++));
  // A bank location carries no index, so reordering the bank gives its items no new location.
  for (const model::Item& item : layout.bank) place(item, Location::bank());
  for (const model::Folder& folder : layout.folders) {
    for (size_t folderPage = 0; folderPage < folder.pages.size(); ++folderPage) {
      const auto& slots = folder.pages[folderPage];
      for (size_t slot = 0; slot < slots.size(); ++slot) {
        // An empty slot is skipped but still counted: for the slots app, empty, app, the second
        // app is recorded at slot 2, its real position.
        if (!slots[slot]) continue;
        // Wrapped as an app item so that the key equals the one the same app has on a page or in
        // the Dock; otherwise a move into a folder would look like one item vanishing and another
        // appearing.
        place(model::Item::app(*slots[slot]),
              Location::folder(folder.id, static_cast<int64_t>(folderPage), static_cast<int64_t>(slot)));
      }
    }
  }
  return map;
}

namespace {

// Folder id to display name; for a repeated id the last folder's name stands.
std::unordered_map<std::string, const std::optional<std::string>*> folderNames(const model::Layout& layout) {
  // The values point into the layout's own folders, so the layout must outlive the map and its
  // folder list must not change meanwhile.
  std::unordered_map<std::string, const std::optional<std::string>*> names;
  for (const model::Folder& folder : layout.folders) names.insert_or_assign(folder.id, &folder.displayName);
  return names;
}

// How many entries of `entries` have a key that `other` lacks.
template <class Container, class Key>
int64_t countMissingFrom(const Container& entries, const Container& other, Key key) {
  // Calling this twice with the containers swapped gives both directions: with a, b before and b,
  // c after, one entry is new (c) and one is gone (a).
  int64_t count = 0;
  for (const auto& entry : entries) count += other.contains(key(entry)) ? 0 : 1;
  return count;
}

// The const on the pair's key matches the map's element type exactly; without it each call would
// convert the entry into a temporary copy.
const std::string& nameKey(const std::pair<const std::string, const std::optional<std::string>*>& entry) {
  return entry.first;
}

const model::Item& itemKey(const model::Item& item) { return item; }

}  // namespace

WorkspaceApplyChangeSummary::WorkspaceApplyChangeSummary(const model::Layout& original, const model::Layout& proposed) {
  readPageCount = static_cast<int64_t>(original.pages.size());
  proposedPageCount = static_cast<int64_t>(proposed.pages.size());

  const auto before = locations(original);
  const auto after = locations(proposed);
  // Walks the proposed items only, so an item that has left the layout altogether adds to no
  // total.
  for (const auto& [item, location] : after) {
    const auto earlier = before.find(item);
    // An item without an earlier location is new rather than moved. An app sent from a page to the
    // bank is in both maps, so it counts here and again in bankAdded.
    if (earlier == before.end() || earlier->second == location) continue;
    switch (item.kind) {
      case model::Item::Kind::app: ++movedApps; break;
      case model::Item::Kind::folder: ++movedFolders; break;
      case model::Item::Kind::widget: ++movedWidgets; break;
      case model::Item::Kind::unknown: break;
    }
  }

  const auto namesBefore = folderNames(original);
  const auto namesAfter = folderNames(proposed);
  createdFolders = countMissingFrom(namesAfter, namesBefore, nameKey);
  removedFolders = countMissingFrom(namesBefore, namesAfter, nameKey);
  for (const auto& [id, name] : namesAfter) {
    const auto earlier = namesBefore.find(id);
    // The optionals themselves are compared, not the pointers, which would differ for any two
    // layouts. Gaining or losing a name therefore counts as a rename, just as a changed text does.
    if (earlier != namesBefore.end() && *earlier->second != *name) ++renamedFolders;
  }

  // Sets drop repeated entries, while bankRemaining below takes the plain list size. For a
  // proposed bank of A, A, B and an empty original, bankAdded is 2 and bankRemaining is 3.
  const std::unordered_set<model::Item> bankBefore(original.bank.begin(), original.bank.end());
  const std::unordered_set<model::Item> bankAfter(proposed.bank.begin(), proposed.bank.end());
  bankAdded = countMissingFrom(bankAfter, bankBefore, itemKey);
  bankRemoved = countMissingFrom(bankBefore, bankAfter, itemKey);
  bankRemaining = static_cast<int64_t>(proposed.bank.size());
}

// --- Explanation ---

namespace {

// Starts with a space because it is appended straight after the opening's full stop.
constexpr const char* kSavedBeforeWriting =
    " A private copy of the current returned layout will be saved before writing.";
constexpr const char* kLibraryNote =
    " Apps kept in App Bank stay off Home Screens when you Apply; they remain installed. Existing Library apps are "
    "preserved. Undo can return captured Home apps to their authored cells.";
constexpr const char* kDraftKept = "\n\nYour local draft and Undo history will be kept.";

// A small count as the prompts' sentences spell it ("one app", "two apps"): a word up to
// ten, digits beyond.
std::string spelledCount(int64_t count) {
  static constexpr const char* kWords[] = {"no",  "one",   "two",   "three", "four", "five",
                                           "six", "seven", "eight", "nine",  "ten"};
  // The index is the count itself, so both bounds are needed to stay inside the eleven words: 0
  // gives "no", 10 gives "ten", 11 gives "11" and -1 gives "-1".
  if (count >= 0 && count <= 10) return kWords[count];
  return std::to_string(count);
}

// WorkspaceWritePrompt::make sets each of these flags by comparing the whole operation set, so at
// most one holds for a prompt built there. Without any, the text falls back to the number of
// changed pages.
std::string opening(const WorkspaceWritePrompt& prompt) {
  if (prompt.isDockOrderOnly) {
    return "Your reviewed draft changes only the order of " + spelledCount(prompt.dockEntryCount) +
           (prompt.dockEntryCount == 1 ? " app" : " apps") +
           " in the Dock. Home Screen contents and inventory-only App Bank entries are kept.";
  }
  if (prompt.isDockExchangeOnly) {
    return "Your reviewed draft exchanges one app between the Dock and Home Screen. The incoming Dock app takes the "
           "displaced Home app's normalized source cell, and inventory-only App Bank entries are kept.";
  }
  if (prompt.isFolderNameOnly) {
    return "Your reviewed draft changes only the name of one existing nonempty Home Screen folder. Its children, Home "
           "and Dock app records, and inventory-only App Bank entries are kept.";
  }
  if (prompt.isFolderRemovalOnly) {
    return "Your reviewed draft removes one Home Screen folder and places its two apps on the same page. Other Home "
           "and Dock items and inventory-only App Bank entries are kept.";
  }
  if (prompt.isFolderIntakeOnly) {
    return "Your reviewed draft transfers one app between its Home Screen cell and an existing folder. Other Home and "
           "Dock records and inventory-only App Bank entries are kept.";
  }
  return "Your reviewed draft changes " + std::to_string(prompt.changedPageCount) + " Home Screen page(s).";
}

// The first five tests mirror those in opening, so both ends of the text describe the same change.
// A new special case needs a branch in both.
const char* closing(const WorkspaceWritePrompt& prompt) {
  if (prompt.isDockOrderOnly) {
    return "The starting Home Screen draft is normalized from returned order; original gaps and placements on unseen "
           "pages are not verified. The saved previous layout cannot restore exact physical positions.";
  }
  if (prompt.isDockExchangeOnly) {
    return "The starting Home Screen draft is normalized from returned order; original gaps and placements on unseen "
           "pages are not verified. The incoming Dock app uses the displaced Home app's normalized source cell. "
           "Placement positions cannot be verified by returned order alone. The saved previous layout cannot restore "
           "exact physical positions.";
  }
  if (prompt.isFolderNameOnly) {
    return "Only one existing folder name changes; its child records and Home and Dock app records are kept. Returned "
           "content verifies the new name, not original physical positions.";
  }
  if (prompt.isFolderRemovalOnly) {
    return "The two apps use your chosen cells on this page. Returned content verifies their records, but cannot "
           "verify physical positions alone. To bring the folder back, use Undo or Restore\u2026, then Apply.";
  }
  if (prompt.isFolderIntakeOnly) {
    return "This adds one app to the next compact slot in an existing folder, or applies Undo to return that app to "
           "its captured Home Screen cell. Returned content verifies membership and child order; it cannot verify "
           "physical positions alone.";
  }
  // Has to come before the authored-positions test: at this point a prompt from make that
  // preserves Library apps has that flag set too, so the reverse order would hide this text.
  if (prompt.preservesLibraryApps) {
    return "The starting layout is normalized from returned order. The saved previous layout does not cover original "
           "positions, hidden pages or complete widget settings. App Bank removal supports captured Home apps with "
           "normal inventory records. Unknown, alternate and offloaded app records remain unsupported. Placement "
           "positions cannot be verified by returned order alone.";
  }
  if (prompt.appliesAuthoredPositions) {
    return "The starting layout is normalized from returned order. The saved previous layout does not cover original "
           "positions, hidden pages or complete widget settings. Returning added apps to the App Library is not "
           "guaranteed. Placement positions cannot be verified by the returned order alone.";
  }
  // With a prompt from make, this is reached by a plain returned-order proposal, which is why it
  // speaks of order only.
  return "This changes returned app order only (it cannot place empty cells) and may move widgets. The saved previous "
         "layout does not cover original gaps, hidden pages or complete widget settings. Returning added apps to the "
         "App Library is not guaranteed.";
}

}  // namespace

std::string WorkspaceWritePrompt::profileExplanation() const {
  std::string text = opening(*this) + kSavedBeforeWriting;
  if (preservesLibraryApps) text += kLibraryNote;
  // The recovery text becomes a paragraph of its own; when there is none, nothing is added and no
  // extra blank line appears.
  if (recoveryExplanation) text += "\n\n" + *recoveryExplanation;
  text += "\n\n";
  text += closing(*this);
  text += kDraftKept;
  return text;
}

}  // namespace tessaloom::workspace
