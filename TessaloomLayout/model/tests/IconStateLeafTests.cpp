/*
 * Pins down which icon-state leaves leafDescriptor turns into an app identifier and which give
 * nullopt. Each row builds a plist value, and the loop compares the returned optional with the
 * expected one. Taken together, the rows require a dictionary without listType, an iconType that
 * is absent or exactly "app", and a displayIdentifier that is non-empty text of at most 255 bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TessaloomLayout/model/IconStateLeaf.h"

namespace {

using tessaloom::model::IconStateLeaf::leafDescriptor;
using tessaloom::plist::Dictionary;
using tessaloom::plist::Value;

TEST(IconStateLeafTests, LeafDescriptorNamesOnlyPlainAppLeaves) {
  // The longest accepted identifier. One more letter makes 256 bytes and gives nullopt. The limit
  // counts bytes, not characters: 254 letters plus the two bytes C3 A9 are 255 scalars but 256
  // bytes, so that row is refused too.
  const std::string longest(255, 'a');
  const struct {
    const char* name;
    Value leaf;
    std::optional<std::string> expected;
  } cases[] = {
      {"app without iconType", Value(Dictionary{{"displayIdentifier", "com.example.mail"}}), "com.example.mail"},
      {"app with iconType app", Value(Dictionary{{"iconType", "app"}, {"displayIdentifier", "com.example.mail"}}),
       "com.example.mail"},
      {"bundleIdentifier plays no part",
       Value(Dictionary{{"bundleIdentifier", Value::integer(1)}, {"displayIdentifier", "com.example.mail"}}),
       "com.example.mail"},
      {"255 bytes", Value(Dictionary{{"displayIdentifier", Value(longest)}}), longest},
      {"256 bytes", Value(Dictionary{{"displayIdentifier", Value(longest + "a")}}), std::nullopt},
      {"255 scalars over 255 bytes",
       Value(Dictionary{{"displayIdentifier", Value(std::string(254, 'a') + "\xC3\xA9")}}), std::nullopt},
      {"empty identifier", Value(Dictionary{{"displayIdentifier", ""}}), std::nullopt},
      {"identifier not text", Value(Dictionary{{"displayIdentifier", Value::integer(7)}}), std::nullopt},
      {"no identifier", Value(Dictionary{{"iconType", "app"}}), std::nullopt},
      {"folder record", Value(Dictionary{{"listType", "folder"}, {"displayIdentifier", "com.example.mail"}}),
       std::nullopt},
      {"listType of any value", Value(Dictionary{{"listType", false}, {"displayIdentifier", "com.example.mail"}}),
       std::nullopt},
      {"widget", Value(Dictionary{{"iconType", "custom"}, {"displayIdentifier", "com.example.weather"}}), std::nullopt},
      {"iconType not text",
       Value(Dictionary{{"iconType", Value::integer(0)}, {"displayIdentifier", "com.example.mail"}}), std::nullopt},
      {"iconType App", Value(Dictionary{{"iconType", "App"}, {"displayIdentifier", "com.example.mail"}}), std::nullopt},
      {"plain text leaf", Value("com.example.mail"), std::nullopt},
      {"array leaf", Value(tessaloom::plist::Array{Value("com.example.mail")}), std::nullopt},
  };
  for (const auto& c : cases) {
    // The trace names the row, because many rows share the same identifier and expected value.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(leafDescriptor(c.leaf), c.expected);
  }
}

}  // namespace
