// The two entry points of the structural projection: the general structural check, and
// the folder-name profile that admits exactly one renamed folder on a Home page.
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"

#include <algorithm>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::projections::ModernStructuralApplyProjection {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;

namespace {

using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

constexpr size_t kMinRawLists = 2;   // the Dock and one Home page
constexpr size_t kMaxRawLists = 65;  // the Dock and 64 Home pages
// Measured with std::string::size, so it counts bytes: an ID of exactly 255 bytes passes and one
// of 256 is refused.
constexpr size_t kMaxPageIDBytes = 255;

[[noreturn]] void refuse() { throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::collateralChange); }

// The raw lists of an icon state. Reader errors pass through; a root that is not an array
// of arrays is refused.
std::vector<plist::Array> parseIconState(std::span<const uint8_t> bytes) {
  const plist::Value root = RicherNativeGeometryValidation::readBoundedPropertyList(bytes);
  const plist::Array* lists = root.asArray();
  if (lists == nullptr) refuse();
  std::vector<plist::Array> rawLists;
  rawLists.reserve(lists->size());
  for (const plist::Value& list : *lists) {
    const plist::Array* entries = list.asArray();
    if (entries == nullptr) refuse();
    // The entries are copied because `entries` points into `root`, which is destroyed when this
    // function returns.
    rawLists.push_back(*entries);
  }
  return rawLists;
}

// Page IDs name raw lists by position, with the Dock unnamed, so 3 raw lists need exactly 2 page
// IDs.
void checkShape(const std::vector<plist::Array>& rawLists, const std::vector<std::string>& pageIDs) {
  if (rawLists.size() < kMinRawLists || rawLists.size() > kMaxRawLists) refuse();
  if (pageIDs.size() != rawLists.size() - 1) refuse();
  std::unordered_set<std::string> seen;
  for (const std::string& id : pageIDs) {
    // A repeated ID must be refused because Side::pageLists keeps only the first index for it, so
    // the later raw list would never be looked up or compared.
    if (id.empty() || id.size() > kMaxPageIDBytes || !seen.insert(id).second) refuse();
  }
}

// One side of the comparison: its raw lists by container, and what the run collects.
struct Side {
  std::vector<plist::Array> rawLists;
  std::unordered_map<std::string, size_t> pageLists;  // page ID to raw list index
  // A folder's position here is the index its OpaqueToken and the FolderPairs refer to, so records
  // may only be appended. Containers are snapshotted one after another, which keeps each
  // container's folders in one contiguous run.
  std::vector<FolderRecord> folders;
  // Filled in two stages: direct apps by snapshot(), then folder children by
  // recordFolderChildren(). Both refuse an app already present, so an app can stand only once on a
  // side, Dock, pages and folders together.
  LeafRecords leafRecords;
  ContainerSnapshots snapshots;

  // Runs before checkShape(), so it only stores indexes and reads no list. Page j maps to raw list
  // j + 1 because raw list 0 is the Dock.
  Side(std::vector<plist::Array> lists, const std::vector<std::string>& pageIDs) : rawLists(std::move(lists)) {
    for (size_t j = 0; j < pageIDs.size(); ++j) pageLists.emplace(pageIDs[j], j + 1);
  }

  // A page known only to the other side yields the empty list, so an added or removed page is
  // compared with an empty container. The list is static so that the returned reference outlives
  // the call. rawLists[0] relies on checkShape() having passed.
  const plist::Array& rawList(const ContainerID& container) const {
    static const plist::Array kEmpty;
    if (container.kind == ContainerID::Kind::dock) return rawLists[0];
    const auto found = pageLists.find(container.pageID);
    return found == pageLists.end() ? kEmpty : rawLists[found->second];
  }

  // Call once per container: a second call would append its folders again and refuse its apps as
  // already recorded. The returned reference stays valid while further containers are inserted,
  // since an unordered_map does not move its elements.
  const ContainerSnapshot& snapshot(const ContainerID& container) {
    ContainerSnapshot taken = snapshotContainer(rawList(container), container, folders, leafRecords);
    return snapshots.insert_or_assign(container, std::move(taken)).first->second;
  }
};

