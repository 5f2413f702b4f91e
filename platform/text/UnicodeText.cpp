#include "platform/text/UnicodeText.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <utf8proc.h>

namespace tessaloom::text {
namespace {

// Runs utf8proc_map with the given options. When utf8proc refuses the input (invalid UTF-8),
// the input is returned unchanged.
std::string mapOrKeep(std::string_view text, int options) {
  if (text.empty()) return {};
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(options));
  if (length < 0) {
    std::free(out);
    return std::string(text);
  }
  std::string result(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
  std::free(out);
  return result;
}

// One step of decoding: the scalar at the front of `rest` and its byte length. A byte that does
// not start a valid sequence is reported with length 1 and scalar -1.
struct Step {
  utf8proc_int32_t scalar;
  size_t length;
};

Step decodeFront(std::string_view rest) {
  utf8proc_int32_t scalar = -1;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(rest.data()),
                                        static_cast<utf8proc_ssize_t>(rest.size()), &scalar);
  if (n <= 0) return {-1, 1};
  return {scalar, static_cast<size_t>(n)};
}

bool isTrimmed(utf8proc_int32_t scalar) {
  if (scalar < 0) return false;
  if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) return true;
  switch (utf8proc_category(scalar)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP: return true;
    default: return false;
  }
}

}  // namespace

std::string nfc(std::string_view text) { return mapOrKeep(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE); }

namespace {
// ASCII text is its own canonical form.
bool isASCII(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}
}  // namespace

// Where two texts first differ often decides: an ASCII character is a starter that never
// decomposes nor composes with what precedes it, so two different ones at the same place, after
// the same text, begin different canonical decompositions; and a text that goes on past the
// end of another has the longer decomposition. Otherwise (and for invalid UTF-8, which is
// compared as it is) their composed forms are compared.
bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto [inA, inB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (inA == a.end() || inB == b.end()) return false;
  if (static_cast<unsigned char>(*inA) < 0x80 && static_cast<unsigned char>(*inB) < 0x80) return false;
  return nfc(a) == nfc(b);
}

size_t canonicalHash(std::string_view text) {
  if (isASCII(text)) return std::hash<std::string_view>{}(text);
  return std::hash<std::string>{}(nfc(text));
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  size_t begin = text.size();  // start of the first kept scalar
  size_t end = 0;              // end of the last kept scalar
  for (size_t i = 0; i < text.size();) {
    Step step = decodeFront(text.substr(i));
    if (!isTrimmed(step.scalar)) {
      if (begin == text.size()) begin = i;
      end = i + step.length;
    }
    i += step.length;
  }
  if (begin >= end) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

bool isBlank(std::string_view text) { return trimWhitespaceAndNewlines(text).empty(); }

size_t scalarCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) i += decodeFront(text.substr(i)).length;
  return count;
}

bool hasControlCharacters(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    Step step = decodeFront(text.substr(i));
    if (step.scalar >= 0 && utf8proc_category(step.scalar) == UTF8PROC_CATEGORY_CC) return true;
    i += step.length;
  }
  return false;
}

bool containsScalar(std::string_view text, bool (*predicate)(char32_t scalar)) {
  for (size_t i = 0; i < text.size();) {
    Step step = decodeFront(text.substr(i));
    if (step.scalar >= 0 && predicate(static_cast<char32_t>(step.scalar))) return true;
    i += step.length;
  }
  return false;
}

bool isCategory(char32_t codePoint, int utf8procCategory) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(codePoint)) == utf8procCategory;
}

std::string caseFold(std::string_view text) {
  return mapOrKeep(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
}

bool caseInsensitiveEqual(std::string_view a, std::string_view b) { return a == b || caseFold(a) == caseFold(b); }

// utf8proc's folding table is the full one (status C and F of CaseFolding.txt), which is the
// interpreter's; with no other option nothing is decomposed, composed or reordered.
std::string pythonCasefold(std::string_view text) { return mapOrKeep(text, UTF8PROC_CASEFOLD); }

}  // namespace tessaloom::text

namespace tessaloom::text {

std::string foldCaseAndDiacritics(std::string_view text) {
  return mapOrKeep(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK);
}

}  // namespace tessaloom::text
