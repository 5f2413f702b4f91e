// XML property-list writer: UTF-8, format version 1.0, one tab of indentation per level.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/crypto/Base64.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/XmlPlistStream.h"
#include "platform/text/Utf16.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::plist {
namespace {

// Turns a Value tree into an XML property list held in one growing byte buffer. writeXml walks the
// tree with XmlValueWriter, which calls itself for the children of arrays and dictionaries and
// emits each piece through an XmlPlistStream. The stream's constructor writes the header and
// finish the closing tag, so elements belong between the two. Strings and keys pass xmlCanCarry
// before they are escaped, while numbers, dates and Base64 are copied as they are. Text that XML
// cannot carry, or a date out of range, ends writeXml with a PlistError.
constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0 becomes
  // 719468, which gives era 4, yoe 369, doy 306 and mp 10: 1970-01-01.
  z += 719468;
  // Division rounds toward zero, so a negative count is moved down first: -1 gives era -1 and doe
  // 146096, never a negative doe.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Years here start in March, so January and February belong to the next calendar year.
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Without a precision, to_chars gives the shortest text that reads back as the same double. The
// result may point into `buffer`, which must outlive it.
std::string_view realText(double v, char (&buffer)[64]) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

std::string_view dateText(double secondsSince2001, char (&buffer)[32]) {
  // 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, in seconds since 2001.
  constexpr double kEarliest = -63113904000.0;
  constexpr double kLatest = 252423993599.0;
  // Rounds down, not toward zero: -0.5 becomes -1, the last second of 2000.
  const double whole = std::floor(secondsSince2001);
  // Written as a negated test so that NaN, which fails both comparisons, is refused before the
  // cast to an integer.
  if (!(whole >= kEarliest && whole <= kLatest)) {
    throw PlistError(PlistError::Case::UnsupportedValue, "date outside the years 1 to 9999");
  }
  // Seconds since 1970, then split into days and time of day.
  const int64_t unixSeconds = static_cast<int64_t>(whole + iso8601::kSecondsFrom1970To2001);
  int64_t days = unixSeconds / 86400;
  int64_t secondOfDay = unixSeconds % 86400;
  // The remainder takes the sign of the dividend: -1 second gives day 0 and -1, corrected to day
  // -1 and 86399, which is 1969-12-31T23:59:59Z.
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  int64_t year;
  unsigned month, day;
  civilFromDays(days, year, month, day);
  // The zero padding keeps the text at the 20 characters parseDate insists on; year 1 is written
  // 0001.
  const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(year), month,
                              day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                              static_cast<int>(secondOfDay % 60));
  return std::string_view(buffer, static_cast<size_t>(n));
}

// Word-at-a-time tests on eight bytes of text.
constexpr uint64_t kLowBits = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

uint64_t loadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Some byte of the word is below `n` (1 <= n <= 128). A borrow can mark bytes above the
// first such byte too, so the answer is exact only as a yes or no.
bool hasByteBelow(uint64_t word, uint8_t n) { return ((word - kLowBits * n) & ~word & kHighBits) != 0; }

// The exclusive or turns each byte equal to `c` into zero, the one value below 1.
bool hasByte(uint64_t word, uint8_t c) { return hasByteBelow(word ^ (kLowBits * c), 1); }

// Some byte is one that the XML writer escapes: & < > or a carriage return.
bool needsEscape(uint64_t word) {
  return hasByte(word, '&') || hasByte(word, '<') || hasByte(word, '>') || hasByte(word, '\r');
}

[[noreturn]] void cannotCarry(const char* what) {
  throw PlistError(PlistError::Case::UnsupportedValue,
                   std::string("a ") + what + " holds bytes that XML 1.0 cannot carry");
}

}  // namespace

bool xmlCanCarry(std::string_view s) {
  // Eight bytes at a time while they are ASCII and none is below 0x20.
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    const uint64_t word = loadWord(s.data() + i);
    // Not yet a refusal, since the byte may be a tab or a newline. The loop below resumes at the
    // start of this word and decides.
    if ((word & kHighBits) != 0 || hasByteBelow(word, 0x20)) break;
  }
  bool ascii = true;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    ascii = ascii && c < 0x80;
  }
  if (ascii) return true;
  if (!text::isValidUtf8(s)) return false;
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF; in valid UTF-8 no other scalar holds them.
  for (size_t k = 0; k + 2 < s.size(); ++k) {
    if (static_cast<uint8_t>(s[k]) == 0xEF && static_cast<uint8_t>(s[k + 1]) == 0xBF &&
        (static_cast<uint8_t>(s[k + 2]) == 0xBE || static_cast<uint8_t>(s[k + 2]) == 0xBF)) {
      return false;
    }
  }
  return true;
}

XmlPlistStream::XmlPlistStream(size_t expectedBytes) {
  out_.resize(std::max(expectedBytes, kHeader.size() + 64));
  append(kHeader);
}

// Doubling alone may not be enough: with 200 bytes of room, 150 used and 1000 wanted, the new size
// is 1150. Pointers from earlier extend calls do not survive this.
void XmlPlistStream::grow(size_t count) { out_.resize(std::max(out_.size() * 2, used_ + count)); }

