#include "DeviceBridge/gridcommit/folders/folder_name.h"

namespace tessaloom::gridcommit::detail {

void validate_folder_name_qualification_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                  const plist::Value& modern, const plist::Value& qualification,
                                                  const plist::Dictionary& metrics) {
  throw ApplyBridgeError(FOLDER_NAME_SCHEMA_MESSAGE);
}

}  // namespace tessaloom::gridcommit::detail
