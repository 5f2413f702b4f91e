#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <utf8proc.h>

#include "platform/text/UnicodeText.h"

using namespace tessaloom;

namespace {

// Escapes non-ASCII bytes so failures are readable.
std::string shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

TEST(UnicodeTextNormalization, NfcTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"e\xCC\x81", "\xC3\xA9"},                                 // e + U+0301 -> é
      {"\xC3\xA9", "\xC3\xA9"},                                  // already composed
      {"A\xCC\x8A", "\xC3\x85"},                                 // A + ring -> Å
      {"\xE2\x84\xAB", "\xC3\x85"},                              // U+212B ANGSTROM SIGN is a singleton -> Å
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xED\x95\x9C"},  // Hangul jamo L V T -> U+D55C 한
      {"\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},              // jamo L V -> U+AC00 가
      {"\xEF\xAC\x81", "\xEF\xAC\x81"},                          // U+FB01 ligature is only compatibility-equivalent
      {"q\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87"},                // combining marks put in canonical order
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // astral, unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(shown(text::nfc(c.in)), shown(c.out)) << shown(c.in);
}

TEST(UnicodeTextNormalization, InvalidUtf8IsReturnedUnchanged) {
  const std::string cases[] = {
      std::string("e\xCC\x81\xFF", 4),     // stray byte after a decomposed sequence
      std::string("\xC3", 1),              // truncated
      std::string("\xC0\xAF", 2),          // overlong
      std::string("\xED\xA0\x80", 3),      // encoded surrogate
      std::string("\xF4\x90\x80\x80", 4),  // above U+10FFFF
  };
  for (const auto& in : cases) {
    EXPECT_EQ(text::nfc(in), in) << shown(in);
    EXPECT_EQ(text::caseFold(in), in) << shown(in);
  }
}

TEST(UnicodeTextNormalization, EmbeddedNulIsKept) {
  const std::string in("a\0e\xCC\x81", 5);
  EXPECT_EQ(text::nfc(in), std::string("a\0\xC3\xA9", 4));
}

TEST(UnicodeTextNormalization, CanonicalEqualityAndHashAgree) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", "cafe\xCC\x81", true},
      {"\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", true},
      {"\xE2\x84\xAB", "\xC3\x85", true},
      {"\xEF\xAC\x81", "fi", false},  // compatibility only
      {"cafe", "caf\xC3\xA9", false},
      {"Cafe", "cafe", false},
      // Where the two first differ decides many pairs at once: two different ASCII characters
      // there, or the end of one, and they are different; otherwise their forms are compared.
      {"app.home1", "app.home2", false},
      {"app.home", "app.home1", false},
      {"caf", "cafe\xCC\x81", false},
      {"cafe", "cafe\xCC\x81", false},
      {"xcafe\xCC\x81!", "xcaf\xC3\xA9!", true},
      {std::string("ab\xFF", 3), std::string("ac\xFF", 3), false},  // invalid UTF-8 is compared as it is
      {std::string("e\xCC\x81\xFF", 4), std::string("\xC3\xA9\xFF", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::canonicallyEqual(c.a, c.b), c.equal) << shown(c.a) << " vs " << shown(c.b);
    if (c.equal) {
      EXPECT_EQ(text::canonicalHash(c.a), text::canonicalHash(c.b)) << shown(c.a);
    }
  }
}

TEST(UnicodeTextNormalization, FunctorsMergeEquivalentKeysInUnorderedContainers) {
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> names;
  EXPECT_TRUE(names.insert("caf\xC3\xA9").second);
  EXPECT_FALSE(names.insert("cafe\xCC\x81").second);
  EXPECT_TRUE(names.insert("cafe").second);
  EXPECT_EQ(names.size(), 2u);

  std::unordered_map<std::string, int, text::CanonicalHash, text::CanonicalEqual> counts;
  counts["\xC3\x85"] = 1;
  counts["\xE2\x84\xAB"] += 1;
  counts["A\xCC\x8A"] += 1;
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.begin()->second, 3);
}

TEST(UnicodeTextOrder, CodePointOrderTable) {
  struct Case {
    std::string a;
    std::string b;
  };  // a sorts strictly before b
  const Case cases[] = {
      {"", "a"},
      {"Z", "a"},                                // no case folding
      {"ab", "abc"},                             // prefix first
      {"z", "\xC3\xA9"},                         // U+007A < U+00E9 (bytes compare unsigned)
      {"\xC3\xBF", "\xC4\x80"},                  // U+00FF < U+0100
      {"\xEF\xBF\xBD", "\xF0\x90\x80\x80"},      // U+FFFD < U+10000
      {"\xEF\xBD\x9E", "\xF0\x9F\x98\x80"},      // U+FF5E < U+1F600 (UTF-16 order would say the reverse)
      {"\xEE\x80\x80", "\xF0\x9F\x98\x80"},      // private use U+E000 < U+1F600
      {"\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"},  // U+1F600 < U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(text::codePointLess(c.a, c.b)) << shown(c.a) << " < " << shown(c.b);
    EXPECT_FALSE(text::codePointLess(c.b, c.a)) << shown(c.b) << " < " << shown(c.a);
  }
  EXPECT_FALSE(text::codePointLess("same", "same"));
}

