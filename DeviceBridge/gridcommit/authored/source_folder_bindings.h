// The proof an authored target gives for every folder of the phone: each folder of the
// baseline (Dock included) is bound once, through a copy of its raw record, to a local
// folder ID of the editor; each fixed folder location pins one folder of the expected
// state, which is then retained (its local ID is a bound source folder), new, or the
// restoration of a folder captured earlier. Folder UUIDs stay with their folders and
// collide with nothing; removals, creations and folder children returning to the pages
// need their operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/structural_folder_matching.h"
#include "DeviceBridge/gridcommit/state/structural_snapshot.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* AUTHORED_BINDINGS_MALFORMED_MESSAGE = "Authored source folder bindings are malformed.";
inline constexpr const char* AUTHORED_TARGET_FOLDER_PIN_COUNT_MESSAGE =
    "Every authored target folder needs one exact target pin.";
inline constexpr const char* AUTHORED_BINDING_SCHEMA_MESSAGE =
    "An authored source folder binding has an unsupported schema.";
inline constexpr const char* AUTHORED_SOURCE_IDENTITY_MESSAGE = "An authored source folder identity is invalid.";
inline constexpr const char* AUTHORED_LOCAL_IDS_AMBIGUOUS_MESSAGE = "Authored source folder local IDs are ambiguous.";
inline constexpr const char* AUTHORED_SOURCE_RECORD_INVALID_MESSAGE = "An authored source folder record is invalid.";
inline constexpr const char* AUTHORED_SOURCE_RECORD_STALE_MESSAGE =
    "An authored source folder record is ambiguous or stale.";
inline constexpr const char* CAPTURED_SOURCE_UUIDS_DUPLICATED_MESSAGE = "Captured source folder UUIDs are duplicated.";
inline constexpr const char* CAPTURED_SOURCE_UUID_COLLIDES_MESSAGE =
    "A captured source folder UUID collides with an app or widget.";
inline constexpr const char* AUTHORED_SOURCE_ID_UUID_COLLISION_MESSAGE =
    "An authored source folder ID collides with a captured folder UUID.";
inline constexpr const char* SOURCE_FOLDER_BINDING_REQUIRED_MESSAGE =
    "Every current source folder requires one raw-record binding.";
inline constexpr const char* AUTHORED_LOCAL_ID_UUID_COLLISION_MESSAGE =
    "An authored source folder local ID collides with a captured UUID.";
inline constexpr const char* RESTORATION_BINDINGS_MALFORMED_MESSAGE =
    "Captured folder restoration bindings are malformed.";
inline constexpr const char* RESTORATION_BINDING_SCHEMA_MESSAGE =
    "A captured folder restoration binding has an unsupported schema.";
inline constexpr const char* RESTORATION_IDENTITY_MESSAGE = "A captured folder restoration identity is invalid.";
inline constexpr const char* RESTORATION_RECORD_INVALID_MESSAGE = "A captured folder restoration record is invalid.";
inline constexpr const char* RESTORATION_RECORDS_AMBIGUOUS_MESSAGE =
    "Captured folder restoration records are ambiguous.";
inline constexpr const char* AUTHORED_TARGET_IDENTITIES_DUPLICATED_MESSAGE =
    "Authored target folder identities are duplicated.";
inline constexpr const char* AUTHORED_TARGET_PIN_STALE_MESSAGE = "An authored target folder pin is stale or ambiguous.";
inline constexpr const char* AUTHORED_TARGET_UUID_COLLIDES_MESSAGE =
    "An authored target UUID collides with another source folder.";
inline constexpr const char* RECREATED_FOLDER_DIFFERS_MESSAGE = "A recreated folder differs from its captured record.";
inline constexpr const char* NEW_TARGET_FOLDER_MESSAGE =
    "A new target folder needs a distinct local ID, omitted raw UUID, and creation grant.";
inline constexpr const char* RETAINED_FOLDER_UUID_CHANGED_MESSAGE =
    "A retained target folder changed its captured UUID.";
inline constexpr const char* UUID_OMITTING_SOURCE_FOLDER_MESSAGE =
    "A UUID-omitting source folder must remain UUID-omitting in returned order.";
inline constexpr const char* EXISTING_FOLDER_PLACEMENT_GRANT_MESSAGE =
    "Authored folder targets require the existing-folder placement grant.";
inline constexpr const char* SOURCE_FOLDER_REMOVAL_GRANT_MESSAGE =
    "Removing a source folder requires its creation/removal grant.";
inline constexpr const char* FOLDER_CHILD_DIRECT_GRANTS_MESSAGE =
    "Returning a folder child directly requires membership and app-placement grants.";
inline constexpr const char* SOURCE_FOLDER_CHILD_AMBIGUOUS_MESSAGE = "A source folder child identity is ambiguous.";
inline constexpr const char* NEW_DIRECT_APP_NOT_CHILD_MESSAGE =
    "A new direct app must be the exact child of a bound source folder.";

// At most this many bindings in each of the two binding lists.
inline constexpr size_t MAX_AUTHORED_FOLDER_BINDINGS = 4096;

// What the folder binding proof hands on to the structural candidate check.
struct AuthoredFolderBindings {
  // One binding (source folder position, target folder position, moved = true) for every
  // local ID bound both to a baseline folder and to a target location, in the order of
  // the source bindings; positions index the folder lists of `ordered_home_folders`. No
  // source position occurs twice.
  std::vector<FolderBinding> explicit_matches;
  // The serialised records (`structural_plist_bytes`) of the target folders that restore
  // a captured folder.
  SerializedRecordSet restored_captured_folder_records;
};

// One folder record of an icon state: its page key (a page ID, or "dock"), its position
// in its Dock or page list (every item counts), and the record. Points into the state.
struct HomeFolderEntry {
  std::string page_key;
  int64_t position = 0;
  const plist::Value* record = nullptr;
};

// The folder records of `state` (already a valid icon state; element i + 1 is the page
// named by `page_ids[i]`): the Dock's folders in Dock order, then for every ID of the
// union of `page_ids` and `other_page_ids` in ascending code-point order that `page_ids`
// names, the folders of that page in record order. A folder record is a dictionary whose
// "listType" is "folder". Fails on nothing of its own.
std::vector<HomeFolderEntry> ordered_home_folders(const plist::Value& state, const plist::Array& page_ids,
                                                  const plist::Array& other_page_ids);

// Proves the folder bindings of an authored target: `value` the profile's
// "sourceFolderRecordBindings", `baseline` and `expected` the decoded icon states (both
// valid), the profile's "baselinePageIDs" and "draftPageIDs", `folder_locations` the
// location records of `validate_structural_folder_locations`, `operations` the profile's
// operation names, `captured_source_bindings` its "capturedSourceFolderRecordBindings".
// ApplyBridgeError with the first failing check's sentence; the refusals of the services
// it calls pass unchanged. Changes none of its arguments.
AuthoredFolderBindings validate_authored_target_source_folder_bindings(
    const plist::Value& value, const plist::Value& baseline, const plist::Value& expected,
    const plist::Value& baseline_page_ids, const plist::Value& draft_page_ids, const plist::Array& folder_locations,
    const NameSet& operations, const plist::Value& captured_source_bindings);

}  // namespace tessaloom::gridcommit::detail
