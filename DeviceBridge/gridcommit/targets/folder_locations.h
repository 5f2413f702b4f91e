// The folder locations of an authored target: one record for every folder of the expected
// returned state, naming its local identity, its UUID, the logical page (or the Dock) and
// the cell where it must stand, and the raw folder record the returned state will hold
// there. Each record is checked against the expected state, the draft page identities and
// the Home grid, and bound to exactly one folder of the expected state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_LOCATIONS_MALFORMED_MESSAGE = "Structural target folder locations are malformed.";
inline constexpr const char* FOLDER_GRID_METRICS_MESSAGE = "Structural target folder grid metrics are invalid.";
inline constexpr const char* CAPTURED_FOLDER_UUIDS_DUPLICATED_MESSAGE = "Target folder UUIDs are duplicated.";
inline constexpr const char* CAPTURED_FOLDER_UUID_COLLIDES_MESSAGE =
    "A captured folder UUID collides with an app or widget.";
inline constexpr const char* FOLDER_LOCATION_SCHEMA_MESSAGE =
    "A structural target folder location has an unsupported schema.";
inline constexpr const char* FOLDER_LOCAL_ID_INVALID_MESSAGE = "A structural target folder identity is invalid.";
inline constexpr const char* FOLDER_LOCAL_ID_AMBIGUOUS_MESSAGE = "A structural target folder identity is ambiguous.";
inline constexpr const char* TARGET_FOLDER_UUIDS_DUPLICATED_MESSAGE = "Structural target folder UUIDs are duplicated.";
inline constexpr const char* FOLDER_IDENTITY_COLLIDES_MESSAGE =
    "A structural folder identity collides with an app or widget.";
inline constexpr const char* FOLDER_UNKNOWN_PAGE_MESSAGE = "A structural target folder names an unknown logical page.";
inline constexpr const char* FOLDER_CELL_INVALID_MESSAGE = "A structural target folder cell is invalid.";
inline constexpr const char* TARGET_FOLDERS_OVERLAP_MESSAGE = "Structural target folders overlap.";
inline constexpr const char* FOLDER_RECORD_INVALID_MESSAGE = "A structural target folder record is invalid.";
inline constexpr const char* FOLDER_RECORD_AMBIGUOUS_MESSAGE =
    "A structural target folder record is ambiguous or stale.";
inline constexpr const char* DOCK_FOLDER_SLOT_MESSAGE = "A Dock folder must bind its exact ordered slot.";
inline constexpr const char* FOLDER_RECORD_BOUND_TWICE_MESSAGE =
    "A structural target folder record is bound more than once.";
inline constexpr const char* TARGET_FOLDER_UUID_DIFFERS_MESSAGE =
    "A target folder UUID differs from its captured record.";
inline constexpr const char* TARGET_FOLDER_UUID_COLLIDES_MESSAGE = "A target folder UUID collides with another folder.";
inline constexpr const char* FOLDER_PIN_BINDING_REQUIRED_MESSAGE =
    "Every target folder requires an explicit native pin binding.";
inline constexpr const char* LOCAL_ID_COLLIDES_IDENTITY_MESSAGE =
    "A structural local folder identity collides with another identity.";
inline constexpr const char* LOCAL_ID_COLLIDES_PIN_MESSAGE =
    "A structural local folder identity collides with a folder pin.";

// At most this many location records.
inline constexpr size_t MAX_FOLDER_LOCATIONS = 4096;

// The label under which a location's "expectedRawRecord" is decoded.
inline constexpr std::string_view FOLDER_RECORD_LABEL = "structural target folder record";

// The folder location bindings of `value`, the request's "fixedFolderLocations" (none
// counts as an empty list), for the expected state `expected` (already accepted by
// `valid_state`), the draft page identities `draft_page_ids` (one per Home page) and the
// Home grid `rows` x `columns`.
//
// Each record is exactly a dictionary of "localFolderID", "uniqueIdentifier", "pageID"
// ("dock" or a draft page identity), "row", "column", "cellIndex" and "expectedRawRecord"
// (the folder record, as property-list data, that must equal type for type exactly one
// folder of that page or of the Dock). Every folder of the expected state, Dock folders
// included, is bound by exactly one record.
//
// The result holds one new dictionary per record, in record order, with these keys in
// this order: "localFolderID", "uniqueIdentifier" (as written), "normalizedUUID" (its
// lower-case form), "pinKey" ("folder:" + the UUID as written), "pageID", "pageIndex" (-1
// for the Dock, else the draft page's index from 0), "row", "column", "cellIndex",
// "recordIndex" (the bound folder's position in its Dock or page list), "record" (the bound
// folder record of `expected`, an equal copy) and "expectedRawRecord" (the data given).
//
// ApplyBridgeError with the first broken rule's sentence (the constants above, in the
// order the checks run), or that of a called check: the draft page identity refusal of
// `structural_page_ids` (label "draft"), the two UUID sentences of
// `canonical_folder_uuid`, the refusals of `known_app_ids` and `custom_widget_records`, and
// those of `decode`. Changes no argument.
plist::Array validate_structural_folder_locations(const plist::Value* value, const plist::Value& expected,
                                                  const plist::Value& draft_page_ids, const plist::Value& rows,
                                                  const plist::Value& columns);

}  // namespace tessaloom::gridcommit::detail
