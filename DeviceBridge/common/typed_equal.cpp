#include "DeviceBridge/common/typed_equal.h"

#include <bit>
#include <cstdint>

#include "DeviceBridge/common/python_datetime.h"
#include "DeviceBridge/common/value_pair_walk.h"

namespace tessaloom::common {
namespace {

// Values of the same kind other than two containers, which the walk takes apart.
bool typed_scalars_equal(const plist::Value& left, const plist::Value& right) noexcept {
  switch (left.kind()) {
    case plist::Kind::Boolean: return *left.asBoolean() == *right.asBoolean();
    case plist::Kind::Integer: return *left.asInteger() == *right.asInteger();
    case plist::Kind::Real:
      return std::bit_cast<uint64_t>(left.asReal()->value) == std::bit_cast<uint64_t>(right.asReal()->value);
    case plist::Kind::String: return *left.asString() == *right.asString();
    case plist::Kind::Data: return *left.asData() == *right.asData();
    case plist::Kind::Date: {
      // A date the interpreter could not hold makes the comparison fail: unequal.
      const auto a = python_datetime::microseconds_from_seconds(left.asDate()->secondsSince2001);
      const auto b = python_datetime::microseconds_from_seconds(right.asDate()->secondsSince2001);
      return a && b && *a == *b;
    }
    // Keyed-archive identifiers are never equal, not even to themselves.
    case plist::Kind::Uid: return false;
    case plist::Kind::Array:
    case plist::Kind::Dictionary: break;
  }
  return false;
}

}  // namespace

bool typed_equal(const plist::Value& left, const plist::Value& right) noexcept {
  return detail::walk_value_pairs(left, right, [](const plist::Value& a, const plist::Value& b) {
    return a.kind() == b.kind() && typed_scalars_equal(a, b);
  });
}

}  // namespace tessaloom::common
