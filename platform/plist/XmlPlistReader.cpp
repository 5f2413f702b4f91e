// XML property-list reader on expat.
//
// Nothing outside the document is ever read: parameter entities are not parsed, the
// external DTD subset is not loaded, any entity declaration stops the parse, and a
// reference to an entity the parser does not know (possible when the document names an
// external DTD) fails instead of being skipped. Predefined entities and character
// references work as usual.
//
// Bounds are checked as the document streams in: depth and value count at each start
// tag, string, key and data sizes as their text accumulates.
#include <algorithm>
#include <charconv>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/Base64.h"
#include "platform/plist/CodecScratch.h"
#include "platform/plist/PlistCodec.h"
#include "platform/xml/ExpatParser.h"

namespace tessaloom::plist {
namespace {

using Code = PlistError::Case;

enum class Element { Plist, Array, Dict, Key, String, Integer, Real, True, False, Date, Data };

std::optional<Element> elementNamed(std::string_view name) {
  if (name == "plist") return Element::Plist;
  if (name == "array") return Element::Array;
  if (name == "dict") return Element::Dict;
  if (name == "key") return Element::Key;
  if (name == "string") return Element::String;
  if (name == "integer") return Element::Integer;
  if (name == "real") return Element::Real;
  if (name == "true") return Element::True;
  if (name == "false") return Element::False;
  if (name == "date") return Element::Date;
  if (name == "data") return Element::Data;
  return std::nullopt;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The white space the Base64 decoder skips.
bool isAsciiSpace(char c) { return isXmlSpace(c) || c == '\f' || c == '\v'; }

std::string_view trimXmlSpace(std::string_view s) {
  while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Optional sign, then decimal digits or 0x/0X and hex digits; white space around.
// The result must lie in [-2^63, 2^64-1].
std::optional<Integer> parseInteger(std::string_view text) {
  std::string_view s = trimXmlSpace(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (!negative) return Integer::fromUnsigned(magnitude);
  constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
  if (magnitude > kMinMagnitude) return std::nullopt;
  return Integer::fromSigned(static_cast<int64_t>(0 - magnitude));
}

// Decimal with optional fraction and exponent, or one of the named specials. White space
// around is allowed; a value outside the range of a double is refused.
std::optional<double> parseReal(std::string_view text) {
  std::string_view s = trimXmlSpace(text);
  if (equalsIgnoringAsciiCase(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::string_view unsignedPart = s;
  bool negative = false;
  if (!unsignedPart.empty() && (unsignedPart.front() == '+' || unsignedPart.front() == '-')) {
    negative = unsignedPart.front() == '-';
    unsignedPart.remove_prefix(1);
  }
  if (equalsIgnoringAsciiCase(unsignedPart, "inf") || equalsIgnoringAsciiCase(unsignedPart, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }

  // digits [. digits] | . digits, then [e|E [sign] digits]
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, n = unsignedPart.size();
  size_t mantissaDigits = 0;
  while (i < n && isDigit(unsignedPart[i])) ++i, ++mantissaDigits;
  if (i < n && unsignedPart[i] == '.') {
    ++i;
    while (i < n && isDigit(unsignedPart[i])) ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (i < n && (unsignedPart[i] == 'e' || unsignedPart[i] == 'E')) {
    ++i;
    if (i < n && (unsignedPart[i] == '+' || unsignedPart[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && isDigit(unsignedPart[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(unsignedPart.data(), unsignedPart.data() + n, value);
  if (ec != std::errc() || end != unsignedPart.data() + n) return std::nullopt;
  return negative ? -value : value;
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Exactly "YYYY-MM-DDTHH:MM:SSZ", years 0001 to 9999, a real calendar date.
std::optional<double> parseDate(std::string_view s) {
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') {
    return std::nullopt;
  }
  auto number = [&](size_t pos, size_t len) -> std::optional<unsigned> {
    unsigned v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return v;
  };
  auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*year < 1 || *month < 1 || *month > 12 || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  static constexpr unsigned kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  unsigned monthDays = kDaysInMonth[*month - 1] + (*month == 2 && leap ? 1 : 0);
  if (*day < 1 || *day > monthDays) return std::nullopt;

  const int64_t days = daysFromCivil(*year, *month, *day) - daysFromCivil(2001, 1, 1);
  const int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second;
  return static_cast<double>(seconds);
}

// String values read lately, each stored once: a string equal to one of them shares its
// storage, as equal strings do in a binary property list from a writer that stores them
// once. Each string has one place, by its hash, in a table of fixed size, and takes it
// over from whatever string was there; the table is the thread's scratch storage.
struct XmlStringSlot {
  size_t hash = 0;
  SharedString storage;  // null: an empty slot
};

struct XmlStringScratch;

class XmlRecentStrings {
 public:
  XmlRecentStrings() { scratch_->resize(kSlots); }

  SharedString storage(const std::string& text) {
    const size_t hash = std::hash<std::string_view>{}(text);
    XmlStringSlot& slot = (*scratch_)[hash & (kSlots - 1)];
    if (slot.storage && slot.hash == hash && *slot.storage == text) return slot.storage;
    slot = XmlStringSlot{hash, std::make_shared<const std::string>(text)};
    return slot.storage;
  }

 private:
  static constexpr size_t kSlots = 512;
  CodecScratch<XmlStringSlot, XmlStringScratch> scratch_;
};

// Containers collect their children on shared stacks (values, and keys for
// dictionaries) and take them off when they end; the text of the one text element open
// at a time collects in one buffer.
class Reader final : public xml::ExpatHandler {
 public:
  Reader(const ReadLimits& limits, ReadNotes& notes) : limits_(limits), notes_(notes) {
    // Non-white characters a data element may hold: 4 * ceil(maxDataBytes / 3).
    const size_t groups = limits.maxDataBytes / 3 + (limits.maxDataBytes % 3 != 0);
    maxDataChars_ = groups > std::numeric_limits<size_t>::max() / 4 ? std::numeric_limits<size_t>::max() : groups * 4;
  }

  bool failed() const { return error_.has_value(); }
  const std::optional<PlistError>& error() const { return error_; }
  std::optional<Value>& root() { return root_; }

  void fail(Code code, const std::string& detail) {
    if (error_) return;
    error_.emplace(code, detail + " (line " + std::to_string(currentLine()) + ")");
    stopParser();
  }

  void startElement(const XML_Char* rawName) override {
    if (failed()) return;
    const std::string_view name(rawName);
    const auto element = elementNamed(name);
    if (!element) return fail(Code::Malformed, "unknown element <" + std::string(name) + ">");

    if (stack_.empty()) {
      if (*element == Element::Plist) {
        stack_.push_back(Frame{Element::Plist});
        return;
      }
      if (*element == Element::Key) return fail(Code::Malformed, "<key> outside a dictionary");
      return beginValue(*element, 0);
    }

    Frame& top = stack_.back();
    if (*element == Element::Plist) return fail(Code::Malformed, "<plist> inside another element");
    switch (top.element) {
      case Element::Plist:
        if (*element == Element::Key) return fail(Code::Malformed, "<key> outside a dictionary");
        if (top.hasValue) return fail(Code::Malformed, "<plist> holds more than one value");
        top.hasValue = true;
        return beginValue(*element, 0);
      case Element::Array:
        if (*element == Element::Key) return fail(Code::Malformed, "<key> outside a dictionary");
        return beginValue(*element, top.depth + 1);
      case Element::Dict:
        if (*element == Element::Key) {
          if (top.keyPending) return fail(Code::Malformed, "<key> without a value");
          stack_.push_back(Frame{Element::Key});
          text_.clear();
          return;
        }
        if (!top.keyPending) return fail(Code::Malformed, "dictionary value without a <key>");
        return beginValue(*element, top.depth + 1);
      default: return fail(Code::Malformed, "element <" + std::string(name) + "> inside a text element");
    }
  }

  void endElement(const XML_Char*) override {
    if (failed() || stack_.empty()) return;
    const Frame frame = stack_.back();
    stack_.pop_back();
    switch (frame.element) {
      case Element::Plist:
        if (!frame.hasValue) fail(Code::Malformed, "<plist> holds no value");
        return;
      case Element::Key:
        keys_.push_back(text_);
        stack_.back().keyPending = true;
        return;
      default: break;
    }
    std::optional<Value> value = finishValue(frame);
    if (!value) return;
    if (stack_.empty()) {
      root_ = std::move(*value);
      return;
    }
    Frame& parent = stack_.back();
    switch (parent.element) {
      case Element::Plist: root_ = std::move(*value); break;
      case Element::Array: values_.push_back(std::move(*value)); break;
      case Element::Dict:
        values_.push_back(std::move(*value));
        parent.keyPending = false;
        break;
      default: break;
    }
  }

  void characters(std::string_view text) override {
    if (failed() || stack_.empty()) return;
    switch (stack_.back().element) {
      case Element::Plist:
      case Element::Array:
      case Element::Dict:
        for (char c : text) {
          if (!isXmlSpace(c)) return fail(Code::Malformed, "text inside a container element");
        }
        return;
      case Element::True:
      case Element::False: return fail(Code::Malformed, "text inside <true/> or <false/>");
      case Element::String:
        if (text.size() > limits_.maxStringBytes - text_.size()) {
          return fail(Code::StringTooLong,
                      "string longer than the limit of " + std::to_string(limits_.maxStringBytes) + " bytes");
        }
        text_ += text;
        return;
      case Element::Key:
        if (text.size() > limits_.maxKeyBytes - text_.size()) {
          return fail(Code::KeyTooLong,
                      "key longer than the limit of " + std::to_string(limits_.maxKeyBytes) + " bytes");
        }
        text_ += text;
        return;
      case Element::Data:
        // Only the Base64 characters are kept, a run between white space at a time; their
        // count bounds the decoded size.
        for (size_t i = 0; i < text.size();) {
          if (isAsciiSpace(text[i])) {
            ++i;
            continue;
          }
          size_t end = i + 1;
          while (end < text.size() && !isAsciiSpace(text[end])) ++end;
          if (end - i > maxDataChars_ - text_.size()) {
            return fail(Code::DataTooLong,
                        "data longer than the limit of " + std::to_string(limits_.maxDataBytes) + " bytes");
          }
          text_.append(text.data() + i, end - i);
          i = end;
        }
        return;
      case Element::Integer:
      case Element::Real:
      case Element::Date: text_ += text; return;
    }
  }

  void entityDeclaration(const XML_Char* name, bool) override {
    fail(Code::Malformed, "entity declarations are not allowed (" + std::string(name) + ")");
  }

  void skippedEntity(const XML_Char* name) override {
    fail(Code::Malformed, "reference to an undeclared entity (" + std::string(name) + ")");
  }

 private:
  struct Frame {
    Element element;
    size_t depth = 0;         // of the value this element holds
    bool hasValue = false;    // <plist>: its value has started
    bool keyPending = false;  // <dict>: a key waiting for its value
    size_t firstValue = 0;    // <array>, <dict>: where its children start in values_
    size_t firstKey = 0;      // <dict>: where its keys start in keys_
  };

  void beginValue(Element element, size_t depth) {
    if (depth > limits_.maxDepth) {
      return fail(Code::TooDeep, "nesting deeper than the limit of " + std::to_string(limits_.maxDepth));
    }
    if (valueCount_ >= limits_.maxValues) {
      return fail(Code::TooManyValues, "more values than the limit of " + std::to_string(limits_.maxValues));
    }
    ++valueCount_;
    stack_.push_back(Frame{element, depth, false, false, values_.size(), keys_.size()});
    text_.clear();
  }

  std::optional<Value> finishValue(const Frame& frame) {
    switch (frame.element) {
      case Element::Array: {
        const auto first = values_.begin() + static_cast<std::ptrdiff_t>(frame.firstValue);
        Array array(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
        values_.erase(first, values_.end());
        return Value(std::move(array));
      }
      case Element::Dict: {
        if (frame.keyPending) {
          fail(Code::Malformed, "<key> without a value");
          return std::nullopt;
        }
        Dictionary dict;
        dict.reserve(values_.size() - frame.firstValue);
        for (size_t i = frame.firstValue, k = frame.firstKey; i < values_.size(); ++i, ++k) {
          dict.slot(std::move(keys_[k])) = std::move(values_[i]);
        }
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(frame.firstValue), values_.end());
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(frame.firstKey), keys_.end());
        return Value(std::move(dict));
      }
      // A copy of exactly the text's size, or the storage of an equal string read before;
      // the buffer keeps its room for the next one.
      case Element::String: return Value::sharedString(strings_.storage(text_));
      case Element::True: return Value(true);
      case Element::False: return Value(false);
      case Element::Integer:
        if (!text_.starts_with("0x") && !text_.starts_with("0X") && text_.find_first_of("xX") != std::string::npos) {
          notes_.hexadecimalNotAtStart = true;
        }
        if (auto v = parseInteger(text_)) {
          if (!v->fitsInt64()) notes_.integerAboveInt64 = true;
          return Value(*v);
        }
        fail(Code::Malformed, "bad <integer> text");
        return std::nullopt;
      case Element::Real:
        if (auto v = parseReal(text_)) return Value::real(*v);
        fail(Code::Malformed, "bad <real> text");
        return std::nullopt;
      case Element::Date:
        if (auto v = parseDate(text_)) {
          notes_.date = true;
          return Value::date(*v);
        }
        fail(Code::Malformed, "bad <date> text");
        return std::nullopt;
      case Element::Data: {
        // The text holds no white space: with its padding in place it is strict Base64.
        const bool padded = text_.size() % 4 == 0;
        if (!padded) notes_.unpaddedBase64 = true;
        auto bytes = padded ? base64::decodeStrict(text_) : base64::decodeSkippingWhitespace(text_);
        if (!bytes) {
          fail(Code::Malformed, "bad Base64 in <data>");
          return std::nullopt;
        }
        if (bytes->size() > limits_.maxDataBytes) {
          fail(Code::DataTooLong, "data longer than the limit of " + std::to_string(limits_.maxDataBytes) + " bytes");
          return std::nullopt;
        }
        return Value(std::move(*bytes));
      }
      case Element::Plist:
      case Element::Key: break;
    }
    return std::nullopt;
  }

  const ReadLimits& limits_;
  ReadNotes& notes_;
  size_t maxDataChars_ = 0;
  size_t valueCount_ = 0;
  std::vector<Frame> stack_;
  std::vector<Value> values_;
  std::vector<std::string> keys_;
  std::string text_;
  XmlRecentStrings strings_;
  std::optional<Value> root_;
  std::optional<PlistError> error_;
};

}  // namespace

Value readXml(std::span<const uint8_t> bytes, const ReadLimits& limits) {
  ReadNotes notes;
  return readXml(bytes, limits, notes);
}

Value readXml(std::span<const uint8_t> bytes, const ReadLimits& limits, ReadNotes& notes) {
  if (bytes.empty()) throw PlistError(Code::Empty, "property list is empty");
  if (bytes.size() > limits.maxBytes) {
    throw PlistError(Code::TooLarge, "property list is " + std::to_string(bytes.size()) +
                                         " bytes, more than the limit of " + std::to_string(limits.maxBytes));
  }

  ReadNotes seen;
  Reader reader(limits, seen);
  const xml::ExpatParser parser = xml::createDocumentOnlyParser(reader);
  if (!parser) throw std::bad_alloc();

  xml::parseInPieces(parser.get(), bytes, [&](XML_Status status) {
    if (reader.error()) throw *reader.error();
    if (status != XML_STATUS_OK) {
      throw PlistError(Code::Malformed, std::string("XML error: ") + XML_ErrorString(XML_GetErrorCode(parser.get())) +
                                            " (line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")");
    }
  });
  if (!reader.root()) throw PlistError(Code::Malformed, "no property-list value");
  notes = seen;
  return std::move(*reader.root());
}

}  // namespace tessaloom::plist
