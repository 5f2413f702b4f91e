#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "agent-protocol/JSONValue.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::agent;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string repeated(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// The error a parse throws, or none when it succeeds.
std::optional<JSONDecodeError> parseError(std::string_view text, int64_t maxDepth = 64) {
  return tessaloom::testing::thrownError<JSONDecodeError>([&] { JSONValue::parse(text, maxDepth); });
}

uint64_t bitsOf(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

}  // namespace

TEST(JSONValueNesting, SixtyFourLevelsParseAndSixtyFiveFailWithTheProtocolMessage) {
  const std::string deepest = repeated("[", 64) + repeated("]", 64);
  const JSONValue value = JSONValue::parse(deepest, AgentProtocolLimits::maxNestingDepth);
  ASSERT_NE(value.arrayValue(), nullptr);

  struct Case {
    const char* name;
    std::string text;
  };
  const Case tooDeep[] = {
      {"65 arrays", repeated("[", 65) + repeated("]", 65)},
      {"65 mixed containers", repeated("[{\"k\":", 32) + "[" + "1" + "]" + repeated("}]", 32)},
      {"65 objects", repeated("{\"a\":", 65) + "1" + repeated("}", 65)},
      {"malformed and unclosed", repeated("{[", 33) + "\x01 garbage"},
      {"65 levels after invalid UTF-8", "\xFF" + repeated("[", 65)},
  };
  for (const Case& c : tooDeep) {
    auto error = parseError(c.text);
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->errorCase(), JSONDecodeError::Case::nestingTooDeep) << c.name;
    EXPECT_STREQ(error->what(), "JSON nesting exceeds the protocol bound.") << c.name;
  }
}

TEST(JSONValueNesting, ScanFollowsStringsAndEscapes) {
  struct Case {
    const char* name;
    std::string text;
    int64_t maxDepth;
    bool within;
  };
  const Case cases[] = {
      {"brackets in a string are text", "[\"" + repeated("[{", 200) + "\"]", 1, true},
      {"escaped quote does not end the string", R"(["\"[[[["])", 1, true},
      {"quote after an escaped backslash ends it", R"(["\\"[[)", 1, false},
      {"three backslashes still escape the quote", R"(["\\\"[["])", 1, true},
      {"closing brackets lower the depth", "[][][][]", 1, true},
      {"unmatched closers lower it below zero", "]]][[[", 1, true},
      {"text ending inside a string", "[\"[[[[", 1, true},
      {"depth exactly at the bound", "[[{}]]", 3, true},
      {"one over the bound", "[[{[]}]]", 3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonNestingWithinBound(c.text, c.maxDepth), c.within) << c.name;
  }
}

TEST(JSONValueParse, StringOfOpeningBracketsParsesAtAnyLength) {
  const std::string brackets = repeated("[", 5000);
  const JSONValue value = JSONValue::parse("{\"k\":\"" + brackets + "\"}", 64);
  ASSERT_NE(value.member("k").stringValue(), nullptr);
  EXPECT_EQ(*value.member("k").stringValue(), brackets);
}

TEST(JSONValueParse, TopLevelValuesAndTheirCases) {
  struct Case {
    std::string text;
    JSONValue expected;
  };
  const Case cases[] = {
      {"42", 42},
      {"-0.5", -0.5},
      {"\"text\"", "text"},
      {"true", true},
      {"false", false},
      {"null", nullptr},
      {" \t\r\n[1,\"1\",true,null] \n", JSONArray{1, "1", true, nullptr}},
      {R"({"a":{"b":[]},"c":1e2})", JSONObject{{"a", JSONObject{{"b", JSONArray{}}}}, {"c", 100}}},
      {R"("\u00e9\/\n")", "\xC3\xA9/\n"},
      {"9007199254740993", 9007199254740992.0},          // 2^53 + 1 rounds to 2^53
      {"18446744073709551617", 18446744073709551616.0},  // beyond 64 bits still rounds
  };
  for (const Case& c : cases) {
    JSONValue value = JSONValue::parse(c.text, 64);
    EXPECT_EQ(value.kind(), c.expected.kind()) << c.text;
    EXPECT_TRUE(value == c.expected) << c.text;
  }
}

