/*
 * Rebuilds the current layout in the arrangement of an older one, as a fixed sequence of steps
 * that share the state of one Restore object. Unmatched hidden pages are set aside first, then
 * folders are settled, and then pages, Dock and bank are filled in that order. An app or widget
 * goes to the first step that claims it in placed_, while folders are tracked by id because an
 * older folder continues under a current folder's id or a fresh one. Current apps and widgets left
 * unclaimed go to the bank, and the finished layout must pass validation or the restore is
 * refused.
 */
#include "TessaloomLayout/stores/RecentReadRestore.h"

#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "platform/crypto/Uuid.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::stores {

using namespace model;
using namespace editor;
using RestoreCase = RecentReadRestoreError::Case;

namespace {

using TextSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;
template <class V>
using TextMap = std::unordered_map<std::string, V, text::CanonicalHash, text::CanonicalEqual>;
using ItemSet = std::unordered_set<Item, ItemHash>;

[[noreturn]] void refuse(RestoreCase errorCase) { throw RecentReadRestoreError(errorCase); }

// The non-empty text under `key` of the property-list dictionary in `opaqueState`.
std::optional<std::string> opaqueText(const Bytes& opaqueState, std::string_view key) {
  if (opaqueState.empty()) return std::nullopt;
  // Unreadable property-list data counts the same as a missing key, so an item with damaged state
  // merely goes unmatched instead of stopping the restore. The text is returned as a copy because
  // the pointers lead into value, which ends with this block.
  try {
    const plist::Value value = plist::read(opaqueState.span());
    const plist::Dictionary* dictionary = value.asDictionary();
    const plist::Value* entry = dictionary ? dictionary->find(key) : nullptr;
    const std::string* text = entry ? entry->asString() : nullptr;
    if (text && !text->empty()) return *text;
  } catch (const plist::PlistError&) {
  }
  return std::nullopt;
}

// Case folding lets two identifiers that differ only in letter case match. Both sides of the
// folder matching go through here, so the stored keys and the looked-up keys are folded alike.
std::optional<std::string> folderUniqueIdentifier(const Folder& folder) {
  auto identifier = opaqueText(folder.opaqueState, "uniqueIdentifier");
  if (identifier) return text::caseFold(*identifier);
  return std::nullopt;
}

// Unlike the folder identifier, this one is compared without case folding.
std::optional<std::string> widgetDisplayIdentifier(const PreservedItem& widget) {
  return opaqueText(widget.opaqueState, "displayIdentifier");
}

// Gives a set for overlap counting, so empty slots, order and repeats are lost; orderedSlots is
// the variant that keeps the order.
TextSet filledSlots(const Folder& folder) {
  TextSet apps;
  for (const auto& page : folder.pages) {
    for (const auto& slot : page) {
      if (slot) apps.insert(*slot);
    }
  }
  return apps;
}

// Counts only apps lying directly on the page. Apps inside a folder on that page do not help to
// match it.
TextSet appsPlacedOn(const Page& page) {
  TextSet apps;
  for (const Placement& placement : page.placements.get()) {
    if (placement.item.kind == Item::Kind::app) apps.insert(placement.item.id);
  }
  return apps;
}

size_t sharedCount(const TextSet& a, const TextSet& b) {
  size_t count = 0;
  for (const std::string& id : a) count += b.contains(id) ? 1 : 0;
  return count;
}

std::string freshIdentifier() { return crypto::Uuid::random().text(); }

// Writes identity only when it returns true; on false the caller's value is left as it was.
bool isReadOfPhone(const Layout& layout, DeviceLayoutIdentity& identity) {
  std::optional<DeviceLayoutState> state = tryCapturedDeviceLayoutState(layout);
  if (!state) return false;
  identity = std::move(state->identity);
  return true;
}

// Good for one run only, since the steps add to the fields and nothing resets them. It refers to
// both layouts without copying them, so they must outlive the object.
class Restore {
 public:
  Restore(const Layout& older, const Layout& current) : older_(older), current_(current) {}

