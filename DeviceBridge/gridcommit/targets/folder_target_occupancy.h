// The last test of a structural native-geometry witness: the target's folders, apps and
// widgets on the target grid. The captured folders (the witness's anchors) must be exactly
// the source folder bindings, with unique captured UUIDs that no app or widget could be
// taken for; every target folder must be bound, a retained folder keep its captured UUID
// (and move only under "existingFolderPlacement"), a new one alias no captured folder and
// omit its UUID under "folderCreationOrRemoval"; and every item must lie inside its page,
// on its logical page, clear of the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "DeviceBridge/gridcommit/targets/folder_locations.h"
#include "DeviceBridge/gridcommit/targets/native_fixed_locations.h"
#include "DeviceBridge/gridcommit/targets/native_folder_anchors.h"
#include "DeviceBridge/gridcommit/targets/native_geometry_records.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* ANCHOR_LOCAL_IDS_MESSAGE = "Native folder anchors do not have unique local identities.";
inline constexpr const char* CAPTURED_UUIDS_DUPLICATED_MESSAGE = "Captured folder UUIDs are duplicated.";
// CAPTURED_FOLDER_UUID_COLLIDES_MESSAGE (folder_locations.h) when a captured UUID could be
// taken for an app or widget.
inline constexpr const char* LOCAL_ID_IS_CAPTURED_UUID_MESSAGE =
    "A target folder local identity collides with a captured UUID.";
inline constexpr const char* TARGET_FOLDER_BINDING_STALE_MESSAGE = "A structural target folder binding is stale.";
// FOLDER_PIN_BINDING_REQUIRED_MESSAGE (folder_locations.h) for a target folder without one.
inline constexpr const char* TARGET_UUID_OF_OTHER_FOLDER_MESSAGE =
    "A target folder UUID collides with another captured folder.";
inline constexpr const char* NEW_FOLDER_ALIASES_MESSAGE = "A new local folder identity aliases a captured folder.";
inline constexpr const char* NEW_FOLDER_SHAPE_MESSAGE =
    "A new folder target must use the observed UUID-omission trial shape.";
inline constexpr const char* RETAINED_UUID_DIFFERS_MESSAGE =
    "A retained folder UUID differs from its captured source identity.";
inline constexpr const char* RETAINED_UUID_ADDED_MESSAGE =
    "A target UUID cannot be added to a UUID-omitting raw folder record.";
inline constexpr const char* RETAINED_MOVE_GRANT_MESSAGE =
    "A retained folder move requires its explicit placement trial grant.";
inline constexpr const char* TARGET_APP_WRONG_PAGE_MESSAGE = "A target app pin is on the wrong logical page.";
inline constexpr const char* TARGET_WIDGET_WRONG_PAGE_MESSAGE = "A target widget pin is on the wrong logical page.";
inline constexpr const char* TARGET_FOOTPRINT_OUTSIDE_MESSAGE = "A target item footprint extends outside its page.";
inline constexpr const char* TARGET_FOOTPRINTS_OVERLAP_MESSAGE = "Target app, widget, and folder footprints overlap.";

// Where the target pins an identity: the draft page identifier and the cell as the modern
// pin map holds it (any value; only a whole number can be placed). `cell` points into the
// pin map, which must outlive the pin.
struct TargetPin {
  std::string page_id;
  const plist::Value* cell = nullptr;
};
using TargetPins = IdentityMap<TargetPin>;

// Checks the target folders and footprints of a structural native-geometry witness, in
// this order: the witness's "folderAnchors" (as `validate_native_folder_anchors` accepted
// them) against the keys of `source_folder_bindings`; their captured UUIDs against each
// other and against the apps and widgets of `baseline`; the bindings `folder_locations`
// (as `validate_structural_folder_locations` makes them) against the captured UUIDs, the
// folders of the target Home pages of `expected` (named by `draft_ids`) and `operations`;
// then every app and widget of `after` (the target's native records) at its pin in
// `target_pins`, and every bound folder at its cell, on the `rows` x `columns` grid.
// ApplyBridgeError with the first broken rule's sentence (the constants above), or one of
// `decode`, `known_app_ids`, `custom_widget_records` and `canonical_folder_uuid`.
// Inputs that break the forms named here (a missing key, a binding that is not a
// dictionary, a pin that cannot be placed as a whole number) end in std::invalid_argument.
void validate_structural_folder_target_occupancy(const plist::Value& native_geometry, const plist::Value& baseline,
                                                 const plist::Value& expected,
                                                 const std::vector<std::string>& draft_ids, int64_t rows,
                                                 int64_t columns, const FolderAnchorBindings& source_folder_bindings,
                                                 const plist::Array& folder_locations, const TargetPins& target_pins,
                                                 const NativeGeometryRecords& after, const NameSet& operations);

}  // namespace tessaloom::gridcommit::detail
