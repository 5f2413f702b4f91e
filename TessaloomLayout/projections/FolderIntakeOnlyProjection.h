// The folder intake profile: a draft that differs from the phone's Home Screen by exactly
// one app moved from the end of a Home page into a folder on that page, or from the end
// of such a folder back onto the page, and by nothing else.
//
// The profile is derived from the raw icon states (the phone's `iconState` and a richer
// proposal's `expectedReturnedOrder`: list 0 the Dock, list i + 1 Home page i), never from
// a Layout, and the proposal's modern payload is then checked to pin everything else.
// Every refusal of the profile and of its pinned-state check is the one value
// DedicatedLayoutBridgeError(collateralChange), which callers read as "this profile does
// not apply"; every refusal of the evaluation on the Apply path is
// editor::RicherLayoutDraftEncoderError(invalidArchive), except that the projection of
// the proposal passes on the collateralChange of the raw-record projection it uses. Errors
// of the property-list reader, of the canonical encoder and of the importer pass through
// unchanged. Every
// operation is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::projections::FolderIntakeOnlyProjection {

// --- Types ---

enum class Direction {
  homeToFolder,  // the app leaves the end of a Home page and becomes a folder's last child
  folderToHome,  // the app leaves the end of the folder's only page and ends the Home page
};

// The case name, e.g. "homeToFolder".
const char* rawValue(Direction direction);
// Exactly the two case names; none for anything else.
std::optional<Direction> directionFromRaw(std::string_view raw);

struct Profile {
  Direction direction = Direction::homeToFolder;
  std::string homePageID;          // the Home page holding the folder and the app's Home position
  int64_t homePageArrayIndex = 0;  // that page's list in the raw icon state (page index + 1)
  int64_t sourceRawIndex = 0;      // the app's index in that page's raw list
  std::string appBundleIdentifier;
  int64_t folderRawIndex = 0;        // the folder's index in that page's raw list
  int64_t folderChildPageIndex = 0;  // always 0: the folder has one page
  int64_t folderChildSlotIndex = 0;  // the app's slot on the folder page
  std::string folderDisplayName;

  bool operator==(const Profile&) const = default;
};

// What the raw icon states say about the move, before page ids are attached.
struct RawProfile {
  Direction direction = Direction::homeToFolder;
  int64_t pageIndex = 0;  // zero-based Home page index
  int64_t sourceRawIndex = 0;
  std::string appIdentifier;
  int64_t folderRawIndex = 0;
  int64_t childSlotIndex = 0;
  std::string folderDisplayName;

  bool operator==(const RawProfile&) const = default;
};

// The one folder on the changed page that received or gave up the app.
struct FolderCandidate {
  int64_t rawIndex = 0;
  std::string displayName;
  plist::Array baseChildren;
  plist::Array expectedChildren;
};

// --- Raw records ---

// The "displayIdentifier" of an app record: a dictionary without "listType", "iconType"
// absent or "app", "displayIdentifier" of 1 to 255 UTF-8 bytes, "bundleIdentifier" equal
// to it and a non-empty "bundleVersion". None for any other entry.
std::optional<std::string> rawAppIdentifier(const plist::Value& record);
// Exactly the keys "listType", "displayName" and "iconLists", and "listType" "folder".
bool isPlainFolderRecord(const plist::Dictionary& record);
// The list when it is not empty and every entry is an app record, after dropping trailing
// `false` placeholders when `dropTrailingPlaceholders`; none otherwise.
std::optional<plist::Array> appChildren(const plist::Array& records, bool dropTrailingPlaceholders);

// --- Pinned state ---

struct Pin {
  std::string pageID;
  int64_t cellIndex = 0;  // row × grid columns + column of the top-left cell

  bool operator==(const Pin&) const = default;
};

struct WidgetPin {
  std::string widgetID;
  std::string pageID;
  model::CellRect cells;

  bool operator==(const WidgetPin&) const = default;
};