  RecentReadRestore::Result run() {
    checkRefusals();
    listApps();
    buildIndexes();
    matchHiddenPages();
    keepHiddenPageContents();
    // Taken at this point, claimedFolders_ holds just the folders on unmatched hidden pages. The
    // matching steps below add further claims, and bankUnplacedFolders must be able to tell the
    // two kinds apart.
    keptFolderIDs_ = claimedFolders_;
    matchFoldersByUniqueIdentifier();
    matchFoldersByApps();
    buildFolders();

    Layout result = current_;
    // The order of these calls decides who wins an item that the older layout lists more than
    // once: a page before the Dock, the Dock before the bank. Banking the leftovers has to come
    // last, as it takes whatever is still unclaimed.
    result.pages = restorePages();
    result.dock = restoreDock();
    restoreBank();
    bankUnplacedFolders();
    bankEverythingElse();
    result.folders = std::move(resultFolders_);
    result.bank = std::move(resultBank_);
    result.bankedWidgetPlacements = std::move(resultBanked_);

    // The draft is checked against the current Read, and a single issue of whatever kind refuses
    // it, so callers never receive a partly valid layout.
    const LayoutIssues issues = LayoutValidator::validate(result, current_, LayoutOperation::manual(),
                                                          ValidationStage::editing, ValidationStage::editing, true, {});
    if (!issues.empty()) refuse(RestoreCase::invalid);
    return {std::move(result), std::move(report_)};
  }

 private:
  struct CurrentPlacement {
    std::string pageID;
    Placement placement;
  };

  void checkRefusals() {
    DeviceLayoutIdentity olderIdentity;
    DeviceLayoutIdentity currentIdentity;
    if (!isReadOfPhone(older_, olderIdentity) || !isReadOfPhone(current_, currentIdentity))
      refuse(RestoreCase::differentIPhone);
    if (olderIdentity.identifier != currentIdentity.identifier) refuse(RestoreCase::differentIPhone);
    if (older_.grid.columns != current_.grid.columns || older_.grid.rows != current_.grid.rows)
      refuse(RestoreCase::differentGrid);
    // Only the current layout is tested for unknown items. Those of the older layout are harmless
    // here, because restorePlacement and restoreItem drop them.
    bool unresolved = !current_.unknownItems.empty();
    for (const Page& page : current_.pages) unresolved = unresolved || !page.unresolvedItems.empty();
    if (unresolved) refuse(RestoreCase::unknownItems);
  }

  // Also fills currentApps_, which later steps use to drop apps that no longer exist, so it must
  // run before folders or pages are built.
  void listApps() {
    for (const App& app : current_.apps) currentApps_.insert(app.id);
    TextSet olderApps;
    for (const App& app : older_.apps) olderApps.insert(app.id);
    for (const App& app : current_.apps) {
      if (!olderApps.contains(app.id)) report_.addedApps.push_back(app.id);
    }
    for (const App& app : older_.apps) {
      if (!currentApps_.contains(app.id)) report_.removedApps.push_back(app.id);
    }
  }

  void buildIndexes() {
    // Only identifiers that exactly one current folder or widget has are kept.
    TextMap<size_t> folderCounts;
    for (size_t i = 0; i < current_.folders.size(); ++i) {
      if (auto identifier = folderUniqueIdentifier(current_.folders[i])) {
        // The first holder of an identifier is stored at once and removed after the loop if a
        // second one turned up. With identifiers a, b, a on folders 0, 1, 2 the counts are a=2 and
        // b=1, so only b -> 1 remains and the a folders are left to the matching by apps.
        if (++folderCounts[*identifier] == 1) foldersByUniqueID_.emplace(*identifier, i);
      }
    }
    for (const auto& [identifier, count] : folderCounts) {
      if (count > 1) foldersByUniqueID_.erase(identifier);
    }

    TextMap<size_t> widgetCounts;
    for (const PreservedItem& widget : current_.widgets) {
      if (auto identifier = widgetDisplayIdentifier(widget)) {
        if (++widgetCounts[*identifier] == 1) widgetsByDisplayID_.emplace(*identifier, widget.id);
      }
    }
    for (const auto& [identifier, count] : widgetCounts) {
      if (count > 1) widgetsByDisplayID_.erase(identifier);
    }

    // Covers items lying on pages only. Items of the Dock, of the bank or inside folders have no
    // entry, which restorePlacement and addToBank read as having no current position.
    for (const Page& page : current_.pages) {
      for (const Placement& placement : page.placements.get())
        currentPlacement_.emplace(placement.item, CurrentPlacement{page.id, placement});
    }
  }

