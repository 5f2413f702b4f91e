// gridscribe's constants, error type and run record, set once when the module loads.
#pragma once

#include <cstdint>
#include <string>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/invocation.h"
#include "DeviceBridge/transport/limits.h"

namespace tessaloom::gridscribe {

// gridscribe's one error type: one fixed sentence and nothing else.
class BridgeError : public common::WorkerError {
 public:
  explicit BridgeError(const std::string& message) : common::WorkerError(message) {}
};

using Invocation = common::Invocation;

inline constexpr int64_t MAX_PRIVATE_FILE_BYTES = 33'554'432;
// The largest encoded payload gridscribe decodes: the transport module's payload limit.
inline constexpr int64_t MAX_STATE_BYTES = transport::MAX_PAYLOAD_BYTES;

namespace detail {
inline constexpr unsigned PRIVATE_MODE = 0600;
inline constexpr unsigned PRIVATE_DIRECTORY_MODE = 0700;
}  // namespace detail

}  // namespace tessaloom::gridscribe
