/*
 * Checks a requested Home state against the baseline as a fixed sequence of steps over one
 * StructuralProjectionWork. The entry checks turn the operations and page identities into plain
 * values; checkDock and checkPages then store a snapshot per container and gather the direct apps,
 * and addFolderChildren completes the app maps from the folder lists. The widget and folder stages
 * and checkApps read the filled work, so they must come after those steps. The first refused
 * difference throws and ends the run.
 */
#include "DeviceBridge/gridcommit/state/structural_projection.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "DeviceBridge/gridcommit/state/folder_children.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The validated operation names; STRUCTURAL_OPERATION_CONTEXT_MESSAGE unless `operations`
// is a non-empty array of distinct known names.
NameSet operationNames(const plist::Value& operations) {
  const plist::Array* names = operations.asArray();
  if (names == nullptr || names->empty()) throw ApplyBridgeError(STRUCTURAL_OPERATION_CONTEXT_MESSAGE);
  NameSet out;
  for (const plist::Value& name : *names) {
    const std::string* text = name.asString();
    // The insert comes last, so just known names enter the set, and its result refuses a name
    // given twice.
    if (text == nullptr || !ALL_LAYOUT_OPERATIONS.contains(*text) || !out.insert(*text).second) {
      throw ApplyBridgeError(STRUCTURAL_OPERATION_CONTEXT_MESSAGE);
    }
  }
  return out;
}

// A validated page identity list as strings.
std::vector<std::string> pageIds(const plist::Value& value, size_t pageCount, std::string_view label) {
  const plist::Value& valid = structural_page_ids(value, static_cast<int64_t>(pageCount), label);
  std::vector<std::string> out;
  out.reserve(pageCount);
  for (const plist::Value& id : *valid.asArray()) out.push_back(*id.asString());
  return out;
}

// The target gathers the apps of one side across containers, so an app in both the Dock and a
// page, or on two pages, is refused when the second container is added.
void addApps(IdentityMap<const plist::Value*>& target, const IdentityMap<const plist::Value*>& source) {
  for (const auto& [identity, record] : source) {
    if (!target.add(identity, record)) throw ApplyBridgeError(DUPLICATE_APP_IDENTIFIER_MESSAGE);
  }
}

const plist::Array& homeArray(const plist::Value& element) {
  const plist::Array* array = element.asArray();
  if (array == nullptr) throw std::invalid_argument("a Home state list is not an array");
  return *array;
}

// The Dock apps present on both sides, in the order of `order`.
std::vector<std::string_view> sharedDockApps(const IdentityMap<const plist::Value*>& order,
                                             const IdentityMap<const plist::Value*>& other) {
  std::vector<std::string_view> out;
  for (const auto& entry : order) {
    if (other.contains(entry.identity)) out.emplace_back(entry.identity);
  }
  return out;
}

void checkDock(StructuralProjectionWork& work) {
  const ContainerId dock = ContainerId::dock();
  // The snapshot is kept in the work under its container's identity, because the later stages read
  // it from there.
  const StructuralSnapshot& before =
      work.baseline_snapshots
          .emplace(dock, structural_snapshot(homeArray(work.baseline->asArray()->front()), "baseline Dock", dock,
                                             work.baseline_folders))
          .first->second;
  const StructuralSnapshot& after =
      work.requested_snapshots
          .emplace(dock, structural_snapshot(homeArray(work.expected->asArray()->front()), "requested Dock", dock,
                                             work.requested_folders))
          .first->second;
  // No operation lifts this check; the Dock's padding count must match whatever was granted.
  if (before.false_padding != after.false_padding) throw ApplyBridgeError(DOCK_FALSE_PADDING_MESSAGE);
  addApps(work.baseline_apps, before.direct_apps);
  addApps(work.requested_apps, after.direct_apps);

  // Equal sizes plus every baseline app found on the requested side means the same set, whatever
  // the order.
  bool sameMembers = before.direct_apps.size() == after.direct_apps.size();
  for (const auto& entry : before.direct_apps) sameMembers = sameMembers && after.direct_apps.contains(entry.identity);
  if (!sameMembers && !work.granted("dockMembership")) throw ApplyBridgeError(DOCK_MEMBERSHIP_GRANT_MESSAGE);
  // Comparing just the shared apps keeps a membership change from counting as a reorder. Going
  // from [a, b, c] to [a, c, d] gives [a, c] on both sides and needs no "dockOrder"; going to [c,
  // a] does need it.
  if (sharedDockApps(before.direct_apps, after.direct_apps) != sharedDockApps(after.direct_apps, before.direct_apps) &&
      !work.granted("dockOrder")) {
    throw ApplyBridgeError(DOCK_ORDER_GRANT_MESSAGE);
  }
}

