// The form of a phone's device identifier, as both worker modules check it.
#pragma once

#include <string_view>

namespace tessaloom::common {

// A whole-string match: 40 hexadecimal digits, or 8 digits, a hyphen and 16 digits; the
// letters in either case. Nothing may stand before or after, not even a line break.
bool matches_udid(std::string_view text) noexcept;

}  // namespace tessaloom::common
