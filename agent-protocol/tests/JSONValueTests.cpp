/*
 * Pins how JSONValue parses, stores, compares and writes JSON. Texts go through parse(), which
 * refuses nesting beyond a bound before it judges the syntax. Results are checked through the
 * typed accessors, by equality, or as one line from outcome(), which uses describe() to show exact
 * bits and bytes. Two writers are covered: the mcp() one sorts members by key and leaves "/" as it
 * is, the agentSocket() one escapes it and promises no member order. Tests with many inputs are
 * tables, so a new case is a new row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent-protocol/JSONValue.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::agent;
using namespace std::literals;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The count is of pieces, not of levels: repeated("[{", 2) gives "[{[{", which is four levels
// deep. A count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// The error a parse throws, or none when it succeeds.
std::optional<JSONDecodeError> parseError(std::string_view text, int64_t maxDepth = 64) {
  return tessaloom::testing::thrownError<JSONDecodeError>([&] { JSONValue::parse(text, maxDepth); });
}

// Lets a comparison tell 0.0 from -0.0, which == calls equal. memcpy copies the representation
// without reading a double through a pointer to another type, which the language does not allow.
uint64_t bitsOf(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// What a parse of `text` gives, in one line: "value <v>", where numbers show their bits in
// hexadecimal, strings and keys their bytes (other than printable ASCII as \xHH), and members
// come in byte order of their keys; or "refused <case> <message>".
void describe(std::string& out, const JSONValue& value) {
  // Writes a text in quotes, with a quote or backslash inside it shown as \x22 or \x5C. A
  // backslash in the output therefore starts an escape and cannot be mistaken for one that the
  // value contained.
  auto bytes = [&out](const std::string& text) {
    out += '"';
    // The bytes are taken as unsigned: where char is signed, 0xC3 would be negative, and "%02X"
    // would start with FF instead of giving C3.
    for (unsigned char c : text) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        out += static_cast<char>(c);
      } else {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
      }
    }
    out += '"';
  };
  switch (value.kind()) {
    case JSONValue::Kind::boolean: out += *value.boolValue() ? "true" : "false"; return;
    case JSONValue::Kind::null: out += "null"; return;
    case JSONValue::Kind::string: bytes(*value.stringValue()); return;
    case JSONValue::Kind::number: {
      char bits[24];
      // Sixteen digits show all 64 bits, so 1.0 comes out as #3ff0000000000000 and the smallest
      // subnormal as #0000000000000001. A rounded decimal could hide a difference in the last bit.
      std::snprintf(bits, sizeof bits, "#%016llx",
                    static_cast<unsigned long long>(std::bit_cast<uint64_t>(*value.numberValue())));
      out += bits;
      return;
    }
    case JSONValue::Kind::array: {
      out += '[';
      const char* separator = "";
      for (const JSONValue& element : *value.arrayValue()) {
        out += separator;
        describe(out, element);
        separator = ",";
      }
      out += ']';
      return;
    }
    case JSONValue::Kind::object: {
      // Pointers are sorted instead of members, so nothing is copied and the object keeps its own
      // order. They stay valid because the object is not changed while they are in use.
      std::vector<const JSONObject::value_type*> members;
      for (const auto& member : *value.objectValue()) members.push_back(&member);
      // std::string compares bytes as unsigned values, so "B" comes before "a", and a key that
      // starts with 0xC3 comes after both. The printed line thus does not depend on the order the
      // object uses.
      std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
      out += '{';
      const char* separator = "";
      for (const auto* member : members) {
        out += separator;
        bytes(member->first);
        out += ':';
        describe(out, member->second);
        separator = ",";
      }
      out += '}';
      return;
    }
  }
}

// Turns a parse into one comparable line, so a table can hold accepted and refused texts side by
// side. Only JSONDecodeError becomes an outcome; anything else that is thrown leaves this function
// and fails the test.
std::string outcome(std::string_view text) {
  try {
    std::string out = "value ";
    describe(out, JSONValue::parse(text, AgentProtocolLimits::maxNestingDepth));
    return out;
  } catch (const JSONDecodeError& error) {
    // Any case but nestingTooDeep is printed as invalidJSON, so a further error case would need
    // its own name here to be told apart.
    return std::string("refused ") +
           (error.errorCase() == JSONDecodeError::Case::nestingTooDeep ? "nestingTooDeep " : "invalidJSON ") +
           error.what();
  }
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
  // Each row passes 64 levels in its own way. In "65 mixed containers", 32 repeats of an array and
  // an object make 64, and the inner "[" is the 65th; "malformed and unclosed" opens 33 times 2,
  // which is 66. The last two rows also hold bad syntax or bad UTF-8 and must still report
  // nestingTooDeep, so the depth check has to come before the syntax errors.
  const Case tooDeep[] = {
      {"65 arrays", repeated("[", 65) + repeated("]", 65)},
      {"65 mixed containers", repeated("[{\"k\":", 32) + "[" + "1" + "]" + repeated("}]", 32)},
      {"65 objects", repeated("{\"a\":", 65) + "1" + repeated("}", 65)},
      {"malformed and unclosed", repeated("{[", 33) + "\x01 garbage"},
      {"65 levels after invalid UTF-8", "\xFF" + repeated("[", 65)},
  };
  for (const Case& c : tooDeep) {
    // These rows use parseError()'s own default bound of 64, not
    // AgentProtocolLimits::maxNestingDepth, so a change of the protocol bound touches both.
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
    // True when the depth never goes above maxDepth; reaching it is still within. With a bound of
    // 3, [[{}]] reaches 3 and passes, while [[{[]}]] reaches 4 and does not.
    bool within;
  };
  // The scan counts brackets outside strings and does not need valid JSON. In ["\\"[[ the first
  // bracket gives depth 1, the two backslashes are one escaped backslash, the quote after them
  // ends the string, and the next bracket reaches 2, over the bound of 1. With three backslashes
  // the last one escapes the quote, so the brackets behind it are text. In ]]][[[ the depth falls
  // to -3 and climbs back to 0, which is within the bound; refusing such a text is left to the
  // parser.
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
  // The brackets inside the string do not count, so this text has depth 1 however long the string
  // is.
  const JSONValue value = JSONValue::parse("{\"k\":\"" + brackets + "\"}", 64);
  ASSERT_NE(value.member("k").stringValue(), nullptr);
  EXPECT_EQ(*value.member("k").stringValue(), brackets);
}

TEST(JSONValueParse, TopLevelValuesAndTheirCases) {
  struct Case {
    std::string text;
    JSONValue expected;
  };
  // Numbers are held as doubles and their spelling is not kept, so 1e2 equals 100.
  // 9007199254740993 lies exactly halfway between the doubles 2^53 and 2^53 + 2, and the tie goes
  // to the one with the even significand, 2^53.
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
  // The two rows with a zero byte are built with a length, because a std::string made from a C
  // string ends at the first zero: "1" and "[1] " would be left, and both are valid JSON. 1e400
  // has correct syntax but no finite double, and it is refused instead of becoming infinity.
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

// The outcomes below were recorded from the parser as it was before values became one word
// and arrays were built on a shared stack: what is accepted and refused, every number's
// bits, which spelling of a repeated key survives and every refusal's message must not move.
TEST(JSONValueParse, TrickyTextsKeepTheirOutcomes) {
  struct Case {
    const char* name;
    // The sv suffix counts the whole literal. A view made from a plain char pointer would end at
    // the first zero byte, and the rows with a raw zero byte would then test a shorter text.
    std::string_view text;
    // The exact line from outcome(). Refusals carry the message of the JSON library,
    // nlohmann/json, with its column and the text last read, so other wording in the library
    // changes these rows. A zero byte has a message of its own, without the library's prefix.
    std::string_view expected;
  };
  // "-0" has no fraction or exponent, is read as an integer and loses its sign, while "-0.0" keeps
  // it in the top bit as #8000000000000000. 1e-400 is too small for a double and becomes 0, but
  // 1.8e308 is too large and is refused. The "raw line feed" literal is split in two because the b
  // after \x0A would otherwise be taken as one more hexadecimal digit.
  const Case
      cases
          [] =
              {
                  {"zero", "0"sv, "value #0000000000000000"sv},
                  {"negative zero integer", "-0"sv, "value #0000000000000000"sv},
                  {"negative zero fraction", "-0.0"sv, "value #8000000000000000"sv},
                  {"negative zero exponent", "-0e-0"sv, "value #8000000000000000"sv},
                  {"exponent forms", "[1e2,1E2,1e+2,1e-2,1.5e3,-1.5E-3]"sv,
                   "value [#4059000000000000,#4059000000000000,#4059000000000000,#3f847ae147ae147b,#4097700000000000,#bf589374bc6a7efa]"sv},
                  {"fraction", "0.1"sv, "value #3fb999999999999a"sv},
                  {"2^53 + 1 rounds to 2^53", "9007199254740993"sv, "value #4340000000000000"sv},
                  {"largest unsigned 64-bit", "18446744073709551615"sv, "value #43f0000000000000"sv},
                  {"past unsigned 64-bit", "18446744073709551616"sv, "value #43f0000000000000"sv},
                  {"smallest signed 64-bit", "-9223372036854775808"sv, "value #c3e0000000000000"sv},
                  {"past signed 64-bit", "-9223372036854775809"sv, "value #c3e0000000000000"sv},
                  {"thirty digits", "123456789012345678901234567890"sv, "value #45f8ee90ff6c373e"sv},
                  {"largest double", "1.7976931348623157e308"sv, "value #7fefffffffffffff"sv},
                  {"past the largest double", "1.8e308"sv,
                   "refused invalidJSON [json.exception.out_of_range.406] number overflow parsing '1.8e308'"sv},
                  {"negative past the largest double", "-1e400"sv,
                   "refused invalidJSON [json.exception.out_of_range.406] number overflow parsing '-1e400'"sv},
                  {"underflow to zero", "1e-400"sv, "value #0000000000000000"sv},
                  {"smallest subnormal", "4.9e-324"sv, "value #0000000000000001"sv},
                  {"fraction without digits", "1."sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - invalid number; expected digit after '.'; last read: '1.'"sv},
                  {"leading point", ".5"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '.'"sv},
                  {"plus sign", "+1"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '+'"sv},
                  {"exponent without digits", "1e+"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid number; expected digit after exponent sign; last read: '1e+'"sv},
                  {"lone minus", "-"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid number; expected digit after '-'; last read: '-'"sv},
                  {"leading zero", "01"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - unexpected number literal; expected end of input"sv},
                  {"hexadecimal", "0x10"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: '0x'; expected end of input"sv},
                  {"NaN literal", "NaN"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'N'"sv},
                  {"Infinity literal", "-Infinity"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid number; expected digit after '-'; last read: '-I'"sv},
                  {"empty array", "[]"sv, "value []"sv},
                  {"empty object", "{}"sv, "value {}"sv},
                  {"nested empty containers", "[[],[[]],{},{\"a\":{}},{\"a\":[]}]"sv,
                   "value [[],[[]],{},{\"a\":{}},{\"a\":[]}]"sv},
                  {"white space around", " \x09\x0D\x0A[ ] \x0A"sv, "value []"sv},
                  {"trailing comma in array", "[1,]"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal"sv},
                  {"trailing comma in object", "{\"a\":1,}"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 8: syntax error while parsing object key - unexpected '}'; expected string literal"sv},
                  {"missing value", "{\"a\":}"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"sv},
                  {"number key", "{1:2}"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - unexpected number literal; expected string literal"sv},
                  {"second value", "{}{}"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - unexpected '{'; expected end of input"sv},
                  {"trailing text", "{} x"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input"sv},
                  {"empty text", ""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"sv},
                  {"comment", "[1]//c"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: '1]/'; expected end of input"sv},
                  {"repeated key keeps the last value", "{\"a\":1,\"b\":2,\"a\":3}"sv,
                   "value {\"a\":#4008000000000000,\"b\":#4000000000000000}"sv},
                  {"repeated key of another kind", "{\"a\":[1],\"a\":{\"b\":2}}"sv,
                   "value {\"a\":{\"b\":#4000000000000000}}"sv},
                  {"repeated empty key", "{\"\":1,\"\":2}"sv, "value {\"\":#4000000000000000}"sv},
                  {"canonically equal keys keep the first spelling", "{\"\\u00e9\":1,\"e\\u0301\":2}"sv,
                   "value {\"\\xC3\\xA9\":#4000000000000000}"sv},
                  {"canonically equal keys, decomposed first", "{\"e\\u0301\":1,\"\\u00e9\":2}"sv,
                   "value {\"e\\xCC\\x81\":#4000000000000000}"sv},
                  {"raw canonically equal keys", "{\"\xC3\xA9\":1,\"e\xCC\x81\":2}"sv,
                   "value {\"\\xC3\\xA9\":#4000000000000000}"sv},
                  {"two-byte character", "\"\xC3\xA9\""sv, "value \"\\xC3\\xA9\""sv},
                  {"four-byte character", "\"\xF0\x9F\x98\x80\""sv, "value \"\\xF0\\x9F\\x98\\x80\""sv},
                  {"delete character", "\"\x7F\""sv, "value \"\\x7F\""sv},
                  {"invalid byte", "\"\xFF\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xFF'"sv},
                  {"truncated sequence", "\"\xC3\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xC3\"'"sv},
                  {"truncated three-byte sequence", "\"\xE2\x82\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xE2\x82\"'"sv},
                  {"overlong encoding", "\"\xC0\xAF\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xC0'"sv},
                  {"encoded surrogate", "\"\xED\xA0\x80\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xED\xA0'"sv},
                  {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xF4\x90'"sv},
                  {"invalid byte in a key", "{\"\xFF\":1}"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing object key - invalid string: ill-formed UTF-8 byte; last read: '\"\xFF'; expected string literal"sv},
                  {"byte order mark", "\xEF\xBB\xBF[]"sv, "value []"sv},
                  {"surrogate pair", "\"\\ud83d\\ude00\""sv, "value \"\\xF0\\x9F\\x98\\x80\""sv},
                  {"highest surrogate pair", "\"\\uDBFF\\uDFFF\""sv, "value \"\\xF4\\x8F\\xBF\\xBF\""sv},
                  {"lone high surrogate", "\"\\ud800\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 8: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"sv},
                  {"lone low surrogate", "\"\\udc00\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 7: syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"\\udc00'"sv},
                  {"high surrogate then text", "\"\\ud83dx\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 8: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud83dx'"sv},
                  {"high surrogate then a letter escape", "\"\\ud83d\\u0041\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 13: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud83d\\u0041'"sv},
                  {"lone surrogate in a key", "{\"\\ud800\":1}"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 9: syntax error while parsing object key - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'; expected string literal"sv},
                  {"escaped zero", "\"\\u0000\""sv, "value \"\\x00\""sv},
                  {"short escapes", "\"\\b\\f\\n\\r\\t\\\"\\\\\\/\""sv,
                   "value \"\\x08\\x0C\\x0A\\x0D\\x09\\x22\\x5C/\""sv},
                  {"short unicode escape", "\"\\u00\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits; last read: '\"\\u00\"'"sv},
                  {"unknown escape", "\"\\x\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing value - invalid string: forbidden character after backslash; last read: '\"\\x'"sv},
                  {"raw line feed",
                   "\"a\x0A"
                   "b\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 2, column 0: syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n; last read: '\"a<U+000A>'"sv},
                  {"raw unit separator", "\"\x1F\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing value - invalid string: control character U+001F (US) must be escaped to \\u001F; last read: '\"<U+001F>'"sv},
                  {"raw zero byte", "\"\x00\""sv, "refused invalidJSON zero byte in JSON text"sv},
                  {"zero byte after the value", "[1] \x00 ]"sv, "refused invalidJSON zero byte in JSON text"sv},
                  {"unterminated string", "\"\\\""sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid string: missing closing quote; last read: '\"\\\"'"sv},
                  {"literals", "[true,false,null]"sv, "value [true,false,null]"sv},
                  {"truncated literal", "tru"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: 'tru'"sv},
                  {"capitalised literal", "True"sv,
                   "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'T'"sv},
              };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.name;
}

TEST(JSONValueParse, NestingAtAndPastTheBoundKeepsItsOutcomes) {
  const std::string one = "#3ff0000000000000";
  const std::string tooDeep = "refused nestingTooDeep JSON nesting exceeds the protocol bound.";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The depth scan comes first and the parser judges what it lets through, so the message tells
  // which of them refused. "64 arrays, one closed twice" has 64 + 65 = 129 characters and fails at
  // column 129; "64 arrays, one left open" has 127 and fails at 128, just past its end. In "[}"
  // followed by 64 brackets the closer takes the depth from 1 to 0, the scan then reaches 64 and
  // passes, and the parser stops at column 2.
  const Case cases[] = {
      {"64 arrays", repeated("[", 64) + repeated("]", 64), "value " + repeated("[", 64) + repeated("]", 64)},
      {"64 objects", repeated("{\"k\":", 64) + "1" + repeated("}", 64),
       "value " + repeated("{\"k\":", 64) + one + repeated("}", 64)},
      {"64 mixed containers", repeated("[{\"k\":", 32) + "1" + repeated("}]", 32),
       "value " + repeated("[{\"k\":", 32) + one + repeated("}]", 32)},
      {"brackets in a string at depth 64", repeated("[", 63) + "[\"[[[[\"" + repeated("]", 64),
       "value " + repeated("[", 64) + "\"[[[[\"" + repeated("]", 64)},
      {"64 open arrays, then a letter", repeated("[", 64) + "x",
       "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 65: syntax error while "
       "parsing value - invalid literal; last read: '" +
           repeated("[", 64) + "x'"},
      {"64 arrays, one left open", repeated("[", 64) + repeated("]", 63),
       "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 128: syntax error while "
       "parsing array - unexpected end of input; expected ']'"},
      {"64 arrays, one closed twice", repeated("[", 64) + repeated("]", 65),
       "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 129: syntax error while "
       "parsing value - unexpected ']'; expected end of input"},
      {"a closer lowers the scan's depth", "[}" + repeated("[", 64),
       "refused invalidJSON [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while "
       "parsing value - unexpected '}'; expected '[', '{', or a literal"},
      {"65 arrays", repeated("[", 65) + repeated("]", 65), tooDeep},
      {"65 objects", repeated("{\"k\":", 65) + "1" + repeated("}", 65), tooDeep},
      {"65 mixed containers", repeated("[{\"k\":", 32) + "[1]" + repeated("}]", 32), tooDeep},
      {"65 open arrays, then a letter", repeated("[", 65) + "x", tooDeep},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.name;
}

TEST(JSONValueParse, LongArraysComeBackWholeWhereverTheyStand) {
  // 99999 times "0," and a last "0" make 100000 elements.
  const std::string zeros = "[" + repeated("0,", 99999) + "0]";
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> path;  // array indexes, or 0 for the member "a"
  };
  // The rows put the long array alone, under an object, and before or after siblings in an outer
  // array. An element lost to a neighbour or taken from it changes a size, a value or the text
  // written back.
  const Case cases[] = {
      {"under an object", "{\"a\":" + zeros + "}", {0}},
      {"the top value", zeros, {}},
      {"first in an array", "[" + zeros + ",1]", {0}},
      {"after a sibling", "[1," + zeros + ",2]", {1}},
      {"after a long sibling", "[" + zeros + "," + zeros + "]", {1}},
  };
  for (const Case& c : cases) {
    const JSONValue value = JSONValue::parse(c.text, 64);
    const JSONValue* array = &value;
    // Takes one step for each path entry: an object steps to "a" whatever the number is, an array
    // steps to that index, and an empty path stays at the top value. The pointer leads into value,
    // which has to stay alive while it is used.
    for (size_t index : c.path) array = array->objectValue() ? &array->member("a") : &(*array->arrayValue())[index];
    ASSERT_NE(array->arrayValue(), nullptr) << c.name;
    EXPECT_EQ(array->arrayValue()->size(), 100000u) << c.name;
    // numberValue() gives an empty optional for anything but a number, and that does not equal
    // 0.0, so an element of another kind fails here too.
    EXPECT_TRUE(std::all_of(array->arrayValue()->begin(), array->arrayValue()->end(), [](const JSONValue& element) {
      return element.numberValue() == 0.0;
    })) << c.name;
    // The input can be compared with the output because it is already compact, with whole numbers
    // and at most one member. This also covers the siblings, which the checks above do not look
    // at.
    EXPECT_EQ(value.encode(JSONWriteOptions::mcp()), c.text) << c.name;
  }
}

TEST(JSONValueParse, KeysThatAreCanonicallyEquivalentAreOneKey) {
  // The first key is the single code point U+00E9, the second is the letter e followed by the
  // combining accent U+0301. The two are canonically equivalent, so the second member does not add
  // an entry, and either spelling finds the one that is left.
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
    // A reference, so the object and the array above are not copied into the rows and have to
    // outlive the table.
    const JSONValue& value;
    const char* key;
    JSONValue::Kind kind;
  };
  // A missing key, a key asked of a non-object and a member that holds null all look the same
  // through member(). Code that must tell them apart has to look at objectValue(). The key "0" is
  // not taken as an array index.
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
  // Numbers and Booleans come back as optionals, strings, arrays and objects as pointers; asking
  // for the wrong kind gives an empty optional or a null pointer, without any conversion.
  EXPECT_EQ(number.numberValue(), 3.0);
  EXPECT_EQ(number.boolValue(), std::nullopt);
  EXPECT_EQ(number.stringValue(), nullptr);
  EXPECT_EQ(number.arrayValue(), nullptr);
  EXPECT_EQ(number.objectValue(), nullptr);

  const JSONValue flag = true;
  // Compared with the value, because an optional that holds false still counts as true in a
  // condition.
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
  // An answer comes back for whole numbers from -2^63 up to, but not including, 2^63. The upper
  // end is one more than the largest int64_t, and converting it would be undefined in C++. Doubles
  // just below 2^63 are 1024 apart, so the largest that fits is 2^63 - 1024 = 9223372036854774784.
  // Negative zero gives plain 0.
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

TEST(JSONValueAccessors, EveryNaNIsANumber) {
  // NaNs of any sign and payload, among them the bit patterns that other cases use inside a
  // value, stay numbers that are NaN.
  const uint64_t patterns[] = {0x7FF8000000000000, 0xFFF8000000000000, 0xFFF8000000000001, 0xFFFD000000000000,
                               0xFFFB123456789ABC, 0x7FF0000000000001, 0xFFFFFFFFFFFFFFFF};
  for (uint64_t bits : patterns) {
    const JSONValue value = std::bit_cast<double>(bits);
    EXPECT_EQ(value.kind(), JSONValue::Kind::number) << std::hex << bits;
    ASSERT_TRUE(value.numberValue().has_value()) << std::hex << bits;
    // Asks for a NaN and not for the same bits, so a value is free to store another NaN pattern
    // than the one it was given.
    EXPECT_TRUE(std::isnan(*value.numberValue())) << std::hex << bits;
    EXPECT_EQ(value.boolValue(), std::nullopt) << std::hex << bits;
    EXPECT_EQ(value.intValue(), std::nullopt) << std::hex << bits;
    EXPECT_FALSE(value.isNull()) << std::hex << bits;
    // Both sides are the same object, so equality must not take a shortcut on equal bits or equal
    // addresses.
    EXPECT_FALSE(value == value) << std::hex << bits;
    EXPECT_THROW(value.encode(JSONWriteOptions::mcp()), JSONEncodeError) << std::hex << bits;
  }
}

TEST(JSONValueAccessors, CopiesShareTheirPayloadAndOutliveTheOriginal) {
  JSONValue original = JSONObject{{"list", JSONArray{1, "two", JSONObject{{"three", 3}}}}, {"text", "long text"}};
  const JSONValue copy = original;
  // Equal addresses show that a copy shares the payload instead of duplicating it.
  EXPECT_EQ(copy.objectValue(), original.objectValue());
  JSONValue moved = std::move(original);
  // The value has just been moved from; assigning to it must work and must not disturb what moved
  // now holds.
  original = nullptr;
  EXPECT_TRUE(original.isNull());
  EXPECT_EQ(moved.objectValue(), copy.objectValue());
  // Lets go of the payload a second time, so copy is the last value that holds it. The text below
  // shows that the nested array and objects are still whole.
  moved = JSONValue();
  EXPECT_EQ(copy.encode(JSONWriteOptions::mcp()), R"({"list":[1,"two",{"three":3}],"text":"long text"})");
  // Assigning a value to itself, by copy or by move, keeps it.
  JSONValue self = copy;
  // A second name for self, so both assignments below have the same object as source and target. A
  // move that took the payload and then emptied its source would leave self empty.
  JSONValue& sameValue = self;
  self = std::as_const(sameValue);
  EXPECT_EQ(self.objectValue(), copy.objectValue());
  self = std::move(sameValue);
  EXPECT_EQ(self.objectValue(), copy.objectValue());
}

TEST(JSONValueEquality, Table) {
  struct Case {
    const char* name;
    JSONValue left;
    JSONValue right;
    bool equal;
  };
  // Strings and keys compare by canonical equivalence, so C3 A9 equals e CC 81. Numbers compare as
  // doubles, so 0 equals -0, and NaN is unequal to itself even inside an array. Kinds do not mix:
  // 1 differs from true and from "1". {"a":null} differs from {}, although member("a") gives null
  // for both.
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
    // A comparison that looked up just the left side's members would call {"a":1} equal to
    // {"a":1,"b":2} in one direction and unequal in the other; checking both ways catches that.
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
  // Keys are sorted by their bytes: "B" is 0x42, "a" is 0x61, "b" is 0x62 and the last key starts
  // with 0xC3. Capitals therefore come before small letters and non-ASCII keys after both. The
  // inner object is sorted on its own.
  const JSONValue value = JSONObject{{"b", 1}, {"a", JSONObject{{"z", 1}, {"y", 2}}}, {"B", 3}, {"\xC3\xA9", 4}};
  EXPECT_EQ(value.encode(JSONWriteOptions::mcp()), "{\"B\":3,\"a\":{\"y\":2,\"z\":1},\"b\":1,\"\xC3\xA9\":4}");
  // The socket writer may use any order, but the members are all there.
  EXPECT_TRUE(JSONValue::parse(value.encode(JSONWriteOptions::agentSocket()), 64) == value);
}

// Objects nested ever deeper inside the members of sorted objects, each level first met
// while the levels above it are half written; and a text appended to what a string holds.
TEST(JSONValueEncode, McpWriterSortsEveryLevelOfDeepNesting) {
  // Each object lists its keys out of order: b a c, d c, f e, h g, j i and z y. If sorting an
  // inner object disturbed the members an outer one has still to write, the top-level "c", which
  // follows the deep "b", would be lost or misplaced.
  const JSONValue deep = JSONObject{
      {"b", JSONObject{{"d", JSONObject{{"f", JSONObject{{"h", 1}, {"g", JSONArray{JSONObject{{"j", 1}, {"i", 2}}}}}},
                                        {"e", 1}}},
                       {"c", 1}}},
      {"a", 1},
      {"c", JSONObject{{"z", "/"}, {"y", 2}}}};
  const std::string expected = R"({"a":1,"b":{"c":1,"d":{"e":1,"f":{"g":[{"i":2,"j":1}],"h":1}}},"c":{"y":2,"z":"/"}})";
  EXPECT_EQ(deep.encode(JSONWriteOptions::mcp()), expected);
  std::string out = "line: ";
  // This form appends and keeps what the string already holds, so a caller can build a longer line
  // in one string.
  deep.encode(out, JSONWriteOptions::mcp());
  EXPECT_EQ(out, "line: " + expected);
  EXPECT_TRUE(JSONValue::parse(deep.encode(JSONWriteOptions::agentSocket()), 64) == deep);
}

TEST(JSONValueEncode, NumbersReadBackToTheSameDouble) {
  // The values sit at the edges of the format: 5e-324 is the smallest subnormal,
  // 1.7976931348623157e308 the largest double, 9007199254740992 and 9007199254740994 are 2^53 and
  // its next neighbour, and 1152921504606846976 is 2^60. Negative zero would not fit in this
  // table, because it is written as "0" and comes back without its sign.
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
  // The number that cannot be written stands at the top, three containers deep, or behind another
  // member. In the last row "a" sorts before "b", so its text comes first in the output and must
  // not remain there once "b" fails.
  const JSONValue cases[] = {
      kNaN,
      kInfinity,
      JSONArray{1, "x", JSONObject{{"deep", JSONArray{-kInfinity}}}},
      JSONObject{{"a", "long text before the failure"}, {"b", kNaN}},
  };
  for (const JSONValue& value : cases) {
    EXPECT_THROW(value.encode(JSONWriteOptions::agentSocket()), JSONEncodeError);
    // Starts with some text, so that a failed encode which cleared the string would be noticed as
    // well as one that left half a value behind.
    std::string out = "kept";
    EXPECT_THROW(value.encode(out, JSONWriteOptions::mcp()), JSONEncodeError);
    EXPECT_EQ(out, "kept");
  }
}