// The Home pages, in ascending order of page identity.
void checkPages(StructuralProjectionWork& work) {
  std::unordered_map<std::string_view, const plist::Array*> baselinePages;
  std::unordered_map<std::string_view, const plist::Array*> requestedPages;
  for (size_t index = 0; index < work.baseline_page_ids.size(); ++index) {
    // Element 0 of the state is the Dock, so page identity 0 belongs to element 1. The map keys
    // are views into the work's identity strings, which must stay unchanged while the maps are in
    // use.
    baselinePages.emplace(work.baseline_page_ids[index], &homeArray((*work.baseline->asArray())[index + 1]));
  }
  for (size_t index = 0; index < work.draft_page_ids.size(); ++index) {
    requestedPages.emplace(work.draft_page_ids[index], &homeArray((*work.expected->asArray())[index + 1]));
  }
  // Valid UTF-8 compared byte by byte sorts as its code points do.
  std::vector<std::string_view> ids(work.baseline_page_ids.begin(), work.baseline_page_ids.end());
  ids.insert(ids.end(), work.draft_page_ids.begin(), work.draft_page_ids.end());
  // std::unique drops adjacent repeats only, so the sort must come first. Baseline [p2, p1] and
  // draft [p1, p3] are visited as p1, p2, p3, which makes the first refusal independent of page
  // order.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  for (const std::string_view id : ids) {
    const ContainerId container = ContainerId::page(std::string(id));
    const auto baselinePage = baselinePages.find(id);
    const auto requestedPage = requestedPages.find(id);
    const StructuralSnapshot* before = nullptr;
    const StructuralSnapshot* after = nullptr;
    if (baselinePage != baselinePages.end()) {
      before = &work.baseline_snapshots
                    .emplace(container, structural_snapshot(*baselinePage->second, "baseline page", container,
                                                            work.baseline_folders))
                    .first->second;
      // Dock apps and folder children are left out, since the folder matching uses this set to
      // decide which apps a new folder may contain.
      for (const auto& entry : before->direct_apps) work.old_direct_page_apps.insert(entry.identity);
      addApps(work.baseline_apps, before->direct_apps);
    }
    if (requestedPage != requestedPages.end()) {
      after = &work.requested_snapshots
                   .emplace(container, structural_snapshot(*requestedPage->second, "requested page", container,
                                                           work.requested_folders))
                   .first->second;
      addApps(work.requested_apps, after->direct_apps);
    }
    // Each id came from at least one of the two lists, so when one pointer is null the other is
    // set and can be dereferenced.
    if (before == nullptr && after->false_padding != 0) throw ApplyBridgeError(NEW_PAGE_FALSE_PADDING_MESSAGE);
    if (after == nullptr && before->false_padding != 0) throw ApplyBridgeError(DELETED_PAGE_FALSE_PADDING_MESSAGE);
    if (before != nullptr && after != nullptr && before->false_padding != after->false_padding) {
      throw ApplyBridgeError(RETAINED_PAGE_FALSE_PADDING_MESSAGE);
    }
  }
}

