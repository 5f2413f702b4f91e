/*
 * Makes, parses and prints UUIDs, and hashes them for unordered containers. Parsing and printing
 * both treat the 16 bytes in order, high digit first, so printing a parsed text gives it back in
 * upper case.
 */
#include "platform/crypto/Uuid.h"

#include <cstring>

#include "platform/crypto/RandomBytes.h"

namespace tessaloom::crypto {
namespace {

constexpr size_t kTextLength = 36;

bool isHyphenOffset(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Uuid Uuid::random() {
  Bytes bytes;
  fillRandomBytes(bytes);
  // Only the high four bits are replaced: 0xB7 becomes 0x47.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != kTextLength) return std::nullopt;
  // Must start at zero, because the digits are ORed in.
  Bytes bytes{};
  size_t nibble = 0;
  for (size_t i = 0; i < kTextLength; ++i) {
    if (isHyphenOffset(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hexValue(text[i]);
    if (v < 0) return std::nullopt;
    // Even digits fill the high half: 'E' then '6' gives 0xE0, then 0xE6. The length and hyphen
    // checks leave exactly 32 digits, so the index stops at 15.
    bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
    ++nibble;
  }
  return Uuid(bytes);
}

std::string Uuid::text() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(kTextLength);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    // Byte offsets, which put the hyphens at text offsets 8, 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[bytes_[i] >> 4];
    out += kDigits[bytes_[i] & 0x0F];
  }
  return out;
}

}  // namespace tessaloom::crypto

size_t std::hash<tessaloom::crypto::Uuid>::operator()(const tessaloom::crypto::Uuid& uuid) const noexcept {
  uint64_t high = 0;
  uint64_t low = 0;
  std::memcpy(&high, uuid.bytes().data(), 8);
  std::memcpy(&low, uuid.bytes().data() + 8, 8);
  // Multiplying one half first keeps two equal halves from simply cancelling to zero in the XOR.
  return std::hash<uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