using AppPins = std::map<std::string, Pin>;           // by app id
using WidgetPins = std::map<std::string, WidgetPin>;  // by the widget's "displayIdentifier"
using CanonicalRecordSet = std::set<std::vector<uint8_t>>;

// Checks that the proposal's modern payload is the wire form of its expected returned
// order, names every page by its trial UUID, pins every Home app and widget where it
// stands, and leaves every app but the moved one where it stood on the phone.
void verifyPinnedState(const model::DeviceLayoutState& phoneState, const encoders::RicherLayoutDraftProposal& proposal,
                       const RawProfile& raw, const Profile& profile);

// Every app placed on a Home page; a later placement of the same app wins.
AppPins appPins(const model::Layout& layout);
// Every widget placed on a Home page, by its record's "displayIdentifier".
WidgetPins widgetPins(const model::Layout& layout);
// The "displayIdentifier" of a top-level app entry (no length bound, no "bundleVersion"
// needed, "bundleIdentifier" optional but equal when present).
std::optional<std::string> topLevelAppIdentifier(const plist::Value& entry);
// A number that is not a Boolean and holds a whole value.
std::optional<int64_t> integerValue(const plist::Value* value);
// Whether the folder's captured record is canonically equal to `record`.
bool folderMatchesRecord(const model::Folder& folder, const plist::Value& record);
// The wire form of one raw entry: placeholders, widgets, kept records and app records
// with "iconType" unchanged, folders with their pages projected, plain app records
// replaced by their identifier.
plist::Value projectRawItem(const plist::Value& entry, const std::set<std::string>& appIDs,
                            const CanonicalRecordSet& preservedRecords);
plist::Array projectRawList(const plist::Value& list, const std::set<std::string>& appIDs,
                            const CanonicalRecordSet& preservedRecords);
// The lists from `first` on, each projected.
std::vector<plist::Array> projectRawPages(const plist::Array& lists, size_t first, const std::set<std::string>& appIDs,
                                          const CanonicalRecordSet& preservedRecords);
// The canonical encodings of the items' captured records, in order.
std::vector<std::vector<uint8_t>> canonicalRecords(const std::vector<model::PreservedItem>& items);

// --- Profile ---

// The profile of a proposal that moves exactly one app between a Home page and a folder
// on it. Never empty: anything else throws the refusal.
Profile profile(const model::DeviceLayoutState& phoneState, const encoders::RicherLayoutDraftProposal& proposal);

// The move as the two raw icon states show it.
RawProfile rawProfile(std::span<const uint8_t> baselineIconState, std::span<const uint8_t> expectedIconState,
                      const std::vector<std::string>& baselinePageIDs, const std::vector<std::string>& draftPageIDs,
                      const reading::ReturnedOrderDraftOperationSet& operations,
                      const std::set<std::string>& changedAppIDs);

// Every folder record of a raw list, by its index.
std::map<int64_t, plist::Dictionary> folderRecordsByIndex(const plist::Array& list);
// The folder at `index` when it took in (or gave up) exactly `app` and nothing else
// changed in it. Throws only the canonical encoder's errors.
std::optional<FolderCandidate> folderCandidate(int64_t index, const std::map<int64_t, plist::Dictionary>& baseFolders,
                                               const std::map<int64_t, plist::Dictionary>& expectedFolders,
                                               Direction direction, const std::string& app);
void checkFolderChildren(const plist::Array& baseChildren, const plist::Array& expectedChildren, const std::string& app,
                         Direction direction);
void checkPageSiblings(const plist::Array& basePage, const plist::Array& expectedPage, int64_t folderIndex,
                       Direction direction);
// The record is a folder found on the Home pages exactly once, at (pageIndex, folderIndex).
void checkFolderRecordUnique(const plist::Array& state, const plist::Value& record, int64_t pageIndex,
                             int64_t folderIndex);
// Dictionaries anywhere in `state` whose "displayIdentifier" is `app`.
int64_t countAppRecords(const std::string& app, const plist::Value& state);