void addFolderChildren(IdentityMap<const plist::Value*>& apps, const FolderList& folders, std::string_view side) {
  for (const FolderEntry& folder : folders) {
    // The child map is a temporary, but the pointer stored is child.record, which points into the
    // Home state and outlives it. Adding to a map that already holds the direct apps also refuses
    // an app that stands both on a page and in a folder.
    for (const auto& [identity, child] : folder_child_apps(*folder.record, side)) {
      if (!apps.add(identity, child.record)) throw ApplyBridgeError(DUPLICATE_APP_IDENTIFIER_MESSAGE);
    }
  }
}

void checkApps(const StructuralProjectionWork& work, const StructuralProjectionOptions& options) {
  bool sameMembers = work.baseline_apps.size() == work.requested_apps.size();
  for (const auto& entry : work.baseline_apps)
    sameMembers = sameMembers && work.requested_apps.contains(entry.identity);
  // Both the option and the grant are needed for the set of apps to change; either one alone still
  // leads to a refusal.
  if (!sameMembers && !(options.library_preservation && work.granted("appLibraryMembership"))) {
    throw ApplyBridgeError(GLOBAL_APP_MEMBERSHIP_MESSAGE);
  }
  for (const auto& [identity, record] : work.baseline_apps) {
    const plist::Value* const* requested = work.requested_apps.find(identity);
    // An app missing from the requested side is skipped, its removal having been allowed above.
    // The others are matched by identity alone, so an app moved from the Dock into a folder must
    // still keep an equal record.
    if (requested != nullptr && !typed_equal(*record, **requested)) throw ApplyBridgeError(RETAINED_APP_RECORD_MESSAGE);
  }
}

}  // namespace

void validate_structural_projection(const plist::Value& baseline, const plist::Value& expected,
                                    const plist::Value& baseline_page_ids, const plist::Value& draft_page_ids,
                                    const plist::Value& operations, const StructuralProjectionOptions& options) {
  // Must stay first, because the code below dereferences asArray() of both states without testing
  // it again.
  if (!valid_state(baseline) || !valid_state(expected)) throw ApplyBridgeError(STRUCTURAL_INVALID_STATE_MESSAGE);

  StructuralProjectionWork work;
  work.baseline = &baseline;
  work.expected = &expected;
  work.operations = operationNames(operations);
  const bool structural = std::any_of(work.operations.begin(), work.operations.end(), [](const std::string& name) {
    return STRUCTURAL_TRIAL_OPERATIONS.contains(name);
  });
  // With library preservation a request may consist of non-structural operations alone; otherwise
  // at least one structural trial operation is required.
  if (!structural && !options.library_preservation) throw ApplyBridgeError(STRUCTURAL_TRIAL_OPERATION_MESSAGE);

  // One identity is expected per element after the Dock. A state holding just the Dock gives a
  // count of 0, which structural_page_ids refuses.
  work.baseline_page_ids = pageIds(baseline_page_ids, baseline.asArray()->size() - 1, "baseline");
  work.draft_page_ids = pageIds(draft_page_ids, expected.asArray()->size() - 1, "draft");
  // The lists are compared in order, so swapping [p1, p2] to [p2, p1] needs "pageTopology" just as
  // adding or deleting a page does.
  if (work.baseline_page_ids != work.draft_page_ids && !work.granted("pageTopology")) {
    throw ApplyBridgeError(PAGE_TOPOLOGY_GRANT_MESSAGE);
  }

  checkDock(work);
  checkPages(work);
  // Runs after the Dock and the pages because their snapshots are given the folder lists read
  // here.
  addFolderChildren(work.baseline_apps, work.baseline_folders, "baseline");
  addFolderChildren(work.requested_apps, work.requested_folders, "requested");

  validate_structural_widget_stage(work);
  validate_structural_folder_stages(work, options);
  checkApps(work, options);
}

}  // namespace tessaloom::gridcommit::detail
