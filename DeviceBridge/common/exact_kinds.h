// Reading decoded property-list values with exact kinds, the way the workers' checks are
// worded: "exactly an integer" is the integer kind with a signed 64-bit value (a boolean
// never counts, and neither does an unsigned value above INT64_MAX), "exactly a string"
// is the string kind, and "true" means the boolean true itself, never 1 or a non-empty
// value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/plist/PlistValue.h"

namespace tessaloom::common {

// The value as a signed 64-bit integer; none for any other kind, for a boolean and for
// an integer outside the signed 64-bit range.
inline std::optional<int64_t> exact_integer(const plist::Value& value) {
  const plist::Integer* integer = value.asInteger();
  if (integer == nullptr) return std::nullopt;
  return integer->asInt64();
}

inline bool is_exact_integer(const plist::Value& value) { return exact_integer(value).has_value(); }

// Each returns nullptr when the value is of another kind.
inline const std::string* exact_string(const plist::Value& value) { return value.asString(); }
inline const plist::Data* exact_data(const plist::Value& value) { return value.asData(); }
inline const plist::Array* exact_array(const plist::Value& value) { return value.asArray(); }
inline const plist::Dictionary* exact_dictionary(const plist::Value& value) { return value.asDictionary(); }

// True only for the boolean true.
inline bool is_true_itself(const plist::Value& value) {
  const bool* b = value.asBoolean();
  return b != nullptr && *b;
}

// True only for the boolean false.
inline bool is_false_itself(const plist::Value& value) {
  const bool* b = value.asBoolean();
  return b != nullptr && !*b;
}

}  // namespace tessaloom::common
