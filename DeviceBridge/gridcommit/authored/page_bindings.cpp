#include "DeviceBridge/gridcommit/authored/page_bindings.h"

namespace tessaloom::gridcommit::detail {

PageBindings unchanged_page_bindings(const plist::Dictionary&, const plist::Value&, const plist::Value&, bool) {
  throw ApplyBridgeError(PROFILE_PAGE_ORDER_MESSAGE);
}

const plist::Array& require_bound_host_modern_pages(const plist::Value&, const plist::Value&, const plist::Dictionary&,
                                                    const plist::Array&) {
  throw ApplyBridgeError(MODERN_PAGE_UUIDS_CHANGED_MESSAGE);
}

void require_exact_page_app_pins(const plist::Dictionary&, const plist::Value&, const plist::Array&,
                                 const plist::Array&, const SourcePins&, int64_t, int64_t) {
  throw ApplyBridgeError(HOME_APP_PIN_DIFFERS_MESSAGE);
}

}  // namespace tessaloom::gridcommit::detail
