#include "DeviceBridge/common/python_uuid.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DeviceBridge/common/python_strip.h"
#include "platform/text/Utf16.h"

namespace tessaloom::common {
namespace {

// The zero of every run of ten decimal digits beyond ASCII, in the interpreter's Unicode
// 14 database. Each run holds the digits 0 to 9 in order.
constexpr std::array<char32_t, 65> kDigitZeros = {
    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,   0xCE6,
    0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,
    0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,
    0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450,
    0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0,
    0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};

// The code points of valid UTF-8.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      c = lead & 0x1F;
    }
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

// `text.replace(pattern, "")`: every non-overlapping occurrence, from the left.
void remove_all(std::vector<char32_t>& text, std::u32string_view pattern) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.size() - i >= pattern.size() && std::equal(pattern.begin(), pattern.end(), text.begin() + i)) {
      i += pattern.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  text = std::move(out);
}

// What `int()` reads each character as before it parses: ASCII below DEL unchanged, other
// white space as a space, other decimal digits as their ASCII digit, anything else as a
// character no number holds.
char ascii_form(char32_t c) {
  if (c < 0x7F) return static_cast<char>(c);
  if (is_python_space(c)) return ' ';
  const int digit = python_decimal_digit(c);
  return digit >= 0 ? static_cast<char>('0' + digit) : '?';
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `int(text, 16)` for text without a minus sign: the hexadecimal digits of the value,
// most significant first, or none where it raises.
std::optional<std::string> hex_digits(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_ascii_space(text[i])) ++i;
  if (i < n && text[i] == '+') ++i;
  if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    if (i < n && text[i] == '_') ++i;  // one underscore may follow the prefix
  }
  if (i < n && text[i] == '_') return std::nullopt;
  std::string digits;
  bool after_underscore = false;
  for (; i < n; ++i) {
    if (text[i] == '_') {
      if (after_underscore) return std::nullopt;
      after_underscore = true;
    } else if (hex_value(text[i]) >= 0) {
      digits += text[i];
      after_underscore = false;
    } else {
      break;
    }
  }
  if (after_underscore || digits.empty()) return std::nullopt;
  while (i < n && is_ascii_space(text[i])) ++i;
  if (i != n) return std::nullopt;
  return digits;
}

}  // namespace

int python_decimal_digit(char32_t code_point) noexcept {
  if (code_point >= U'0' && code_point <= U'9') return static_cast<int>(code_point - U'0');
  const auto* after = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), code_point);
  if (after == kDigitZeros.begin()) return -1;
  const char32_t zero = *(after - 1);
  return code_point - zero < 10 ? static_cast<int>(code_point - zero) : -1;
}

std::optional<std::string> python_uuid_text(std::string_view text) {
  if (!text::isValidUtf8(text)) return std::nullopt;
  std::vector<char32_t> chars = code_points(text);
  remove_all(chars, U"urn:");
  remove_all(chars, U"uuid:");
  const auto is_brace = [](char32_t c) { return c == U'{' || c == U'}'; };
  const auto first = std::find_if_not(chars.begin(), chars.end(), is_brace);
  const auto last = std::find_if_not(chars.rbegin(), std::make_reverse_iterator(first), is_brace).base();
  std::string ascii;
  for (auto c = first; c != last; ++c) {
    if (*c != U'-') ascii += ascii_form(*c);
  }
  if (ascii.size() != 32) return std::nullopt;
  const std::optional<std::string> digits = hex_digits(ascii);
  if (!digits) return std::nullopt;
  // At most 32 digits (the length test above), so the value always fits 128 bits.
  std::string padded(32 - digits->size(), '0');
  for (const char c : *digits) padded += "0123456789abcdef"[hex_value(c)];
  std::string out;
  out.reserve(36);
  for (size_t k = 0; k < 32; ++k) {
    if (k == 8 || k == 12 || k == 16 || k == 20) out += '-';
    out += padded[k];
  }
  return out;
}

}  // namespace tessaloom::common