std::vector<std::string> restrictedTo(const std::vector<std::string>& ids, const std::set<std::string>& kept) {
  std::vector<std::string> restricted;
  for (const std::string& id : ids) {
    if (kept.contains(id)) restricted.push_back(id);
  }
  return restricted;
}

void checkDock(const ContainerSnapshot& baseline, const ContainerSnapshot& draft,
               const ReturnedOrderDraftOperationSet& operations) {
  const std::set<std::string> baselineApps(baseline.appIDs.begin(), baseline.appIDs.end());
  const std::set<std::string> draftApps(draft.appIDs.begin(), draft.appIDs.end());
  // Compared as sets, so a pure reordering does not count as a membership change.
  if (baselineApps != draftApps && !operations.contains(ReturnedOrderDraftOperation::dockMembership)) refuse();
  // Only the apps present on both sides are compared for order. From A B C to A C D both sides
  // reduce to A C, so dockMembership alone is enough; from A B C to C A D they reduce to A C and C
  // A, so dockOrder is needed as well.
  if (restrictedTo(baseline.appIDs, draftApps) != restrictedTo(draft.appIDs, baselineApps) &&
      !operations.contains(ReturnedOrderDraftOperation::dockOrder)) {
    refuse();
  }
}

// The container's non-app entries that must keep their order: every opaque record and
// every paired folder, a draft folder named by its baseline partner.
std::vector<OpaqueToken> keptTokens(const ContainerSnapshot& snapshot,
                                    const std::unordered_map<int64_t, int64_t>& pairs, bool renameToPartner) {
  std::vector<OpaqueToken> kept;
  for (const OpaqueToken& token : snapshot.tokens) {
    if (token.kind == OpaqueToken::Kind::record) {
      kept.push_back(token);
      continue;
    }
    // Unpaired folders are skipped, so a created or removed folder does not look like a change of
    // order; matchFolders() has already checked it against the declared kinds.
    const auto partner = pairs.find(token.folderIndex);
    if (partner == pairs.end()) continue;
    // Both sides must speak in baseline indexes to be comparable. If baseline folder 2 became
    // draft folder 1, the baseline side keeps token 2 and the draft side turns its token 1 into 2.
    kept.push_back(renameToPartner ? OpaqueToken::folder(partner->second) : token);
  }
  return kept;
}

bool isCanonicallyEqual(const plist::Value& first, const plist::Value& second) {
  return model::encodeCanonicalPropertyList(first) == model::encodeCanonicalPropertyList(second);
}

plist::Dictionary withoutDisplayName(const plist::Dictionary& record) {
  plist::Dictionary rest;
  for (const auto& [key, value] : record) {
    if (key != "displayName") rest.set(key, value);
  }
  return rest;
}

// True when the two folder records differ by a rename the folder-name profile accepts;
// refuses any other difference.
bool isAcceptedRename(const plist::Dictionary& baseline, const plist::Dictionary& expected) {
  // An untouched folder is no rename, so the caller does not count it.
  if (isCanonicallyEqual(plist::Value(baseline), plist::Value(expected))) return false;
  if (!isCanonicallyEqual(plist::Value(withoutDisplayName(baseline)), plist::Value(withoutDisplayName(expected)))) {
    refuse();
  }
  const plist::Value* baselineName = baseline.find("displayName");
  const plist::Value* expectedName = expected.find("displayName");
  const std::string* oldName = baselineName ? baselineName->asString() : nullptr;
  const std::string* newName = expectedName ? expectedName->asString() : nullptr;
  // Both names must be present as text, so adding, dropping or retyping "displayName" is refused
  // rather than taken for a rename.
  if (oldName == nullptr || newName == nullptr || *oldName == *newName) refuse();
  if (text::isBlank(*newName)) refuse();
  // Reading the expected record alone is enough, because everything but the name was just found
  // equal to the baseline.
  const plist::Value* iconLists = expected.find("iconLists");
  const plist::Array* pages = iconLists ? iconLists->asArray() : nullptr;
  if (pages == nullptr) refuse();
  bool holdsEntry = false;
  for (const plist::Value& page : *pages) {
    const plist::Array* entries = page.asArray();
    if (entries == nullptr) refuse();
    // Once an entry is found only the search is skipped; the loop still visits the remaining pages
    // so that one that is not an array is refused. A folder with nothing but padding ends with
    // holdsEntry false.
    holdsEntry = holdsEntry || std::any_of(entries->begin(), entries->end(),
                                           [](const plist::Value& entry) { return !isFalsePadding(entry); });
  }
  if (!holdsEntry) refuse();
  return true;
}

}  // namespace

