#include "DeviceBridge/gridcommit/dock/dock_exchange.h"

namespace tessaloom::gridcommit::detail {

void validate_dock_exchange_candidate(const plist::Value& baseline, const plist::Value& expected,
                                      const plist::Value& modern, const plist::Value& qualification,
                                      const plist::Dictionary& metrics) {
  throw ApplyBridgeError(DOCK_EXCHANGE_SCHEMA_MESSAGE);
}

}  // namespace tessaloom::gridcommit::detail
