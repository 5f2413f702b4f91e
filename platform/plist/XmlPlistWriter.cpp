// XML property-list writer: UTF-8, format version 1.0, one tab of indentation per level.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/crypto/Base64.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/Utf16.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::plist {
namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// Valid UTF-8 made only of characters XML 1.0 allows: no C0 controls other than tab,
// newline and carriage return, and neither U+FFFE nor U+FFFF.
bool xmlCanCarry(std::string_view s) {
  if (!text::isValidUtf8(s)) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0xEF && i + 2 < s.size() && static_cast<uint8_t>(s[i + 1]) == 0xBF &&
        (static_cast<uint8_t>(s[i + 2]) == 0xBE || static_cast<uint8_t>(s[i + 2]) == 0xBF)) {
      return false;
    }
  }
  return true;
}

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

class Writer {
 public:
  std::string out;

  void value(const Value& v, size_t level) {
    indent(level);
    switch (v.kind()) {
      case Kind::Boolean: out += *v.asBoolean() ? "<true/>\n" : "<false/>\n"; return;
      case Kind::Integer: element("integer", v.asInteger()->decimal()); return;
      case Kind::Real: element("real", realText(v.asReal()->value)); return;
      case Kind::String: element("string", escaped(*v.asString(), "string")); return;
      case Kind::Data: element("data", base64::encode(*v.asData())); return;
      case Kind::Date: element("date", dateText(v.asDate()->secondsSince2001)); return;
      case Kind::Uid:
        out += "<dict>\n";
        indent(level + 1);
        out += "<key>CF$UID</key>\n";
        indent(level + 1);
        element("integer", std::to_string(v.asUid()->value));
        indent(level);
        out += "</dict>\n";
        return;
      case Kind::Array: {
        const Array& array = *v.asArray();
        if (array.empty()) {
          out += "<array/>\n";
          return;
        }
        out += "<array>\n";
        for (const Value& element : array) value(element, level + 1);
        indent(level);
        out += "</array>\n";
        return;
      }
      case Kind::Dictionary: {
        const Dictionary& dict = *v.asDictionary();
        if (dict.empty()) {
          out += "<dict/>\n";
          return;
        }
        out += "<dict>\n";
        for (const auto& [key, element] : dict) {
          indent(level + 1);
          this->element("key", escaped(key, "key"));
          value(element, level + 1);
        }
        indent(level);
        out += "</dict>\n";
        return;
      }
    }
  }

 private:
  void indent(size_t level) { out.append(level, '\t'); }

  void element(std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    out += text;
    out += "</";
    out += name;
    out += ">\n";
  }

  // A carriage return is written as a character reference: XML readers turn a literal
  // one into a newline.
  static std::string escaped(std::string_view s, const char* what) {
    if (!xmlCanCarry(s)) {
      throw PlistError(PlistError::Case::UnsupportedValue,
                       std::string("a ") + what + " holds bytes that XML 1.0 cannot carry");
    }
    std::string result;
    result.reserve(s.size());
    for (char c : s) {
      switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '\r': result += "&#13;"; break;
        default: result += c; break;
      }
    }
    return result;
  }

  static std::string realText(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, end);
  }

  static std::string dateText(double secondsSince2001) {
    // 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, in seconds since 2001.
    constexpr double kEarliest = -63113904000.0;
    constexpr double kLatest = 252423993599.0;
    const double whole = std::floor(secondsSince2001);
    if (!(whole >= kEarliest && whole <= kLatest)) {
      throw PlistError(PlistError::Case::UnsupportedValue, "date outside the years 1 to 9999");
    }
    // Seconds since 1970, then split into days and time of day.
    const int64_t unixSeconds = static_cast<int64_t>(whole + iso8601::kSecondsFrom1970To2001);
    int64_t days = unixSeconds / 86400;
    int64_t secondOfDay = unixSeconds % 86400;
    if (secondOfDay < 0) {
      secondOfDay += 86400;
      --days;
    }
    int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(year), month, day,
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return buffer;
  }
};

}  // namespace

std::vector<uint8_t> writeXml(const Value& root) {
  Writer writer;
  writer.out += kHeader;
  writer.value(root, 0);
  writer.out += "</plist>\n";
  return std::vector<uint8_t>(writer.out.begin(), writer.out.end());
}

}  // namespace tessaloom::plist
