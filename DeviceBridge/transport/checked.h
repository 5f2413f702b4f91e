// Judging a native result code.
#pragma once

#include <string>

#include "DeviceBridge/transport/native_bridge.h"

namespace tessaloom::transport::detail {

// Returns when `result` is the integer 0 itself; otherwise throws TransportError naming
// `stage`, carrying the integer as the native code (a boolean or real as it stands; none
// and text as no code).
void checked(const NativeResult& result, const std::string& stage);

}  // namespace tessaloom::transport::detail
