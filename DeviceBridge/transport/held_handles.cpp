/*
 * Supports the start and end of a device conversation: the native object is bound or refused, the
 * device identifier is checked, and finally the held cells are released in the caller's order.
 */
#include "DeviceBridge/transport/held_handles.h"

namespace tessaloom::transport::detail {

bool release_handles(NativeBridge& native, std::initializer_list<HeldHandle> order) noexcept {
  bool ok = true;
  for (const HeldHandle& handle : order) {
    // An empty cell is skipped, so a conversation that failed halfway can still pass its full list
    // of handles.
    if (!handle.cell->held()) continue;
    try {
      if (!release_succeeded((native.*handle.release)(*handle.cell))) ok = false;
    } catch (...) {
      ok = false;
    }
  }
  try {
    native.flush();
  } catch (...) {
    ok = false;
  }
  return ok;
}

void require_usable_udid(const std::string& udid) {
  if (udid.empty() || udid.find('\0') != std::string::npos) {
    throw TransportError("The device identifier is invalid.", DEVICE_STAGE);
  }
}

std::unique_ptr<NativeBridge> bound_native(const NativePaths& paths, const NativeFactory& native_factory) {
  std::unique_ptr<NativeBridge> native = native_factory(paths);
  if (!native) throw TransportError("The device libraries could not be bound.", LIBRARY_STAGE);
  return native;
}

}  // namespace tessaloom::transport::detail
