/*
 * Computes a hash by folding a value's kind and content into one number, going down through arrays
 * and dictionaries. Whatever typed_equal treats as equal has to give the same number here, so a
 * change to one calls for a look at the other.
 */
#include "DeviceBridge/common/typed_hash.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <string_view>

#include "DeviceBridge/common/python_datetime.h"

namespace tessaloom::common {
namespace {

// The result depends on the order of the calls, since the seed is shifted and the new value is
// not.
size_t mix(size_t seed, size_t value) noexcept {
  return seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
}

size_t text_hash(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

}  // namespace

size_t typed_hash(const plist::Value& value) noexcept {
  // Starting from the kind gives 1, true and 1.0 different seeds.
  size_t h = static_cast<size_t>(value.kind()) + 1;
  switch (value.kind()) {
    case plist::Kind::Boolean: return mix(h, *value.asBoolean() ? 1 : 0);
    case plist::Kind::Integer: {
      const plist::Integer& integer = *value.asInteger();
      // A signed and an unsigned number can share the same 64 bits, so the flag is mixed in as
      // well.
      return mix(mix(h, static_cast<size_t>(integer.bits)), integer.isUnsigned ? 1 : 0);
    }
    case plist::Kind::Real: return mix(h, std::bit_cast<uint64_t>(value.asReal()->value));
    case plist::Kind::String: return mix(h, text_hash(*value.asString()));
    case plist::Kind::Data: {
      const plist::Data& data = *value.asData();
      return mix(h, text_hash(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
    }
    case plist::Kind::Date: {
      // Dates equal to the microsecond are equal; one the interpreter cannot hold equals
      // nothing, so any hash does.
      const auto micros = python_datetime::microseconds_from_seconds(value.asDate()->secondsSince2001);
      return mix(h, micros ? static_cast<size_t>(*micros) : 0);
    }
    case plist::Kind::Uid: return h;  // never equal to anything
    case plist::Kind::Array:
      for (const plist::Value& element : *value.asArray()) h = mix(h, typed_hash(element));
      return h;
    case plist::Kind::Dictionary: {
      size_t entries = 0;
      // Each key is bound to its own value by mix, and the results are added. A sum does not
      // depend on order, so equal dictionaries filled in different orders hash alike.
      for (const auto& [key, element] : *value.asDictionary()) entries += mix(text_hash(key), typed_hash(element));
      return mix(h, entries);
    }
  }
  return h;
}

}  // namespace tessaloom::common
