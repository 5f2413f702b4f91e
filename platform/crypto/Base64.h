// Base64 with the standard alphabet ('+', '/', '=' padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::base64 {

std::string encode(std::span<const uint8_t> bytes);
inline std::string encode(std::string_view bytes) {
  return encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The length of the encoding of `byteCount` bytes, padding included.
constexpr size_t encodedLength(size_t byteCount) { return (byteCount + 2) / 3 * 4; }

// Writes the encoding of `bytes`, padding included, to `out`, which has room for
// encodedLength(bytes.size()) characters; returns the end of what it wrote. Cut into
// pieces whose sizes are multiples of 3 (but the last), bytes encode piece by piece to the
// same text as at once.
char* encodeTo(std::span<const uint8_t> bytes, char* out);

// Strict: only alphabet characters, a length that is a multiple of four, padding only
// at the end and exactly as long as needed. No white space.
std::optional<std::vector<uint8_t>> decodeStrict(std::string_view text);

// For the data elements of XML property lists: ASCII white space anywhere is skipped and
// the closing padding may be left out; any other character outside the alphabet fails.
std::optional<std::vector<uint8_t>> decodeSkippingWhitespace(std::string_view text);

}  // namespace tessaloom::base64
