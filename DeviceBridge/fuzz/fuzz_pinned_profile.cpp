// The pinned change profile's checks once its digest has matched: any bytes are parsed as
// the profile file and checked field by field. Every outcome is gridscribe's own refusal
// or a loaded profile that holds everything the worker reads; nothing else may escape,
// crash or run past its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "DeviceBridge/gridscribe/home_state_basics.h"
#include "DeviceBridge/gridscribe/pinned_profile.h"
#include "platform/plist/PlistValue.h"

namespace {

namespace gridscribe = tessaloom::gridscribe;

// What every caller of a loaded profile relies on: the twelve stored keys, then the five
// decoded payloads with the shapes the checks demanded.
bool sound(const tessaloom::plist::Dictionary& profile) {
  if (profile.size() != gridscribe::PROFILE_KEYS.size() + 1 || !profile.find("device")->isDictionary()) return false;
  const tessaloom::plist::Value* decoded = profile.find(gridscribe::PROFILE_DECODED_KEY);
  if (decoded == nullptr || !decoded->isDictionary() || decoded->asDictionary()->size() != 5) return false;
  const tessaloom::plist::Dictionary& payloads = *decoded->asDictionary();
  for (const char* state : {"baselineIconState", "proposedIconState", "hydratedIconState"}) {
    if (!gridscribe::detail::valid_state(*payloads.find(state))) return false;
  }
  return payloads.find("metrics")->isDictionary() && payloads.find("installedApps")->isArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const tessaloom::plist::Dictionary profile =
        gridscribe::detail::checked_profile(std::span<const uint8_t>(data, size));
    if (!sound(profile)) std::abort();
  } catch (const gridscribe::BridgeError&) {
  }
  return 0;
}
