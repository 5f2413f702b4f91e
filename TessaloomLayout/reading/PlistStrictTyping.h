// The one place that decides whether a property-list value in a worker's reply is the
// integer or the Boolean a check expects. A Boolean is never a number here, and a real
// counts as an integer only when it is whole: true is not 1, 6.0 is 6, 6.5 is nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/plist/PlistValue.h"

namespace tessaloom::reading {

// True when `value` is a number (integer or real, never a Boolean) whose integer value
// and whose floating value both equal `expected`: 1 and 1.0 are 1; 1.5 and true are not.
bool isPlistInteger(const plist::Value& value, int64_t expected) noexcept;

// True when `value` is a Boolean equal to `expected`; the integer 1 is never true.
bool isPlistBoolean(const plist::Value& value, bool expected) noexcept;

// The whole number a value holds: an integer within 64 signed bits, or a finite real with
// no fractional part within that range. None for a Boolean, any other kind, 6.5, NaN or an
// infinity.
std::optional<int64_t> plistIntegralValue(const plist::Value& value) noexcept;

}  // namespace tessaloom::reading
