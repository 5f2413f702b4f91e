// Which baseline folder became which draft folder, and whether each pair, each new and
// each removed folder fits the draft's declared kinds of change. Folder records carry no
// identifier both icon states are sure to share, so folders are paired from the surest
// evidence to the weakest: record targets of the native geometry check, records that did
// not change, folders that share members at unchanged places, and the one folder left on
// each side of a container.
#include <algorithm>
#include <exception>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::projections::ModernStructuralApplyProjection {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;

namespace {

using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

// Counted before padding is trimmed, so nine apps followed by one padding entry make ten and are
// refused.
constexpr size_t kMaxFolderPageEntries = 9;

// Signals a change that the declared operations do not cover, or a record whose shape cannot be
// accepted.
[[noreturn]] void refuse() { throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::collateralChange); }
// Signals that the evidence allows more than one pairing; the matcher stops rather than picking
// one.
[[noreturn]] void rejectAsAmbiguous() {
  throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::folderIdentityUnresolved);
}

// Splits a record into the two parts that a declared operation may change and the rest, the body,
// which has to stay the same.
bool isNameOrChildrenKey(std::string_view key) { return key == "displayName" || key == "iconLists"; }

plist::Dictionary bodyOf(const plist::Dictionary& record) {
  plist::Dictionary body;
  for (const auto& [key, value] : record) {
    if (!isNameOrChildrenKey(key)) body.set(key, value);
  }
  return body;
}

// Compares canonical bytes of the bodies, so a renamed folder with other apps still matches, while
// one extra key on either side breaks the match.
bool sameBody(const plist::Dictionary& first, const plist::Dictionary& second) {
  return model::encodeCanonicalPropertyList(plist::Value(bodyOf(first))) ==
         model::encodeCanonicalPropertyList(plist::Value(bodyOf(second)));
}

// The canonical bytes of a dictionary holding only the record's "displayName", or none.
std::optional<Bytes> namePart(const plist::Dictionary& record) {
  const plist::Value* name = record.find("displayName");
  if (name == nullptr) return std::nullopt;
  return model::encodeCanonicalPropertyList(plist::Value(plist::Dictionary{{"displayName", *name}}));
}

// Two records without a name count as equal; a missing name and a present one do not.
bool sameName(const plist::Dictionary& first, const plist::Dictionary& second) {
  return namePart(first) == namePart(second);
}

// The record's "iconLists" when it is an array of arrays.
const plist::Array* childrenOf(const plist::Dictionary& record) {
  // Null covers a missing key, a value of another kind and a page that is not an array. An empty
  // array is returned as a valid pointer, so callers that need a page must test for that. The
  // pointer refers into the record.
  const plist::Value* iconLists = record.find("iconLists");
  const plist::Array* pages = iconLists ? iconLists->asArray() : nullptr;
  if (pages == nullptr) return nullptr;
  for (const plist::Value& page : *pages) {
    if (!page.isArray()) return nullptr;
  }
  return pages;
}

bool hasNonBlankName(const plist::Dictionary& record) {
  const plist::Value* name = record.find("displayName");
  const std::string* text = name ? name->asString() : nullptr;
  return text != nullptr && !text::isBlank(*text);
}

// Ignores where the apps sit. Keys are unique, so equal sizes plus one-way containment prove that
// the sets are equal.
bool sameAppSet(const AppLocationMap& first, const AppLocationMap& second) {
  if (first.size() != second.size()) return false;
  return std::all_of(first.begin(), first.end(), [&](const auto& entry) { return second.contains(entry.first); });
}

std::unordered_set<std::string> appIDsOf(const AppLocationMap& locations) {
  std::unordered_set<std::string> ids;
  for (const auto& [id, location] : locations) ids.insert(id);
  return ids;
}

Bytes canonicalPages(const plist::Array& pages) { return model::encodeCanonicalPropertyList(plist::Value(pages)); }

// Working state of one matchFolders call. An index starts in its side's unpaired set and leaves it
// when pair records it, so later passes see only what is left. The folder vectors are held by
// reference and must outlive the run.
struct PairingRun {
  const std::vector<FolderRecord>& baseline;
  const std::vector<FolderRecord>& draft;
  std::set<int64_t> unpairedBaseline;
  std::set<int64_t> unpairedDraft;
  FolderPairs pairs;

