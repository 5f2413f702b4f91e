/*
 * Decides each question by asking the value for one kind at a time through its typed accessors, so
 * the first kind that answers settles it and no Boolean is turned into a number. The three
 * functions share no state and can be called in any order.
 */
#include "TessaloomLayout/reading/PlistStrictTyping.h"

#include <cmath>

namespace tessaloom::reading {

namespace {

// 2^63: the first double above every int64_t.
constexpr double kTwoToThe63 = 9223372036854775808.0;

}  // namespace

bool isPlistInteger(const plist::Value& value, int64_t expected) noexcept {
  if (const plist::Integer* integer = value.asInteger()) {
    std::optional<int64_t> whole = integer->asInt64();
    return whole && *whole == expected && static_cast<double>(*whole) == static_cast<double>(expected);
  }
  if (const plist::Real* real = value.asReal()) {
    // Equal as doubles first, so the conversion below is always in range.
    if (real->value != static_cast<double>(expected)) return false;
    return static_cast<int64_t>(real->value) == expected;
  }
  return false;
}

bool isPlistBoolean(const plist::Value& value, bool expected) noexcept {
  const bool* boolean = value.asBoolean();
  return boolean && *boolean == expected;
}

std::optional<int64_t> plistIntegralValue(const plist::Value& value) noexcept {
  if (const plist::Integer* integer = value.asInteger()) return integer->asInt64();
  if (const plist::Real* real = value.asReal()) {
    const double number = real->value;
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    // The upper bound is excluded and the lower one is not: -2^63 is itself an int64_t, while 2^63
    // is one past the largest. Converting a double outside this range is undefined, so the test
    // has to come before the cast.
    if (number < -kTwoToThe63 || number >= kTwoToThe63) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

}  // namespace tessaloom::reading