  // Pairs each older hidden page, in page order, with the remaining current hidden page that
  // shares the most apps. If older page 5 shares no app with current page 2 and three with page 4,
  // it takes 4, and page 2 stays in keptHiddenPages_ and is reported as one kept page.
  void matchHiddenPages() {
    for (size_t i = 0; i < current_.pages.size(); ++i) {
      if (current_.pages[i].isHidden()) keptHiddenPages_.push_back(i);
    }
    for (size_t olderIndex = 0; olderIndex < older_.pages.size(); ++olderIndex) {
      const Page& olderPage = older_.pages[olderIndex];
      if (!olderPage.isHidden()) continue;
      if (keptHiddenPages_.empty()) refuse(RestoreCase::hiddenPage);
      const TextSet olderApps = appsPlacedOn(olderPage);
      // Starting at the first candidate means that a page sharing no app still gets a partner, and
      // that a tie goes to the earlier page.
      size_t best = 0;
      size_t bestShared = 0;
      for (size_t k = 0; k < keptHiddenPages_.size(); ++k) {
        const size_t shared = sharedCount(olderApps, appsPlacedOn(current_.pages[keptHiddenPages_[k]]));
        if (shared > bestShared) {
          best = k;
          bestShared = shared;
        }
      }
      hiddenPageMap_.emplace(olderIndex, keptHiddenPages_[best]);
      // A current page is used once. Whatever is still in this list after the loop is what
      // keepHiddenPageContents and restorePages treat as untouched.
      keptHiddenPages_.erase(keptHiddenPages_.begin() + static_cast<std::ptrdiff_t>(best));
    }
    report_.keptHiddenPages = static_cast<int64_t>(keptHiddenPages_.size());
  }

  const Folder* currentFolder(std::string_view id) const {
    for (const Folder& folder : current_.folders) {
      if (sameText(folder.id, id)) return &folder;
    }
    return nullptr;
  }

  // Reserves everything on the unmatched hidden pages before the older arrangement is applied.
  // Without this, an app there could also be put on a restored page and would appear twice in the
  // draft.
  void keepHiddenPageContents() {
    for (size_t index : keptHiddenPages_) {
      for (const Placement& placement : current_.pages[index].placements.get()) {
        placed_.insert(placement.item);
        if (placement.item.kind != Item::Kind::folder) continue;
        const Folder* folder = currentFolder(placement.item.id);
        // Claiming the folder keeps the matching steps from giving its id to an older folder; a
        // folder met a second time is skipped so that it is copied once.
        if (!folder || !claimedFolders_.insert(folder->id).second) continue;
        resultFolders_.push_back(*folder);
        for (const std::string& app : orderedSlots(*folder)) placed_.insert(Item::app(app));
      }
    }
  }

  static std::vector<std::string> orderedSlots(const Folder& folder) {
    std::vector<std::string> apps;
    for (const auto& page : folder.pages) {
      for (const auto& slot : page) {
        if (slot) apps.push_back(*slot);
      }
    }
    return apps;
  }

  // The stronger of the two folder matches, hence run first. When the current folder is already
  // claimed, by a kept hidden page or an earlier older folder, no match is recorded and
  // matchFoldersByApps gets its turn.
  void matchFoldersByUniqueIdentifier() {
    for (size_t i = 0; i < older_.folders.size(); ++i) {
      const auto identifier = folderUniqueIdentifier(older_.folders[i]);
      if (!identifier) continue;
      const auto found = foldersByUniqueID_.find(*identifier);
      if (found == foldersByUniqueID_.end()) continue;
      if (claimedFolders_.insert(current_.folders[found->second].id).second) folderMatch_.emplace(i, found->second);
    }
  }

  // Gives each older folder still unmatched the unclaimed current folder with the most apps in
  // common. For older apps A, B, C and current folders {A, D} and {B, C}, the shared counts are 1
  // and 2, so the second is taken. Earlier older folders choose first, and a tie goes to the
  // earlier current folder.
  void matchFoldersByApps() {
    for (size_t i = 0; i < older_.folders.size(); ++i) {
      if (folderMatch_.contains(i)) continue;
      const TextSet olderApps = filledSlots(older_.folders[i]);
      std::optional<size_t> best;
      size_t bestShared = 0;
      for (size_t c = 0; c < current_.folders.size(); ++c) {
        if (claimedFolders_.contains(current_.folders[c].id)) continue;
        const size_t shared = sharedCount(olderApps, filledSlots(current_.folders[c]));
        if (!best || shared > bestShared) {
          best = c;
          bestShared = shared;
        }
      }
      // The first candidate is accepted above even with nothing in common, so a best count of zero
      // has to be turned away here.
      if (!best || bestShared == 0) continue;
      claimedFolders_.insert(current_.folders[*best].id);
      folderMatch_.emplace(i, *best);
    }
  }