void projectExpectedState(std::span<const uint8_t> baselineIconState, std::span<const uint8_t> expectedIconState,
                          const std::vector<std::string>& baselinePageIDs, const std::vector<std::string>& draftPageIDs,
                          const ReturnedOrderDraftOperationSet& operations, bool authoredTarget,
                          const FolderRecordTargets& folderRecordTargets,
                          const PreservedFolderRecords& preservedFolderRecords, bool toleratesFolderPadding,
                          bool matchesFoldersByMembers) {
  using enum ReturnedOrderDraftOperation;
  // The declared kinds, before anything is read.
  if (operations.empty()) refuse();
  bool declaresStructuralKind = false;
  for (ReturnedOrderDraftOperation kind : operations) {
    const bool structural = structuralOperations().contains(kind);
    if (!structural && !appOrderOperations().contains(kind)) refuse();
    declaresStructuralKind = declaresStructuralKind || structural;
  }
  // Changes of app order alone are admitted only for an authored target; otherwise at least one
  // structural kind must be declared.
  if (!declaresStructuralKind && !authoredTarget) refuse();

  Side baseline(parseIconState(baselineIconState), baselinePageIDs);
  Side draft(parseIconState(expectedIconState), draftPageIDs);
  checkShape(baseline.rawLists, baselinePageIDs);
  checkShape(draft.rawLists, draftPageIDs);
  // The vectors are compared in order, so merely swapping two pages also needs pageTopology.
  if (baselinePageIDs != draftPageIDs && !operations.contains(pageTopology)) refuse();

  // The union of both sides' pages, so that a page found on only one side is still visited, once.
  std::set<std::string> pageIDs(baselinePageIDs.begin(), baselinePageIDs.end());
  pageIDs.insert(draftPageIDs.begin(), draftPageIDs.end());
  std::vector<ContainerID> containers{ContainerID::dock()};
  for (const std::string& id : pageIDs) containers.push_back(ContainerID::page(id));

  for (const ContainerID& container : containers) {
    const ContainerSnapshot& before = baseline.snapshot(container);
    const ContainerSnapshot& after = draft.snapshot(container);
    // No declared kind excuses a change in the padding count. A page found on only one side must
    // therefore have no padding, as its counterpart counts 0.
    if (before.padding != after.padding) refuse();
    if (container.kind == ContainerID::Kind::dock) checkDock(before, after, operations);
  }

  // Taken from the baseline snapshots, so it holds the apps standing directly on Home pages before
  // the change, without Dock apps or folder children. Pages new in the draft contribute nothing.
  const std::vector<std::string> homeApps =
      homeAppIDs(std::vector<std::string>(pageIDs.begin(), pageIDs.end()), baseline.snapshots);
  const std::unordered_set<std::string> baselineHomeAppIDs(homeApps.begin(), homeApps.end());

  // Done after every container is snapshotted and before the leaf records are compared. With
  // children included, an app moving between a page and a folder leaves the side's set of leaf
  // records unchanged.
  for (const FolderRecord& folder : baseline.folders) recordFolderChildren(folder.record, baseline.leafRecords);
  for (const FolderRecord& folder : draft.folders) recordFolderChildren(folder.record, draft.leafRecords);

  const FolderPairs pairs =
      matchFolders(baseline.folders, draft.folders, operations, baselineHomeAppIDs, authoredTarget,
                   toleratesFolderPadding, matchesFoldersByMembers, preservedFolderRecords, folderRecordTargets);

  if (authoredTarget) {
    // Sorting drops container and position, so a record may move anywhere, but one lost, added,
    // duplicated or altered makes the lists differ.
    if (sortedRecordTokens(baseline.snapshots) != sortedRecordTokens(draft.snapshots)) refuse();
  } else {
    for (const ContainerID& container : containers) {
      // Tokens carry no raw index, so apps may move around a widget freely; what must hold is the
      // order of the kept entries within each container.
      if (keptTokens(baseline.snapshots.at(container), pairs.baselineToDraft, false) !=
          keptTokens(draft.snapshots.at(container), pairs.draftToBaseline, true)) {
        refuse();
      }
    }
  }

  if (authoredTarget && operations.contains(appLibraryMembership)) {
    for (const auto& [id, record] : baseline.leafRecords) {
      const auto other = draft.leafRecords.find(id);
      // Apps may enter or leave the layout here, so only those on both sides are compared. Walking
      // the baseline alone covers them all.
      if (other != draft.leafRecords.end() && other->second != record) refuse();
    }
  } else if (baseline.leafRecords != draft.leafRecords) {
    // Whole-map equality also fixes the set of apps: none may appear or vanish, wherever it
    // stands.
    refuse();
  }
}