void XmlPlistStream::beginArray(size_t level) {
  indent(level);
  append("<array>\n");
}

void XmlPlistStream::endArray(size_t level) {
  indent(level);
  append("</array>\n");
}

void XmlPlistStream::emptyArray(size_t level) {
  indent(level);
  append("<array/>\n");
}

void XmlPlistStream::boolean(size_t level, bool value) {
  indent(level);
  append(value ? "<true/>\n" : "<false/>\n");
}

bool XmlPlistStream::string(size_t level, std::string_view text) {
  if (!xmlCanCarry(text)) return false;
  escapedElement(level, "string", text);
  return true;
}

void XmlPlistStream::data(size_t level, std::span<const uint8_t> bytes) {
  // Base64 text holds no character that needs escaping, so the plain element will do.
  element(level, "data", base64::encode(bytes));
}

std::vector<uint8_t> XmlPlistStream::finish() {
  append("</plist>\n");
  // Cuts off the room that was made ready but never written.
  out_.resize(used_);
  return std::move(out_);
}

// Copies `text` unescaped, so callers may pass only text free of markup characters.
void XmlPlistStream::element(size_t level, std::string_view name, std::string_view text) {
  indent(level);
  append('<');
  append(name);
  append('>');
  append(text);
  append("</");
  append(name);
  append(">\n");
}

// A carriage return is written as a character reference: XML readers turn a literal one
// into a newline.
void XmlPlistStream::escapedElement(size_t level, std::string_view name, std::string_view text) {
  indent(level);
  append('<');
  append(name);
  append('>');
  // Start of the run not yet copied. For "a&b", the ampersand at 1 copies "a", adds its
  // replacement and moves this to 2; the tail "b" follows after the loop.
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Skip eight bytes at a time while none of them needs escaping.
    while (i + 8 <= text.size() && !needsEscape(loadWord(text.data() + i))) i += 8;
    // The skip can land exactly on the end, where there is no character left to look at.
    if (i == text.size()) break;
    std::string_view replacement;
    switch (text[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '\r': replacement = "&#13;"; break;
      // A word that needs escaping also holds ordinary bytes; they stay in the pending run.
      default: continue;
    }
    append(text.substr(plain, i - plain));
    append(replacement);
    plain = i + 1;
  }
  append(text.substr(plain));
  append("</");
  append(name);
  append(">\n");
}

// Writes values through the stream's own pieces.
class XmlValueWriter {
 public:
  explicit XmlValueWriter(XmlPlistStream& out) : out_(out) {}

  void value(const Value& v, size_t level) {
    switch (v.kind()) {
      case Kind::Boolean: out_.boolean(level, *v.asBoolean()); return;
      case Kind::Integer: out_.element(level, "integer", v.asInteger()->decimal()); return;
      case Kind::Real: {
        char buffer[64];
        out_.element(level, "real", realText(v.asReal()->value, buffer));
        return;
      }
      case Kind::String: text(level, "string", *v.asString()); return;
      case Kind::Data: out_.data(level, *v.asData()); return;
      case Kind::Date: {
        char buffer[32];
        out_.element(level, "date", dateText(v.asDate()->secondsSince2001, buffer));
        return;
      }
      // A UID has no element of its own here and becomes a dictionary with the single key CF$UID.
      // finishValue treats that like any other dictionary.
      case Kind::Uid:
        out_.indent(level);
        out_.append("<dict>\n");
        out_.element(level + 1, "key", "CF$UID");
        out_.element(level + 1, "integer", std::to_string(v.asUid()->value));
        out_.indent(level);
        out_.append("</dict>\n");
        return;
      case Kind::Array: {
        const Array& array = *v.asArray();
        // An empty array takes the short form, as an empty dictionary does below.
        if (array.empty()) return out_.emptyArray(level);
        out_.beginArray(level);
        for (const Value& element : array) value(element, level + 1);
        out_.endArray(level);
        return;
      }
      case Kind::Dictionary: {
        const Dictionary& dict = *v.asDictionary();
        out_.indent(level);
        if (dict.empty()) {
          out_.append("<dict/>\n");
          return;
        }
        out_.append("<dict>\n");
        for (const auto& [key, element] : dict) {
          // Each key comes directly before its value, the order the reader demands.
          text(level + 1, "key", key);
          value(element, level + 1);
        }
        out_.indent(level);
        out_.append("</dict>\n");
        return;
      }
    }
  }

 private:
  // `what` is both the element's name and the word used in the error message. The check must come
  // first because escapedElement does not make it.
  void text(size_t level, const char* what, std::string_view s) {
    if (!xmlCanCarry(s)) cannotCarry(what);
    out_.escapedElement(level, what, s);
  }

  XmlPlistStream& out_;
};

std::vector<uint8_t> writeXml(const Value& root) {
  XmlPlistStream out;
  // Level 0 leaves the root unindented, although it stands inside the plist element.
  XmlValueWriter(out).value(root, 0);
  return out.finish();
}

}  // namespace tessaloom::plist
