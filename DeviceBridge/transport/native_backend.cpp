#include "DeviceBridge/transport/native_bridge.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::transport::detail {

std::unique_ptr<NativeBridge> make_native(const NativePaths&) {
  throw TransportError("The device libraries could not be loaded.", "device libraries");
}

}  // namespace tessaloom::transport::detail
