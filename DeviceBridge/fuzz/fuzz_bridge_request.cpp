// The apply worker's request parse: any bytes either give a dictionary or are refused
// with the worker's own error; nothing else may escape, crash or run past its bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/entry/private_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tessaloom::gridcommit::detail::parse_private_request(std::span<const uint8_t>(data, size));
  } catch (const tessaloom::gridcommit::ApplyBridgeError&) {
  }
  return 0;
}
