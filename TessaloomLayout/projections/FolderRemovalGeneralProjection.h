// What the general folder removal profile stands on: the change kinds such a draft must
// and may make, the record of one removed folder, and small pure routines over ids,
// counts and raw folder records. The refusal of these routines is
// editor::RicherLayoutDraftEncoderError(invalidArchive).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::projections::FolderRemovalGeneralProjection {

// folderCreationOrRemoval and folderMembership. Built once, read-only afterwards.
const reading::ReturnedOrderDraftOperationSet& requiredOperations();
// The required kinds plus appPlacement, withinPageAppOrder and crossPageAppMove.
const reading::ReturnedOrderDraftOperationSet& permittedOperations();

struct RemovedFolder {
  std::string homePageID;            // the Home page whose raw list held the folder
  int64_t sourceFolderRawIndex = 0;  // its index in that raw list
  std::string folderDisplayName;
  std::vector<std::string> childBundleIdentifiers;  // in folder order

  bool operator==(const RemovedFolder&) const = default;
};

struct Profile {
  // By home page id, then raw index (sortRemovedFolders).
  std::vector<RemovedFolder> removedFolders;
  // One per app directly on a Home page of the draft, by app id (sortFixedAppLocations).
  std::vector<encoders::RicherLayoutFixedLocation> fixedAppLocations;

  bool operator==(const Profile&) const = default;
};

struct RawFolder {
  int64_t pageIndex = 0;
  int64_t rawIndex = 0;
  plist::Dictionary record;
};

struct RawLocation {
  int64_t pageIndex = 0;
  int64_t rawIndex = 0;

  bool operator==(const RawLocation&) const = default;
};

struct RawLocationHash {
  size_t operator()(const RawLocation& location) const;
};

struct RawChild {
  std::string id;
  plist::Dictionary record;
};

std::vector<std::string> childIDs(const std::vector<RawChild>& children);
// Inserts the ids one by one; false at the first one already present (those before it
// stay inserted).
bool insertAllNew(const std::vector<RawChild>& children, std::set<std::string>& ids);
// Counts one more occurrence; throws invalidArchive when the id is then not counted once.
void countOccurrence(const std::string& id, std::map<std::string, int64_t>& counts);
bool allCountsOne(const std::map<std::string, int64_t>& counts);
bool sameKeys(const std::map<std::string, int64_t>& a, const std::map<std::string, int64_t>& b);
// Every present child, page by page and slot by slot.
std::vector<std::string> folderChildIDs(const std::vector<std::vector<std::optional<std::string>>>& pages);
std::vector<std::string> presentIDs(const std::vector<std::optional<std::string>>& page);
// Defined in the layout, not excluded, and not an app of the Dock.
bool isMovableApp(const std::string& appID, const model::Layout& layout, const std::set<std::string>& excluded);
// The id when `placements` holds a different placement for it.
std::optional<std::string> changedPlacementID(const std::string& id, const model::Placement& placement,
                                              const std::unordered_map<std::string, model::Placement>& placements);
// The index when the entry is a folder record whose canonical form equals that of
// `folderRecord`. Serialisation and canonicalisation errors are thrown.
std::optional<int64_t> matchingFolderIndex(int64_t index, const plist::Value& entry,
                                           const std::vector<uint8_t>& folderRecord);
// Stable: by home page id (NFC, then code point), then raw index.
void sortRemovedFolders(std::vector<RemovedFolder>& folders);
// Stable: by app id (NFC, then code point).
void sortFixedAppLocations(std::vector<encoders::RicherLayoutFixedLocation>& locations);

// --- The raw-state profile ---
//
// A draft of this profile removes one or more Home page folders, whose apps land directly
// on a Home page or inside a folder that stays, while apps may also move on and between
// pages, and nothing else changes. It is decided twice: `profile` on the phone's raw icon
// states, and `evaluate` on the layouts, the captured raw state and the installed-app
// inventory. Both give the same Profile; both are pure.

// The profile of a proposal that removes folders, checked on the baseline Read's raw icon
// state and the icon state expected back: the removed folders and the pins of every app
// directly on a Home page. Refuses with DedicatedLayoutBridgeError(collateralChange);
// passes on the property-list reader's errors for the icon states and the payload, the
// canonical form's errors where a comparison must succeed, and the errors of the
// structural projection.
Profile profile(const model::DeviceLayoutState& baseline, const encoders::RicherLayoutDraftProposal& proposal);

// A raw icon state once read: the Dock's raw list, then one raw list per Home page.
using RawState = std::vector<plist::Array>;
// [folder page index, raw slot index]; empty slots are counted.
using ChildLocation = std::array<int64_t, 2>;
using ChildLocations = std::map<std::string, ChildLocation>;

// The icon state's raw lists: an array of at least two arrays. Passes on the reader's
// error; refuses (collateralChange) any other shape.
RawState readRawState(std::span<const uint8_t> iconState);