  PairingRun(const std::vector<FolderRecord>& baselineFolders, const std::vector<FolderRecord>& draftFolders)
      : baseline(baselineFolders), draft(draftFolders) {
    for (int64_t i = 0; i < static_cast<int64_t>(baseline.size()); ++i) unpairedBaseline.insert(i);
    for (int64_t i = 0; i < static_cast<int64_t>(draft.size()); ++i) unpairedDraft.insert(i);
  }

  // Callers must pass two indexes that are still unpaired; otherwise an earlier pairing would be
  // overwritten in one map and left stale in the other.
  void pair(int64_t b, int64_t d) {
    unpairedBaseline.erase(b);
    unpairedDraft.erase(d);
    pairs.baselineToDraft[b] = d;
    pairs.draftToBaseline[d] = b;
  }

  // Searches paired folders too, so that duplicates of a record are seen even after one of them
  // has been used.
  std::vector<int64_t> indexesEncodedAs(const std::vector<FolderRecord>& folders, const Bytes& bytes) const {
    std::vector<int64_t> indexes;
    for (int64_t i = 0; i < static_cast<int64_t>(folders.size()); ++i) {
      if (folders[static_cast<size_t>(i)].encoded == bytes) indexes.push_back(i);
    }
    return indexes;
  }

  // The lowest unpaired draft folder with b's record, in b's container when there is one.
  std::optional<int64_t> unchangedDraftFolder(int64_t b) const {
    const FolderRecord& source = baseline[static_cast<size_t>(b)];
    std::optional<int64_t> elsewhere;
    // The set iterates in ascending order. With matches at draft 0 in another container and draft
    // 2 in the same one, the result is 2; without draft 2 it is 0.
    for (int64_t d : unpairedDraft) {
      const FolderRecord& candidate = draft[static_cast<size_t>(d)];
      if (candidate.encoded != source.encoded) continue;
      if (candidate.container == source.container) return d;
      if (!elsewhere) elsewhere = d;
    }
    return elsewhere;
  }
};

bool declares(const ReturnedOrderDraftOperationSet& operations, ReturnedOrderDraftOperation kind) {
  return operations.contains(kind);
}

// The apps a new draft folder gathers.
std::unordered_set<std::string> newFolderApps(const FolderRecord& folder,
                                              const PreservedFolderRecords& preservedFolderRecords) {
  // A record whose exact encoding is listed as preserved skips the strict three-key shape test of
  // newFolderAppIDs and needs only readable pages.
  if (preservedFolderRecords.contains(folder.encoded)) {
    const plist::Array* children = childrenOf(folder.record);
    if (children == nullptr) refuse();
    return appIDsOf(appLocations(*children));
  }
  return newFolderAppIDs(folder.record);
}

}  // namespace