// The app's captured record, checked to be an app record of that identifier. Throws
// invalidArchive or the reader's error.
plist::Dictionary appRawRecord(const model::Layout& layout, const std::string& appID);
// Whether the folder differs between the two indexes (missing on one side counts).
bool folderDiffers(const std::string& folderID, const std::map<std::string, model::Folder>& first,
                   const std::map<std::string, model::Folder>& second);

// --- Evaluation on the Apply path ---

// The richer proposal rebuilt on the phone's current raw state: the one app record moved
// there, the modern pages projected from the result, and nothing asked for but the
// folder membership change.
encoders::RicherLayoutDraftProposal projectProposal(const model::DeviceLayoutState& deviceState,
                                                    const encoders::RicherLayoutDraftProposal& proposal,
                                                    const model::Layout& source, const model::Layout& baseline,
                                                    const model::Layout& draft);
// Moves the app record inside `rawState` (the device's parsed lists) as the draft moved it.
void applyIntakeToIconState(plist::Array& rawState, const model::Layout& source, const model::Layout& baseline,
                            const model::Layout& draft, const std::vector<std::string>& baselinePageIDs);
encoders::RicherLayoutDraftProposal projectedProposal(std::vector<uint8_t> payload,
                                                      std::vector<uint8_t> expectedReturnedOrder,
                                                      const encoders::RicherLayoutDraftProposal& proposal);
// Checks the profile and the projected proposal against the layouts, the installed-app
// inventory and the raw records.
void verifyProjection(const model::DeviceLayoutState& deviceState, const model::Layout& source,
                      const model::Layout& baseline, const model::Layout& draft,
                      const encoders::RicherLayoutDraftProposal& projected, const Profile& profile);
// Nothing but the app's move between page `homePageID` and one folder differs.
void requireOnlyIntakeChanges(const model::Layout& baseline, const model::Layout& draft, const std::string& homePageID,
                              const std::string& appID, Direction direction);

// The app identifiers of a folder record's single page; none unless every entry is an app
// record (an empty page gives none).
std::optional<std::vector<std::string>> rawFolderChildIDs(const plist::Value& record);
// The single, non-empty page of a folder record whose entries are distinct app records;
// throws invalidArchive otherwise.
plist::Array rawFolderChildren(const plist::Value& record);
// The dictionary without "iconLists"; throws invalidArchive for anything else.
plist::Dictionary removingIconLists(const plist::Value& record);
// The index when the two are canonically equal; none otherwise, also when either fails to
// encode.
std::optional<int64_t> canonicalMatchIndex(int64_t index, const plist::Value& record,
                                           const plist::Dictionary& dictionary);
// The child ids of a folder with one page, trailing empty slots ignored; none when the
// page holds no child or an empty slot stands before a child.
std::optional<std::vector<std::string>> singlePageChildIDs(const model::Folder& folder);
// The Home page id and placement of the only placement of that item; none when there is
// none or more than one.
std::optional<std::pair<std::string, model::Placement>> uniquePlacement(const std::string& itemID,
                                                                        model::Item::Kind kind,
                                                                        const model::Layout& layout);
std::vector<std::string> pageIDs(const std::vector<model::Page>& pages);
std::vector<std::string> folderIDs(const model::SharedList<model::Folder>& folders);
std::vector<std::string> placedAppIDs(const std::vector<model::Placement>& placements);
const model::App* firstApp(const std::vector<model::App>& apps, const std::string& id);
const model::Folder* firstFolder(const model::SharedList<model::Folder>& folders, const std::string& id);
std::vector<model::App> appsWithID(const std::vector<model::App>& apps, const std::string& id);
std::vector<model::Placement> allPlacements(const std::vector<model::Page>& pages);
// Removes and returns the last entry; the list must not be empty.
plist::Value removeLastRecord(plist::Array& list);

}  // namespace tessaloom::projections::FolderIntakeOnlyProjection
