#include "DeviceBridge/common/plain_equal.h"

#include <cmath>
#include <cstdint>

#include "DeviceBridge/common/python_datetime.h"
#include "DeviceBridge/common/value_pair_walk.h"

namespace tessaloom::common {
namespace {

bool is_number(const plist::Value& v) { return v.isBoolean() || v.isInteger() || v.isReal(); }

// A boolean or integer as an exact 128-bit integer.
__int128 whole_number(const plist::Value& v) {
  if (const bool* b = v.asBoolean()) return *b ? 1 : 0;
  const plist::Integer& i = *v.asInteger();
  return i.isUnsigned ? static_cast<__int128>(static_cast<uint64_t>(i.bits)) : static_cast<__int128>(i.bits);
}

// An integer and a real compare exactly, as the interpreter compares them: no rounding
// of the integer to the nearest real.
bool whole_equals_real(__int128 whole, double real) {
  if (!std::isfinite(real) || std::trunc(real) != real) return false;
  // Every whole number a property list holds lies within +-2^64.
  if (std::fabs(real) > 0x1p65) return false;
  return static_cast<__int128>(real) == whole;
}

bool numbers_equal(const plist::Value& a, const plist::Value& b) {
  if (a.isReal() && b.isReal()) return a.asReal()->value == b.asReal()->value;
  if (a.isReal()) return whole_equals_real(whole_number(b), a.asReal()->value);
  if (b.isReal()) return whole_equals_real(whole_number(a), b.asReal()->value);
  return whole_number(a) == whole_number(b);
}

// A pair the walk does not take apart: numbers across their kinds, else one kind.
bool scalars_equal(const plist::Value& a, const plist::Value& b) {
  if (is_number(a) && is_number(b)) return numbers_equal(a, b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case plist::Kind::String: return *a.asString() == *b.asString();
    case plist::Kind::Data: return *a.asData() == *b.asData();
    case plist::Kind::Uid: return a.asUid()->value == b.asUid()->value;
    case plist::Kind::Date: {
      const auto x = python_datetime::microseconds_from_seconds(a.asDate()->secondsSince2001);
      const auto y = python_datetime::microseconds_from_seconds(b.asDate()->secondsSince2001);
      return x && y && *x == *y;
    }
    default: return false;
  }
}

}  // namespace

bool plain_equal(const plist::Value& left, const plist::Value& right) noexcept {
  return detail::walk_value_pairs(left, right, scalars_equal);
}

}  // namespace tessaloom::common
