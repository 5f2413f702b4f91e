/*
 * Turns a property-list value into JSON text in one recursive walk that appends to a single
 * string. json_dumps owns that string; write_value picks the form by kind, calls itself for array
 * items and dictionary values, and hands text and keys to write_string and doubles to write_real.
 * A kind JSON cannot carry, or text that is not UTF-8, throws out of the walk, so a caller gets
 * the whole text or an exception.
 */
#include "DeviceBridge/common/python_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/text/Utf16.h"

namespace tessaloom::common {

namespace {

void write_string(const std::string& text, std::string& out) {
  if (!text::isValidUtf8(text)) throw JsonEncodingError("text is not valid UTF-8");
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  // UTF-16 units already are what the escapes need: U+1F600 arrives as D83D and DE00 and is
  // written as two escapes.
  for (char16_t unit : text::utf8ToUtf16(text)) {
    switch (unit) {
      case u'"': out += "\\\""; break;
      case u'\\': out += "\\\\"; break;
      case u'\n': out += "\\n"; break;
      case u'\r': out += "\\r"; break;
      case u'\t': out += "\\t"; break;
      case u'\b': out += "\\b"; break;
      case u'\f': out += "\\f"; break;
      default:
        // DEL (0x7F) lies outside this range, so it is escaped too.
        if (unit >= 0x20 && unit <= 0x7E) {
          out += static_cast<char>(unit);
        } else {
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
        }
    }
  }
  out += '"';
}

// The interpreter's repr of a finite double: the shortest digits that read back the same
// value, written positionally while the decimal point falls within 16 places of the first
// digit and 4 places before it, otherwise with an exponent of at least two digits.
void write_real(double value, std::string& out) {
  // NaN and infinities have no digits or exponent, so they must leave before the parsing below.
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buffer[64];
  // With no precision given, to_chars writes the shortest digits that read back as the same
  // double.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(end - buffer));  // "-d.ddde+XX"
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  size_t e = text.find('e');
  std::string digits(text.substr(0, e));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // For 1234.5 the text is 1.2345e+03, so digits is 12345, exponent 3 and point 4.
  int point = exponent + 1;  // the value is 0.<digits> x 10^point
  int count = static_cast<int>(digits.size());

  if (negative) out += '-';
  // 1e15 has point 16 and stays positional, 1e16 has point 17 and becomes 1e+16; 0.0001 has point
  // -3 and stays, 0.00001 has point -4 and becomes 1e-05.
  if (point <= -4 || point > 16) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    int magnitude = std::abs(exponent);
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    // 100 has the single digit 1 and point 3, so two zeros follow; zero has point 1 and gives 0.0.
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point));
  }
}

void write_value(const plist::Value& value, std::string& out) {
  switch (value.kind()) {
    case plist::Kind::Boolean: out += *value.asBoolean() ? "true" : "false"; return;
    case plist::Kind::Integer: out += value.asInteger()->decimal(); return;
    case plist::Kind::Real: write_real(value.asReal()->value, out); return;
    case plist::Kind::String: write_string(*value.asString(), out); return;
    case plist::Kind::Data: throw JsonEncodingError("Object of type bytes is not JSON serializable");
    case plist::Kind::Date: throw JsonEncodingError("Object of type datetime is not JSON serializable");
    case plist::Kind::Uid: throw JsonEncodingError("Object of type UID is not JSON serializable");
    case plist::Kind::Array: {
      out += '[';
      bool first = true;
      for (const plist::Value& item : *value.asArray()) {
        if (!first) out += ", ";
        first = false;
        write_value(item, out);
      }
      out += ']';
      return;
    }
    case plist::Kind::Dictionary: {
      // UTF-8 byte order is code point order.
      std::vector<const plist::Dictionary::Entry*> entries;
      for (const plist::Dictionary::Entry& entry : *value.asDictionary()) entries.push_back(&entry);
      // std::string compares its bytes as unsigned, which this order relies on for keys beyond
      // ASCII.
      std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
      out += '{';
      bool first = true;
      for (const plist::Dictionary::Entry* entry : entries) {
        if (!first) out += ", ";
        first = false;
        write_string(entry->first, out);
        out += ": ";
        write_value(entry->second, out);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string json_dumps(const plist::Value& value) {
  std::string out;
  write_value(value, out);
  return out;
}

}  // namespace tessaloom::common
