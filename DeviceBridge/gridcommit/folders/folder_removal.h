// The ordinary folder-removal profile: one selected minimal two-app folder is removed and
// its two children stand pinned on its page.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_REMOVAL_SCHEMA_MESSAGE =
    "The ordinary folder-removal profile has an unsupported schema.";

// Returns when the only change from `baseline` to `expected` is the removal of the folder
// that `profile` (the request's "folderRemovalApply" value, any kind) selects, its
// children placed at their pins, checked against the installed-app `inventory` (the
// decoded list) and the pins of `modern`. ApplyBridgeError with the first failing check's
// sentence otherwise. Changes no argument.
void validate_folder_removal_apply_candidate(const plist::Value& baseline, const plist::Value& expected,
                                             const plist::Value& modern, const plist::Value& profile,
                                             const plist::Dictionary& metrics, const plist::Value& inventory);

}  // namespace tessaloom::gridcommit::detail
