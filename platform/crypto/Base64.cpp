/*
 * Converts bytes to Base64 text and back through lookup tables built at compile time. Encoding
 * works out the full length first and writes straight into the buffer. The two public decoders
 * differ only in which padding and white space they accept; both pass what is left to one shared
 * decoder, which rejects characters outside the alphabet. Malformed text gives an empty optional,
 * not an exception.
 */
#include "platform/crypto/Base64.h"

#include <array>
#include <cstring>

namespace tessaloom::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps every byte value to its six-bit value, or to -1 outside the alphabet. '=' is also -1, so
// padding that reaches decodeBody makes it fail.
constexpr std::array<int8_t, 256> makeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = makeTable();

// The two characters of every 12 bits, so that a group of three bytes is written in two
// lookups.
constexpr std::array<std::array<char, 2>, 4096> makeCharacterPairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (size_t bits = 0; bits < pairs.size(); ++bits) pairs[bits] = {kAlphabet[bits >> 6], kAlphabet[bits & 63]};
  return pairs;
}
constexpr auto kCharacterPairs = makeCharacterPairs();

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Decodes alphabet characters only (no padding, no white space). Whole groups of four
// characters go three bytes at a time; a last group of two or three characters gives one
// or two bytes.
std::optional<std::vector<uint8_t>> decodeBody(std::string_view body) {
  // One leftover character carries six bits, too few for a byte.
  if (body.size() % 4 == 1) return std::nullopt;
  const size_t groups = body.size() / 4;
  const size_t rest = body.size() % 4;
  // A rest of two characters holds 12 bits, so one byte; three hold 18, so two bytes.
  std::vector<uint8_t> out(groups * 3 + (rest == 0 ? 0 : rest - 1));
  const auto* in = reinterpret_cast<const uint8_t*>(body.data());
  uint8_t* put = out.data();
  for (size_t group = 0; group < groups; ++group, in += 4, put += 3) {
    const int32_t a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]], d = kTable[in[3]];
    // An invalid character is -1, which sets the sign bit of the union.
    if ((a | b | c | d) < 0) return std::nullopt;
    const uint32_t n = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    put[0] = static_cast<uint8_t>(n >> 16);
    put[1] = static_cast<uint8_t>(n >> 8);
    put[2] = static_cast<uint8_t>(n);
  }
  if (rest > 0) {
    uint32_t n = 0;
    for (size_t i = 0; i < rest; ++i) {
      const int32_t v = kTable[in[i]];
      if (v < 0) return std::nullopt;
      // Characters take the same places as in a whole group, so the bytes come out from the top:
      // "TWE" gives 0x4D6100, of which 4D and 61 are kept.
      n |= uint32_t(v) << (18 - 6 * i);
    }
    put[0] = static_cast<uint8_t>(n >> 16);
    if (rest == 3) put[1] = static_cast<uint8_t>(n >> 8);
  }
  return out;
}

}  // namespace

char* encodeTo(std::span<const uint8_t> bytes, char* out) {
  const uint8_t* in = bytes.data();
  const uint8_t* const wholeGroupsEnd = in + bytes.size() / 3 * 3;
  for (; in != wholeGroupsEnd; in += 3, out += 4) {
    const uint32_t n = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
    std::memcpy(out, kCharacterPairs[n >> 12].data(), 2);
    std::memcpy(out + 2, kCharacterPairs[n & 0xFFF].data(), 2);
  }
  const size_t rest = bytes.size() % 3;
  if (rest == 0) return out;
  // The missing bytes count as zero. The bytes 4D 61 give 19, 22 and 4, written as "TWE=".
  const uint32_t n = (uint32_t(in[0]) << 16) | (rest == 2 ? uint32_t(in[1]) << 8 : 0);
  out[0] = kAlphabet[(n >> 18) & 63];
  out[1] = kAlphabet[(n >> 12) & 63];
  out[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
  out[3] = '=';
  return out + 4;
}

std::string encode(std::span<const uint8_t> bytes) {
  std::string out(encodedLength(bytes.size()), '\0');
  encodeTo(bytes, out.data());
  return out;
}

std::optional<std::vector<uint8_t>> decodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two '=' are removed; a third stays in the body and fails there.
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return decodeBody(text.substr(0, text.size() - pad));
}

std::optional<std::vector<uint8_t>> decodeSkippingWhitespace(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  size_t pad = 0;
  for (char c : text) {
    if (isAsciiSpace(c)) continue;
    if (c == '=') {
      if (++pad > 2) return std::nullopt;
      continue;
    }
    if (pad > 0) return std::nullopt;  // alphabet after padding
    body += c;
  }
  // Padding may be absent, but when present it must complete the last group: "TWE=" passes,
  // "TWE==" does not.
  if (pad > 0 && (body.size() + pad) % 4 != 0) return std::nullopt;
  return decodeBody(body);
}

}  // namespace tessaloom::base64
