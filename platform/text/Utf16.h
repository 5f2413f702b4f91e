// UTF-8 validation and conversion between UTF-8 and UTF-16.
//
// Only Unicode scalar values are accepted: overlong UTF-8 forms, encoded surrogates,
// code points above U+10FFFF and lone UTF-16 surrogates are all refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessaloom::text {

// True when the bytes are well-formed UTF-8 (the empty string is).
bool isValidUtf8(std::string_view bytes);

// Big-endian UTF-16 to UTF-8. None for an odd number of bytes or a lone surrogate.
std::optional<std::string> utf16BEToUtf8(std::span<const uint8_t> bytes);

// UTF-8 to UTF-16 code units. The input must be valid UTF-8 (see isValidUtf8); a byte
// that does not start a valid sequence becomes U+FFFD rather than being read past.
std::u16string utf8ToUtf16(std::string_view utf8);

}  // namespace tessaloom::text
