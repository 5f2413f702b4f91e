// The native folder anchors of a native-geometry witness: one per baseline folder, giving
// the folder's local identity, the baseline page that holds it, its cell there and its
// exact baseline record, and optionally the child apps the phone showed in it. Every
// baseline folder is bound to exactly one anchor, on a cell no app, widget or other folder
// covers; folders whose names are equal after canonical composition (NFC) are told apart
// only by two different complete child observations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* NATIVE_WITNESS_SHAPE_MESSAGE = "The native geometry witness has an invalid shape.";
inline constexpr const char* NATIVE_BASELINE_TREE_MESSAGE = "The native geometry baseline has an invalid Home tree.";
inline constexpr const char* NATIVE_ANCHOR_GRID_MESSAGE = "The native folder anchor grid is invalid.";
inline constexpr const char* NATIVE_ANCHOR_LIST_MESSAGE = "The native folder anchor list is invalid.";
inline constexpr const char* NATIVE_DOCK_FOLDER_MESSAGE = "Folder observations have no established wire placement key.";
inline constexpr const char* NATIVE_DUPLICATE_KEY_MESSAGE = "Native geometry contains a duplicate app or widget key.";
inline constexpr const char* NATIVE_ORDINARY_PAGES_MESSAGE =
    "Native geometry requires ordinary pages with only apps and small widgets.";
inline constexpr const char* NATIVE_FOLDER_MALFORMED_MESSAGE = "A baseline folder observation is malformed.";
inline constexpr const char* NATIVE_AMBIGUOUS_SMALL_WIDGET_MESSAGE =
    "The native geometry has an ambiguous small widget.";
inline constexpr const char* NATIVE_FOLDERS_AMBIGUOUS_MESSAGE = "Baseline folders are ambiguous to bind safely.";
inline constexpr const char* NATIVE_ANCHOR_COUNT_MESSAGE =
    "Every baseline folder requires one native observation anchor.";
inline constexpr const char* NATIVE_ANCHOR_SCHEMA_MESSAGE = "A native folder anchor has an unsupported schema.";
inline constexpr const char* NATIVE_ANCHOR_IDENTITY_INVALID_MESSAGE = "A native folder anchor identity is invalid.";
inline constexpr const char* NATIVE_ANCHOR_IDENTITY_AMBIGUOUS_MESSAGE = "A native folder anchor identity is ambiguous.";
inline constexpr const char* NATIVE_ANCHOR_PAGE_MESSAGE = "A native folder anchor names the wrong baseline page.";
inline constexpr const char* NATIVE_ANCHOR_CELL_MESSAGE = "A native folder anchor cell is outside its page.";
inline constexpr const char* NATIVE_ANCHOR_RECORD_MESSAGE = "A native folder anchor record is invalid.";
inline constexpr const char* NATIVE_ANCHOR_UNBOUND_MESSAGE =
    "A native folder anchor does not bind one baseline record.";
inline constexpr const char* NATIVE_CHILD_OBSERVATION_INVALID_MESSAGE = "A native folder child observation is invalid.";
inline constexpr const char* NATIVE_CHILD_OBSERVATION_MISMATCH_MESSAGE =
    "A native folder child observation does not match its bound record.";
inline constexpr const char* NATIVE_FOLDER_OVERLAP_MESSAGE = "Native folder and app/widget footprints overlap.";
inline constexpr const char* NATIVE_SAME_NAME_MESSAGE =
    "Same-name folders require distinct complete native child observations.";

// The label under which an anchor's "rawRecord" is decoded.
inline constexpr std::string_view NATIVE_ANCHOR_RECORD_LABEL = "native folder anchor record";

// Where an anchored folder stands in the baseline: its page identifier and its cell.
struct FolderAnchorBinding {
  std::string page_id;
  int64_t cell = 0;
  bool operator==(const FolderAnchorBinding&) const = default;
};

// Anchor bindings by local folder identity, in anchor order.
using FolderAnchorBindings = IdentityMap<FolderAnchorBinding>;

// The bindings of the witness `native_geometry`'s "folderAnchors" (absent: none) to the
// folders of `baseline`, whose Home pages `baseline_page_ids` name, on the reported grid
// `rows` x `columns`. The witness's "fixedLocations" are checked on the baseline without
// its folders (`validate_native_fixed_locations`) and cover the cells no folder may take.
// ApplyBridgeError with the sentence of the first broken rule, in the order the rules run
// (the constants above), or one of a called check: `structural_page_ids` (label
// "baseline"), `structural_app_identifier`, `folder_child_apps` (side "baseline"),
// `native_geometry_records`, `validate_native_fixed_locations` and `decode`. Changes no
// argument.
FolderAnchorBindings validate_native_folder_anchors(const plist::Value& native_geometry, const plist::Value& baseline,
                                                    const plist::Value& baseline_page_ids, const plist::Value& rows,
                                                    const plist::Value& columns);

}  // namespace tessaloom::gridcommit::detail
