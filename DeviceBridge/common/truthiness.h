// The interpreter's truth value of a decoded property-list value: false, 0, 0.0 and
// -0.0, and empty text, data, arrays and dictionaries are false; everything else (a NaN,
// every date and identifier included) is true.
#pragma once

#include "platform/plist/PlistValue.h"

namespace tessaloom::common {

bool truthy(const plist::Value& value) noexcept;

}  // namespace tessaloom::common