  void buildFolders() {
    for (size_t i = 0; i < older_.folders.size(); ++i) {
      const Folder& olderFolder = older_.folders[i];
      std::vector<std::vector<std::optional<std::string>>> pages;
      for (const auto& page : olderFolder.pages) {
        std::vector<std::optional<std::string>> kept;
        for (const auto& slot : page) {
          // Keeps apps that still exist and are not reserved by a hidden page or an earlier
          // folder. Gaps close up and emptied pages vanish: slots A, empty, B on one page and C on
          // the next become a single page with A when B is gone and C is already placed.
          if (slot && currentApps_.contains(*slot) && !placed_.contains(Item::app(*slot))) kept.push_back(*slot);
        }
        if (!kept.empty()) pages.push_back(std::move(kept));
      }
      // A folder left without apps is dropped and gets no entry in folderIDMap_, so later
      // references to it resolve to nothing.
      if (pages.empty()) continue;
      for (const auto& page : pages) {
        for (const auto& slot : page) placed_.insert(Item::app(*slot));
      }

      Folder folder;
      const auto match = folderMatch_.find(i);
      // A matched folder keeps the current id and opaque state but takes its name and contents
      // from the older layout.
      if (match != folderMatch_.end()) {
        const Folder& matched = current_.folders[match->second];
        folder.id = matched.id;
        folder.opaqueState = matched.opaqueState;
      } else {
        folder.id = freshIdentifier();
      }
      folder.displayName = olderFolder.displayName;
      folder.pages = std::move(pages);
      folderIDMap_.insert_or_assign(olderFolder.id, folder.id);
      resultFolders_.push_back(std::move(folder));
    }
  }

  // The current widget that an older widget becomes, through its display identifier.
  std::optional<Item> mappedWidget(const Item& olderWidget) const {
    for (const PreservedItem& widget : older_.widgets) {
      if (!sameText(widget.id, olderWidget.id)) continue;
      const auto displayIdentifier = widgetDisplayIdentifier(widget);
      if (!displayIdentifier) return std::nullopt;
      const auto found = widgetsByDisplayID_.find(*displayIdentifier);
      // Also reached when several current widgets share the identifier, since buildIndexes removes
      // such entries rather than guess between them.
      if (found == widgetsByDisplayID_.end()) return std::nullopt;
      return Item::widget(found->second);
    }
    return std::nullopt;
  }

  std::optional<Item> mappedFolder(const Item& olderFolder) const {
    const auto found = folderIDMap_.find(olderFolder.id);
    if (found == folderIDMap_.end()) return std::nullopt;
    return Item::folder(found->second);
  }

  // Returns nothing when the item is gone, already placed or does not fit. The target page's id is
  // needed to tell an unmoved item from a moved one.
  std::optional<Placement> restorePlacement(const Placement& olderPlacement, const std::string& targetPageID) {
    std::optional<Item> mapped;
    switch (olderPlacement.item.kind) {
      case Item::Kind::app:
        if (currentApps_.contains(olderPlacement.item.id) && placed_.insert(olderPlacement.item).second)
          mapped = olderPlacement.item;
        break;
      case Item::Kind::folder:
        mapped = mappedFolder(olderPlacement.item);
        // Folders are noted here instead of in placed_, so that bankUnplacedFolders does not bank
        // one that has a page position.
        if (mapped) placedFolderIDs_.insert(mapped->id);
        break;
      case Item::Kind::widget:
        mapped = mappedWidget(olderPlacement.item);
        if (mapped && !placed_.insert(*mapped).second) mapped.reset();
        break;
      case Item::Kind::unknown: break;
    }
    if (!mapped) return std::nullopt;

    const auto found = currentPlacement_.find(*mapped);
    const CellRect& cells = olderPlacement.cells;
    if (mapped->kind == Item::Kind::widget) {
      if (found != currentPlacement_.end() && found->second.placement.cells.width == cells.width &&
          found->second.placement.cells.height == cells.height)
        return Placement{*mapped, cells, found->second.placement.origin};
      // A widget can return to a page only if it lies on a page now with the same size. A widget
      // that was 4 by 2 cells and is now 2 by 2 is refused, and its claim is released so that a
      // later step can bank it; otherwise it would be missing from the draft.
      placed_.erase(*mapped);
      return std::nullopt;
    }
    // An item already at these cells on this page keeps its current placement with its origin. If
    // the page or the cells differ, it is marked as a manual draft change.
    if (found != currentPlacement_.end() && sameText(found->second.pageID, targetPageID) &&
        found->second.placement.cells == cells)
      return found->second.placement;
    return Placement{*mapped, cells, PlacementOrigin::manualDraft};
  }