// Runs four passes from strongest to weakest evidence, and their order matters because a pair once
// made is never reconsidered. The result holds pairs only: a baseline index missing from it is a
// removed folder, and a missing draft index is a new one.
FolderPairs matchFolders(const std::vector<FolderRecord>& baselineFolders,
                         const std::vector<FolderRecord>& draftFolders,
                         const ReturnedOrderDraftOperationSet& operations,
                         const std::unordered_set<std::string>& baselineHomeAppIDs, bool authoredTarget,
                         bool toleratesFolderPadding, bool matchesFoldersByMembers,
                         const PreservedFolderRecords& preservedFolderRecords,
                         const FolderRecordTargets& folderRecordTargets) {
  using enum ReturnedOrderDraftOperation;
  PairingRun run(baselineFolders, draftFolders);

  // Record targets: each names exactly one folder on each side.
  for (const auto& [source, target] : folderRecordTargets) {
    const std::vector<int64_t> sources = run.indexesEncodedAs(baselineFolders, source);
    const std::vector<int64_t> targets = run.indexesEncodedAs(draftFolders, target);
    // Record targets are accepted only for an authored target, so a single entry without that flag
    // ends the match.
    if (!authoredTarget) rejectAsAmbiguous();
    // Two folders with identical bytes make the target useless as evidence, as does a record that
    // is not found.
    if (sources.size() != 1 || targets.size() != 1) rejectAsAmbiguous();
    const int64_t b = sources.front();
    const int64_t d = targets.front();
    // Catches two targets that name the same folder: with A to T and B to T, the second finds T
    // already paired.
    if (!run.unpairedBaseline.contains(b) || !run.unpairedDraft.contains(d)) rejectAsAmbiguous();
    // Passing true for bound means identity is settled by the target, so children may be reordered
    // if that is declared.
    validateFolderPair(baselineFolders[static_cast<size_t>(b)].record, draftFolders[static_cast<size_t>(d)].record,
                       operations, true, toleratesFolderPadding);
    run.pair(b, d);
  }

  // Unchanged records, in place first.
  for (int64_t b = 0; b < static_cast<int64_t>(baselineFolders.size()); ++b) {
    if (!run.unpairedBaseline.contains(b)) continue;
    // No validateFolderPair call is needed, since equal encodings leave nothing to compare. A
    // match in another container is accepted here as well.
    if (std::optional<int64_t> d = run.unchangedDraftFolder(b)) run.pair(b, *d);
  }

  // Shared members at unchanged places.
  if (matchesFoldersByMembers && declares(operations, folderCreationOrRemoval) &&
      declares(operations, folderMembership) && !draftFolders.empty()) {
    // Pairs kept folders before the last pass counts leftovers. If a container had one folder and
    // now has that one plus a new one, the last pass would see one against two and reject; once
    // the kept one is paired here, only the new one remains.
    for (int64_t d = 0; d < static_cast<int64_t>(draftFolders.size()); ++d) {
      if (!run.unpairedDraft.contains(d)) continue;
      const plist::Array* children = childrenOf(draftFolders[static_cast<size_t>(d)].record);
      if (children == nullptr) refuse();
      const std::vector<int64_t> candidates =
          candidateBaselineFolders(0, static_cast<int64_t>(baselineFolders.size()), run.unpairedBaseline,
                                   baselineFolders, draftFolders, d, *children);
      // No candidate is not a failure: the folder may be new and is judged in the last pass. Two
      // candidates are a real ambiguity.
      if (candidates.empty()) continue;
      if (candidates.size() > 1) rejectAsAmbiguous();
      const int64_t c = candidates.front();
      validateFolderPair(baselineFolders[static_cast<size_t>(c)].record, draftFolders[static_cast<size_t>(d)].record,
                         operations, false, toleratesFolderPadding);
      run.pair(c, d);
    }
  }

  // What is left, container by container (the baseline's containers first, each in the
  // order of its first folder).
  std::vector<ContainerID> containers = folderContainers(run.unpairedBaseline, baselineFolders);
  // Adds containers that hold leftovers on the draft side only; without this, new folders there
  // would go unchecked.
  for (const ContainerID& container : folderContainers(run.unpairedDraft, draftFolders)) {
    if (std::find(containers.begin(), containers.end(), container) == containers.end()) {
      containers.push_back(container);
    }
  }
  for (const ContainerID& container : containers) {
    // Rebuilt from the live sets for each container. The list can name a baseline container twice,
    // and a second visit then finds its pair gone or just repeats the same check.
    std::vector<int64_t> leftBaseline;
    std::vector<int64_t> leftDraft;
    for (int64_t b : run.unpairedBaseline) {
      if (baselineFolders[static_cast<size_t>(b)].container == container) leftBaseline.push_back(b);
    }
    for (int64_t d : run.unpairedDraft) {
      if (draftFolders[static_cast<size_t>(d)].container == container) leftDraft.push_back(d);
    }
    if (!leftBaseline.empty() && !leftDraft.empty()) {
      // One leftover on each side is taken as the same folder; two against one gives no way to
      // choose.
      if (leftBaseline.size() > 1 || leftDraft.size() > 1) rejectAsAmbiguous();
      const FolderRecord& baselineFolder = baselineFolders[static_cast<size_t>(leftBaseline.front())];
      const FolderRecord& draftFolder = draftFolders[static_cast<size_t>(leftDraft.front())];
      // A bare record cannot tell a changed folder from a removed one and a new one.
      const plist::Dictionary body = bodyOf(baselineFolder.record);
      // True when the record has nothing beyond listType, displayName and iconLists. Any further
      // key would be in the body, which validateFolderPair requires to be unchanged and so
      // supports the pairing.
      const bool bare = body.size() == 1 && body.contains("listType");
      if (declares(operations, folderCreationOrRemoval) && bare && baselineFolder.encoded != draftFolder.encoded) {
        rejectAsAmbiguous();
      }
      validateFolderPair(baselineFolder.record, draftFolder.record, operations, false, toleratesFolderPadding);
      run.pair(leftBaseline.front(), leftDraft.front());
    } else if (!leftDraft.empty()) {
      if (!declares(operations, folderCreationOrRemoval)) refuse();
      for (int64_t d : leftDraft) {
        // A new folder may gather only apps that the baseline Home Screen already had, so it
        // cannot bring in an unknown app.
        for (const std::string& id : newFolderApps(draftFolders[static_cast<size_t>(d)], preservedFolderRecords)) {
          if (!baselineHomeAppIDs.contains(id)) refuse();
        }
      }
    } else if (!leftBaseline.empty()) {
      // A removed folder needs only the declaration; where its apps went is not examined here.
      if (!declares(operations, folderCreationOrRemoval)) refuse();
    }
  }
  return run.pairs;
}

