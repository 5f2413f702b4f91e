// The handles one device conversation holds, and how the conversation ends: every handle
// it obtained released in a fixed order, whatever happened.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "DeviceBridge/transport/native_bridge.h"
#include "DeviceBridge/transport/native_output.h"
#include "DeviceBridge/transport/transport_error.h"

namespace tessaloom::transport::detail {

// The stages the opening and the end of a conversation report.
inline constexpr const char* LIBRARY_STAGE = "device libraries";
inline constexpr const char* DEVICE_STAGE = "USB device selection";
inline constexpr const char* CLEANUP_STAGE = "device release";

// One handle cell and the native call that releases it.
struct HeldHandle {
  VoidCell* cell;
  NativeResult (NativeBridge::*release)(VoidCell&);
};

// Releases each held cell of `order` in that order, then flushes; false when a release
// reported failure or threw, or the flush threw. A failure never stops the later steps.
bool release_handles(NativeBridge& native, std::initializer_list<HeldHandle> order) noexcept;

// Refuses an identifier that is empty or holds a NUL at "USB device selection".
void require_usable_udid(const std::string& udid);

// The native binding object `native_factory` makes from `paths`; a factory that makes
// none fails at "device libraries".
std::unique_ptr<NativeBridge> bound_native(const NativePaths& paths, const NativeFactory& native_factory);

// With native output muted: binds the native object, runs `conversation(native, handles)`
// on fresh `Handles`, and releases them through `Handles::release` whatever happened. The
// conversation's own failure is the one reported (a failed release adds nothing to it);
// after a conversation that succeeded, a failed release fails at "device release".
template <class Handles, class Conversation>
auto converse_then_release(const NativePaths& paths, const NativeFactory& native_factory, Conversation&& conversation) {
  return mute_native_output([&] {
    std::unique_ptr<NativeBridge> native = bound_native(paths, native_factory);
    Handles handles;
    auto result = [&] {
      try {
        return conversation(*native, handles);
      } catch (...) {
        handles.release(*native);
        throw;
      }
    }();
    if (!handles.release(*native)) throw TransportError("The device handles could not be released.", CLEANUP_STAGE);
    return result;
  });
}

}  // namespace tessaloom::transport::detail
