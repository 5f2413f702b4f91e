#include "DeviceBridge/transport/bounded_decode.h"

#include <exception>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/transport/limits.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::transport::detail {

namespace {

[[noreturn]] void refuse(const char* detail) { throw TransportError(detail, DECODING_STAGE); }

// True when every integer in `root` fits a signed 64-bit value. The reader has bounded
// the tree already; the walk keeps its own stack all the same.
bool integers_fit(const plist::Value& root) {
  std::vector<const plist::Value*> pending{&root};
  while (!pending.empty()) {
    const plist::Value* value = pending.back();
    pending.pop_back();
    if (const plist::Integer* integer = value->asInteger()) {
      if (!integer->fitsInt64()) return false;
    } else if (const plist::Array* array = value->asArray()) {
      for (const plist::Value& element : *array) pending.push_back(&element);
    } else if (const plist::Dictionary* dictionary = value->asDictionary()) {
      for (const auto& entry : *dictionary) pending.push_back(&entry.second);
    }
  }
  return true;
}

}  // namespace

plist::Value decode_bounded_plist(std::span<const uint8_t> data) {
  if (data.size() > static_cast<uint64_t>(MAX_PAYLOAD_BYTES)) refuse("property list over the payload limit");
  plist::Value value;
  try {
    value = common::plistlib::loads(data, plist::ReadLimits::forInput(static_cast<size_t>(MAX_PAYLOAD_BYTES),
                                                                      MAX_DECODED_VALUES, MAX_DECODED_DEPTH));
  } catch (const std::exception&) {
    // The reader's own text stays here: callers see only the stage.
    refuse("property list refused by the bounded reader");
  }
  if (!integers_fit(value)) refuse("property list integer outside the signed 64-bit range");
  return value;
}

}  // namespace tessaloom::transport::detail
