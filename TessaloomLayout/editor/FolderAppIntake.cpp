/*
 * Decides whether an app may go into a folder, where it lands, and when the folder may gain a
 * page. The placement functions leave their input alone and return a changed copy, while
 * removeItemEverywhere edits the layout it is given. The rules share slotsPerPage and treat an
 * empty optional as a free slot.
 */
#include "TessaloomLayout/editor/FolderAppIntake.h"

#include <algorithm>
#include <unordered_set>

#include "TessaloomLayout/editor/EditError.h"
#include "TessaloomLayout/editor/ItemMoveSession.h"
#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/IconStateLeaf.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::editor::FolderAppIntake {

using namespace model;

namespace {

using Slots = std::vector<std::optional<std::string>>;

EditError invalidDestination() { return EditError(EditError::Case::invalidFolderDestination); }

bool holdsApp(const Slots& page) {
  return std::any_of(page.begin(), page.end(), [](const auto& slot) { return slot.has_value(); });
}

// A short page is not full even if each listed slot holds an app, because its unlisted slots are
// still free.
bool isFull(const Slots& page) {
  return static_cast<int64_t>(page.size()) == slotsPerPage &&
         std::all_of(page.begin(), page.end(), [](const auto& slot) { return slot.has_value(); });
}

bool contains(const Shared<std::vector<Item>>& items, const Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

}  // namespace

bool canEnterFolder(const Item& item, const Layout& layout, bool allowsDockApps) {
  if (item.kind != Item::Kind::app) return false;
  if (!allowsDockApps && contains(layout.dock, item)) return false;
  auto session = ItemMoveSession::make(item, layout);
  if (!session) return false;
  // An app that already sits in a folder has a folder origin and is turned away.
  return !session->folderOrigin().has_value();
}

// The requested slot only has to be free; the answer is the first free slot of the page. For a
// page listing a, empty, b, asking for slot 7 gives 1. For a, b it gives 2, just past the listed
// entries.
std::optional<int64_t> openSlot(const Folder& folder, int64_t pageIndex, int64_t slot) {
  if (pageIndex < 0 || pageIndex >= static_cast<int64_t>(folder.pages.size())) return std::nullopt;
  if (slot < 0 || slot >= slotsPerPage) return std::nullopt;
  const Slots& page = folder.pages[static_cast<size_t>(pageIndex)];
  const auto listed = static_cast<int64_t>(page.size());
  if (listed > slotsPerPage) return std::nullopt;
  if (slot < listed && page[static_cast<size_t>(slot)].has_value()) return std::nullopt;
  for (int64_t i = 0; i < listed; ++i) {
    if (!page[static_cast<size_t>(i)].has_value()) return i;
  }
  if (listed < slotsPerPage) return listed;
  return std::nullopt;
}

// Uses exactly the slot it is given, unlike openSlot. A pageIndex equal to the page count asks for
// a new page.
Folder intakePlacement(const std::string& appID, const Folder& folder, int64_t pageIndex, int64_t slot,
                       std::optional<int64_t> limit) {
  for (const Slots& page : folder.pages) {
    if (static_cast<int64_t>(page.size()) > slotsPerPage) throw invalidDestination();
  }
  for (const Slots& page : folder.pages) {
    for (const auto& entry : page) {
      // The whole folder is searched, so an app cannot end up in it twice.
      if (entry && sameText(*entry, appID)) throw invalidDestination();
    }
  }

  Folder result = folder;
  const auto pageCount = static_cast<int64_t>(folder.pages.size());
  if (pageIndex == pageCount) {
    const int64_t maximum = pageLimit(limit);
    if (pageCount >= maximum) throw EditError::folderPageLimitExceeded(maximum);
    if (!folder.pages.empty()) {
      // A phone reporting its limit lets a folder grow after any page holding an app;
      // without one, only after a full page.
      const Slots& last = folder.pages.back();
      const bool allowsAnother = limit ? holdsApp(last) : isFull(last);
      if (!allowsAnother) throw invalidDestination();
    }
    result.pages.emplace_back();
  }
  if (pageIndex < 0 || pageIndex >= static_cast<int64_t>(result.pages.size())) throw invalidDestination();
  if (slot < 0 || slot >= slotsPerPage) throw invalidDestination();

  Slots& page = result.pages[static_cast<size_t>(pageIndex)];
  // Pads a short page with empty slots so that `slot` can be indexed. The earlier size check
  // ensures this never cuts off entries.
  page.resize(static_cast<size_t>(slotsPerPage));
  auto& target = page[static_cast<size_t>(slot)];
  if (target.has_value()) throw invalidDestination();
  target = appID;
  return result;
}

Folder appendIntakePageIfAllowed(const Folder& folder, std::optional<int64_t> limit) {
  const auto pageCount = static_cast<int64_t>(folder.pages.size());
  if (pageCount >= pageLimit(limit)) return folder;
  // Requires a full last page even when a limit is given, where intakePlacement is content with
  // one app on it.
  if (!folder.pages.empty() && !isFull(folder.pages.back())) return folder;
  Folder result = folder;
  result.pages.emplace_back();
  return result;
}

void removeItemEverywhere(const Item& item, Layout& layout) {
  const auto isItem = [&item](const Placement& placement) { return placement.item == item; };
  const auto onPage = [&isItem](const Page& page) {
    return std::any_of(page.placements.begin(), page.placements.end(), isItem);
  };
  // Only the lists that hold the item are copied; the rest stay shared with the
  // layouts they came from.
  if (std::any_of(layout.pages.begin(), layout.pages.end(), onPage)) {
    // onPage is asked again for each page so that edit() is called only on placements that change.
    for (Page& page : layout.pages.edit()) {
      if (onPage(page)) std::erase_if(page.placements.edit(), isItem);
    }
  }
  if (contains(layout.bank, item)) std::erase(layout.bank.edit(), item);
  if (contains(layout.dock, item)) std::erase(layout.dock.edit(), item);
}

void validateFolderLeafPages(const std::vector<std::vector<plist::Value>>& pages) {
  const auto refuse = [] {
    return RicherLayoutDraftEncoderError(RicherLayoutDraftEncoderError::Case::invalidFolderIdentityBinding);
  };
  if (pages.empty()) throw refuse();
  // Spans all pages, so a leaf repeated on a later page is refused too. Identifiers that are
  // canonically equivalent as Unicode text count as the same.
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> seen;
  for (const auto& page : pages) {
    if (page.empty() || static_cast<int64_t>(page.size()) > slotsPerPage) throw refuse();
    for (const auto& leaf : page) {
      auto identifier = model::IconStateLeaf::leafDescriptor(leaf);
      if (!identifier || !seen.insert(std::move(*identifier)).second) throw refuse();
    }
  }
}

}  // namespace tessaloom::editor::FolderAppIntake
