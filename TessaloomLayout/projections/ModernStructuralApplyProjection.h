// The structural apply projection: is the icon state an Apply expects the phone to return
// nothing more than the baseline icon state changed by the kinds of change the draft
// declares? Both states are compared as raw property lists, never through the layout
// model. Every raw entry is an app leaf (known by its display identifier), a folder
// record, a `false` padding entry or an opaque record (a widget record or anything else).
// Apps may move where the declared kinds allow, every app's own leaf record must survive
// byte for byte, opaque records keep their places (or, for an authored target, at least
// survive), and folders are paired between the two states and checked against the
// declared kinds.
//
// Every refusal throws DedicatedLayoutBridgeError: collateralChange, or
// folderIdentityUnresolved where folders cannot be paired safely. Property-list reader
// errors (plist::PlistError) and canonical-form errors (model::ApplyRecoveryError) pass
// through unchanged. Everything here is a pure function of its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::projections::ModernStructuralApplyProjection {

// appLibraryMembership, dockOrder, dockMembership, folderName, folderMembership,
// folderChildOrder, folderCreationOrRemoval, pageTopology, existingFolderPlacement,
// widgetPlacement.
inline const reading::ReturnedOrderDraftOperationSet& structuralOperations() {
  using enum reading::ReturnedOrderDraftOperation;
  static const reading::ReturnedOrderDraftOperationSet kinds{
      appLibraryMembership,    dockOrder,        dockMembership,          folderName,
      folderMembership,        folderChildOrder, folderCreationOrRemoval, pageTopology,
      existingFolderPlacement, widgetPlacement};
  return kinds;
}

// appPlacement, withinPageAppOrder, crossPageAppMove.
inline const reading::ReturnedOrderDraftOperationSet& appOrderOperations() {
  using enum reading::ReturnedOrderDraftOperation;
  static const reading::ReturnedOrderDraftOperationSet kinds{appPlacement, withinPageAppOrder, crossPageAppMove};
  return kinds;
}

using Bytes = std::vector<uint8_t>;
// Canonical bytes of a baseline folder record to those of the draft record it becomes.
using FolderRecordTargets = std::map<Bytes, Bytes>;
// Canonical bytes of draft folder records kept exactly as captured.
using PreservedFolderRecords = std::set<Bytes>;

// ---------------------------------------------------------------------------------------
// The two entry points.

// The general structural check. `authoredTarget` is true only for an authored target whose
// native geometry has been checked; `folderRecordTargets` and `preservedFolderRecords`
// come from that check and are empty otherwise. `toleratesFolderPadding` lets a pair bound
// by a record target differ in trailing padding of its folder pages;
// `matchesFoldersByMembers` lets folders be paired by the apps they share.
void projectExpectedState(std::span<const uint8_t> baselineIconState, std::span<const uint8_t> expectedIconState,
                          const std::vector<std::string>& baselinePageIDs, const std::vector<std::string>& draftPageIDs,
                          const reading::ReturnedOrderDraftOperationSet& operations, bool authoredTarget,
                          const FolderRecordTargets& folderRecordTargets,
                          const PreservedFolderRecords& preservedFolderRecords, bool toleratesFolderPadding,
                          bool matchesFoldersByMembers);

// The folder-name profile: exactly one folder on a Home page renamed, nothing else
// changed. `operations` must be exactly {folderName}.
void checkNoCollateralChange(std::span<const uint8_t> baselineIconState, std::span<const uint8_t> expectedIconState,
                             const std::vector<std::string>& baselinePageIDs,
                             const std::vector<std::string>& draftPageIDs,
                             const reading::ReturnedOrderDraftOperationSet& operations);

// ---------------------------------------------------------------------------------------
// Raw entries and what is kept of them.
//
// An icon state is an array of raw lists: raw list 0 is the Dock, raw list k is Home
// page k. A raw index is an entry's 0-based position in its raw list.

// One raw container of an icon state: a Home page by its page ID, or the Dock.
struct ContainerID {
  enum class Kind { page, dock };

  Kind kind = Kind::dock;
  std::string pageID;  // empty for the Dock

  static ContainerID page(std::string id) { return ContainerID{Kind::page, std::move(id)}; }
  static ContainerID dock() { return ContainerID{}; }

  bool operator==(const ContainerID&) const = default;
};

struct ContainerIDHash {
  size_t operator()(const ContainerID& container) const noexcept;
};

// A non-app entry kept by identity: the canonical bytes of an opaque record, or the index
// of a folder record in its side's folder list.
struct OpaqueToken {
  enum class Kind { record, folder };

  Kind kind = Kind::record;
  Bytes recordBytes;        // record only
  int64_t folderIndex = 0;  // folder only

  static OpaqueToken record(Bytes bytes) { return OpaqueToken{Kind::record, std::move(bytes), 0}; }
  static OpaqueToken folder(int64_t index) { return OpaqueToken{Kind::folder, {}, index}; }

  // Same kind and the same payload of that kind.
  bool operator==(const OpaqueToken& other) const {
    if (kind != other.kind) return false;
    return kind == Kind::record ? recordBytes == other.recordBytes : folderIndex == other.folderIndex;
  }
};

// What one container holds, without where within the raw list each entry stood: the
// order of the apps among themselves, of the tokens among themselves, and the padding.
struct ContainerSnapshot {
  std::vector<std::string> appIDs;  // app leaves, in raw order
  std::vector<OpaqueToken> tokens;  // folder and opaque records, in raw order
  int64_t padding = 0;              // `false` padding entries

