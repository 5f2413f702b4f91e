// The Apply request's checks as a run meets them: any bytes are parsed the way the request
// file is, then checked against one fixed command-line identity. Every outcome is the
// worker's own refusal or a baseline; nothing else may escape, crash or run past its bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/private_files.h"
#include "DeviceBridge/gridcommit/entry/request_baseline.h"
#include "platform/plist/PlistValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace detail = tessaloom::gridcommit::detail;
  try {
    const tessaloom::plist::Dictionary request = detail::parse_private_request(std::span<const uint8_t>(data, size));
    detail::baseline_request_values(tessaloom::plist::Value(request), "00008110-000A1B2C3D4E5F60", "iPhone15,2",
                                    "27.0.1");
  } catch (const tessaloom::gridcommit::ApplyBridgeError&) {
  }
  return 0;
}
