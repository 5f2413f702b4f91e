// Bounded decoding of a payload and strict equality on what it gives: any input is
// either refused with one of the apply worker's two sentences or decoded into a value
// that equals itself and a second decoding of the same bytes, strictly and plainly, and
// gridscribe's decoder agrees. Nothing may crash or exhaust the stack.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridscribe/home_state_basics.h"

using namespace tessaloom;

namespace {

// What keeps a value from equalling itself: a keyed-archive reference is never
// typed-equal, a NaN never plain-equal.
struct Exceptions {
  bool uid = false;
  bool nan = false;
};

Exceptions exceptions_in(const plist::Value& root) {
  Exceptions found;
  std::vector<const plist::Value*> pending{&root};
  while (!pending.empty()) {
    const plist::Value* value = pending.back();
    pending.pop_back();
    if (value->isUid()) found.uid = true;
    if (const plist::Real* real = value->asReal(); real != nullptr && std::isnan(real->value)) found.nan = true;
    if (const plist::Array* array = value->asArray()) {
      for (const plist::Value& element : *array) pending.push_back(&element);
    } else if (const plist::Dictionary* dictionary = value->asDictionary()) {
      for (const auto& entry : *dictionary) pending.push_back(&entry.second);
    }
  }
  return found;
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
  const Exceptions exceptions = exceptions_in(*first);
  if (!exceptions.uid) {
    if (!gridcommit::detail::typed_equal(*first, *first)) std::abort();
    if (!gridcommit::detail::typed_equal(*first, second)) std::abort();
    if (!gridcommit::detail::typed_equal(second, *scribed)) std::abort();
  }
  if (!exceptions.nan && !common::plain_equal(*first, second)) std::abort();
  (void)gridcommit::detail::valid_state(*first);
  (void)gridscribe::detail::valid_state(*first);
  try {
    gridscribe::require_populated_home_pages(*first);
  } catch (const gridscribe::BridgeError&) {
  }
  return 0;
}
