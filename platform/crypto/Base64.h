// Base64 with the standard alphabet ('+', '/', '=' padding).
#pragma once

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

// Strict: only alphabet characters, a length that is a multiple of four, padding only
// at the end and exactly as long as needed. No white space.
std::optional<std::vector<uint8_t>> decodeStrict(std::string_view text);

// For the data elements of XML property lists: ASCII white space anywhere is skipped and
// the closing padding may be left out; any other character outside the alphabet fails.
std::optional<std::vector<uint8_t>> decodeSkippingWhitespace(std::string_view text);

}  // namespace tessaloom::base64