// Works in two passes: a strict comparison position by position that counts renames, then the
// general structural check on the same bytes.
void checkNoCollateralChange(std::span<const uint8_t> baselineIconState, std::span<const uint8_t> expectedIconState,
                             const std::vector<std::string>& baselinePageIDs,
                             const std::vector<std::string>& draftPageIDs,
                             const ReturnedOrderDraftOperationSet& operations) {
  if (operations != ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::folderName}) refuse();
  if (baselinePageIDs != draftPageIDs) refuse();
  const std::vector<plist::Array> baseline = parseIconState(baselineIconState);
  const std::vector<plist::Array> expected = parseIconState(expectedIconState);
  if (baseline.size() != expected.size() || baseline.size() < kMinRawLists) refuse();
  if (baselinePageIDs.size() != baseline.size() - 1) refuse();
  // The Dock is compared whole, so renaming a folder that stands in the Dock is refused.
  if (!isCanonicallyEqual(plist::Value(baseline[0]), plist::Value(expected[0]))) refuse();

  int renames = 0;
  for (size_t page = 1; page < baseline.size(); ++page) {
    const plist::Array& before = baseline[page];
    const plist::Array& after = expected[page];
    // Equal lengths make the index-by-index comparison below valid for both lists; an entry that
    // moved shows up as a difference at its old index.
    if (before.size() != after.size()) refuse();
    for (size_t i = 0; i < before.size(); ++i) {
      const plist::Dictionary* folderBefore = asFolderRecord(before[i]);
      const plist::Dictionary* folderAfter = asFolderRecord(after[i]);
      if (folderBefore != nullptr && folderAfter != nullptr) {
        if (isAcceptedRename(*folderBefore, *folderAfter)) ++renames;
      } else if (!isCanonicallyEqual(before[i], after[i])) {
        refuse();
      }
    }
  }
  // Zero is refused too: a draft that declares folderName but changes nothing does not pass.
  if (renames != 1) refuse();

  // Adds what the loop above does not check, such as the page ID limits, the upper bound on raw
  // lists and apps that occur twice. The target is not an authored one, so no record targets or
  // preserved records are passed and both tolerances stay off.
  projectExpectedState(baselineIconState, expectedIconState, baselinePageIDs, draftPageIDs, operations, false, {}, {},
                       false, false);
}

}  // namespace tessaloom::projections::ModernStructuralApplyProjection
