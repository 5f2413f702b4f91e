// The folder-name profile: one folder gets a new display name and nothing else changes.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_NAME_SCHEMA_MESSAGE = "The folder-name qualification has an unsupported schema.";
inline constexpr const char* FOLDER_NAME_PAGE_TOPOLOGY_MESSAGE = "The folder-name qualification changed page topology.";
inline constexpr const char* FOLDER_NAME_METRICS_MESSAGE = "The folder-name Home grid or Dock metrics are invalid.";
// Then DIRECT_HOME_APPS_DIFFER_MESSAGE (page_bindings.h).
inline constexpr const char* FOLDER_NAME_DOCK_TOPOLOGY_MESSAGE =
    "The folder-name qualification changed Dock or page topology.";
inline constexpr const char* FOLDER_NAME_ARRAY_LENGTH_MESSAGE =
    "The folder-name qualification changed a Home array length.";
inline constexpr const char* FOLDER_NAME_OTHER_RECORD_MESSAGE =
    "The folder-name qualification changed another Home record.";
inline constexpr const char* FOLDER_NAME_MORE_THAN_NAME_MESSAGE =
    "The folder-name qualification changed more than displayName.";
inline constexpr const char* FOLDER_NAME_EMPTY_FOLDER_MESSAGE =
    "The folder-name qualification requires a nonempty folder.";
inline constexpr const char* FOLDER_NAME_ONE_RENAME_MESSAGE =
    "The folder-name qualification requires exactly one rename.";

// Returns when the only change from `baseline` to `expected` is one folder's display name,
// as `qualification` (the request's "folderNameApply" value, any kind) grants, with
// `modern` pinning every direct Home app at its packed cell. ApplyBridgeError with the
// first failing check's sentence otherwise. Changes no argument.
void validate_folder_name_qualification_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                  const plist::Value& modern, const plist::Value& qualification,
                                                  const plist::Dictionary& metrics);

// Returns when `expected` is `baseline` (two Home states) with exactly one Home page folder
// holding child apps given a new, non-blank text name, every other record typed-equal.
// ApplyBridgeError otherwise: the Dock and page count first, then page by page the page
// length and each differing pair, and the rename count last; the refusals of
// `folder_child_apps` (label "baseline") pass unchanged.
void validate_folder_name_only_change(const plist::Value& baseline, const plist::Value& expected);

}  // namespace tessaloom::gridcommit::detail