TEST(UnicodeTextOrder, SortsAMapByScalarValue) {
  std::map<std::string, int, decltype(&text::codePointLess)> sorted(&text::codePointLess);
  sorted["\xF0\x9F\x98\x80"] = 3;  // U+1F600
  sorted["\xEF\xBD\x9E"] = 2;      // U+FF5E
  sorted["\xC3\xA9"] = 1;          // U+00E9
  sorted["z"] = 0;
  int expected = 0;
  for (const auto& [key, value] : sorted) EXPECT_EQ(value, expected++) << shown(key);
}

TEST(UnicodeTextWhitespace, TrimTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\n\r\v\f abc \t\n", "abc"},
      {"\xC2\xA0"
       "abc"
       "\xC2\xA0",
       "abc"},  // U+00A0 NO-BREAK SPACE (Zs)
      {"\xE2\x80\xA8"
       "abc"
       "\xE2\x80\xA9",
       "abc"},  // U+2028 (Zl), U+2029 (Zp)
      {"\xE3\x80\x80"
       "abc"
       "\xE3\x80\x80",
       "abc"},  // U+3000 IDEOGRAPHIC SPACE (Zs)
      {"\xC2\x85"
       "abc"
       "\xC2\x85",
       "abc"},  // U+0085 NEXT LINE (Cc, listed explicitly)
      {"\xE2\x80\x83\xE2\x80\xAF"
       "abc",
       "abc"},  // U+2003, U+202F (Zs)
      {"\xE2\x80\x8B"
       "abc"
       "\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "abc"
       "\xE2\x80\x8B"},  // U+200B is Cf: kept
      {"\xEF\xBB\xBF"
       "abc",
       "\xEF\xBB\xBF"
       "abc"},           // U+FEFF is Cf: kept
      {" a b ", "a b"},  // inner space stays
      {" \xC2\xA0 a\xE3\x80\x80"
       "b \xC2\x85",
       "a\xE3\x80\x80"
       "b"},
      {std::string("\x00 a", 3), std::string("\x00 a", 3)},  // NUL is Cc but not white space
      {"\x1F"
       "a",
       "\x1F"
       "a"},               // U+001F is not in the set
      {" \xFF ", "\xFF"},  // an invalid byte is kept
  };
  for (const auto& c : cases) EXPECT_EQ(shown(text::trimWhitespaceAndNewlines(c.in)), shown(c.out)) << shown(c.in);
}

TEST(UnicodeTextWhitespace, TrimReturnsAViewIntoTheInput) {
  const std::string in = "\xC2\xA0 value \xE3\x80\x80";
  std::string_view out = text::trimWhitespaceAndNewlines(in);
  EXPECT_EQ(out.data(), in.data() + 3);
  EXPECT_EQ(out, "value");
}

TEST(UnicodeTextWhitespace, BlankTable) {
  struct Case {
    std::string in;
    bool blank;
  };
  const Case cases[] = {
      {"", true},
      {" \t\r\n", true},
      {"\xC2\xA0\xE2\x80\xA8\xE3\x80\x80\xC2\x85", true},
      {"\xE2\x80\x8B", false},  // zero-width space is not white space
      {" x ", false},
      {"\x01", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::isBlank(c.in), c.blank) << shown(c.in);
}

TEST(UnicodeTextScalars, CountTable) {
  struct Case {
    std::string in;
    size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},
      {"e\xCC\x81", 2},  // decomposed: two scalars
      {"\xED\x95\x9C", 1},
      {"\xF0\x9F\x98\x80", 1},                  // U+1F600: one scalar (two UTF-16 units)
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 2},  // thumbs up + skin tone: one character, two scalars
      {"a\xF0\x90\x80\x80"
       "b\xF4\x8F\xBF\xBF",
       4},  // U+10000, U+10FFFF
      {std::string("\x00\x00", 2), 2},
      {"a\xFF"
       "b",
       3},  // an invalid byte counts once
  };
  for (const auto& c : cases) EXPECT_EQ(text::scalarCount(c.in), c.count) << shown(c.in);
}

TEST(UnicodeTextCategories, ControlCharacterTable) {
  struct Case {
    std::string in;
    bool control;
  };
  const Case cases[] = {
      {"", false},
      {"plain text", false},
      {"line\nbreak", true},
      {"tab\t", true},
      {std::string("nul\0", 4), true},
      {"\x7F", true},           // DEL
      {"\xC2\x85", true},       // U+0085
      {"\xC2\x9F", true},       // U+009F
      {"\xC2\xA0", false},      // U+00A0 is Zs
      {"\xE2\x80\xA8", false},  // U+2028 is Zl
      {"\xE2\x80\x8B", false},  // U+200B is Cf
      {"\xFF", false},          // invalid byte is not a control character
  };
  for (const auto& c : cases) EXPECT_EQ(text::hasControlCharacters(c.in), c.control) << shown(c.in);
}

