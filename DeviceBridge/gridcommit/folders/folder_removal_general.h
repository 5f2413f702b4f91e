// The general folder-removal profile: several bound folders are removed, their children
// placed by explicit pins, and every other folder stays as it was.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_REMOVAL_GENERAL_SCHEMA_MESSAGE =
    "The general folder-removal profile has an unsupported schema.";

// Returns when `expected` differs from `baseline` only by removing the folders that
// `profile` (the request's "folderRemovalApplyV2" value, any kind) binds, their children
// at their fixed app locations, checked against the installed-app `inventory` (the
// decoded list) and the pins of `modern`. ApplyBridgeError with the first failing check's
// sentence otherwise. Changes no argument.
void validate_folder_removal_general_apply_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                     const plist::Value& modern, const plist::Value& profile,
                                                     const plist::Dictionary& metrics, const plist::Value& inventory);

}  // namespace tessaloom::gridcommit::detail
