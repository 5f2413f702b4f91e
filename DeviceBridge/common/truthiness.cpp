/*
 * Picks the test by the kind of the value: numbers against zero, text and containers for
 * emptiness, while dates and identifiers are not looked into.
 */
#include "DeviceBridge/common/truthiness.h"

namespace tessaloom::common {

bool truthy(const plist::Value& value) noexcept {
  switch (value.kind()) {
    case plist::Kind::Boolean: return *value.asBoolean();
    // Zero has no bits set whether signed or unsigned, so isUnsigned does not matter.
    case plist::Kind::Integer: return value.asInteger()->bits != 0;
    case plist::Kind::Real: return value.asReal()->value != 0.0;  // a NaN is unequal to 0: true
    case plist::Kind::String: return !value.asString()->empty();
    case plist::Kind::Data: return !value.asData()->empty();
    case plist::Kind::Array: return !value.asArray()->empty();
    case plist::Kind::Dictionary: return !value.asDictionary()->empty();
    case plist::Kind::Date:
    case plist::Kind::Uid: return true;
  }
  return true;
}

}  // namespace tessaloom::common
