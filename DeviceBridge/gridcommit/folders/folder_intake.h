// The ordinary folder-intake profile: one app moves between the end of a Home page and the
// end of a minimal one-page folder on that page.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_INTAKE_SCHEMA_MESSAGE =
    "The ordinary folder-intake profile has an unsupported schema.";

// Returns when the only change from `baseline` to `expected` is one app moving into or
// out of one folder as `profile` (the request's "folderIntakeApply" value, any kind)
// describes, checked against the installed-app `inventory` (the decoded list) and the
// pins of `modern`. ApplyBridgeError with the first failing check's sentence otherwise.
// Changes no argument.
void validate_folder_intake_apply_candidate(const plist::Value& baseline, const plist::Value& expected,
                                            const plist::Value& modern, const plist::Value& profile,
                                            const plist::Dictionary& metrics, const plist::Value& inventory);

}  // namespace tessaloom::gridcommit::detail
