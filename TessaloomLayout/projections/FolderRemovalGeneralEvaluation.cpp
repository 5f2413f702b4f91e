// The general folder removal profile on the layouts: whether a draft is of this kind, and
// the proof, before anything is written, that each removed folder is one raw record of
// its Home page with exactly the children the layout names, each confirmed by the
// installed-app inventory at the version its raw entry carries.
#include <algorithm>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"

namespace tessaloom::projections::FolderRemovalGeneralProjection {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;

using encoders::RicherLayoutDraftProposal;
using model::Folder;
using model::Item;
using model::Layout;
using model::Page;
using model::Placement;
using reading::ReturnedOrderDraftOperation;

namespace {

// Failed requirements in this file end in this error. The exception is a raw state of the wrong
// shape, for which evaluate throws a bridge error.
[[noreturn]] void refuse() {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidArchive);
}

void require(bool condition) {
  if (!condition) refuse();
}

std::set<std::string> folderIDs(const Layout& layout) {
  std::set<std::string> ids;
  for (const Folder& folder : layout.folders) ids.insert(folder.id);
  return ids;
}

// std::set_difference needs sorted ranges, which std::set provides. The argument order carries the
// meaning: baseline minus draft gives removed folders, draft minus baseline gives added ones.
std::set<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> result;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()));
  return result;
}

template <class Map>
std::set<std::string> keysOf(const Map& map) {
  std::set<std::string> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}

std::vector<std::string> pageIDs(const Layout& layout) {
  std::vector<std::string> ids;
  for (const Page& page : layout.pages) ids.push_back(page.id);
  return ids;
}

// The result points into layout.folders, or is null when no folder has the identifier.
const Folder* folderWithID(const Layout& layout, const std::string& id) {
  for (const Folder& folder : layout.folders) {
    if (folder.id == id) return &folder;
  }
  return nullptr;
}

