// The general structural check: which differences between a baseline Home state and the
// requested Home state the request's operations (its trial grants) allow. Pages, the Dock,
// false padding and the apps are judged here; known widgets in the widget stage
// (structural_projection_widgets.cpp); folders, added and deleted pages and opaque records
// in the folder stages (structural_projection_folders.cpp).
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "DeviceBridge/gridcommit/state/structural_folder_matching.h"
#include "DeviceBridge/gridcommit/state/structural_snapshot.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// The entry checks, pages, Dock, padding and apps.
inline constexpr const char* STRUCTURAL_INVALID_STATE_MESSAGE = "The structural projection has an invalid Home state.";
inline constexpr const char* STRUCTURAL_OPERATION_CONTEXT_MESSAGE = "The structural operation context is invalid.";
inline constexpr const char* STRUCTURAL_TRIAL_OPERATION_MESSAGE =
    "A structural trial must name a structural operation.";
inline constexpr const char* PAGE_TOPOLOGY_GRANT_MESSAGE = "Page identities changed without a topology trial grant.";
inline constexpr const char* DOCK_FALSE_PADDING_MESSAGE = "The Dock false-padding count changed.";
inline constexpr const char* DUPLICATE_APP_IDENTIFIER_MESSAGE = "The Home state has a duplicate app identifier.";
inline constexpr const char* DOCK_MEMBERSHIP_GRANT_MESSAGE = "Dock app membership changed without its trial grant.";
inline constexpr const char* DOCK_ORDER_GRANT_MESSAGE = "Dock app order changed without its trial grant.";
inline constexpr const char* NEW_PAGE_FALSE_PADDING_MESSAGE = "A new page contains false padding.";
inline constexpr const char* DELETED_PAGE_FALSE_PADDING_MESSAGE = "A deleted page contains false padding.";
inline constexpr const char* RETAINED_PAGE_FALSE_PADDING_MESSAGE = "A retained page's false-padding count changed.";
inline constexpr const char* GLOBAL_APP_MEMBERSHIP_MESSAGE = "Global Home app membership changed.";
inline constexpr const char* RETAINED_APP_RECORD_MESSAGE = "A retained app record changed.";

// The widget stage.
inline constexpr const char* KNOWN_WIDGET_CHANGED_MESSAGE = "A known widget record changed or was removed.";
inline constexpr const char* WIDGET_APP_COLLISION_MESSAGE =
    "A known widget identity collides with a Home app identity.";
inline constexpr const char* CROSS_PAGE_WIDGET_GRANT_MESSAGE =
    "Cross-page widget movement requires its explicit trial placement grant.";
inline constexpr const char* WIDGET_ORDER_GRANT_MESSAGE =
    "Widget ordering changes require its explicit trial placement grant.";

// The page-topology and opaque-sequence stages.
inline constexpr const char* TOPOLOGY_OPAQUE_RECORD_MESSAGE =
    "A new or deleted page contains an unsupported opaque record.";
inline constexpr const char* TOPOLOGY_WIDGET_GRANT_MESSAGE =
    "Widget page topology changes require its placement trial grant.";
inline constexpr const char* TOPOLOGY_FOLDER_GRANT_MESSAGE =
    "Folder page topology changes require an explicit placement or creation grant.";
inline constexpr const char* OPAQUE_SEQUENCE_CHANGED_MESSAGE = "A retained opaque sequence changed.";

struct StructuralProjectionOptions {
  // Native folder placement bindings already established by the caller; empty for none.
  // The span's elements must outlive the call.
  std::span<const FolderBinding> explicit_folder_matches = {};
  // These three are handed to the folder matching unchanged.
  const SerializedRecordSet* restored_captured_folder_records = nullptr;
  bool allow_trailing_false_normalization = false;
  bool allow_retained_folder_membership_during_removal = false;
  // Lets a request without structural operations through, and together with the grant
  // "appLibraryMembership" lets the set of apps change.
  bool library_preservation = false;
};

// Returns when `expected` differs from `baseline` (both Home states: the Dock, then the
// Home pages) only as the operation names `operations` (an array of strings) grant, the
// Home pages identified by `baseline_page_ids` and `draft_page_ids` (arrays of strings,
// one per Home page). ApplyBridgeError with the sentence of the first failing check
// otherwise, in this order: the state shapes, the operation context, the structural trial
// requirement, the page identities ("The baseline/draft page identities are invalid."),
// the topology grant, the Docks (snapshot refusals, padding, membership, order), the Home
// pages in ascending order of page identity (snapshot refusals, duplicate apps, false
// padding), the folder children, the widget stage, the folder matching, page topology and
// opaque sequences, the global app membership and last the retained app records. Nothing
// given is modified.
void validate_structural_projection(const plist::Value& baseline, const plist::Value& expected,
                                    const plist::Value& baseline_page_ids, const plist::Value& draft_page_ids,
                                    const plist::Value& operations, const StructuralProjectionOptions& options = {});

// The working state the stages read, built by `validate_structural_projection`. Every
// pointer in it points into the two Home states, which outlive it.
struct StructuralProjectionWork {
  const plist::Value* baseline = nullptr;  // Home states: the Dock, then the Home pages
  const plist::Value* expected = nullptr;
  std::vector<std::string> baseline_page_ids;  // one per Home page, in page order
  std::vector<std::string> draft_page_ids;
  NameSet operations;
  std::unordered_map<ContainerId, StructuralSnapshot, ContainerIdHash> baseline_snapshots;
  std::unordered_map<ContainerId, StructuralSnapshot, ContainerIdHash> requested_snapshots;
  FolderList baseline_folders;
  FolderList requested_folders;
  // Every app of a side by identity: the Dock's, the pages' (ascending page identity),
  // then the folders' children (folder list order).
  IdentityMap<const plist::Value*> baseline_apps;
  IdentityMap<const plist::Value*> requested_apps;
  // The direct apps of the baseline Home pages.
  NameSet old_direct_page_apps;

  bool granted(std::string_view operation) const { return operations.contains(operation); }
};

// The widget stage: every known widget kept with an unchanged record, no widget identity
// shared with an app, and a change of a widget's page or of the widget order of a retained
// page only under "widgetPlacement".
void validate_structural_widget_stage(const StructuralProjectionWork& work);

// The folder stages: the folder matching (its refusals pass unchanged), what added and
// deleted pages hold, and every container's sequence of opaque records and retained,
// unmoved folders.
void validate_structural_folder_stages(const StructuralProjectionWork& work,
                                       const StructuralProjectionOptions& options);

}  // namespace tessaloom::gridcommit::detail