// Returns if the difference between the two records is covered by the operations and throws
// otherwise. The body must match in both modes. With bound set, children may be reordered or
// replaced as declared; without it, membership must change and the remaining apps must stay put.
void validateFolderPair(const plist::Dictionary& baselineRecord, const plist::Dictionary& draftRecord,
                        const ReturnedOrderDraftOperationSet& operations, bool bound, bool toleratesPadding) {
  using enum ReturnedOrderDraftOperation;
  if (!sameBody(baselineRecord, draftRecord)) refuse();
  const plist::Array* baselineChildren = childrenOf(baselineRecord);
  const plist::Array* draftChildren = childrenOf(draftRecord);
  if (baselineChildren == nullptr || draftChildren == nullptr) refuse();
  // Declaring folderName does not allow a name to be dropped or blanked; the draft must still
  // carry visible text.
  if (!sameName(baselineRecord, draftRecord)) {
    if (!declares(operations, folderName) || !hasNonBlankName(draftRecord)) refuse();
  }
  const AppLocationMap baselineLocations = appLocations(*baselineChildren);
  const AppLocationMap draftLocations = appLocations(*draftChildren);
  // Padding counts as a difference in this comparison, so pages that differ only in padding go on
  // to the checks below.
  if (canonicalPages(*baselineChildren) == canonicalPages(*draftChildren)) return;

  if (bound) {
    // Forgives differences in trailing padding only, and needs no declared operation for them.
    if (toleratesPadding && canonicalPages(normalizedFolderPages(*baselineChildren)) ==
                                canonicalPages(normalizedFolderPages(*draftChildren))) {
      return;
    }
    // Picks the one operation that must be declared: [a, b] to [b, a] keeps the app set and needs
    // folderChildOrder, while [a, b] to [a, c] needs folderMembership.
    const bool reordered = sameAppSet(baselineLocations, draftLocations);
    if (declares(operations, reordered ? folderChildOrder : folderMembership)) return;
    refuse();
  }

  // A pure reorder is refused here even if folderChildOrder is declared, because unbound pairs are
  // identified by apps that keep their places.
  if (!declares(operations, folderMembership) || sameAppSet(baselineLocations, draftLocations)) refuse();
  for (const auto& [id, location] : baselineLocations) {
    if (!keepsLocationIfPresent(id, location, draftLocations)) refuse();
  }
}

