#include "DeviceBridge/common/python_strip.h"

#include <cstdint>

namespace tessaloom::common {
namespace {

// The white-space code point encoded at text[i..], and its length; length 0 when there
// is none there.
size_t space_at(std::string_view text, size_t i) {
  const auto b0 = static_cast<uint8_t>(text[i]);
  if (b0 < 0x80) return is_python_space(b0) ? 1 : 0;
  // The white-space characters above ASCII take two or three bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < text.size()) {
    const auto b1 = static_cast<uint8_t>(text[i + 1]);
    if ((b1 & 0xC0) != 0x80) return 0;
    return is_python_space(static_cast<char32_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F))) ? 2 : 0;
  }
  if (b0 >= 0xE1 && b0 <= 0xE3 && i + 2 < text.size()) {
    const auto b1 = static_cast<uint8_t>(text[i + 1]);
    const auto b2 = static_cast<uint8_t>(text[i + 2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    return is_python_space(static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F))) ? 3 : 0;
  }
  return 0;
}

// The length of the white-space code point that ends at text[..end), 0 when none does.
size_t space_before(std::string_view text, size_t end) {
  for (size_t length = 1; length <= 3 && length <= end; ++length) {
    const size_t start = end - length;
    const auto lead = static_cast<uint8_t>(text[start]);
    if ((lead & 0xC0) == 0x80) continue;  // inside the sequence: look further back
    return space_at(text, start) == length ? length : 0;
  }
  return 0;
}

}  // namespace

bool is_python_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view python_strip(std::string_view text) noexcept {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t n = space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t n = space_before(text, end);
    if (n == 0 || n > end - begin) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tessaloom::common
