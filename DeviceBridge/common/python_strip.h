// The interpreter's `str.strip()` with no argument on UTF-8 text: removes from both ends
// the characters its `str.isspace` calls white space: \t \n \v \f \r, U+001C to U+001F,
// space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000. Nothing else is removed (U+200B and U+FEFF stay).
#pragma once

#include <string_view>

namespace tessaloom::common {

// True for exactly the white-space code points above.
bool is_python_space(char32_t codePoint) noexcept;

// A view of `text` without its leading and trailing white space. Bytes that are not
// valid UTF-8 are never white space.
std::string_view python_strip(std::string_view text) noexcept;

}  // namespace tessaloom::common
