// The interpreter's `uuid.UUID(text)` on a string: the text it accepts and the canonical
// form it gives. It is lenient: it removes every "urn:" and then every "uuid:", strips
// braces from both ends, removes every hyphen, and then needs exactly 32 characters that
// `int(text, 16)` reads (white space at both ends, a "+" sign, a "0x" prefix, single
// underscores between digits and Unicode decimal digits all pass there). Any value of 32
// such characters is a UUID; version and variant are not examined.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::common {

// The canonical text of the UUID that `uuid.UUID(text)` reads from `text`: 8-4-4-4-12
// lower-case hexadecimal digits joined by hyphens. None where it raises. Text that is not
// valid UTF-8 (an encoded surrogate included) is never a UUID.
std::optional<std::string> python_uuid_text(std::string_view text);

// The decimal digit value of a code point the way the interpreter's `int()` reads digits
// (the Unicode 14 decimal digits, ASCII included); -1 for any other code point.
int python_decimal_digit(char32_t code_point) noexcept;

}  // namespace tessaloom::common
