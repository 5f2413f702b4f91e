// What the general folder removal profile stands on: the change kinds such a draft must
// and may make, the record of one removed folder, and small pure routines over ids,
// counts and raw folder records. The refusal of these routines is
// editor::RicherLayoutDraftEncoderError(invalidArchive).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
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

}  // namespace tessaloom::projections::FolderRemovalGeneralProjection
