/*
 * Runs hasDisallowedNameCharacters over a table of refused code points and of accepted neighbours
 * just outside the refused ranges, so a range that is one code point too wide or too narrow shows
 * up as a labelled failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomLayout/model/GivenNames.h"

namespace {

using tessaloom::model::hasDisallowedNameCharacters;

struct NameCase {
  const char* label;
  std::string name;
  bool disallowed;
};

TEST(GivenNames, RefusesControlSeparatorDirectionalAndNoncharactersOnly) {
  // Names that hold NUL give a byte count, because a plain literal would end at the NUL. The
  // folder name has 9 bytes: A, NUL, B, line feed and C make five, U+202E takes three in UTF-8,
  // and D is the last.
  const std::vector<NameCase> cases = {
      {"plain", "Work", false},
      {"empty", "", false},
      {"letters of other scripts, emoji, joiners",
       "Caf\u00e9 \u0627\u0644\u0639\u0645\u0644 \U0001F468\u200D\U0001F4BB", false},
      {"marks beside the controls", "\u200E\u200F\u2027\u202F\u2060\u2065\u206A", false},
      {"code points beside the noncharacters", "\uFDCF\uFDF0\uFFFD\U0001FFFD\U0010FFFD", false},
      {"NUL", std::string("A\0B", 3), true},
      {"line feed", "A\nB", true},
      {"tab", "A\tB", true},
      {"unit separator", "A\x1F", true},
      {"DEL", "A\x7F", true},
      {"C1 next line", "A\u0085", true},
      {"C1 last", "A\u009F", true},
      {"left-to-right embedding", "\u202AA", true},
      {"right-to-left override", "A\u202EB", true},
      {"left-to-right isolate", "\u2066A", true},
      {"pop directional isolate", "A\u2069", true},
      {"the hostile folder name", std::string("A\0B\nC\u202eD", 9), true},
      {"line separator", "A\u2028B", true},
      {"paragraph separator", "A\u2029", true},
      {"noncharacter U+FDD0", "\uFDD0A", true},
      {"noncharacter U+FDEF", "A\uFDEF", true},
      {"noncharacter U+FFFE", "A\uFFFE", true},
      {"noncharacter U+FFFF", "A\uFFFF", true},
      {"noncharacter U+1FFFF", "A\U0001FFFF", true},
      {"noncharacter U+10FFFE", "A\U0010FFFE", true},
  };
  for (const NameCase& c : cases) {
    // The label identifies the row, since the name itself may hold characters that do not print.
    EXPECT_EQ(hasDisallowedNameCharacters(c.name), c.disallowed) << c.label;
  }
}

}  // namespace