bool holdsItem(const std::vector<Item>& items, const Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// A page's placements of folders, widgets and unknown items, in order, without those of
// `leftOut` folders.
std::vector<Placement> nonAppPlacements(const Page& page, const std::set<std::string>& leftOut) {
  std::vector<Placement> result;
  for (const Placement& placement : page.placements) {
    // Apps are allowed to move, so they are left to pageAppPlacements and movedAppIDs.
    if (placement.item.kind == Item::Kind::app) continue;
    if (placement.item.kind == Item::Kind::folder && leftOut.contains(placement.item.id)) continue;
    result.push_back(placement);
  }
  return result;
}

// The remaining folders must keep their order, name and opaque state. A child found on both sides
// must keep its page and slot, while children may join or leave. A folder going from [a, b] to [a,
// b, c] passes, but going to [b, a] fails.
void checkKeptLayoutFolders(const Layout& baseline, const Layout& draft, const std::set<std::string>& removed) {
  std::vector<const Folder*> kept;
  for (const Folder& folder : baseline.folders) {
    if (!removed.contains(folder.id)) kept.push_back(&folder);
  }
  // Equal sizes make it valid to index the draft's folders with positions from kept.
  require(kept.size() == draft.folders.size());
  for (size_t i = 0; i < kept.size(); ++i) require(kept[i]->id == draft.folders[i].id);
  for (size_t i = 0; i < kept.size(); ++i) {
    const Folder& before = *kept[i];
    const Folder& after = draft.folders[i];
    require(before.displayName == after.displayName && before.opaqueState == after.opaqueState);
    const ChildLocations a = layoutChildLocations(before);
    const ChildLocations b = layoutChildLocations(after);
    for (const auto& [id, location] : a) {
      const auto other = b.find(id);
      // A child that left the folder is accepted here; the app counts in evaluate establish that
      // it was not lost.
      require(other == b.end() || other->second == location);
    }
  }
}

// Indexes the draft's pages by baseline position, so both layouts must have the same pages in the
// same order. evaluate compares the page identifiers before calling this.
void checkPages(const Layout& baseline, const Layout& draft, const std::set<std::string>& removed) {
  for (size_t i = 0; i < baseline.pages.size(); ++i) {
    const Page& before = baseline.pages[i];
    const Page& after = draft.pages[i];
    require(before.visibility == after.visibility && before.customName == after.customName &&
            before.unresolvedItems == after.unresolvedItems && before.opaqueState == after.opaqueState);
    // Removed folders are filtered from the baseline side alone, so one that is still placed in
    // the draft makes the two lists differ.
    require(nonAppPlacements(before, removed) == nonAppPlacements(after, {}));
    require(std::none_of(after.placements.begin(), after.placements.end(), [&](const Placement& placement) {
      return placement.item.kind == Item::Kind::folder && removed.contains(placement.item.id);
    }));
  }
}

// The position of the first baseline page that places the folder, which must place it once.
size_t homePageIndex(const Layout& baseline, const std::string& folderID) {
  const Item item = Item::folder(folderID);
  for (size_t i = 0; i < baseline.pages.size(); ++i) {
    const auto& placements = baseline.pages[i].placements;
    const auto count = std::count_if(placements.begin(), placements.end(),
                                     [&](const Placement& placement) { return placement.item == item; });
    if (count == 0) continue;
    // Two placements of the folder on one page are refused, since its raw record is later expected
    // exactly once.
    require(count == 1);
    return i;
  }
  // Reached when no baseline page places the folder.
  refuse();
}

// Looks through the children of every folder in the layout. evaluate uses it for a child that goes
// into another folder instead of onto a page.
bool isChildOfSomeFolder(const Layout& layout, const std::string& id) {
  return std::any_of(layout.folders.begin(), layout.folders.end(), [&](const Folder& folder) {
    const std::vector<std::string> children = folderChildIDs(folder.pages);
    return std::find(children.begin(), children.end(), id) != children.end();
  });
}

// Null stands both for an absent key and for a value that is not a string, so callers need a
// single test.
const std::string* textAt(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

}  // namespace

// The change kinds are computed before the test for removed folders, so an error from that step
// can surface even for a draft that removes none.
bool classify(const Layout& baseline, const Layout& draft) {
  const reading::ReturnedOrderDraftOperationSet kinds =
      reading::ReturnedOrderDraftOperations::classify(baseline, draft);
  if (difference(folderIDs(baseline), folderIDs(draft)).empty()) return false;
  // The two tests bracket the kinds: every required operation is present, and nothing outside the
  // permitted ones is.
  return reading::isSuperset(kinds, requiredOperations()) && reading::isSuperset(permittedOperations(), kinds);
}

// The insertion fails for an app that is already recorded, so an app placed twice, on one page or
// on two, is refused. Dock apps and folder children are not part of the result.
PagePlacements pageAppPlacements(const Layout& layout) {
  PagePlacements placements;
  for (const Page& page : layout.pages) {
    for (const Placement& placement : page.placements) {
      if (placement.item.kind != Item::Kind::app) continue;
      require(placements.emplace(placement.item.id, placement).second);
    }
  }
  return placements;
}

// Counts across the dock, the pages and the folders together, so an app that goes from a folder to
// a page is still found once. The bank is not counted.
std::map<std::string, int64_t> appOccurrenceCounts(const Layout& layout) {
  std::map<std::string, int64_t> counts;
  for (const Item& item : layout.dock) {
    if (item.kind == Item::Kind::app) countOccurrence(item.id, counts);
  }
  for (const Page& page : layout.pages) {
    for (const Placement& placement : page.placements) {
      if (placement.item.kind == Item::Kind::app) countOccurrence(placement.item.id, counts);
    }
  }
  for (const Folder& folder : layout.folders) {
    for (const std::string& child : folderChildIDs(folder.pages)) countOccurrence(child, counts);
  }
  return counts;
}

// Empty slots are skipped but still take up an index: a page of a, empty, b puts a at slot 0 and b
// at slot 2. A child that occurs twice in the folder is refused.
ChildLocations layoutChildLocations(const Folder& folder) {
  ChildLocations locations;
  for (size_t p = 0; p < folder.pages.size(); ++p) {
    for (size_t s = 0; s < folder.pages[p].size(); ++s) {
      const std::optional<std::string>& slot = folder.pages[p][s];
      if (!slot) continue;
      require(locations.emplace(*slot, ChildLocation{static_cast<int64_t>(p), static_cast<int64_t>(s)}).second);
    }
  }
  return locations;
}

// Walks the baseline's page apps only. An app that was in a folder and is now on a page is not
// seen here, which is why evaluate adds those separately.
std::set<std::string> movedAppIDs(const PagePlacements& baseline, const PagePlacements& draft) {
  std::set<std::string> moved;
  for (const auto& [id, placement] : baseline) {
    if (const auto changed = changedPlacementID(id, placement, draft)) moved.insert(*changed);
  }
  return moved;
}

// Goes through the whole list even after a match, because a second match has to be noticed. The
// result is an index into the raw list, not a grid position.
int64_t locateFolderRecord(const plist::Array& rawList, const model::Bytes& folderRecord) {
  std::optional<int64_t> found;
  for (size_t i = 0; i < rawList.size(); ++i) {
    const std::optional<int64_t> index =
        matchingFolderIndex(static_cast<int64_t>(i), rawList[i], folderRecord.vector());
    if (!index) continue;
    // Two entries that match the same folder record would leave it open which one is being
    // removed.
    require(!found);
    found = index;
  }
  require(found.has_value());
  return *found;
}

namespace {

// The installed-app inventory's review and its parsed records; the same for every removed
// folder of one evaluation, so read once.
struct InventoryReview {
  // Both members come from the same inventory bytes: report supplies each app's disposition, and
  // root supplies the version strings.
  model::InstalledAppInventoryReport report;
  plist::Value root;
};

// Refuses when the baseline carries no inventory. It also establishes that every record is a
// dictionary, which checkChildrenAgainst relies on when it dereferences them without a test.
InventoryReview reviewInventory(const Layout& baseline) {
  require(baseline.acquisition && baseline.acquisition->installedAppInventory);
  const model::Bytes& inventory = *baseline.acquisition->installedAppInventory;
  InventoryReview review{model::InstalledAppInventory::makeReport(inventory, baseline),
                         RicherNativeGeometryValidation::readBoundedPropertyList(inventory)};
  const plist::Array* records = review.root.asArray();
  require(records && std::all_of(records->begin(), records->end(),
                                 [](const plist::Value& record) { return record.isDictionary(); }));
  return review;
}

// Pairs the two lists by index, so they must be in the same order. Each child has to be present on
// Home according to the report, match one app of the layout, and have a raw entry whose version
// equals the inventory's.
void checkChildrenAgainst(const InventoryReview& inventory, const Layout& baseline,
                          const std::vector<RawChild>& rawChildren, const std::vector<std::string>& children) {
  const model::InstalledAppInventoryReport& report = inventory.report;
  const plist::Array* records = inventory.root.asArray();
  require(rawChildren.size() == children.size());
  for (size_t i = 0; i < children.size(); ++i) {
    const std::string& child = children[i];
    const auto review = std::find_if(report.records.begin(), report.records.end(),
                                     [&](const auto& r) { return r.bundleIdentifier == child; });
    require(review != report.records.end() &&
            review->disposition == model::InstalledAppInventoryDisposition::homePresent);
    // Counts instead of searching, so two layout apps with the same identifier are refused.
    require(std::count_if(baseline.apps.begin(), baseline.apps.end(), [&](const model::App& app) {
              return app.id == child && app.bundleIdentifier == child;
            }) == 1);
    const plist::Dictionary& entry = rawChildren[i].record;
    const std::string* bundleIdentifier = textAt(entry, "bundleIdentifier");
    const std::string* bundleVersion = textAt(entry, "bundleVersion");
    require(bundleIdentifier && *bundleIdentifier == child && bundleVersion && !bundleVersion->empty());
    const auto record = std::find_if(records->begin(), records->end(), [&](const plist::Value& value) {
      const std::string* identifier = textAt(*value.asDictionary(), "CFBundleIdentifier");
      return identifier && *identifier == child;
    });
    require(record != records->end());
    const std::string* version = textAt(*record->asDictionary(), "CFBundleVersion");
    // Versions are compared as text, so "1.0" and "1.0.0" do not match.
    require(version && *version == *bundleVersion);
  }
}

}  // namespace

// Reads the inventory anew on each call, whereas evaluate keeps one review for all the folders it
// handles.
void checkChildInventory(const Layout& baseline, const std::vector<RawChild>& rawChildren,
                         const std::vector<std::string>& children) {
  checkChildrenAgainst(reviewInventory(baseline), baseline, rawChildren, children);
}

// Returns a profile only when every step holds. The order matters: equal page identifiers, and the
// rule that no folder is added, are settled before the steps that index the draft by baseline
// positions.
Profile evaluate(const model::DeviceLayoutState& baselineState, const Layout& baseline, const Layout& baselineAgain,
                 const Layout& draft, const RicherLayoutDraftProposal& proposal) {
  // 1 and 2. One baseline, on the phone's grid.
  require(baseline == baselineAgain);
  require(baseline.grid == model::Grid{4, 6});
  // 3. Everything but folders and app placements as it was.
  require(pageIDs(baseline) == pageIDs(draft));
  require(baseline.dock == draft.dock && baseline.dockCapacity == draft.dockCapacity && baseline.apps == draft.apps &&
          baseline.widgets == draft.widgets && baseline.unknownItems == draft.unknownItems &&
          baseline.bank == draft.bank && baseline.bankedWidgetPlacements == draft.bankedWidgetPlacements &&
          baseline.acquisition == draft.acquisition && baseline.opaqueState == draft.opaqueState);
  // 4. The proposal's kinds of change, and no widget moves.
  require(reading::isSuperset(proposal.operations, requiredOperations()) &&
          reading::isSuperset(permittedOperations(), proposal.operations));
  require(proposal.changedPositionWidgetIDs.empty() && proposal.fixedWidgetLocations.empty() &&
          proposal.widgetPlacementScope == encoders::RicherWidgetPlacementScope::none);
  // 5. Folders removed, none added.
  const std::set<std::string> removed = difference(folderIDs(baseline), folderIDs(draft));
  // Swapping one folder for another is refused: with f1 and f2 before and f2 and f3 after, f1
  // counts as removed but f3 as added.
  require(!removed.empty() && difference(folderIDs(draft), folderIDs(baseline)).empty());
  // 6 and 7. Kept folders and the pages' other items.
  checkKeptLayoutFolders(baseline, draft, removed);
  checkPages(baseline, draft, removed);
  // 8. No app added, dropped or repeated.
  const PagePlacements p0 = pageAppPlacements(baseline);
  const PagePlacements p1 = pageAppPlacements(draft);
  const std::set<std::string> p0Keys = keysOf(p0);
  // An app that leaves a removed folder for a page keeps a count of one, while an app that was
  // dropped would lose its key in the second map.
  const std::map<std::string, int64_t> before = appOccurrenceCounts(baseline);
  const std::map<std::string, int64_t> after = appOccurrenceCounts(draft);
  require(sameKeys(before, after) && allCountsOne(before) && allCountsOne(after));

  // 9. Each removed folder proven on the phone's raw state.
  Profile result;
  // Collects the children that end up on a page. They have no entry in p0, so movedAppIDs cannot
  // report them.
  std::vector<std::string> landed;
  // Filled by the first removed folder that gets as far as the inventory check and reused for the
  // others.
  std::optional<InventoryReview> inventory;
  for (const std::string& folderID : removed) {
    const Folder* folder = folderWithID(baseline, folderID);
    require(folder && !folder->pages.empty());
    // With the dock and the bank ruled out, the folder has to be found on a page.
    require(!holdsItem(baseline.dock, Item::folder(folderID)) && !holdsItem(baseline.bank, Item::folder(folderID)));
    const std::vector<std::string> children = folderChildIDs(folder->pages);
    // Building a set drops repeats, so an unequal size reveals a child that is listed twice.
    require(!children.empty() && std::set<std::string>(children.begin(), children.end()).size() == children.size());
    for (const std::string& child : children) require(isMovableApp(child, baseline, p0Keys));
    const size_t page = homePageIndex(baseline, folderID);
    // Each child must reappear on a page or in one of the draft's folders; being somewhere else,
    // such as the dock, is not enough.
    for (const std::string& child : children) require(p1.contains(child) || isChildOfSomeFolder(draft, child));

    const plist::Value root = RicherNativeGeometryValidation::readBoundedPropertyList(baselineState.iconState);
    const plist::Array* lists = root.asArray();
    // At least two lists are needed, the one ahead of the pages and one page. The size is tested
    // before any list is indexed below.
    if (!lists || lists->size() < 2 ||
        !std::all_of(lists->begin(), lists->end(), [](const plist::Value& list) { return list.isArray(); })) {
      throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::collateralChange);
    }
    // The list ahead of the pages accounts for the extra one: two pages need three lists, and page
    // 1 is read from list 2.
    require(lists->size() == baseline.pages.size() + 1);
    const plist::Array& rawList = *(*lists)[page + 1].asArray();
    const int64_t rawIndex = locateFolderRecord(rawList, folder->opaqueState);
    const plist::Dictionary* record = rawList[static_cast<size_t>(rawIndex)].asDictionary();
    // A record that carries this key is refused, whatever its value.
    require(record && !record->contains("unprovenIdentity"));
    const std::vector<RawChild> raw = rawChildren(*record);
    // The comparison includes order, which checkChildrenAgainst needs because it pairs the entries
    // by index.
    require(childIDs(raw) == children);
    if (!inventory) inventory = reviewInventory(baseline);
    checkChildrenAgainst(*inventory, baseline, raw, children);

    std::string name;
    // The layout's own name comes first, then the raw record's displayName. When neither exists
    // the name stays empty and the folder is still accepted.
    if (folder->displayName) {
      name = *folder->displayName;
    } else if (const std::string* rawName = textAt(*record, "displayName")) {
      name = *rawName;
    }
    result.removedFolders.push_back({baseline.pages[page].id, rawIndex, name, children});
    for (const std::string& child : children) {
      // A child that went into another folder is left out, because it has no position on a page.
      if (p1.contains(child)) landed.push_back(child);
    }
  }

  // 10. The apps whose position changed.
  std::set<std::string> changed = movedAppIDs(p0, p1);
  // If a removed folder held a and b, with a now on a page and b in another folder, this adds a
  // but not b.
  changed.insert(landed.begin(), landed.end());
  const std::set<std::string> p1Keys = keysOf(p1);
  // The proposal must list exactly the changed apps found here, and its fixed apps must be all
  // apps on the draft's pages, moved or not.
  require(proposal.changedPositionAppIDs == changed && proposal.fixedAppIDs == p1Keys);
  // std::includes needs sorted ranges, which the sets provide. A changed app that is no longer on
  // a page of the draft fails this test.
  require(std::includes(proposal.fixedAppIDs.begin(), proposal.fixedAppIDs.end(),
                        proposal.changedPositionAppIDs.begin(), proposal.changedPositionAppIDs.end()));
  // When all children go into other folders and no page app moves, nothing has changed position
  // and appPlacement is not needed.
  require(changed.empty() || proposal.operations.contains(ReturnedOrderDraftOperation::appPlacement));
  // 11. Their pins, on the draft's pages.
  require(fixedLocationsFit(proposal.fixedLocations, p1Keys, pageIDs(draft)));
  // 12. Nothing else changed in the raw state expected back.
  ModernStructuralApplyProjection::projectExpectedState(baselineState.iconState, proposal.expectedReturnedOrder,
                                                        proposal.baselinePageIDs, proposal.draftPageIDs,
                                                        proposal.operations, false, {}, {}, false, true);
  // 13. In order.
  sortRemovedFolders(result.removedFolders);
  // The locations are copied out before sorting, because the proposal is const and keeps its own
  // order.
  result.fixedAppLocations = proposal.fixedLocations;
  sortFixedAppLocations(result.fixedAppLocations);
  return result;
}

}  // namespace tessaloom::projections::FolderRemovalGeneralProjection
