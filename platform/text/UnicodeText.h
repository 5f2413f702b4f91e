// Unicode text rules for UTF-8 strings: canonical equivalence, code-point order, white-space
// trimming, scalar counts, control characters and case folding (on utf8proc).
//
// Invalid UTF-8: the normalising functions (nfc, caseFold) return such input unchanged, so it
// compares and hashes by its bytes. The scanning functions treat each byte that does not start
// a valid sequence as one scalar that is neither white space nor a control character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaloom::text {

// Canonical composition (NFC). Invalid UTF-8 is returned unchanged.
std::string nfc(std::string_view text);

// Equality under canonical equivalence: precomposed "é" equals "e" + U+0301.
bool canonicallyEqual(std::string_view a, std::string_view b);

// A hash consistent with canonicallyEqual (the hash of the NFC form).
size_t canonicalHash(std::string_view text);

// Functors for unordered containers keyed by canonically equivalent text.
struct CanonicalHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return canonicalHash(text); }
};
struct CanonicalEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return canonicallyEqual(a, b); }
};

// Ascending by Unicode scalar value. For valid UTF-8 this is exactly the order of the bytes
// taken as unsigned values, so it is a plain byte comparison (it is not UTF-16 order: U+FF5E
// sorts before U+1F600 here). std::char_traits<char> compares as unsigned char.
inline bool codePointLess(std::string_view a, std::string_view b) { return a < b; }

// Strips leading and trailing scalars of general category Zs, Zl or Zp, U+0009..U+000D and
// U+0085. U+200B (a format character) is not white space.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// True when nothing is left after trimWhitespaceAndNewlines.
bool isBlank(std::string_view text);

// Number of Unicode scalars.
size_t scalarCount(std::string_view text);

// True when any scalar has general category Cc.
bool hasControlCharacters(std::string_view text);

// Whether `predicate` holds for any scalar of `text` (a byte that starts no valid UTF-8
// sequence is no scalar and is passed over).
bool containsScalar(std::string_view text, bool (*predicate)(char32_t scalar));

// True when codePoint has the given general category (a utf8proc_category_t value).
bool isCategory(char32_t codePoint, int utf8procCategory);

// Full Unicode case folding followed by NFC ("Straße" and "STRASSE" fold alike).
// Invalid UTF-8 is returned unchanged.
std::string caseFold(std::string_view text);

// caseFold(a) == caseFold(b).
bool caseInsensitiveEqual(std::string_view a, std::string_view b);

// The interpreter's `str.casefold()`: full Unicode case folding alone, with no
// normalisation ("ß" -> "ss", "ﬁ" -> "fi", "İ" -> "i" + U+0307, "e" + U+0301 stays
// decomposed). Invalid UTF-8 is returned unchanged.
std::string pythonCasefold(std::string_view text);

}  // namespace tessaloom::text

namespace tessaloom::text {

// The form in which a search compares texts without regard to letter case and diacritics,
// with no locale: canonical decomposition, full case folding, combining marks dropped, then
// canonical composition ("Café" and "CAFE" both give "cafe"). Invalid UTF-8 is returned
// unchanged.
std::string foldCaseAndDiacritics(std::string_view text);

}  // namespace tessaloom::text