TEST(JSONValueParse, TextThatIsNotOneValueFails) {
  const std::string cases[] = {
      "",
      "   ",
      "{} x",
      "{}{}",
      "[1,]",
      "{\"a\":1,}",
      "tru",
      "'a'",
      "1e400",
      "-1e400",
      "NaN",
      "01",
      "\"\xFF\"",                  // invalid UTF-8
      "\"\xC3\"",                  // truncated sequence
      "\"a\nb\"",                  // raw control character in a string
      "\"\\ud800\"",               // lone surrogate escape
      std::string("1\0", 2),       // trailing zero byte
      std::string("[1] \0 ]", 7),  // bytes after a zero byte
  };
  for (const std::string& text : cases) {
    auto error = parseError(text);
    ASSERT_TRUE(error.has_value()) << text;
    EXPECT_EQ(error->errorCase(), JSONDecodeError::Case::invalidJSON) << text;
  }
}

TEST(JSONValueParse, KeysThatAreCanonicallyEquivalentAreOneKey) {
  const JSONValue value = JSONValue::parse(R"({"\u00e9":1,"e\u0301":2})", 64);
  ASSERT_NE(value.objectValue(), nullptr);
  EXPECT_EQ(value.objectValue()->size(), 1u);
  EXPECT_EQ(value.member("\xC3\xA9").kind(), JSONValue::Kind::number);
  EXPECT_EQ(value.member("e\xCC\x81").kind(), JSONValue::Kind::number);
}

TEST(JSONValueAccessors, MemberYieldsNullWhenAbsentOrNotAnObject) {
  const JSONValue object = JSONObject{{"present", 1}, {"empty", nullptr}};
  const JSONValue array = JSONArray{1, 2};
  struct Case {
    const char* name;
    const JSONValue& value;
    const char* key;
    JSONValue::Kind kind;
  };
  const Case cases[] = {
      {"present member", object, "present", JSONValue::Kind::number},
      {"member holding null", object, "empty", JSONValue::Kind::null},
      {"missing member", object, "missing", JSONValue::Kind::null},
      {"any key of an array", array, "0", JSONValue::Kind::null},
      {"letter case differs", object, "Present", JSONValue::Kind::null},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.member(c.key).kind(), c.kind) << c.name;
}

TEST(JSONValueAccessors, TypedAccessorsAnswerOnlyForTheirCase) {
  const JSONValue number = 3;
  EXPECT_EQ(number.numberValue(), 3.0);
  EXPECT_EQ(number.boolValue(), std::nullopt);
  EXPECT_EQ(number.stringValue(), nullptr);
  EXPECT_EQ(number.arrayValue(), nullptr);
  EXPECT_EQ(number.objectValue(), nullptr);

  const JSONValue flag = true;
  EXPECT_EQ(flag.boolValue(), true);
  EXPECT_EQ(flag.numberValue(), std::nullopt);
  EXPECT_EQ(flag.intValue(), std::nullopt);

  const JSONValue digits = "12";
  EXPECT_EQ(digits.numberValue(), std::nullopt);
  EXPECT_EQ(JSONValue().stringValue(), nullptr);
}

TEST(JSONValueAccessors, IntValue) {
  struct Case {
    const char* name;
    JSONValue value;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"3.0", 3.0, 3},
      {"3.5", 3.5, std::nullopt},
      {"-2.5", -2.5, std::nullopt},
      {"-0", -0.0, 0},
      {"-2^63", -9223372036854775808.0, std::numeric_limits<int64_t>::min()},
      {"2^63", 9223372036854775808.0, std::nullopt},
      {"largest double below 2^63", 9223372036854774784.0, 9223372036854774784LL},
      {"1e300", 1e300, std::nullopt},
      {"NaN", kNaN, std::nullopt},
      {"infinity", kInfinity, std::nullopt},
      {"-infinity", -kInfinity, std::nullopt},
      {"string of digits", "3", std::nullopt},
      {"integer(n)", JSONValue::integer(-42), -42},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.intValue(), c.expected) << c.name;
}

