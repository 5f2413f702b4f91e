/*
 * Checks an identifier's length first, then its digits, without regard to letter case.
 */
#include "DeviceBridge/common/device_identifier.h"

#include <algorithm>

namespace tessaloom::common {

namespace {

bool allHex(std::string_view digits) {
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

bool matches_udid(std::string_view text) noexcept {
  if (text.size() == 40) return allHex(text);
  // The size test must come first: it keeps text[8] and both substr calls in range.
  return text.size() == 25 && text[8] == '-' && allHex(text.substr(0, 8)) && allHex(text.substr(9));
}

}  // namespace tessaloom::common