// Examines the half-open range from..to, clamped to the vector: -1 to 10 with three folders visits
// 0, 1 and 2. A draft index outside its vector gives an empty result, not an error.
std::vector<int64_t> candidateBaselineFolders(int64_t from, int64_t to, const std::set<int64_t>& unpairedBaseline,
                                              const std::vector<FolderRecord>& baselineFolders,
                                              const std::vector<FolderRecord>& draftFolders, int64_t draftIndex,
                                              const plist::Array& draftChildren) {
  std::vector<int64_t> candidates;
  if (draftIndex < 0 || draftIndex >= static_cast<int64_t>(draftFolders.size())) return candidates;
  const FolderRecord& draftFolder = draftFolders[static_cast<size_t>(draftIndex)];
  const int64_t end = std::min(to, static_cast<int64_t>(baselineFolders.size()));
  for (int64_t i = std::max<int64_t>(from, 0); i < end; ++i) {
    if (!unpairedBaseline.contains(i)) continue;
    const FolderRecord& baselineFolder = baselineFolders[static_cast<size_t>(i)];
    if (baselineFolder.container != draftFolder.container) continue;
    // The try block sits inside the loop, so an exception drops this one folder and the search
    // goes on with the next.
    try {
      if (!sameBody(baselineFolder.record, draftFolder.record)) continue;
      if (!sameName(baselineFolder.record, draftFolder.record)) continue;
      const plist::Array* baselineChildren = childrenOf(baselineFolder.record);
      if (baselineChildren == nullptr) continue;
      const AppLocationMap baselineLocations = appLocations(*baselineChildren);
      const AppLocationMap draftLocations = appLocations(draftChildren);
      std::unordered_set<std::string> shared;
      for (const auto& [id, location] : baselineLocations) {
        if (draftLocations.contains(id)) shared.insert(id);
      }
      // The emptiness test is essential: the location check is true for an empty set, so folders
      // with no app in common would otherwise become candidates.
      if (!shared.empty() && sharedAppsKeepLocations(shared, baselineLocations, draftLocations)) {
        candidates.push_back(i);
      }
    } catch (const std::exception&) {
      // A record that cannot be read is no candidate.
    }
  }
  return candidates;
}

bool sharedAppsKeepLocations(const std::unordered_set<std::string>& ids, const AppLocationMap& first,
                             const AppLocationMap& second) {
  // An app missing from both maps passes, one missing from a single map fails, and otherwise the
  // locations must be equal.
  return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
    const auto inFirst = first.find(id);
    const auto inSecond = second.find(id);
    if (inFirst == first.end() || inSecond == second.end()) return inFirst == first.end() && inSecond == second.end();
    return inFirst->second == inSecond->second;
  });
}

// More lenient than sharedAppsKeepLocations: an app that has left the folder passes, and only one
// that is still there must not have moved.
bool keepsLocationIfPresent(const std::string& id, const AppLocation& location, const AppLocationMap& other) {
  const auto found = other.find(id);
  return found == other.end() || found->second == location;
}

std::unordered_set<std::string> newFolderAppIDs(const plist::Dictionary& record) {
  // Exactly these three keys are accepted, so a new folder cannot carry additional data. The test
  // also makes the unchecked find on listType below valid.
  if (record.size() != 3 || !record.contains("listType") || !record.contains("displayName") ||
      !record.contains("iconLists")) {
    refuse();
  }
  const std::string* listType = record.find("listType")->asString();
  if (listType == nullptr || *listType != "folder" || !hasNonBlankName(record)) refuse();
  const plist::Array* children = childrenOf(record);
  // At least one page is required, but a page may be empty, so the returned set can be empty too.
  if (children == nullptr || children->empty()) refuse();
  return appIDsOf(appLocations(*children));
}

plist::Array normalizedFolderPages(const plist::Array& children) {
  if (children.empty()) refuse();
  plist::Array pages;
  pages.reserve(children.size());
  for (const plist::Value& page : children) {
    const plist::Array* entries = page.asArray();
    if (entries == nullptr || entries->size() > kMaxFolderPageEntries) refuse();
    // A page that trims down to nothing is kept as an empty page, so a difference in page count
    // still shows when the results are compared.
    pages.emplace_back(trimTrailingPadding(*entries));
  }
  return pages;
}

plist::Array trimTrailingPadding(const plist::Array& list) {
  // Works on a copy and stops at the first entry from the end that is not padding. Padding between
  // apps stays, because removing it would shift the apps behind it.
  plist::Array trimmed = list;
  while (!trimmed.empty() && isFalsePadding(trimmed.back())) trimmed.pop_back();
  return trimmed;
}

// Gives one entry per valid index in ascending order and keeps repeats: indexes 0 and 2 in the
// same container yield it twice. Indexes outside the vector are skipped.
std::vector<ContainerID> folderContainers(const std::set<int64_t>& indexes, const std::vector<FolderRecord>& folders) {
  std::vector<ContainerID> containers;
  for (int64_t index : indexes) {
    if (index >= 0 && index < static_cast<int64_t>(folders.size())) {
      containers.push_back(folders[static_cast<size_t>(index)].container);
    }
  }
  return containers;
}

}  // namespace tessaloom::projections::ModernStructuralApplyProjection
