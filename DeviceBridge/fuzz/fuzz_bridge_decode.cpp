// Bounded decoding of a payload and strict equality on what it gives: any input is
// either refused with one of the apply worker's two sentences or decoded into a value
// that equals itself and a second decoding of the same bytes, and gridscribe's decoder
// agrees. Nothing may crash or exhaust the stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridscribe/home_state_basics.h"

using namespace tessaloom;

namespace {

// A keyed-archive reference is never typed-equal, not even to itself.
bool holds_uid(const plist::Value& root) {
  std::vector<const plist::Value*> pending{&root};
  while (!pending.empty()) {
    const plist::Value* value = pending.back();
    pending.pop_back();
    if (value->isUid()) return true;
    if (const plist::Array* array = value->asArray()) {
      for (const plist::Value& element : *array) pending.push_back(&element);
    } else if (const plist::Dictionary* dictionary = value->asDictionary()) {
      for (const auto& entry : *dictionary) pending.push_back(&entry.second);
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plist::Value raw(plist::Data(data, data + size));
  std::optional<plist::Value> first;
  try {
    first = gridcommit::detail::decode(raw, "fuzzed payload");
  } catch (const gridcommit::ApplyBridgeError& error) {
    if (std::strcmp(error.what(), gridcommit::detail::MISSING_PAYLOAD_MESSAGE) != 0 &&
        std::strcmp(error.what(), gridcommit::detail::INVALID_PAYLOAD_MESSAGE) != 0) {
      std::abort();
    }
    // gridscribe refuses the same payloads (it decodes an empty one too, and fails).
    if (gridscribe::detail::decode(raw).has_value()) std::abort();
    return 0;
  }
  const plist::Value second = gridcommit::detail::decode(std::span<const uint8_t>(data, size), "fuzzed payload");
  const std::optional<plist::Value> scribed = gridscribe::detail::decode(raw);
  if (!scribed.has_value()) std::abort();
  if (!holds_uid(*first)) {
    if (!gridcommit::detail::typed_equal(*first, *first)) std::abort();
    if (!gridcommit::detail::typed_equal(*first, second)) std::abort();
    if (!gridcommit::detail::typed_equal(second, *scribed)) std::abort();
  }
  (void)gridcommit::detail::valid_state(*first);
  (void)gridscribe::detail::valid_state(*first);
  try {
    gridscribe::require_populated_home_pages(*first);
  } catch (const gridscribe::BridgeError&) {
  }
  return 0;
}
