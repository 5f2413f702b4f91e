// A hash consistent with `typed_equal`: values it calls equal hash alike, so records can
// be grouped by hash and compared within a group only.
#pragma once

#include <cstddef>

#include "platform/plist/PlistValue.h"

namespace tessaloom::common {

// Mixes in the kind of every value, reals by their bits, dates by their microseconds and
// dictionaries independently of key order. Never fails.
size_t typed_hash(const plist::Value& value) noexcept;

}  // namespace tessaloom::common