// The app id of a raw entry: a dictionary without "listType", whose "iconType" is "app"
// when present, with a non-empty text "displayIdentifier", and a text "bundleIdentifier"
// (when it is text) equal to it. None for every other entry.
std::optional<std::string> appIdentifier(const plist::Value& entry);
// Every folder record on the Home pages (not the Dock), page by page in raw order.
std::vector<RawFolder> rawFolders(const RawState& state);
// The apps of a folder record, page by page: a non-empty "folder" record whose
// "iconLists" is a non-empty list of lists of at most 9 entries, each `false` (an empty
// slot, skipped) or an app, no app twice. Refuses (collateralChange) anything else.
std::vector<RawChild> rawChildren(const plist::Dictionary& record);
// Where each app of the folder stands; reads and refuses as rawChildren.
ChildLocations childLocations(const plist::Dictionary& record);
// Every app entry directly on a Home page, grouped by id in page and raw order.
std::map<std::string, std::vector<RawLocation>> directAppLocations(const RawState& state);
// How many children of the Home page folders carry the id. Passes on rawChildren's refusal.
int64_t folderMembershipCount(const std::string& id, const RawState& state);
// How many entries of the Dock (folders not opened) carry the id.
int64_t dockAppCount(const std::string& id, const RawState& state);
// The records without "displayName" and "iconLists" are canonically equal. Passes on the
// canonical form's errors.
bool recordsMatchApartFromNameAndChildren(const plist::Dictionary& a, const plist::Dictionary& b);
// The records' "displayName" entries (or their absence) are canonically equal.
bool sameDisplayName(const plist::Dictionary& a, const plist::Dictionary& b);
// The baseline folders not yet matched, on the draft folder's page, that differ from it in
// name-free content only by their children and share at least one child at the same
// place. A baseline folder that cannot be compared is no candidate. Ascending indexes.
std::vector<size_t> contentMatchCandidates(const RawFolder& draftFolder, const std::vector<RawFolder>& baseline,
                                           const std::vector<bool>& matched);
// A kept folder stays on its page, keeps its name and everything but its children, and
// the children it keeps keep their places. Refuses (collateralChange); passes on the
// errors of the readings and canonical forms.
void checkRetainedFolder(const RawFolder& baseline, const RawFolder& draft);
// Each location names an app of `appIDs` once, on a page of `pageIDs`, on a cell of the
// 4 x 6 grid with a consistent cell index, alone on its cell, and every app of `appIDs`
// has one.
bool fixedLocationsFit(const std::vector<encoders::RicherLayoutFixedLocation>& locations,
                       const std::set<std::string>& appIDs, const std::vector<std::string>& pageIDs);
// fixedLocationsFit, refusing with collateralChange.
void checkFixedLocations(const std::vector<encoders::RicherLayoutFixedLocation>& locations,
                         const std::set<std::string>& appIDs, const std::vector<std::string>& pageIDs);
// The payload's four keys, one list and one trial UUID per page, bound as the proposal
// says, and metadata only for those UUIDs. Refuses (collateralChange); passes on the
// reader's error.
void checkModernPayload(const encoders::RicherLayoutDraftProposal& proposal, size_t pageCount);

// --- The layout evaluation ---

// Whether the draft removes a folder of the baseline and changes only kinds within the
// profile's sets. Never throws.
bool classify(const model::Layout& baseline, const model::Layout& draft);

// The profile of an encoded draft of this kind, proven on the layouts, the baseline Read's
// raw icon state and the installed-app inventory captured with it. `baselineAgain` must
// equal `baseline`. Refuses with invalidArchive, and with collateralChange for a raw state
// that is not a list of at least two lists; passes on the readers' errors, the canonical
// form's errors of the raw folder search, the inventory report's errors and those of the
// structural projection.
Profile evaluate(const model::DeviceLayoutState& baselineState, const model::Layout& baseline,
                 const model::Layout& baselineAgain, const model::Layout& draft,
                 const encoders::RicherLayoutDraftProposal& proposal);

using PagePlacements = std::unordered_map<std::string, model::Placement>;

// Each app placed on a Home page, by id; an app placed twice refuses.
PagePlacements pageAppPlacements(const model::Layout& layout);
// Occurrences of each app among the Dock's apps, the Home pages' apps and every folder's
// children; a second occurrence refuses.
std::map<std::string, int64_t> appOccurrenceCounts(const model::Layout& layout);
// Where each app of the folder stands; an app twice refuses.
ChildLocations layoutChildLocations(const model::Folder& folder);
// The apps placed in both, at different placements.
std::set<std::string> movedAppIDs(const PagePlacements& baseline, const PagePlacements& draft);
// The one folder record of `rawList` whose canonical form is that of `folderRecord`, by
// raw index. Refuses unless exactly one matches; passes on the canonical form's errors.
int64_t locateFolderRecord(const plist::Array& rawList, const model::Bytes& folderRecord);
// Every child is an app of the baseline that the inventory names at the version its raw
// entry carries, reviewed as present on the Home Screen. Refuses; passes on the
// inventory report's and the reader's errors.
void checkChildInventory(const model::Layout& baseline, const std::vector<RawChild>& rawChildren,
                         const std::vector<std::string>& children);

}  // namespace tessaloom::projections::FolderRemovalGeneralProjection
