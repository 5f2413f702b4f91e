// gridscribe's request parse: any bytes either give one of the two accepted request
// shapes or are refused with gridscribe's own error; nothing else may escape, crash or
// run past its bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "DeviceBridge/gridscribe/module_constants.h"
#include "DeviceBridge/gridscribe/request_directory.h"

namespace {

bool isText(const tessaloom::plist::Value* value, const char* text) {
  return value != nullptr && value->asString() != nullptr && *value->asString() == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const tessaloom::plist::Dictionary request =
        tessaloom::gridscribe::detail::request_value(std::span<const uint8_t>(data, size));
    const tessaloom::plist::Value* action = request.find("action");
    const tessaloom::plist::Value* iconState = request.find("iconState");
    const bool read = request.size() == 1 && isText(action, "read");
    const bool apply = request.size() == 2 && isText(action, "apply") && iconState != nullptr && iconState->isData();
    if (!read && !apply) __builtin_trap();
  } catch (const tessaloom::gridscribe::BridgeError&) {
  }
  return 0;
}
