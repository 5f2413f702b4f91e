/*
 * Holds the name sets the apply worker compares requests, profiles, states and failure records
 * against, plus one text test for bundle identifier parts. The sets are namespace-scope constants
 * filled during static initialisation, and larger ones are unions of smaller ones defined higher
 * up in the file. Callers can compare whole key sets for equality, as the request check does with
 * the Apply keys, so adding a name to a set also makes that name required there.
 */
#include "DeviceBridge/gridcommit/entry/module_constants.h"

#include <algorithm>

#include "DeviceBridge/transport/session_stages.h"

namespace tessaloom::gridcommit {

namespace {

// Copies the left set and adds the right one; a name present in both is kept once. Neither
// argument changes, so a shared base set can feed several unions.
NameSet unionOf(const NameSet& left, const NameSet& right) {
  NameSet out = left;
  out.insert(right.begin(), right.end());
  return out;
}

// The four members that the Dock and folder profile sets below share. A name added here reaches
// all of them, but not the authored-target set, which is spelled out separately.
const NameSet kQualificationKeys = {"operations", "baselinePageIDs", "draftPageIDs", "pageUUIDBindings"};

}  // namespace

// Definition order matters: each set is built after the sets it is built from.
const NameSet DEVICE_KEYS = {"identifier", "model", "osVersion", "osBuild"};
const NameSet READ_REQUEST_KEYS = {"schemaVersion", "action"};
// Two read keys plus eight more give ten. A request with one profile key therefore has eleven
// keys.
const NameSet APPLY_REQUEST_KEYS =
    unionOf(READ_REQUEST_KEYS, {"confirmWrite", "acceptRecoveryLimitations", "device", "baselineIconState", "metrics",
                                "installedApps", "modernIconState", "expectedReturnedOrder"});

// Not built from the shared four: it has no "pageUUIDBindings" and binds folder records instead.
const NameSet AUTHORED_TARGET_APPLY_KEYS = {"operations",
                                            "baselinePageIDs",
                                            "draftPageIDs",
                                            "sourceFolderRecordBindings",
                                            "capturedSourceFolderRecordBindings",
                                            "fixedFolderLocations"};
// The Dock-exchange and folder-name names in the header are references to this object, so changing
// it changes all three profiles.
const NameSet DOCK_ORDER_QUALIFICATION_KEYS = kQualificationKeys;
const NameSet DOCK_TRANSFER_APPLY_KEYS =
    unionOf(kQualificationKeys, {"direction", "homePageID", "homeCellIndex", "dockIndex", "sourceHomePins",
                                 "stationaryWidgetPins", "sourceHomePinsVerified", "stationaryWidgetPinsVerified"});
const NameSet FOLDER_INTAKE_APPLY_KEYS =
    unionOf(kQualificationKeys, {"direction", "appBundleIdentifier", "homePageID", "sourceRawIndex", "folderRawIndex",
                                 "folderChildPageIndex", "folderChildSlotIndex", "folderDisplayName"});
const NameSet FOLDER_REMOVAL_APPLY_KEYS =
    unionOf(kQualificationKeys,
            {"homePageID", "sourceFolderRawIndex", "folderDisplayName", "childBundleIdentifiers", "childTargetPins"});
const NameSet FOLDER_REMOVAL_GENERAL_APPLY_KEYS = unionOf(kQualificationKeys, {"removedFolders", "fixedAppLocations"});

const NameSet DEFAULT_LAYOUT_OPERATIONS = {"appPlacement", "withinPageAppOrder", "crossPageAppMove"};
const NameSet ORDINARY_AUTHORED_TARGET_OPERATIONS = {
    "appLibraryMembership", "dockOrder",        "dockMembership",          "folderName",
    "folderMembership",     "folderChildOrder", "folderCreationOrRemoval", "existingFolderPlacement",
    "widgetPlacement",      "pageTopology"};
// Holds the same ten names as the ordinary set but is a separate object; an edit to one does not
// reach the other.
const NameSet STRUCTURAL_TRIAL_OPERATIONS = {
    "appLibraryMembership", "dockOrder",        "dockMembership",          "folderName",
    "folderMembership",     "folderChildOrder", "folderCreationOrRemoval", "existingFolderPlacement",
    "widgetPlacement",      "pageTopology"};
// Three default names and ten structural ones, with no overlap, give thirteen. The ordinary set is
// not an input here.
const NameSet ALL_LAYOUT_OPERATIONS = unionOf(DEFAULT_LAYOUT_OPERATIONS, STRUCTURAL_TRIAL_OPERATIONS);

const NameSet ENVELOPE_KEYS = {
    "schemaVersion", "iconState", "metrics", "metadata", "icons", "unavailableBundleIdentifiers", "installedApps"};
// "ignored" is left out on purpose of equality checks: it is admitted only through the
// library_preservation option.
const NameSet MODERN_ROOT_KEYS = {"iconLists", "buttonBar", "listUniqueIdentifiers", "listMetadata"};
const NameSet SPRINGBOARD_HIDDEN_SYSTEM_APPS = {"com.apple.PreviewShell", "com.apple.webapp", "com.apple.sidecar",
                                                "com.apple.TVRemoteApp", "com.apple.FTMInternal"};

namespace detail {

// A session's opening, then the apply worker's own stages.
const NameSet PREFLIGHT_STAGES =
    unionOf(NameSet(transport::SESSION_OPENING_STAGES.begin(), transport::SESSION_OPENING_STAGES.end()),
            {"installation proxy service start", "installation proxy client creation", "inventory request encoding",
             "inventory Browse", "inventory validation", "layout consistency", "device identity",
             "device metadata consistency", "inventory consistency"});
// These are underscored tokens, while stages are phrases with spaces: "device_identity" is a
// category and "device identity" a stage, and the two do not match each other.
const NameSet PREFLIGHT_CATEGORIES = {"device_unavailable", "device_locked",   "trust_required",
                                      "pairing_record",     "timeout",         "transport",
                                      "state_changed",      "device_identity", "internal"};

// The empty test is needed because all_of is true for an empty range. A dot is refused, so callers
// split the identifier first: "com" passes, "com.apple" and "my_app" do not. Explicit ranges keep
// the result independent of the locale.
bool matches_inventory_bundle_component(std::string_view text) noexcept {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace detail

}  // namespace tessaloom::gridcommit
