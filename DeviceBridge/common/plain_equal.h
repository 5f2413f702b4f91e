// The interpreter's plain `==` on decoded property-list values, for the rules written
// in its terms: booleans, integers and reals compare as numbers (1 == true == 1.0), a
// NaN equals nothing, text by code points, data by bytes (text never equals data),
// dates to the microsecond, arrays element by element, dictionaries as key sets with
// plain-equal values whatever their order, identifiers by value. Values of other kind
// pairs are unequal.
#pragma once

#include "platform/plist/PlistValue.h"

namespace tessaloom::common {

bool plain_equal(const plist::Value& left, const plist::Value& right) noexcept;

}  // namespace tessaloom::common
