#include "DeviceBridge/transport/bounded_decode.h"

#include <exception>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/transport/limits.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::transport::detail {

namespace {

[[noreturn]] void refuse(const char* detail) { throw TransportError(detail, DECODING_STAGE); }

}  // namespace

plist::Value decode_bounded_plist(std::span<const uint8_t> data) {
  if (data.size() > static_cast<uint64_t>(MAX_PAYLOAD_BYTES)) refuse("property list over the payload limit");
  try {
    // The reader refuses integers outside the signed 64-bit range and the null object.
    return common::plistlib::loads(data, plist::ReadLimits::forInput(static_cast<size_t>(MAX_PAYLOAD_BYTES),
                                                                     MAX_DECODED_VALUES, MAX_DECODED_DEPTH));
  } catch (const std::exception&) {
    // The reader's own text stays here: callers see only the stage.
    refuse("property list refused by the bounded reader");
  }
}

}  // namespace tessaloom::transport::detail
