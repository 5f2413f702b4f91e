#include "DeviceBridge/gridcommit/dock/dock_order.h"

namespace tessaloom::gridcommit::detail {

void validate_dock_order_qualification_candidate(const plist::Value& baseline, const plist::Value& expected,
                                                 const plist::Value& modern, const plist::Value& qualification,
                                                 const plist::Dictionary& metrics, bool require_full_reviewed_dock) {
  throw ApplyBridgeError(DOCK_ORDER_SCHEMA_MESSAGE);
}

}  // namespace tessaloom::gridcommit::detail
