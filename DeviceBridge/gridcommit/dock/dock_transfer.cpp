#include "DeviceBridge/gridcommit/dock/dock_transfer.h"

namespace tessaloom::gridcommit::detail {

void validate_dock_transfer_candidate(const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Value& profile,
                                      const plist::Dictionary& metrics, const plist::Value& inventory) {
  throw ApplyBridgeError(DOCK_TRANSFER_SCHEMA_MESSAGE);
}

}  // namespace tessaloom::gridcommit::detail