TEST(UnicodeTextCategories, IsCategory) {
  EXPECT_TRUE(text::isCategory(U'A', UTF8PROC_CATEGORY_LU));
  EXPECT_FALSE(text::isCategory(U'a', UTF8PROC_CATEGORY_LU));
  EXPECT_TRUE(text::isCategory(U'\u200B', UTF8PROC_CATEGORY_CF));
  EXPECT_TRUE(text::isCategory(U'\u3000', UTF8PROC_CATEGORY_ZS));
  EXPECT_TRUE(text::isCategory(U'\U0001F600', UTF8PROC_CATEGORY_SO));
  EXPECT_TRUE(text::isCategory(0x110000, UTF8PROC_CATEGORY_CN));
}

TEST(UnicodeTextCaseFolding, FoldTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ABC", "abc"},
      {"Stra\xC3\x9F"
       "e",
       "strasse"},  // ß folds to ss
      {"STRASSE", "strasse"},
      {"\xC7\x85", "\xC7\x86"},                  // U+01C5 ǅ -> U+01C6 ǆ
      {"\xC7\x84", "\xC7\x86"},                  // U+01C4 Ǆ -> U+01C6 ǆ
      {"\xC3\x89", "\xC3\xA9"},                  // É -> é, composed again
      {"E\xCC\x81", "\xC3\xA9"},                 // decomposed É -> composed é
      {"\xE1\xBA\x9E", "ss"},                    // U+1E9E capital sharp s
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},  // Σ -> σ
      {"\xEF\xAC\x81", "fi"},                    // U+FB01 ligature folds to fi
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // astral: U+10400 -> U+10428
  };
  for (const auto& c : cases) EXPECT_EQ(shown(text::caseFold(c.in)), shown(c.out)) << shown(c.in);
}

// The interpreter's casefold folds and nothing else: where caseFold also composes, it
// keeps the input's form (the full comparison with the interpreter is in the workers'
// differential tests).
TEST(UnicodeTextCaseFolding, PythonCasefoldFoldsWithoutNormalising) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"HIDDEN", "hidden"},
      {"Stra\xC3\x9F"
       "e",
       "strasse"},
      {"\xEF\xAC\x81", "fi"},                                            // U+FB01 -> fi
      {"\xC4\xB0", "i\xCC\x87"},                                         // U+0130 -> i + U+0307
      {"E\xCC\x81", "e\xCC\x81"},                                        // stays decomposed
      {"\xE1\x84\x80\xE1\x85\xA1", "\xE1\x84\x80\xE1\x85\xA1"},          // jamo stay apart
      {"q\xCC\x87\xCC\xA3", "q\xCC\x87\xCC\xA3"},                        // marks keep their order
      {std::string("\xED\xA0\x80", 3), std::string("\xED\xA0\x80", 3)},  // invalid: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(shown(text::pythonCasefold(c.in)), shown(c.out)) << shown(c.in);
}

TEST(UnicodeTextCaseFolding, CaseInsensitiveEqualTable) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"ABC", "abc", true},
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", true},
      {"\xC7\x85", "\xC7\x84", true},         // ǅ vs Ǆ
      {"\xC7\x85", "\xC7\x86", true},         // ǅ vs ǆ
      {"\xC7\x85", "d\xC5\xBE", false},       // ǅ vs d + ž: folding keeps the digraph
      {"CAF\xC3\x89", "cafe\xCC\x81", true},  // case and canonical form differ
      {"abc", "abd", false},
      {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text::caseInsensitiveEqual(c.a, c.b), c.equal) << shown(c.a) << " vs " << shown(c.b);
}

TEST(UnicodeTextCaseFolding, FoldCaseAndDiacriticsTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9", "cafe"},   // precomposed é loses its accent
      {"CAFE\xCC\x81", "cafe"},  // decomposed accent, upper case
      {"Stra\xC3\x9F"
       "e",
       "strasse"},                             // full folding
      {"\xC4\xB0stanbul", "istanbul"},         // İ folds to i + U+0307, mark dropped
      {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},  // Å and ö
      {"\xE3\x81\x8C", "\xE3\x81\x8B"},        // が: the voicing mark is a combining mark
      {"com.Example.App", "com.example.app"},
      {"", ""},
      {std::string("\xED\xA0\x80", 3), std::string("\xED\xA0\x80", 3)},  // invalid: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(shown(text::foldCaseAndDiacritics(c.in)), shown(c.out)) << shown(c.in);
}
