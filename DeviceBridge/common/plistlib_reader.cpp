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
// turned, in place, into the microsecond date the interpreter makes of it (a date outside
// the years 1 to 9999 is refused).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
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

// The text forms the platform's XML reader takes but the interpreter's module refuses: a
// hexadecimal integer whose "0x" is not at the very start of the element's text (after
// white space or a sign), and Base64 whose padding is left out. The platform reader notes
// them in the same pass, so a document it accepts is refused here only afterwards.
void refuse_stricter_text_forms(const plist::ReadNotes& notes) {
  if (notes.hexadecimalNotAtStart || notes.unpaddedBase64) {
    throw PlistlibError("invalid file: text the module refuses");
  }
}

// The date the interpreter makes of `seconds`, as seconds again; throws when it falls
// outside the years 1 to 9999.
double microsecond_date(double seconds) {
  const auto micros = python_datetime::microseconds_from_seconds(seconds);
  if (!micros) throw PlistlibError("date outside the years 1 to 9999");
  // Whole seconds (within the years 1 to 9999) are already whole microseconds; zero
  // goes the long way, which makes -0.0 into 0.0.
  if (std::trunc(seconds) == seconds && seconds != 0.0) return seconds;
  // Up to 2^53 microseconds (some 285 years either side of 2001) the count is exact as
  // a double, and one division by 10^6 is the correctly rounded quotient, half to even.
  constexpr int64_t kExactInDouble = int64_t{1} << 53;
  if (*micros > -kExactInDouble && *micros < kExactInDouble) {
    return static_cast<double>(*micros) / 1e6;
  }
  return python_datetime::seconds_from_microseconds(*micros);
}

// Throws for what the interpreter's module would not have produced, and turns a date
// into its microsecond date in place. Containers are left to the walk.
void check_scalar(plist::Value& value) {
  switch (value.kind()) {
    case plist::Kind::Integer:
      if (!value.asInteger()->fitsInt64()) throw PlistlibError("integer outside the signed 64-bit range");
      break;
    case plist::Kind::Date: {
      const double seconds = value.asDate()->secondsSince2001;
      const double kept = microsecond_date(seconds);
      if (std::bit_cast<uint64_t>(kept) != std::bit_cast<uint64_t>(seconds)) value = plist::Value::date(kept);
      break;
    }
    default: break;
  }
}

bool is_container(const plist::Value& value) { return value.isArray() || value.isDictionary(); }

// Checks every value and rounds every date in place. Walked with an explicit stack of
// containers: nesting is bounded by the reader, but the walk does not depend on it.
void check_and_round_dates(plist::Value& root) {
  if (!is_container(root)) {
    check_scalar(root);
    return;
  }
  std::vector<plist::Value*> pending{&root};
  auto visit = [&pending](plist::Value& value) {
    if (is_container(value)) {
      pending.push_back(&value);
    } else {
      check_scalar(value);
    }
  };
  while (!pending.empty()) {
    plist::Value* container = pending.back();
    pending.pop_back();
    if (plist::Array* array = container->asArray()) {
      for (plist::Value& element : *array) visit(element);
    } else {
      plist::Dictionary& dict = *container->asDictionary();
      for (size_t i = 0; i < dict.size(); ++i) visit(dict.valueAt(i));
    }
  }
}

}  // namespace

plist::Value loads(std::span<const uint8_t> bytes, const plist::ReadLimits& limits) {
  try {
    const std::span<const uint8_t> header = bytes.first(std::min<size_t>(bytes.size(), 32));
    plist::Value value;
    plist::ReadNotes notes;
    if (is_xml(header)) {
      value = plist::readXml(bytes, limits, notes);
      refuse_stricter_text_forms(notes);
    } else if (starts_with(header, "bplist00")) {
      value = plist::readBinary(bytes, limits, notes);
    } else {
      throw PlistlibError("invalid file");
    }
    // Only a tree with a date or a large integer has anything to check or round.
    if (notes.integerAboveInt64 || notes.date) check_and_round_dates(value);
    return value;
  } catch (const PlistlibError&) {
    throw;
  } catch (const std::exception& error) {
    throw PlistlibError(std::string("invalid file: ") + error.what());
  }
}

}  // namespace tessaloom::common::plistlib
