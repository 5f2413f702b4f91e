// Authored folders must be compact: every target folder that the authored target changes
// holds child pages of 1 to 9 distinct direct apps, and more than one child page only
// within the reported folder page limit on a 3-by-3 child grid.
#pragma once

#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* FOLDER_CHILD_CAPACITY_MESSAGE =
    "Folder child targets exceed the reported 3-by-3 capacity.";

// Checks the target folders of an authored target against the packed shape and the
// reported folder capacity. `source_bindings` the profile's "sourceFolderRecordBindings"
// (already proved by `validate_authored_target_source_folder_bindings`), `target_locations`
// the folder location records, `operations` the profile's operations list, `metrics` the
// baseline metrics dictionary. Returns at once, reading nothing else, when `operations`
// names none of the three folder operations. A target folder typed-equal to the captured
// record of its local ID is left as it is; every other one must pass
// `packed_folder_children`, and one of 2 or more child pages needs an integer
// "homeScreenIconFolderMaxPages" of at least its page count and "homeScreenIconFolderRows"
// and "homeScreenIconFolderColumns" equal to 3, else FOLDER_CHILD_CAPACITY_MESSAGE.
// Refusals of `decode`, `packed_folder_children` and `direct_app_identifier` pass unchanged.
// A binding or location record without its keys is not an input this check is given:
// std::invalid_argument / std::out_of_range.
void validate_ordinary_authored_folder_compaction(const plist::Value& source_bindings,
                                                  const plist::Array& target_locations, const plist::Array& operations,
                                                  const plist::Value& metrics);

}  // namespace tessaloom::gridcommit::detail
