// gridscribe's constants, error type and run record, set once when the module loads.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "DeviceBridge/common/device_identifier.h"
#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/invocation.h"
#include "DeviceBridge/transport/limits.h"

namespace tessaloom::gridscribe {

// gridscribe's one error type: one fixed sentence and, where the phone's own call failed,
// its native code.
class BridgeError : public common::WorkerError {
 public:
  explicit BridgeError(const std::string& message, common::NativeCode nativeCode = {})
      : common::WorkerError(message, nativeCode) {}
};

using Invocation = common::Invocation;

// Sets of names: membership and equality matter, never order.
using NameSet = std::set<std::string, std::less<>>;

// The members of the pinned profile's device identity.
extern const NameSet DEVICE_KEYS;

// The folder two levels above the one that holds the module file, the file's path made
// absolute and its symbolic links resolved first; computed once, when the module loads,
// without opening any file.
extern const std::string ROOT;
// Where the pinned change profile lies by default: PROFILE_PATH_UNDER_ROOT under ROOT.
extern const std::string DEFAULT_PROFILE;
inline constexpr std::string_view PROFILE_PATH_UNDER_ROOT =
    "LocalEvidence/P045-continuation/dedicated-page-five-apply-profile-v1.plist";

inline constexpr int64_t MAX_PRIVATE_FILE_BYTES = 33'554'432;
// The largest encoded payload gridscribe decodes: the transport module's payload limit.
inline constexpr int64_t MAX_STATE_BYTES = transport::MAX_PAYLOAD_BYTES;

namespace detail {
inline constexpr unsigned PRIVATE_MODE = 0600;
inline constexpr unsigned PRIVATE_DIRECTORY_MODE = 0700;

// ROOT and DEFAULT_PROFILE for a module file at `module_path` (absolute, or relative to
// the working folder). A path too short to have two folders above its own gives "/".
std::string profile_root_for(std::string_view module_path);
std::string default_profile_for(std::string_view module_path);
// The path of the file this code was loaded from (the extension module, or the program
// it is linked into); empty when the loader cannot tell.
std::string module_file_path();

// Throws BridgeError(message): how the private-file and private-directory readers raise
// gridscribe's refusals.
[[noreturn]] void raise_bridge_error(const std::string& message);

// The device identifier's form, shared with the apply worker.
using common::matches_udid;
}  // namespace detail

}  // namespace tessaloom::gridscribe
