// The transport module's bounds, which the worker modules read at load.
#pragma once

#include <cstdint>

namespace tessaloom::transport {

// The largest serialised property list the module decodes or returns as one payload.
inline constexpr int64_t MAX_PAYLOAD_BYTES = 8'388'608;
// The most records an installed-app inventory may hold.
inline constexpr int64_t MAX_INSTALLED_APP_RECORDS = 4'096;

}  // namespace tessaloom::transport