  // The counterpart of restorePlacement for the Dock and the bank, which have no cells. Apps and
  // widgets are claimed here, but for a folder the caller must record the id in placedFolderIDs_.
  std::optional<Item> restoreItem(const Item& item) {
    switch (item.kind) {
      case Item::Kind::app:
        if (currentApps_.contains(item.id) && placed_.insert(item).second) return item;
        return std::nullopt;
      case Item::Kind::folder: return mappedFolder(item);
      case Item::Kind::widget: {
        auto mapped = mappedWidget(item);
        if (mapped && placed_.insert(*mapped).second) return mapped;
        return std::nullopt;
      }
      case Item::Kind::unknown: return std::nullopt;
    }
    return std::nullopt;
  }

  void addToBank(const Item& item) {
    if (item.kind == Item::Kind::widget) {
      // A banked widget carries its last known placement: the one on a current page if there is
      // one, else the one remembered from the current bank, else none.
      std::optional<Placement> banked;
      if (const auto found = currentPlacement_.find(item); found != currentPlacement_.end()) {
        banked = found->second.placement;
      } else if (const auto kept = current_.bankedWidgetPlacements->find(item.id);
                 kept != current_.bankedWidgetPlacements->end()) {
        banked = kept->second;
      }
      if (banked) {
        resultBanked_.insert_or_assign(item.id, *banked);
      } else {
        resultBanked_.erase(item.id);
      }
    }
    resultBank_.push_back(item);
  }

  std::vector<Page> restorePages() {
    std::vector<size_t> visibleQueue;
    for (size_t i = 0; i < current_.pages.size(); ++i) {
      if (!current_.pages[i].isHidden()) visibleQueue.push_back(i);
    }
    size_t nextVisible = 0;

    std::vector<Page> pages;
    for (size_t olderIndex = 0; olderIndex < older_.pages.size(); ++olderIndex) {
      Page target;
      // Hidden pages follow the earlier pairing, while visible pages pair up by position. With
      // three older visible pages and two current ones, the third gets a fresh page; with the
      // numbers reversed, the third current page is left out and its unclaimed apps and widgets
      // are banked later.
      if (const auto hidden = hiddenPageMap_.find(olderIndex); hidden != hiddenPageMap_.end()) {
        target = current_.pages[hidden->second];
      } else if (nextVisible < visibleQueue.size()) {
        target = current_.pages[visibleQueue[nextVisible++]];
      } else {
        target = Page(freshIdentifier(), PageVisibility::visible, {}, {});
      }
      std::vector<Placement> placements;
      for (const Placement& placement : older_.pages[olderIndex].placements.get()) {
        if (auto restored = restorePlacement(placement, target.id)) placements.push_back(std::move(*restored));
      }
      target.placements = std::move(placements);
      pages.push_back(std::move(target));
    }
    // Unmatched hidden pages go after all pages that come from the older layout, contents
    // unchanged.
    for (size_t index : keptHiddenPages_) pages.push_back(current_.pages[index]);
    return pages;
  }

  std::vector<Item> restoreDock() {
    std::vector<Item> dock;
    for (const Item& olderItem : older_.dock) {
      const auto item = restoreItem(olderItem);
      if (!item) continue;
      if (item->kind == Item::Kind::folder) placedFolderIDs_.insert(item->id);
      // Items beyond the Dock's capacity go to the bank: with room for four and five restored
      // items, the fifth is banked.
      if (static_cast<int64_t>(dock.size()) < current_.dockCapacity) {
        dock.push_back(*item);
      } else {
        resultBank_.push_back(*item);
      }
    }
    return dock;
  }

