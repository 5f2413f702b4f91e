// The folder-name profile: one folder gets a new display name and nothing else changes.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_NAME_SCHEMA_MESSAGE = "The folder-name qualification has an unsupported schema.";

// Returns when the only change from `baseline` to `expected` is one folder's display name,
// as `qualification` (the request's "folderNameApply" value, any kind) grants, with
// `modern` pinning every direct Home app at its packed cell. ApplyBridgeError with the
// first failing check's sentence otherwise. Changes no argument.
void validate_folder_name_qualification_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                  const plist::Value& modern, const plist::Value& qualification,
                                                  const plist::Dictionary& metrics);

}  // namespace tessaloom::gridcommit::detail
