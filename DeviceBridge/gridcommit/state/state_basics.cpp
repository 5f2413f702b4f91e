/*
 * Turns raw payloads into decoded values and gives cheap shape tests on decoded Home states. Both
 * decode forms end in the byte form, which checks the size before the decoder runs and replaces
 * decoder errors with a fixed message. The state tests build on each other, each relying on the
 * one before it to make its array accesses valid.
 */
#include "DeviceBridge/gridcommit/state/state_basics.h"

#include <algorithm>
#include <exception>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/transport/bounded_decode.h"

namespace tessaloom::gridcommit::detail {

plist::Value decode(std::span<const uint8_t> raw, std::string_view /*label*/) {
  if (raw.empty() || raw.size() > static_cast<uint64_t>(MAX_STATE_BYTES)) {
    throw ApplyBridgeError(MISSING_PAYLOAD_MESSAGE);
  }
  try {
    return transport::detail::decode_bounded_plist(raw);
  } catch (const std::exception&) {
    // A fresh error: the decoder's text must not reach the response or standard error.
  }
  // Thrown after the handler has ended, so the decoder's exception is no longer active when this
  // one starts.
  throw ApplyBridgeError(INVALID_PAYLOAD_MESSAGE);
}

plist::Value decode(const plist::Value& raw, std::string_view label) {
  const plist::Data* data = raw.asData();
  if (data == nullptr) throw ApplyBridgeError(MISSING_PAYLOAD_MESSAGE);
  return decode(std::span<const uint8_t>(*data), label);
}

bool valid_state(const plist::Value& state) noexcept {
  const plist::Array* lists = state.asArray();
  if (lists == nullptr || lists->size() < 2 || lists->size() > 65) return false;
  return std::all_of(lists->begin(), lists->end(), [](const plist::Value& element) { return element.isArray(); });
}

bool same_page_count(const plist::Value& baseline, const plist::Value& expected) noexcept {
  return valid_state(baseline) && valid_state(expected) && baseline.asArray()->size() == expected.asArray()->size();
}

bool same_dock_and_page_count(const plist::Value& baseline, const plist::Value& expected) noexcept {
  // The count test comes first: it proves both are arrays of at least two elements, so front()
  // exists.
  return same_page_count(baseline, expected) && typed_equal(baseline.asArray()->front(), expected.asArray()->front());
}

}  // namespace tessaloom::gridcommit::detail
