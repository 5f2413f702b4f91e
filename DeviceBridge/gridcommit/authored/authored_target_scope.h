// The authored-target profile: which operation sets are admitted without a grant, and the
// request check's path for a request carrying "authoredTargetApply" (schema, operations,
// scope, page limit, grid, then the folder locations, Library preservation, added pages,
// widget anchors, source folder bindings, folder compaction, the structural candidate
// and the pins' grid, in that order).
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* AUTHORED_TARGET_SCHEMA_MESSAGE = "The authored target profile has an unsupported schema.";
inline constexpr const char* AUTHORED_TARGET_OPERATIONS_MESSAGE = "The authored target operation context is invalid.";
inline constexpr const char* AUTHORED_TARGET_NO_STRUCTURAL_OPERATION_MESSAGE =
    "An authored target must name a supported structural operation.";
inline constexpr const char* AUTHORED_TARGET_NO_ADMISSION_MESSAGE =
    "The ordinary authored target has no matching grant-free profile admission.";
inline constexpr const char* AUTHORED_TARGET_GRID_MESSAGE =
    "Authored targets require the reported 4-by-6 grid and Dock capacity.";
inline constexpr const char* AUTHORED_TARGET_PIN_GRID_MESSAGE =
    "Authored target pins differ from the reported grid metrics.";

// True when `operations` is admitted without a grant: Library preservation with an app
// operation; any of dockOrder, dockMembership, folderChildOrder, appLibraryMembership,
// pageTopology, widgetPlacement, existingFolderPlacement; or folderCreationOrRemoval
// together with folderMembership. Raises nothing.
bool ordinary_authored_target_scope(const NameSet& operations, bool preserves_library = false);

// Whether the modern payload keeps apps in the Library: the truth of its "ignored" entry
// (absent counts as false). A payload that is not a dictionary is refused with the
// modern payload's archive-shape sentence.
bool authored_target_preserves_library(const plist::Value& modern);

// The request check's path for an "authoredTargetApply" request, run after the common
// checks and the Library gate. `profile` is the request's value under the key as it
// stands; `device` the validated device dictionary; the states, payload, metrics and
// inventory are the decoded payloads. Returns when the target is admitted; otherwise
// ApplyBridgeError with the first failing check's sentence, before any device access.
void validate_authored_target_request(const plist::Value& profile, const plist::Dictionary& device,
                                      const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Dictionary& metrics,
                                      const plist::Value& inventory, bool authored_target_apply_profile);

}  // namespace tessaloom::gridcommit::detail
