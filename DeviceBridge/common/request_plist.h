// The property list of a worker's private request: its bytes in, its root dictionary out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/plist/PlistValue.h"

namespace tessaloom::common {

// Reads `bytes` as a property list, XML or binary by content, within the request's
// bounds (at most `max_bytes`, a million values, nesting 64) and returns its root
// dictionary; none when the bytes are no property list within those bounds or the root
// is not a dictionary.
std::optional<plist::Dictionary> request_dictionary(std::span<const uint8_t> bytes, int64_t max_bytes);

}  // namespace tessaloom::common
