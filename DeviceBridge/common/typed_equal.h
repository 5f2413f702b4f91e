// Strict equality of decoded property-list values: exact kinds (a boolean is never an
// integer, an integer never a real), dictionaries as key sets, arrays in order, reals by
// their bits, dates to the microsecond. Both worker modules compare with this one function.
#pragma once

#include "platform/plist/PlistValue.h"

namespace tessaloom::common {

bool typed_equal(const plist::Value& left, const plist::Value& right) noexcept;

}  // namespace tessaloom::common
