// The JSON encoder against the interpreter's `json.dumps(value, sort_keys=True)` on a table
// of values: escapes, key order, reals, and the values JSON cannot carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "DeviceBridge/common/python_json.h"
#include "PythonOracle.h"
#include "test-support/ThrownError.h"

namespace tessaloom::common {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using tessaloom::testing::thrownError;
using testing::ask_python;
using testing::encode;
using testing::hex;

Value real(double v) { return Value::real(v); }
Value integer(int64_t v) { return Value::integer(v); }

// Each row is sent to the interpreter and encoded here, so a new row needs no expected text beside
// it. It must be a value that encode can write on one line.
std::vector<Value> values() {
  std::string controls;
  // Appending char by char keeps the NUL at position 0 inside the string, where a C string literal
  // would end at it. The finished text is 33 bytes long: 0x00 to 0x1f, then 0x7f.
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  controls += "\x7f";
  const double inf = std::numeric_limits<double>::infinity();
  return {
      Value(true),
      Value(false),
      integer(0),
      integer(-1),
      integer(INT64_MIN),
      Value(plist::Integer::fromUnsigned(UINT64_MAX)),
      real(0.1),
      real(1e16),
      real(1e15),
      real(9999999999999998.0),
      real(1e-7),
      real(0.0001),
      real(0.00001),
      real(-0.0),
      real(0.0),
      real(1.5),
      real(100.0),
      real(-123456.789),
      real(1e22),
      real(2.5e-5),
      real(1.2345678901234567e-300),
      real(5e-324),
      real(std::numeric_limits<double>::max()),
      real(inf),
      real(-inf),
      real(std::nan("")),
      Value(""),
      Value("plain text/with a solidus"),
      Value("\"quoted\" and \\backslashed\\"),
      Value(controls),
      Value("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xe2\x80\xa8 \xef\xbf\xbf"),
      Value("astral \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"),
      Value(Array{}),
      Value(Dictionary{}),
      Value(Array{integer(1), Value("two"), Value(Array{Value(false)}), Value(Dictionary{})}),
      // Keys in code point order at every level: U+FFFF before an astral key, capitals
      // before small letters.
      Value(Dictionary{{"b", integer(1)},
                       {"\xf0\x9f\x98\x80", integer(2)},
                       {"\xef\xbf\xbf", integer(3)},
                       {"a", Value(Dictionary{{"z", Value(Array{})}, {"y", Value(true)}, {"Z", real(0.5)}})},
                       {"B", Value(Array{Value(Dictionary{{"d", integer(4)}, {"c", integer(5)}})})},
                       {"", Value("empty key")},
                       {"\xc3\xa9", Value("\xc3\xa9")}}),
      Value(Dictionary{{"schemaVersion", integer(1)}, {"result", Value(Array{})}}),
      // What JSON cannot carry; the first met in key order names the error.
      Value(plist::Data{1, 2}),
      Value::date(0.0),
      Value(plist::Uid{7}),
      Value(Array{Value(plist::Uid{1}), Value(plist::Data{})}),
      Value(Dictionary{{"b", Value(plist::Data{})}, {"a", Value::date(1.0)}}),
  };
}

TEST(JsonDumps, MatchesTheInterpretersSortedDumps) {
  const std::vector<Value> table = values();
  std::vector<std::string> requests;
  // Requests are pushed in table order, so index i names the same value in table, requests and
  // answers.
  for (const Value& v : table) requests.push_back("json " + encode(v));
  const std::vector<std::string> answers = ask_python(requests);
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    std::string ours;
    try {
      // The first letter tells an encoded text from a refusal, so the two cannot match by
      // accident. Hex keeps the text on one line: true gives "true" and so J74727565.
      ours = "J" + hex(json_dumps(table[i]));
    } catch (const JsonEncodingError& e) {
      // The message is compared too, so the wording of what() is part of what must agree with the
      // script's answer, not just the fact of a refusal.
      ours = std::string("E") + e.what();
    }
    // A mismatch is not fatal, so one run reports every row that differs.
    EXPECT_EQ(ours, answers[i]);
  }
}

// The expected bytes are written out here, so this test holds without the interpreter. Both
// dictionaries are built out of key order to show the sorting. U+1F600 lies above U+FFFF and
// becomes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give d83d and
// lower ten bits 0x200 give de00.
TEST(JsonDumps, WritesTheReplyLineByteForByte) {
  const Value reply(Dictionary{{"schemaVersion", integer(1)},
                               {"result", Value(Dictionary{{"osBuild", Value("24A100")},
                                                           {"identifier", Value("caf\xc3\xa9\xf0\x9f\x98\x80")}})}});
  EXPECT_EQ(json_dumps(reply),
            "{\"result\": {\"identifier\": \"caf\\u00e9\\ud83d\\ude00\", \"osBuild\": \"24A100\"}, "
            "\"schemaVersion\": 1}");
}

TEST(JsonDumps, RefusesTextThatIsNotUtf8) {
  // In turn: a byte that UTF-8 never uses, a two-byte sequence cut short, the encoded surrogate
  // U+D800, and an overlong form of the solidus.
  for (const char* bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    // The text sits inside an array, so the error has to come out through a container.
    auto error = thrownError<JsonEncodingError>([&] { json_dumps(Value(Array{Value(bad)})); });
    // This has to be fatal, because the next line dereferences error.
    ASSERT_TRUE(error) << hex(std::string(bad));
    EXPECT_STREQ(error->what(), "text is not valid UTF-8");
  }
  // Keys are checked as well as values; the value here is a plain true, so only the key can cause
  // the error.
  EXPECT_TRUE(thrownError<JsonEncodingError>([] { json_dumps(Value(Dictionary{{"\xff", Value(true)}})); }));
}

}  // namespace
}  // namespace tessaloom::common
