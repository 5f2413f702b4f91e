/*
 * Reads fields and scalars out of property-list values and reports a mismatch as
 * std::invalid_argument. The helpers keep no state, and the references they return are valid only
 * as long as the value passed in.
 */
#include "DeviceBridge/gridcommit/targets/checked_fields.h"

#include <cmath>
#include <stdexcept>

namespace tessaloom::gridcommit::detail {

const plist::Value& checked_field(const plist::Value& record, std::string_view key) {
  const plist::Dictionary* dictionary = record.asDictionary();
  const plist::Value* value = dictionary ? dictionary->find(key) : nullptr;
  if (value == nullptr) throw std::invalid_argument("a checked record lacks \"" + std::string(key) + "\"");
  return *value;
}

void require_hashable(const plist::Value& value) {
  if (value.isArray() || value.isDictionary()) throw std::invalid_argument("a key that cannot be looked up");
}

std::optional<int64_t> whole_number(const plist::Value& value) {
  require_hashable(value);
  if (const plist::Integer* integer = value.asInteger()) return integer->asInt64();
  if (const bool* flag = value.asBoolean()) return *flag ? 1 : 0;
  if (const plist::Real* real = value.asReal()) {
    const double number = real->value;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The range test must precede the cast, which is undefined for a double outside int64_t. The
    // upper bound is exclusive because 2^63 does not fit, while -2^63 does. So 3.0 gives 3, and
    // 2.5, infinity and NaN give none.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -limit && number < limit) {
      return static_cast<int64_t>(number);
    }
  }
  return std::nullopt;
}

const std::string& checked_text(const plist::Value& value) {
  const std::string* text = value.asString();
  if (text == nullptr) throw std::invalid_argument("a checked identity is not text");
  return *text;
}

}  // namespace tessaloom::gridcommit::detail