TEST(JSONValueEquality, Table) {
  struct Case {
    const char* name;
    JSONValue left;
    JSONValue right;
    bool equal;
  };
  const Case cases[] = {
      {"0 and -0", 0.0, -0.0, true},
      {"NaN and NaN", kNaN, kNaN, false},
      {"arrays holding NaN", JSONArray{kNaN}, JSONArray{kNaN}, false},
      {"composed and decomposed e-acute", "\xC3\xA9", "e\xCC\x81", true},
      {"different strings", "a", "b", false},
      {"number and Boolean", 1, true, false},
      {"number and string", 1, "1", false},
      {"null and false", nullptr, false, false},
      {"null and null", nullptr, nullptr, true},
      {"arrays in order", JSONArray{1, 2}, JSONArray{1, 2}, true},
      {"arrays out of order", JSONArray{1, 2}, JSONArray{2, 1}, false},
      {"arrays of different length", JSONArray{1}, JSONArray{1, 1}, false},
      {"objects with more members", JSONObject{{"a", 1}}, JSONObject{{"a", 1}, {"b", 2}}, false},
      {"objects with a different value", JSONObject{{"a", 1}}, JSONObject{{"a", 2}}, false},
      {"object keys by canonical equivalence", JSONObject{{"\xC3\xA9", 1}}, JSONObject{{"e\xCC\x81", 1}}, true},
      {"member null and member absent", JSONObject{{"a", nullptr}}, JSONObject{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << c.name;
    EXPECT_EQ(c.right == c.left, c.equal) << c.name << " (reversed)";
  }
}

TEST(JSONValueEquality, ObjectsParsedInDifferentMemberOrderAreEqual) {
  EXPECT_TRUE(JSONValue::parse(R"({"a":1,"b":[true,{"c":null}]})", 64) ==
              JSONValue::parse(R"({"b":[true,{"c":null}],"a":1})", 64));
}

TEST(JSONValueEncode, CompactTextForBothWriters) {
  struct Case {
    const char* name;
    JSONValue value;
    std::string agentSocket;
    std::string mcp;
  };
  const Case cases[] = {
      {"solidus", "a/b", R"("a\/b")", R"("a/b")"},
      {"integral number", 3.0, "3", "3"},
      {"negative integral", -17.0, "-17", "-17"},
      {"negative zero", -0.0, "0", "0"},
      {"fraction", 0.1, "0.1", "0.1"},
      {"largest integer below 2^53", 9007199254740991.0, "9007199254740991", "9007199254740991"},
      {"short escapes", "\"\\\n\r\t\b\f", R"("\"\\\n\r\t\b\f")", R"("\"\\\n\r\t\b\f")"},
      {"other control characters", std::string("\x01\x1F\0", 3), R"("\u0001\u001f\u0000")", R"("\u0001\u001f\u0000")"},
      {"non-ASCII written as UTF-8", "\xC3\xA9\xF0\x9F\x98\x80\x7F", "\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"",
       "\"\xC3\xA9\xF0\x9F\x98\x80\x7F\""},
      {"literals", JSONArray{true, false, nullptr}, "[true,false,null]", "[true,false,null]"},
      {"nesting without white space", JSONArray{JSONArray{}, JSONObject{{"k/", JSONArray{1}}}}, R"([[],{"k\/":[1]}])",
       R"([[],{"k/":[1]}])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.encode(JSONWriteOptions::agentSocket()), c.agentSocket) << c.name;
    EXPECT_EQ(c.value.encode(JSONWriteOptions::mcp()), c.mcp) << c.name;
  }
}

TEST(JSONValueEncode, McpWriterSortsMembersByKey) {
  const JSONValue value = JSONObject{{"b", 1}, {"a", JSONObject{{"z", 1}, {"y", 2}}}, {"B", 3}, {"\xC3\xA9", 4}};
  EXPECT_EQ(value.encode(JSONWriteOptions::mcp()), "{\"B\":3,\"a\":{\"y\":2,\"z\":1},\"b\":1,\"\xC3\xA9\":4}");
  // The socket writer may use any order, but the members are all there.
  EXPECT_TRUE(JSONValue::parse(value.encode(JSONWriteOptions::agentSocket()), 64) == value);
}

TEST(JSONValueEncode, NumbersReadBackToTheSameDouble) {
  const double cases[] = {0.1,
                          -1.0 / 3.0,
                          1e-300,
                          5e-324,
                          1.7976931348623157e308,
                          9007199254740992.0,
                          9007199254740994.0,
                          1152921504606846976.0,
                          -9223372036854775808.0,
                          1e21,
                          123456.789};
  for (double d : cases) {
    const std::string text = JSONValue(d).encode(JSONWriteOptions::agentSocket());
    const JSONValue back = JSONValue::parse(text, 64);
    ASSERT_TRUE(back.numberValue().has_value()) << text;
    EXPECT_EQ(bitsOf(*back.numberValue()), bitsOf(d)) << text;
  }
}

TEST(JSONValueEncode, NonFiniteNumberFailsAndWritesNothing) {
  const JSONValue cases[] = {
      kNaN,
      kInfinity,
      JSONArray{1, "x", JSONObject{{"deep", JSONArray{-kInfinity}}}},
      JSONObject{{"a", "long text before the failure"}, {"b", kNaN}},
  };
  for (const JSONValue& value : cases) {
    EXPECT_THROW(value.encode(JSONWriteOptions::agentSocket()), JSONEncodeError);
    std::string out = "kept";
    EXPECT_THROW(value.encode(out, JSONWriteOptions::mcp()), JSONEncodeError);
    EXPECT_EQ(out, "kept");
  }
}