  bool operator==(const ContainerSnapshot&) const = default;
};

using ContainerSnapshots = std::unordered_map<ContainerID, ContainerSnapshot, ContainerIDHash>;

// One folder record of a side, as met in its container.
struct FolderRecord {
  ContainerID container;
  plist::Dictionary record;
  Bytes encoded;  // canonical bytes of the whole record
  Bytes shell;    // canonical bytes of the record without "displayName" and "iconLists"
};

// App identifier to the canonical bytes of that app's leaf entry, over a whole side.
using LeafRecords = std::unordered_map<std::string, Bytes>;

// Where an app stands in a list of raw lists (for a folder: folder page and raw index on
// it). Raw indexes count padding.
struct AppLocation {
  int64_t listIndex = 0;
  int64_t rawIndex = 0;

  bool operator==(const AppLocation&) const = default;
};

using AppLocationMap = std::unordered_map<std::string, AppLocation>;

// A boolean false (not the number 0, not true).
bool isFalsePadding(const plist::Value& entry);
// A dictionary whose "listType" is the string "folder".
const plist::Dictionary* asFolderRecord(const plist::Value& entry);

// The app identifier of a raw entry, or none for a folder, list, widget or other record.
// Refuses an entry that claims to be an app but is malformed.
std::optional<std::string> appLeafIdentifier(const plist::Value& entry);

// Every app of a list of raw lists (each element must be an array) by location; padding
// is skipped. Refuses any other entry and an app met twice.
AppLocationMap appLocations(const plist::Array& lists);

// Snapshots one raw list, appending its folder records to `folders` and its app leaves to
// `leafRecords`. Refuses an app already in `leafRecords`. Folder children are not read.
ContainerSnapshot snapshotContainer(const plist::Array& rawList, const ContainerID& container,
                                    std::vector<FolderRecord>& folders, LeafRecords& leafRecords);

// Adds the app leaves of a folder's pages to `leafRecords`. Refuses a folder whose
// "iconLists" is not an array of arrays or holds anything but apps and padding, and an
// app already recorded.
void recordFolderChildren(const plist::Dictionary& folderRecord, LeafRecords& leafRecords);

// The payloads of every record token of every snapshot, sorted by their bytes.
std::vector<Bytes> sortedRecordTokens(const ContainerSnapshots& snapshots);

// The apps of the snapshots of the given pages, page by page in the given order.
std::vector<std::string> homeAppIDs(const std::vector<std::string>& pageIDs, const ContainerSnapshots& snapshots);

// ---------------------------------------------------------------------------------------
// Folder pairing.

// Folder index to folder index, both ways.
struct FolderPairs {
  std::unordered_map<int64_t, int64_t> baselineToDraft;
  std::unordered_map<int64_t, int64_t> draftToBaseline;

  bool operator==(const FolderPairs&) const = default;
};

// Decides which baseline folder became which draft folder: by record target, by unchanged
// record, by shared members (when `matchesFoldersByMembers`), then the one folder left on
// each side of a container. Every pair, new and removed folder is checked against
// `operations`. Ambiguities throw folderIdentityUnresolved, other refusals
// collateralChange.
FolderPairs matchFolders(const std::vector<FolderRecord>& baselineFolders,
                         const std::vector<FolderRecord>& draftFolders,
                         const reading::ReturnedOrderDraftOperationSet& operations,
                         const std::unordered_set<std::string>& baselineHomeAppIDs, bool authoredTarget,
                         bool toleratesFolderPadding, bool matchesFoldersByMembers,
                         const PreservedFolderRecords& preservedFolderRecords,
                         const FolderRecordTargets& folderRecordTargets);

// Checks that a paired draft folder differs from its baseline only as `operations` allow.
// `bound` is true for a pair from a record target.
void validateFolderPair(const plist::Dictionary& baselineRecord, const plist::Dictionary& draftRecord,
                        const reading::ReturnedOrderDraftOperationSet& operations, bool bound, bool toleratesPadding);

// The unpaired baseline folders in [from, to) of draft folder `draftIndex`'s container,
// body and name that share at least one app with it, every shared app at the same place.
// Ascending; never throws for a malformed record (it is just no candidate).
std::vector<int64_t> candidateBaselineFolders(int64_t from, int64_t to, const std::set<int64_t>& unpairedBaseline,
                                              const std::vector<FolderRecord>& baselineFolders,
                                              const std::vector<FolderRecord>& draftFolders, int64_t draftIndex,
                                              const plist::Array& draftChildren);

// Every identifier of `ids` is at the same location in both maps, or in neither.
bool sharedAppsKeepLocations(const std::unordered_set<std::string>& ids, const AppLocationMap& first,
                             const AppLocationMap& second);

// `other` is empty, lacks `id`, or has it at `location`.
bool keepsLocationIfPresent(const std::string& id, const AppLocation& location, const AppLocationMap& other);

// The apps of a new folder, whose record must hold exactly "listType" "folder", a
// non-blank "displayName" and non-empty "iconLists" pages of apps.
std::unordered_set<std::string> newFolderAppIDs(const plist::Dictionary& record);

// A folder's pages (non-empty, at most 9 entries each) without their trailing padding.
plist::Array normalizedFolderPages(const plist::Array& children);

// The list without the `false` padding at its end.
plist::Array trimTrailingPadding(const plist::Array& list);

// The containers of the given folders, in index order.
std::vector<ContainerID> folderContainers(const std::set<int64_t>& indexes, const std::vector<FolderRecord>& folders);

}  // namespace tessaloom::projections::ModernStructuralApplyProjection
