#include "DeviceBridge/gridcommit/authored/source_control_pins.h"

namespace tessaloom::gridcommit::detail {

PackedCell first_free_packed_cell(int64_t cursor, std::set<int64_t>&, int64_t, int64_t, int64_t, int64_t) {
  return {std::nullopt, cursor};
}

SourcePins normalized_source_control_pins(const plist::Value&, const plist::Array&, int64_t, int64_t) {
  throw ApplyBridgeError(SOURCE_PIN_LEAF_MESSAGE);
}

}  // namespace tessaloom::gridcommit::detail
