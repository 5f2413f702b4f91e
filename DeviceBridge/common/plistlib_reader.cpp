// Reading property lists the way the interpreter's property-list module does, over the
// platform codec's bounded readers.
//
// The format is recognised by the module's own test on the first bytes: XML when the
// input starts with "<?xml" or "<plist", also after a UTF-8 byte-order mark or in UTF-16
// (big- or little-endian) after its byte-order mark; binary when it starts with
// "bplist00". Anything else is refused, including XML that starts with white space or a
// document type declaration.
//
// The platform reader keeps a repeated key in its first position with its last value,
// refuses cycles and the null object, and bounds everything by the caller's limits. On
// top of that, an integer outside the signed 64-bit range is refused, and every date is
// turned into the microsecond date the interpreter makes of it (a date outside the years
// 1 to 9999 is refused).
#include <array>
#include <bit>
#include <exception>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/python_datetime.h"

namespace tessaloom::common::plistlib {
namespace {

bool starts_with(std::span<const uint8_t> bytes, std::span<const uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
  return starts_with(bytes, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size()));
}

// "<?xml" or "<plist" right at the start, or after a byte-order mark in that mark's
// encoding.
bool is_xml(std::span<const uint8_t> bytes) {
  static constexpr std::array<std::string_view, 2> kStarts = {"<?xml", "<plist"};
  for (std::string_view start : kStarts) {
    if (starts_with(bytes, start)) return true;
  }
  if (starts_with(bytes, "\xEF\xBB\xBF")) {
    for (std::string_view start : kStarts) {
      if (starts_with(bytes.subspan(3), start)) return true;
    }
  }
  for (const bool bigEndian : {true, false}) {
    if (!starts_with(bytes, bigEndian ? "\xFE\xFF" : "\xFF\xFE")) continue;
    for (std::string_view start : kStarts) {
      std::vector<uint8_t> encoded;
      for (const char c : start) {
        if (bigEndian) encoded.push_back(0);
        encoded.push_back(static_cast<uint8_t>(c));
        if (!bigEndian) encoded.push_back(0);
      }
      if (starts_with(bytes.subspan(2), encoded)) return true;
    }
  }
  return false;
}

// Whether the decoded tree needs dates rewritten; throws for what the interpreter's
// module would not have produced.
bool check(const plist::Value& root) {
  bool rewrite = false;
  std::vector<const plist::Value*> pending{&root};
  while (!pending.empty()) {
    const plist::Value* value = pending.back();
    pending.pop_back();
    switch (value->kind()) {
      case plist::Kind::Integer:
        if (!value->asInteger()->fitsInt64()) throw PlistlibError("integer outside the signed 64-bit range");
        break;
      case plist::Kind::Date: {
        const double seconds = value->asDate()->secondsSince2001;
        const auto micros = python_datetime::microseconds_from_seconds(seconds);
        if (!micros) throw PlistlibError("date outside the years 1 to 9999");
        const double kept = python_datetime::seconds_from_microseconds(*micros);
        if (std::bit_cast<uint64_t>(kept) != std::bit_cast<uint64_t>(seconds)) rewrite = true;
        break;
      }
      case plist::Kind::Array:
        for (const plist::Value& element : *value->asArray()) pending.push_back(&element);
        break;
      case plist::Kind::Dictionary:
        for (const auto& entry : *value->asDictionary()) pending.push_back(&entry.second);
        break;
      default: break;
    }
  }
  return rewrite;
}

// A copy with every date at its microsecond value. Nesting is bounded by the reader.
plist::Value with_microsecond_dates(const plist::Value& value) {
  switch (value.kind()) {
    case plist::Kind::Date: {
      const auto micros = python_datetime::microseconds_from_seconds(value.asDate()->secondsSince2001);
      return plist::Value::date(python_datetime::seconds_from_microseconds(*micros));
    }
    case plist::Kind::Array: {
      plist::Array copy;
      copy.reserve(value.asArray()->size());
      for (const plist::Value& element : *value.asArray()) copy.push_back(with_microsecond_dates(element));
      return plist::Value(std::move(copy));
    }
    case plist::Kind::Dictionary: {
      plist::Dictionary copy;
      for (const auto& entry : *value.asDictionary()) copy.set(entry.first, with_microsecond_dates(entry.second));
      return plist::Value(std::move(copy));
    }
    default: return value;
  }
}

}  // namespace

plist::Value loads(std::span<const uint8_t> bytes, const plist::ReadLimits& limits) {
  try {
    const std::span<const uint8_t> header = bytes.first(std::min<size_t>(bytes.size(), 32));
    plist::Value value;
    if (is_xml(header)) {
      value = plist::readXml(bytes, limits);
    } else if (starts_with(header, "bplist00")) {
      value = plist::readBinary(bytes, limits);
    } else {
      throw PlistlibError("invalid file");
    }
    if (check(value)) value = with_microsecond_dates(value);
    return value;
  } catch (const PlistlibError&) {
    throw;
  } catch (const std::exception& error) {
    throw PlistlibError(std::string("invalid file: ") + error.what());
  }
}

}  // namespace tessaloom::common::plistlib
