// Format detection and the read dispatcher.
//
// detectFormat looks at the first bytes only:
//   - "bplist00" is a binary property list; any other "bplist" version is Unknown.
//   - A UTF-16 byte-order mark means XML (expat reads UTF-16 itself).
//   - After an optional UTF-8 byte-order mark and XML white space:
//       XML when the text starts with "<?xml", "<!DOCTYPE", "<!--", "<plist", or with
//       the start tag of a value element ("<dict>", "<array/>", "<string ...>"), since
//       the XML reader accepts a bare value as the root;
//       the old text format when it starts with '{', '(', '"', with '<' followed by a
//       hex digit or '>' (old-style data such as <0fab>), or with a character that can
//       start an unquoted old-style string (ASCII letters, digits and _$+/:.-);
//       Unknown otherwise, including input that is only white space.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::plist {

PlistError::PlistError(Case errorCase, const std::string& detail) : DomainError(errorCase), detail_(detail) {}

namespace {

bool startsWith(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                                                     [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool isXmlSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUnquotedStringChar(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_$+/:.-").find(static_cast<char>(c)) != std::string_view::npos;
}

// "<name" followed by '>', '/' or white space, for the value elements a bare root may be.
bool startsWithValueTag(std::span<const uint8_t> bytes) {
  static constexpr std::array<std::string_view, 9> kNames = {"dict", "array", "string", "integer", "real",
                                                             "true", "false", "date",   "data"};
  if (bytes.empty() || bytes[0] != '<') return false;
  auto rest = bytes.subspan(1);
  for (std::string_view name : kNames) {
    if (!startsWith(rest, name)) continue;
    if (rest.size() == name.size()) return true;  // cut short: still reads as XML
    uint8_t next = rest[name.size()];
    if (next == '>' || next == '/' || isXmlSpace(next)) return true;
  }
  return false;
}

}  // namespace

Format detectFormat(std::span<const uint8_t> bytes) {
  if (startsWith(bytes, "bplist")) return startsWith(bytes, "bplist00") ? Format::Binary : Format::Unknown;
  if (startsWith(bytes, "\xFE\xFF") || startsWith(bytes, "\xFF\xFE")) return Format::Xml;

  if (startsWith(bytes, "\xEF\xBB\xBF")) bytes = bytes.subspan(3);
  size_t i = 0;
  while (i < bytes.size() && isXmlSpace(bytes[i])) ++i;
  bytes = bytes.subspan(i);
  if (bytes.empty()) return Format::Unknown;

  for (std::string_view prefix : {"<?xml", "<!DOCTYPE", "<!--", "<plist"}) {
    if (startsWith(bytes, prefix)) return Format::Xml;
  }
  if (startsWithValueTag(bytes)) return Format::Xml;

  uint8_t first = bytes[0];
  if (first == '{' || first == '(' || first == '"') return Format::OldText;
  if (first == '<') {
    return bytes.size() >= 2 && (isHexDigit(bytes[1]) || bytes[1] == '>') ? Format::OldText : Format::Unknown;
  }
  if (isUnquotedStringChar(first)) return Format::OldText;
  return Format::Unknown;
}

Value read(std::span<const uint8_t> bytes, const ReadLimits& limits) {
  if (bytes.empty()) throw PlistError(PlistError::Case::Empty, "property list is empty");
  if (bytes.size() > limits.maxBytes) {
    throw PlistError(PlistError::Case::TooLarge, "property list is " + std::to_string(bytes.size()) +
                                                     " bytes, more than the limit of " +
                                                     std::to_string(limits.maxBytes));
  }
  switch (detectFormat(bytes)) {
    case Format::Binary: return readBinary(bytes, limits);
    case Format::Xml: return readXml(bytes, limits);
    case Format::OldText: throw PlistError(PlistError::Case::OldTextFormat, "property list is in the old text format");
    case Format::Unknown: break;
  }
  throw PlistError(PlistError::Case::UnknownFormat, "not a binary or XML property list");
}

}  // namespace tessaloom::plist
