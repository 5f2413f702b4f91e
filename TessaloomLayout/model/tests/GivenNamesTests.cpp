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

TEST(GivenNames, RefusesControlAndDirectionalCharactersOnly) {
  const std::vector<NameCase> cases = {
      {"plain", "Work", false},
      {"empty", "", false},
      {"letters of other scripts, emoji, joiners",
       "Caf\u00e9 \u0627\u0644\u0639\u0645\u0644 \U0001F468\u200D\U0001F4BB", false},
      {"marks beside the controls", "\u200E\u200F\u2028\u2060\u2065\u206A", false},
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
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(hasDisallowedNameCharacters(c.name), c.disallowed) << c.label;
  }
}

}  // namespace
