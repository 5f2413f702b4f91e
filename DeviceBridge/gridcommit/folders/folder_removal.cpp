#include "DeviceBridge/gridcommit/folders/folder_removal.h"

namespace tessaloom::gridcommit::detail {

void validate_folder_removal_apply_candidate(const plist::Value& baseline, const plist::Value& expected,
                                             const plist::Value& modern, const plist::Value& profile,
                                             const plist::Dictionary& metrics, const plist::Value& inventory) {
  throw ApplyBridgeError(FOLDER_REMOVAL_SCHEMA_MESSAGE);
}

}  // namespace tessaloom::gridcommit::detail
