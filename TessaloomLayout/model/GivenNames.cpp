#include "TessaloomLayout/model/GivenNames.h"

#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

namespace {

// U+202A..U+202E are E2 80 AA..AE and U+2066..U+2069 are E2 81 A6..A9 in UTF-8. E2 only
// ever starts a sequence, so a byte search finds exactly these scalars.
bool hasDirectionalFormatting(std::string_view name) {
  for (size_t at = name.find('\xE2'); at != std::string_view::npos && at + 2 < name.size();
       at = name.find('\xE2', at + 1)) {
    const auto second = static_cast<unsigned char>(name[at + 1]);
    const auto third = static_cast<unsigned char>(name[at + 2]);
    if (second == 0x80 && third >= 0xAA && third <= 0xAE) return true;
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return true;
  }
  return false;
}

// The line and paragraph separators, which break lines as a line feed does, and the
// noncharacters (U+FDD0 to U+FDEF and the last two code points of every plane), which
// stand for nothing.
bool isSeparatorOrNoncharacter(char32_t scalar) {
  return scalar == 0x2028 || scalar == 0x2029 || (scalar >= 0xFDD0 && scalar <= 0xFDEF) || (scalar & 0xFFFE) == 0xFFFE;
}

}  // namespace

bool hasDisallowedNameCharacters(std::string_view name) {
  return text::hasControlCharacters(name) || hasDirectionalFormatting(name) ||
         text::containsScalar(name, isSeparatorOrNoncharacter);
}

}  // namespace tessaloom::model