  void restoreBank() {
    for (const Item& olderItem : older_.bank) {
      const auto item = restoreItem(olderItem);
      if (!item) continue;
      if (item->kind == Item::Kind::folder) placedFolderIDs_.insert(item->id);
      addToBank(*item);
    }
  }

  void bankUnplacedFolders() {
    for (const Folder& folder : resultFolders_) {
      // Catches folders that were rebuilt but that no older page, Dock or bank entry refers to.
      // Folders of kept hidden pages are excluded because those pages still hold them.
      if (!placedFolderIDs_.contains(folder.id) && !keptFolderIDs_.contains(folder.id))
        resultBank_.push_back(Item::folder(folder.id));
    }
  }

  void bankLeftover(const Item& item) {
    if (placed_.contains(item)) return;
    if (item.kind == Item::Kind::widget) {
      // Counts just the widgets banked as leftovers; a widget that the older bank already listed
      // is not included.
      ++report_.unplacedWidgets;
    } else if (item.kind != Item::Kind::app) {
      // Folders are not banked as leftovers: the rebuilt ones are handled by bankUnplacedFolders,
      // and an unused current folder is dissolved into its apps.
      return;
    }
    placed_.insert(item);
    addToBank(item);
  }

  void bankEverythingElse() {
    for (const Item& item : current_.bank) bankLeftover(item);
    for (const Page& page : current_.pages) {
      for (const Placement& placement : page.placements.get()) bankLeftover(placement.item);
    }
    for (const Item& item : current_.dock) bankLeftover(item);
    for (const Folder& folder : current_.folders) {
      // Apps of current folders that found no other place are banked one by one, in slot order.
      for (const std::string& app : orderedSlots(folder)) bankLeftover(Item::app(app));
    }
  }

  const Layout& older_;
  const Layout& current_;
  RecentReadRestoreReport report_;

  TextSet currentApps_;
  TextMap<size_t> foldersByUniqueID_;        // folded unique identifier -> current folder index
  TextMap<std::string> widgetsByDisplayID_;  // display identifier -> current widget id
  std::unordered_map<Item, CurrentPlacement, ItemHash> currentPlacement_;
  std::map<size_t, size_t> hiddenPageMap_;  // older page index -> current page index
  std::vector<size_t> keptHiddenPages_;     // current page indexes
  // Items that already have a place in the result, which keeps an app or widget from being placed
  // twice.
  ItemSet placed_;
  // Ids of current folders that are already used, by a kept hidden page or by a match.
  TextSet claimedFolders_;
  TextSet keptFolderIDs_;
  std::map<size_t, size_t> folderMatch_;  // older folder index -> current folder index
  TextMap<std::string> folderIDMap_;      // older folder id -> result folder id
  // Ids of result folders that a restored page, Dock or bank entry refers to.
  TextSet placedFolderIDs_;
  std::vector<Folder> resultFolders_;
  std::vector<Item> resultBank_;
  std::map<std::string, Placement> resultBanked_;
};

}  // namespace

std::string_view RecentReadRestoreError::description() const noexcept {
  switch (errorCase()) {
    case RestoreCase::differentIPhone:
      return "That Read is from a different iPhone. Read this iPhone's own saved layouts instead.";
    case RestoreCase::differentGrid: return "That Read used a different Home Screen grid, so it can't be restored.";
    case RestoreCase::unknownItems:
      return "Your current Read has Home Screen items Tessaloom can't place, so an older layout can't be restored "
             "onto it.";
    case RestoreCase::hiddenPage:
      return "That Read had a hidden Home Screen page that your iPhone no longer has, so it can't be restored.";
    case RestoreCase::invalid: return "That Read could not be turned into a valid draft.";
  }
  return "";
}

// Every description is a string literal, so the view is null-terminated.
const char* RecentReadRestoreError::what() const noexcept { return description().data(); }

namespace RecentReadRestore {

Result restore(const Layout& older, const Layout& current) { return Restore(older, current).run(); }

}  // namespace RecentReadRestore

}  // namespace tessaloom::stores
