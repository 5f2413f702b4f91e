// The layer against the interpreter's own modules on the same inputs: every case is run
// through both and the answers must agree exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/python_strip.h"
#include "DeviceBridge/common/truthiness.h"
#include "PythonOracle.h"
#include "platform/text/UnicodeText.h"
#include "test-support/BinaryPlistBuilder.h"

namespace tessaloom::common {
namespace {

using plist::Array;
using plist::Data;
using plist::Dictionary;
using plist::Value;
using tessaloom::testing::BinaryPlistBuilder;
using testing::ask_python;
using testing::describe;
using testing::encode;
using testing::hex;

// The signed form covers INT64_MIN to INT64_MAX; a larger number has to be built with
// Value::unsignedInteger, as the tables below do for UINT64_MAX and for 2^63.
Value i(int64_t v) { return Value::integer(v); }
Value r(double v) { return Value::real(v); }

// Copies what the view holds, without a terminator. A view made from a plain literal ends at its
// first NUL, so these texts cannot carry one; "bplist00\x09" gives nine bytes.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The plist element is left open here and closed by xml(), so the two have to change together.
constexpr std::string_view kXmlStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

// The body goes in as it stands, with no escaping, so a case can hand an entity or an unclosed
// element straight to the reader.
std::vector<uint8_t> xml(std::string_view body) {
  return bytes_of(std::string(kXmlStart) + std::string(body) + "</plist>\n");
}

// A binary property list whose root is one object of the given bytes.
std::vector<uint8_t> binary_scalar(std::initializer_list<uint8_t> object) {
  // The caller gives marker byte and payload together, so a case is free to pair them badly.
  // {0x10, 0xFF} is a one-byte integer that reads as 255, since that width is unsigned.
  BinaryPlistBuilder b;
  b.add(object);
  return b.bytes();
}

std::vector<uint8_t> binary_date(double seconds) {
  // 0x33 marks a date, stored as a big-endian double that counts seconds from the start of 2001 in
  // UTC. The bit cast keeps the exact bits, so -0.0, NaN and subnormals arrive unchanged; 1.5
  // becomes 33 3F F8 followed by six zero bytes.
  std::vector<uint8_t> object{0x33};
  BinaryPlistBuilder::appendBigEndian(object, std::bit_cast<uint64_t>(seconds), 8);
  BinaryPlistBuilder b;
  b.add(object);
  return b.bytes();
}

// Turns the outcome of a read into one string, so that a value and a refusal can both be compared
// with the interpreter's answer by plain equality. Comparing text also lets two NaN results agree,
// which == on the doubles would not.
std::string loads_answer(const std::vector<uint8_t>& input) {
  try {
    // These limits bind the layer alone: a loads request carries nothing but the bytes. An input
    // has to stay within them, or the two sides are no longer asked the same question.
    return describe(plistlib::loads(input, plist::ReadLimits::forInput(1 << 24, 1'000'000, 64)));
  } catch (const plistlib::PlistlibError&) {
    // Must be the same word the oracle uses for a refusal. An exception of another type is not
    // turned into an answer; it leaves this function and fails the test.
    return "ERR";
  }
}

// The name serves the failure message only. Several cases may share one, as the dates do, because
// the message prints the input in hex too.
struct LoadsCase {
  const char* name;
  std::vector<uint8_t> input;
};

// Starts from a table of hand-picked documents and appends generated ones: chosen dates, 300
// pseudo-random dates and two documents that refer to one object more than once. Malformed inputs
// belong here as much as good ones, since both sides have to agree on what they refuse.
std::vector<LoadsCase> loads_cases() {
  std::vector<LoadsCase> cases = {
      // Format by content.
      {"xml declaration", xml("<true/>")},
      {"plist start", bytes_of("<plist version=\"1.0\"><integer>5</integer></plist>")},
      {"utf-8 byte-order mark", bytes_of("\xEF\xBB\xBF<plist><string>x</string></plist>")},
      {"leading white space", bytes_of(" <plist><true/></plist>")},
      {"doctype first", bytes_of("<!DOCTYPE plist><plist><true/></plist>")},
      {"bare value", bytes_of("<dict></dict>")},
      {"old text form", bytes_of("{a = b;}")},
      {"empty", {}},
      {"other binary version", bytes_of("bplist01")},
      // Repeated keys: first position, last value.
      {"repeated key", xml("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
                           "<key>a</key><integer>3</integer></dict>")},
      // Numbers.
      {"integers", xml("<array><integer>-9223372036854775808</integer><integer>9223372036854775807</integer>"
                       "<integer>0x1F</integer><integer>-5</integer><integer>+7</integer></array>")},
      {"reals", xml("<array><real>1.5</real><real>-0.0</real><real>1e308</real><real>-inf</real>"
                    "<real>.5</real><real>2</real></array>")},
      {"nan", xml("<real>nan</real>")},
      {"bad integer", xml("<integer>1.5</integer>")},
      {"hexadecimal after white space", xml("<integer> 0x1F</integer>")},
      {"hexadecimal after a sign", xml("<integer>-0x1F</integer>")},
      {"hexadecimal in a later integer", xml("<array><integer>0X1f</integer><integer>+0x2</integer></array>")},
      // Dates in XML, whole seconds.
      {"xml date", xml("<date>2024-02-29T12:34:56Z</date>")},
      {"xml date year 1", xml("<date>0001-01-01T00:00:00Z</date>")},
      {"xml date bad day", xml("<date>2023-02-29T00:00:00Z</date>")},
      // Text, data, nesting.
      {"text and entities", xml("<array><string>a&amp;b &lt;c&gt; \xC3\xA9 \xF0\x9F\x98\x80</string>"
                                "<string></string><string> spaced </string></array>")},
      {"data", xml("<data>AAEC\n/w==</data>")},
      {"empty data", xml("<data></data>")},
      {"data in pieces", xml("<data>\n\tAA\r\nEC\n/w\n==\n</data>")},
      {"data without padding", xml("<array><data>AAEC</data><data>AA\nE</data></array>")},
      {"data padded after a line break", xml("<data>AAE\n=</data>")},
      {"nested", xml("<dict><key>k</key><array><dict/><array/><false/></array></dict>")},
      {"key without value", xml("<dict><key>a</key></dict>")},
      {"entity declaration", bytes_of("<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY e \"x\">]><plist>"
                                      "<string>&e;</string></plist>")},
      {"broken xml", xml("<array><true/>")},
      // Binary scalars.
      {"binary true", binary_scalar({0x09})},
      {"binary one-byte int is unsigned", binary_scalar({0x10, 0xFF})},
      {"binary two-byte int", binary_scalar({0x11, 0xFF, 0xFE})},
      {"binary four-byte int", binary_scalar({0x12, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"binary eight-byte int is signed", binary_scalar({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})},
      {"binary sixteen-byte negative int", binary_scalar({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD})},
      {"binary float32", binary_scalar({0x22, 0x3F, 0xC0, 0x00, 0x00})},
      {"binary ascii", binary_scalar({0x53, 'a', 'b', 'c'})},
      {"binary non-ascii byte in ascii", binary_scalar({0x51, 0xC3})},
      {"binary utf-16", binary_scalar({0x62, 0x00, 0xE9, 0xD8, 0x3D})},
      {"binary utf-16 pair", binary_scalar({0x62, 0xD8, 0x3D, 0xDE, 0x00})},
      {"binary uid", binary_scalar({0x81, 0x01, 0x02})},
      {"binary data", binary_scalar({0x42, 0x00, 0xFF})},
      {"binary lone surrogate", binary_scalar({0x61, 0xD8, 0x3D})},
      {"binary bad marker", binary_scalar({0x70})},
      {"binary truncated", bytes_of("bplist00\x09")},
  };
  // Dates: sub-microsecond fractions, half-way cases, negative times, the range's ends.
  for (const double seconds : {0.0,
                               1.5,
                               -1.5,
                               0.0000005,
                               0.0000015,
                               0.0000025,
                               -0.0000005,
                               -0.0000015,
                               1e-7,
                               0.1,
                               0.3,
                               7.0000005,
                               727'552'800.123456,
                               727'552'800.1234565,
                               -63'113'904'000.0,
                               -63'113'904'000.5,
                               252'423'993'599.999999,
                               252'423'993'600.0,
                               1e20,
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -0.0,
                               5e-324}) {
    // The interpreter's datetime holds whole microseconds and rounds a half to the even neighbour:
    // 0.0000005 seconds becomes 0, while 0.0000015 becomes 2 microseconds. At the ends,
    // -63'113'904'000.0 is the first moment of year 1, and 252'423'993'600.0 is the start of year
    // 10000, just past the last date it can hold.
    cases.push_back({"binary date", binary_date(seconds)});
  }
  // Pseudo-random times across the range, at every scale of fraction.
  uint64_t state = 0x9E3779B97F4A7C15u;
  // The seed is fixed and unsigned arithmetic wraps modulo 2^64, so each run makes the same 300
  // times and a failure can be repeated.
  for (int n = 0; n < 300; ++n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53, so the
    // quotient is exact and stays below 1.
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
    // The exponent runs from -22 to 37. 2^-22 seconds is about a quarter of a microsecond, below
    // what a datetime can hold; 2^37 is over 4300 years, so a time may also fall before year 1,
    // and the answers have to agree there too.
    const double scale = std::ldexp(1.0, static_cast<int>(state % 60) - 22);
    // Moves [0, 1) to [-1, 1), so that times before the epoch are drawn as well: a unit of 0.25
    // gives minus half the scale.
    cases.push_back({"random binary date", binary_date((unit * 2 - 1) * scale)});
  }
  {
    // A dictionary with a repeated key and shared objects.
    BinaryPlistBuilder b;
    // 0xD3 is a dictionary of three pairs: three key references, then three value references.
    // Objects are numbered in the order they are added, so 1 is "a", 2 is "b" and 3 to 5 are the
    // integers 1, 2 and 3. The pairs are a=1, b=2, a=3, and the later a wins. Adding the objects
    // in another order would change what the references mean.
    const uint64_t dict = b.add({0xD3, 1, 2, 1, 3, 4, 5});
    b.addAscii("a");
    b.addAscii("b");
    b.add({0x10, 1});
    b.add({0x10, 2});
    b.add({0x10, 3});
    (void)dict;
    cases.push_back({"binary repeated key", b.bytes()});
  }
  {
    BinaryPlistBuilder b;
    // An array of three references to the same object 1, the string added next. The reader has to
    // yield it three times over, not take the second visit for a cycle.
    b.add({0xA3, 1, 1, 1});
    b.addAscii("shared");
    cases.push_back({"binary shared string", b.bytes()});
  }
  return cases;
}

TEST(PlistlibDifferential, LoadsAgreesWithTheInterpreter) {
  const std::vector<LoadsCase> cases = loads_cases();
  std::vector<std::string> requests;
  // All inputs go to the interpreter in one batch, and the answers are matched by position alone.
  // There has to be one request for each case, in the order of the cases.
  for (const LoadsCase& c : cases) requests.push_back("loads " + hex(c.input));
  const std::vector<std::string> expected = ask_python(requests);
  for (size_t n = 0; n < cases.size(); ++n) {
    // The hex form tells apart cases that share a name and can be pasted into a loads request to
    // repeat a failure.
    EXPECT_EQ(loads_answer(cases[n].input), expected[n]) << cases[n].name << " " << hex(cases[n].input);
  }
}

// Inputs the interpreter's module reads but the layer refuses by design: the null, an
// integer beyond the signed 64-bit range, a container that contains itself.
TEST(PlistlibDifferential, RefusesWhatTheWorkersKeepOut) {
  // An array with one element, a reference to object 0, which is the array itself.
  BinaryPlistBuilder cyclic;
  cyclic.add({0xA1, 0});
  // The sixteen-byte integer has eight zero bytes, then 0x80 and seven more zeros, which is 2^63,
  // one more than INT64_MAX. The XML numbers are 2^64 - 1 and the same 2^63, so the limit is met
  // from both formats and right at its edge.
  const std::vector<std::vector<uint8_t>> inputs = {
      binary_scalar({0x00}),
      binary_scalar({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}),
      xml("<integer>18446744073709551615</integer>"),
      xml("<integer>9223372036854775808</integer>"),
      cyclic.bytes(),
  };
  std::vector<std::string> requests;
  for (const auto& input : inputs) requests.push_back("loads " + hex(input));
  const std::vector<std::string> python = ask_python(requests);
  for (size_t n = 0; n < inputs.size(); ++n) {
    // Guards the premise of the test. If the interpreter refused an input too, the case would show
    // no difference between the two sides and would belong with the ordinary loads cases.
    EXPECT_NE(python[n], "ERR") << "the interpreter reads input " << n;
    EXPECT_EQ(loads_answer(inputs[n]), "ERR") << "input " << n;
  }
}

// Text forms where the interpreter's XML reader and the platform reader may differ: each
// either agrees, or is refused by the layer while the interpreter reads something (the
// layer is stricter, never more lenient).
TEST(PlistlibDifferential, XmlTextFormsAgreeOrAreRefused) {
  // Each input is a whole document in hex, not a body for xml(). That keeps the exact bytes under
  // the table's control, including encodings, line endings and the document's own start.
  struct Case {
    const char* name;
    const char* hexInput;
  };
  const Case cases[] = {
      {"utf16le",
       "fffe3c003f0078006d006c002000760065007200730069006f006e003d00220031002e0030002200200065006e0063006f00640069006e0"
       "067003d0022005500540046002d003100360022003f003e003c0070006c006900730074003e003c0074007200750065002f003e003c002f"
       "0070006c006900730074003e00"},
      {"utf16be",
       "feff003c003f0078006d006c002000760065007200730069006f006e003d00220031002e0030002200200065006e0063006f00640069006"
       "e0067003d0022005500540046002d003100360022003f003e003c0070006c006900730074003e003c0074007200750065002f003e003c00"
       "2f0070006c006900730074003e"},
      {"utf16le plist",
       "fffe3c0070006c006900730074003e003c0069006e00740065006700650072003e0033003c002f0069006e00740065006700650072003e0"
       "03c002f0070006c006900730074003e00"},
      {"int spaces", "3c706c6973743e3c696e74656765723e2035203c2f696e74656765723e3c2f706c6973743e"},
      {"int underscore", "3c706c6973743e3c696e74656765723e315f3030303c2f696e74656765723e3c2f706c6973743e"},
      {"int space hex", "3c706c6973743e3c696e74656765723e20307831303c2f696e74656765723e3c2f706c6973743e"},
      {"int plus hex", "3c706c6973743e3c696e74656765723e2b307831303c2f696e74656765723e3c2f706c6973743e"},
      {"int minus hex", "3c706c6973743e3c696e74656765723e2d307831303c2f696e74656765723e3c2f706c6973743e"},
      {"int hex neg", "3c706c6973743e3c696e74656765723e30782d31303c2f696e74656765723e3c2f706c6973743e"},
      {"int empty", "3c706c6973743e3c696e74656765723e3c2f696e74656765723e3c2f706c6973743e"},
      {"real underscore", "3c706c6973743e3c7265616c3e315f302e353c2f7265616c3e3c2f706c6973743e"},
      {"real Infinity", "3c706c6973743e3c7265616c3e496e66696e6974793c2f7265616c3e3c2f706c6973743e"},
      {"real -nan", "3c706c6973743e3c7265616c3e2d6e616e3c2f7265616c3e3c2f706c6973743e"},
      {"real 1e400", "3c706c6973743e3c7265616c3e31653430303c2f7265616c3e3c2f706c6973743e"},
      {"real 1.", "3c706c6973743e3c7265616c3e312e3c2f7265616c3e3c2f706c6973743e"},
      {"real hex", "3c706c6973743e3c7265616c3e30783170333c2f7265616c3e3c2f706c6973743e"},
      {"date partial", "3c706c6973743e3c646174653e323032342d30312d30325a3c2f646174653e3c2f706c6973743e"},
      {"date hour", "3c706c6973743e3c646174653e323032342d30312d30325430335a3c2f646174653e3c2f706c6973743e"},
      {"date junk",
       "3c706c6973743e3c646174653e323032342d30312d30325430333a30343a30355a6a756e6b3c2f646174653e3c2f706c6973743e"},
      {"date year", "3c706c6973743e3c646174653e323032345a3c2f646174653e3c2f706c6973743e"},
      {"date frac",
       "3c706c6973743e3c646174653e323032342d30312d30325430333a30343a30352e355a3c2f646174653e3c2f706c6973743e"},
      {"unknown element", "3c706c6973743e3c666f6f2f3e3c747275652f3e3c2f706c6973743e"},
      {"two roots", "3c706c6973743e3c747275652f3e3c66616c73652f3e3c2f706c6973743e"},
      {"text in array", "3c706c6973743e3c61727261793e746578743c747275652f3e3c2f61727261793e3c2f706c6973743e"},
      {"element in string", "3c706c6973743e3c737472696e673e613c622f3e633c2f737472696e673e3c2f706c6973743e"},
      {"two keys",
       "3c706c6973743e3c646963743e3c6b65793e613c2f6b65793e3c6b65793e623c2f6b65793e3c747275652f3e3c2f646963743e3c2f706c6"
       "973743e"},
      {"data short pad", "3c706c6973743e3c646174613e41413d3c2f646174613e3c2f706c6973743e"},
      {"data junk", "3c706c6973743e3c646174613e2121414141413c2f646174613e3c2f706c6973743e"},
      {"data no pad", "3c706c6973743e3c646174613e4141413c2f646174613e3c2f706c6973743e"},
      {"true text", "3c706c6973743e3c747275653e783c2f747275653e3c2f706c6973743e"},
      {"no plist", "3c3f786d6c2076657273696f6e3d22312e30223f3e3c747275652f3e"},
      {"dict in key",
       "3c706c6973743e3c646963743e3c6b65793e613c646963742f3e3c2f6b65793e3c747275652f3e3c2f646963743e3c2f706c6973743e"},
      {"nothing", "3c706c6973743e3c2f706c6973743e"},
      {"external dtd",
       "3c3f786d6c2076657273696f6e3d22312e30223f3e3c21444f435459504520706c6973742053595354454d202266696c653a2f2f2f65746"
       "32f706173737764223e3c706c6973743e3c747275652f3e3c2f706c6973743e"},
      {"int 0x alone",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c696e74656765723e30783c2f696e74656765723e3c2f706c6973743e"},
      {"int leading zeros",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c696e74656765723e30303031323c2f696e74656765723e3c2f706c6973743e"},
      {"int minus zero",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c696e74656765723e2d303c2f696e74656765723e3c2f706c6973743e"},
      {"int hex trailing space",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c696e74656765723e30783146203c2f696e74656765723e3c2f706c6973743e"},
      {"int newlines",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c696e74656765723e0a350a3c2f696e74656765723e3c2f706c6973743e"},
      {"int hex max",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c696e74656765723e3078464646464646464646464646464646463c2f696e74656765723e3c2f706c6973743e"},
      {"int hex min",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c696e74656765723e2d3078383030303030303030303030303030303c2f696e74656765723e3c2f706c6973743e"},
      {"int upper X",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c696e74656765723e305837663c2f696e74656765723e3c2f706c6973743e"},
      {"real plus",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e2b312e353c2f7265616c3e3c2f706c6973743e"},
      {"real spaced",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e20316535203c2f7265616c3e3c2f706c6973743e"},
      {"real upper E",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e3145353c2f7265616c3e3c2f706c6973743e"},
      {"real dot",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e2e3c2f7265616c3e3c2f706c6973743e"},
      {"real e5",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e65353c2f7265616c3e3c2f706c6973743e"},
      {"real 1e",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e31653c2f7265616c3e3c2f706c6973743e"},
      {"real inf",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e696e663c2f7265616c3e3c2f706c6973743e"},
      {"real +inf",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e2b696e663c2f7265616c3e3c2f706c6973743e"},
      {"real -Infinity",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e2d496e66696e6974793c2f7265616c3e3c2f706c6973743e"},
      {"real INF",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e494e463c2f7265616c3e3c2f706c6973743e"},
      {"real NaN",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e4e614e3c2f7265616c3e3c2f706c6973743e"},
      {"real nan spaced",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e206e616e203c2f7265616c3e3c2f706c6973743e"},
      {"real underflow",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e31652d3430303c2f7265616c3e3c2f706c6973743e"},
      {"real subnormal",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e342e39652d3332343c2f7265616c3e3c2f706c6973743e"},
      {"real halfway subnormal",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e322e34373033323832323932303632333238652d3332343c2f7265616c3e3c2f706c6973743e"},
      {"real long digits",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c7265616c3e302e31303030303030303030303030303030303535353131313531323331323537383237303231313831353833"
       "3430343534313031353632353c2f7265616c3e3c2f706c6973743e"},
      {"data spaced",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174613e2041414141203c2f646174613e3c2f706c6973743e"},
      {"data two quads",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174613e41413d3d41413d3d3c2f646174613e3c2f706c6973743e"},
      {"data one pad",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174613e4141413d3c2f646174613e3c2f706c6973743e"},
      {"data three pads",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174613e413d3d3d3c2f646174613e3c2f706c6973743e"},
      {"string max code point",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c737472696e673e2623783130464646463b3c2f737472696e673e3c2f706c6973743e"},
      {"string cdata",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c737472696e673e3c215b43444154415b613c625d5d3e3c2f737472696e673e3c2f706c6973743e"},
      {"string comment",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c737472696e673e613c212d2d632d2d3e623c2f737472696e673e3c2f706c6973743e"},
      {"string crlf",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c737472696e673e610d0a620d633c2f737472696e673e3c2f706c6973743e"},
      {"dict comment",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646963743e3c6b65793e613c2f6b65793e3c212d2d782d2d3e3c747275652f3e3c2f646963743e3c2f706c6973743e"},
      {"key at end",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646963743e3c6b65793e613c2f6b65793e3c747275652f3e3c6b65793e623c2f6b65793e3c2f646963743e3c2f706c697374"
       "3e"},
      {"key in array",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c61727261793e3c6b65793e613c2f6b65793e3c2f61727261793e3c2f706c6973743e"},
      {"key at root",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c6b65793e613c2f6b65793e3c2f706c6973743e"},
      {"date month 13",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174653e323032342d31332d30315430303a30303a30305a3c2f646174653e3c2f706c6973743e"},
      {"date hour 24",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174653e323032342d30312d30325432343a30303a30305a3c2f646174653e3c2f706c6973743e"},
      {"date second 60",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174653e323032342d30312d30325432333a35393a36305a3c2f646174653e3c2f706c6973743e"},
      {"date five-digit year",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174653e31303030302d30312d30315430303a30303a30305a3c2f646174653e3c2f706c6973743e"},
      {"date year zero",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174653e303030302d30312d30315430303a30303a30305a3c2f646174653e3c2f706c6973743e"},
      {"date leap",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646174653e323030302d30322d32395430303a30303a30305a3c2f646174653e3c2f706c6973743e"},
      {"true with space",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c747275653e203c2f747275653e3c2f706c6973743e"},
      {"plist attributes",
       "3c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e0a3c706c6973742076657273696f6e3d223"
       "12e30223e3c646963742f3e3c2f706c6973743e"},
      {"fill", "62706c69737430300f080000000000000101000000000000000100000000000000000000000000000009"},
  };
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<std::string> requests;
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    // Stops at the terminator or at a lone last digit. The test of p[0] comes first, so p[1] is
    // not read beyond the end of the literal.
    for (const char* p = c.hexInput; p[0] != 0 && p[1] != 0; p += 2) {
      // The string takes exactly two characters, so stoi cannot run on into the next pair: "3c"
      // gives 60.
      bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    // The request has to be built before the bytes are moved into inputs on the next step, as the
    // vector's content cannot be relied on after that. Encoding the parsed bytes again also
    // ensures that both sides get the same input, whatever the table's hex looks like.
    requests.push_back("loads " + hex(bytes));
    inputs.push_back(std::move(bytes));
  }
  const std::vector<std::string> expected = ask_python(requests);
  for (size_t n = 0; n < inputs.size(); ++n) {
    const std::string actual = loads_answer(inputs[n]);
    // A refusal by the layer passes without a look at the interpreter's answer. The other
    // direction is still covered: if the layer reads a value where the interpreter answers "ERR",
    // the strings differ and the check fails.
    if (actual != "ERR") {
      EXPECT_EQ(actual, expected[n]) << cases[n].name;
    }
  }
}

// One value to write. The flag defaults to false, so a table row names it only when the written
// form cannot be read back by the layer.
struct DumpsCase {
  const char* name;
  Value value;
  // The interpreter's output holds what the layer refuses to read (an integer beyond
  // the signed 64-bit range).
  bool rereadRefused = false;
};

// Wraps the bytes in as many one-element arrays as depth says; with depth 0 the data is the root
// itself. Depth matters in the XML form, where data is broken into lines that get shorter as the
// nesting grows.
Value nested_data(size_t depth, size_t length) {
  Data bytes(length);
  // The cast keeps the low eight bits, so byte 37 is 259 - 256 = 3. As 7 is odd, all 256 byte
  // values turn up before the pattern repeats.
  for (size_t n = 0; n < length; ++n) bytes[n] = static_cast<uint8_t>(n * 7);
  Value v(std::move(bytes));
  for (size_t d = 0; d < depth; ++d) v = Value(Array{v});
  return v;
}

// Builds the larger arrays first and then the table that uses them. Both random arrays come from
// one running state with a fixed seed, so the values are the same in each run, and a change to the
// first loop changes the dates that the second one draws.
std::vector<DumpsCase> dumps_cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Array many;
  // With the array itself this makes 301 objects, more than the 256 that a one-byte reference can
  // number. The integers are all different because equal scalars are written once and would not
  // raise the count.
  for (int n = 0; n < 300; ++n) many.push_back(i(n * 1000));
  Array distinct;  // more objects than two-byte references can number
  // 70'000 different integers and the array pass the 65'536 objects that a two-byte reference can
  // number.
  for (int n = 0; n < 70'000; ++n) distinct.push_back(i(n));
  Array randomReals;
  uint64_t state = 0x2545F4914F6CDD1Du;
  for (int n = 0; n < 300; ++n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Takes the raw bits as a double, so that all exponents and both signs can come up, unlike a
    // scaled random number, which would rarely give a tiny or a huge value.
    const double v = std::bit_cast<double>(state);
    // Bit patterns for NaN and infinity are left out, so the array may hold fewer than 300
    // elements. Those values have a row of their own, "special reals".
    if (std::isfinite(v)) randomReals.push_back(r(v));
  }
  Array randomDates;
  for (int n = 0; n < 300; ++n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
    // Works as in loads_cases, with exponents from -20 to 37. Here all the dates sit in one array,
    // so a single refused date makes the answer for the whole row a refusal.
    randomDates.push_back(Value::date((unit * 2 - 1) * std::ldexp(1.0, static_cast<int>(state % 58) - 20)));
  }
  Array reals;
  // The XML form writes a real as the interpreter's repr, which changes notation by size. 1e15 is
  // written as 1000000000000000.0 but 1e16 as 1e+16; 1e-4 is 0.0001 but 1e-5 is 1e-05. The list
  // has values on both sides of each switch, along with the smallest subnormal and the largest
  // finite double.
  for (const double v : {0.1, 1.0, -2.5, 1e16, 1e15, 123456789012345678.0, 1e-4, 1e-5, 0.00012345, 5e-324,
                         1.7976931348623157e308, 1e22, 1e-7, 3.14159, 100.0, 2.5e-5}) {
    reals.push_back(r(v));
  }
  // Several rows depend on which objects the binary writer shares. The interpreter has True == 1
  // == 1.0, yet these must stay separate objects, while two equal strings are written once, and a
  // key shares its object with an equal string value. The integer widths sit on both sides of each
  // step: 255 fits one byte and 256 needs two. The last rows hold values that may be refused, such
  // as control characters and a date far outside the calendar.
  return {
      {"scalars", Value(Array{Value(true), Value(false), i(0), i(1), i(-1), r(1.0), Value("a"), Value(Data{1})})},
      {"integer widths",
       Value(Array{i(255), i(256), i(65535), i(65536), i(4294967295), i(4294967296), i(INT64_MAX), i(INT64_MIN)})},
      {"integer above the signed range", Value(Array{Value::unsignedInteger(UINT64_MAX)}), true},
      {"reals", Value(reals)},
      {"random reals", Value(randomReals)},
      {"random dates", Value(randomDates)},
      {"special reals", Value(Array{r(-0.0), r(nan), r(inf), r(-inf)})},
      {"shared equal scalars",
       Value(Array{Value("x"), Value("x"), i(1), i(1), Value(true), i(1), r(1.0), r(1.0), Value(Data{1}),
                   Value(Data{1}), Value("y"), r(0.0), r(-0.0), r(nan), r(nan), Value::date(1.0), Value::date(1.0)})},
      {"key shared with a value", Value(Dictionary{{"k", Value("k")}, {"j", Value(Array{Value("j"), Value("k")})}})},
      {"sorted at every level",
       Value(Dictionary{{"b", Value(Dictionary{{"z", i(1)}, {"a", i(2)}})},
                        {"a", Value(Array{Value(Dictionary{{"y", i(3)}, {"\xC3\xA9", i(4)}, {"Z", i(5)}})})}})},
      {"unicode text", Value(Array{Value("\xC3\xA9t\xC3\xA9"), Value("\xF0\x9F\x98\x80"), Value("\xE2\x80\xA8"),
                                   Value(std::string(20, 'a')), Value(std::string(300, 'b')),
                                   Value("\xC3\xA9" + std::string(20, 'c'))})},
      {"escapes", Value(Array{Value("a&b<c>d"), Value("l1\r\nl2\rl3\n"), Value("tab\there"), Value("\x7F")})},
      {"empties", Value(Array{Value(""), Value(Data{}), Value(Array{}), Value(Dictionary{})})},
      {"empty root dict", Value(Dictionary{})},
      {"data at the root", nested_data(0, 200)},
      {"data one level down", nested_data(1, 100)},
      {"data deep enough for the shortest lines", nested_data(9, 40)},
      {"long data", nested_data(0, 70'000)},
      {"many objects", Value(many)},
      {"four-byte references", Value(distinct)},
      {"dates", Value(Array{Value::date(0.0), Value::date(1.5), Value::date(-0.5), Value::date(727'552'800.9999996),
                            Value::date(-63'113'904'000.0), Value::date(252'423'993'599.25)})},
      {"date out of range", Value::date(1e20)},
      {"control character", Value(Array{Value("a\x01")})},
      {"control character in a key", Value(Dictionary{{"\x1F", i(1)}})},
      {"uids", Value(Array{Value(plist::Uid{1}), Value(plist::Uid{1}), Value(plist::Uid{300}),
                           Value(plist::Uid{70'000}), Value(plist::Uid{uint64_t{1} << 40})})},
  };
}

// Each value is written in both formats, sorted and unsorted, which makes four runs. The
// interpreter is asked twice: first to write each run, then to read back what it wrote. The layer
// has to match it in both roles, as a writer byte for byte and as a reader of the interpreter's
// output.
TEST(PlistlibDifferential, DumpsAgreesWithTheInterpreterByteForByte) {
  const std::vector<DumpsCase> cases = dumps_cases();
  std::vector<std::string> requests;
  struct Run {
    // Points into cases, which is const and lives to the end of the test; a change that lets the
    // vector grow after this would leave the pointer dangling.
    const DumpsCase* c;
    plistlib::Fmt fmt;
    bool sort;
  };
  std::vector<Run> runs;
  for (const DumpsCase& c : cases) {
    for (const plistlib::Fmt fmt : {plistlib::Fmt::binary, plistlib::Fmt::xml}) {
      for (const bool sort : {true, false}) {
        // A run and its request are added together, so one index serves runs, requests and
        // expected alike.
        runs.push_back({&c, fmt, sort});
        // The request is one line of words: the command, the format, 1 or 0 for sorting, and the
        // encoded value. The spaces inside the literals separate the words and have to stay.
        requests.push_back(std::string("dumps ") + (fmt == plistlib::Fmt::binary ? "binary " : "xml ") +
                           (sort ? "1 " : "0 ") + encode(c.value));
      }
    }
  }
  const std::vector<std::string> expected = ask_python(requests);
  // What the interpreter wrote is read back by both sides too.
  std::vector<std::vector<uint8_t>> written;
  std::vector<std::string> readRequests;
  for (size_t n = 0; n < runs.size(); ++n) {
    const std::string& answer = expected[n];
    // An answer is hex only when the interpreter did write something. The two error words have no
    // bytes to read back, and an integer above the signed range would be refused by the layer,
    // although the interpreter reads it.
    if (answer == "ERR" || answer == "BADVALUE" || runs[n].c->rereadRefused) continue;
    std::vector<uint8_t> bytes;
    // Two digits make one byte, and the test on k + 1 keeps an odd last digit from being read as a
    // pair: "0a1b" gives the bytes 10 and 27.
    for (size_t k = 0; k + 1 < answer.size(); k += 2) {
      bytes.push_back(static_cast<uint8_t>(std::stoi(answer.substr(k, 2), nullptr, 16)));
    }
    // Skipped runs leave gaps, so readRequests and written have an index of their own and must
    // grow in step; it is not the index of runs.
    readRequests.push_back("loads " + answer);
    written.push_back(std::move(bytes));
  }
  // This needs a second call because the requests are made from the answers to the first.
  const std::vector<std::string> reread = ask_python(readRequests);
  // Reading what the interpreter wrote keeps this check apart from the layer's own writer, so a
  // mistake that writer and reader had in common could not hide itself.
  for (size_t n = 0; n < written.size(); ++n) EXPECT_EQ(loads_answer(written[n]), reread[n]) << readRequests[n];

  for (size_t n = 0; n < runs.size(); ++n) {
    std::string actual;
    try {
      // Both sides are compared as hex text, which fits a refusal and an output into the same
      // string and keeps binary bytes printable when a run fails.
      actual = hex(plistlib::dumps(runs[n].c->value, runs[n].fmt, runs[n].sort));
    } catch (const plistlib::PlistlibError&) {
      actual = "ERR";
    }
    // A value the interpreter cannot even hold (a date outside its years) is refused.
    const std::string wanted = expected[n] == "BADVALUE" ? "ERR" : expected[n];
    EXPECT_EQ(actual, wanted) << runs[n].c->name << (runs[n].fmt == plistlib::Fmt::binary ? " binary" : " xml")
                              << (runs[n].sort ? " sorted" : " unsorted");
  }
}

// The dumps cases reduce each refusal to "ERR", so they cannot see the wording. This test holds
// the message itself to the module's text.
TEST(PlistlibDifferential, ControlCharactersAreRefusedInXmlWithTheModulesMessage) {
  try {
    plistlib::dumps(Value("a\x0B"), plistlib::Fmt::xml);
    // Reached only if dumps returns. FAIL records the failure and returns from the test without
    // throwing, so the handler below does not see it.
    FAIL() << "no refusal";
  } catch (const plistlib::PlistlibError& error) {
    // Compares the characters of the two C strings; EXPECT_EQ would compare their addresses.
    EXPECT_STREQ(error.what(), "strings can't contain control characters; use bytes instead");
  }
}

// Values in a form both sides read; pairs for ==, singles for truth.
std::vector<Value> comparable_values() {
  // The values are chosen to meet across types. 9223372036854775807.0 has no exact double and
  // rounds to 2^63, so it equals the unsigned integer 2^63 and not INT64_MAX; a comparison that
  // converts the integer to a double would get this wrong. A date of 0.0000004 seconds rounds to
  // the same microsecond as 0.0. The precomposed and the decomposed é are different strings, and
  // two dictionaries with the same pairs in another order are equal, even where 1 meets true and 2
  // meets 2.0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      Value(true),
      Value(false),
      i(0),
      i(1),
      i(-1),
      i(INT64_MAX),
      Value::unsignedInteger(uint64_t{1} << 63),
      r(0.0),
      r(-0.0),
      r(1.0),
      r(0.5),
      r(9223372036854775807.0),
      r(18446744073709551616.0),
      r(nan),
      r(std::numeric_limits<double>::infinity()),
      Value(""),
      Value("a"),
      Value("\xC3\xA9"),
      Value("e\xCC\x81"),
      Value(Data{}),
      Value(Data{'a'}),
      Value::date(0.0),
      Value::date(0.0000004),
      Value::date(1.0),
      Value(plist::Uid{0}),
      Value(plist::Uid{1}),
      Value(Array{}),
      Value(Array{i(1), Value(true)}),
      Value(Array{Value(true), r(1.0)}),
      Value(Array{r(nan)}),
      Value(Dictionary{}),
      Value(Dictionary{{"a", i(1)}, {"b", r(2.0)}}),
      Value(Dictionary{{"b", i(2)}, {"a", Value(true)}}),
      Value(Dictionary{{"a", i(1)}}),
      Value(Dictionary{{"c", i(1)}}),
  };
}

TEST(PlistlibDifferential, PlainEqualityAndTruthAgreeWithTheInterpreter) {
  const std::vector<Value> values = comparable_values();
  std::vector<std::string> requests;
  // Takes each ordered pair, each value with itself included. This shows whether equality is
  // symmetric and whether NaN stays unequal to itself. With 35 values it makes 1225 requests.
  for (const Value& a : values) {
    for (const Value& b : values) requests.push_back("eq " + encode(a) + " " + encode(b));
  }
  // The truth requests follow all the pairs, so their answers begin at index 1225.
  for (const Value& v : values) requests.push_back("truth " + encode(v));
  const std::vector<std::string> expected = ask_python(requests);
  // One counter runs through both loops below and is not reset between them. The loops have to
  // visit the values in the order in which the requests were built.
  size_t n = 0;
  for (const Value& a : values) {
    for (const Value& b : values) {
      // The expected side is a std::string, so the literal is compared by content and not by
      // address.
      EXPECT_EQ(plain_equal(a, b) ? "1" : "0", expected[n]) << describe(a) << " == " << describe(b);
      ++n;
    }
  }
  for (const Value& v : values) {
    EXPECT_EQ(truthy(v) ? "1" : "0", expected[n]) << "bool(" << describe(v) << ")";
    ++n;
  }
}

TEST(PlistlibDifferential, WhiteSpaceIsTheInterpretersOverAllCodePoints) {
  std::string ours;
  // Goes up to 0x10FFFF and takes in the surrogates too. The predicate works on a bare code point,
  // so nothing has to be encoded here, unlike in the casefold test below.
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (!is_python_space(c)) continue;
    // Puts the comma before each entry but the first, which gives "9,10,11" with none at the end.
    // The oracle's list has to have exactly this form.
    if (!ours.empty()) ours += ",";
    ours += std::to_string(static_cast<uint32_t>(c));
  }
  // One comparison of the whole lists finds a character that is missing as well as one too many.
  EXPECT_EQ(ours, ask_python({"spaces"})[0]);
}

TEST(PlistlibDifferential, StripAgreesWithTheInterpreter) {
  // White space goes from the ends only: " a b " would give "a b". Some rows guard against working
  // byte by byte: U+00A1 starts with the same byte, 0xC2, as the spaces U+0085 and U+00A0, yet has
  // to stay whole. In the DEL row the spaces lie inside, as DEL is not white space, so nothing is
  // removed.
  std::vector<std::string> texts = {
      "",
      "plain",
      " \t\n\v\f\r a b \r\n",
      "\x1C\x1D\x1E\x1F"
      "x"
      "\x1F",
      "\xC2\x85x\xC2\xA0",
      "\xE1\x9A\x80x\xE2\x80\x80\xE2\x80\x8A",
      "\xE2\x80\x8Bx\xE2\x80\x8B",  // zero-width space stays
      "\xEF\xBB\xBFx\xEF\xBB\xBF",  // byte-order mark stays
      "\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
      "\xE3\x80\x80",
      "\xC3\xA9 ",
      " \xE6\x97\xA5\xE6\x9C\xAC ",
      "\x7F x \x7F",
      "\xC2\xA1",
  };
  std::vector<std::string> requests;
  // The texts hold spaces and line breaks, which would break up the request line, so they travel
  // as hex. An empty text leaves nothing after the command.
  for (const std::string& t : texts) requests.push_back("strip " + hex(t));
  const std::vector<std::string> expected = ask_python(requests);
  for (size_t n = 0; n < texts.size(); ++n) {
    EXPECT_EQ(hex(python_strip(texts[n])), expected[n]) << hex(texts[n]);
  }
}

// The UTF-8 form of one scalar.
std::string utf8(char32_t c) {
  // The caller has to pass a scalar value, as nothing is checked here: a surrogate would come out
  // as three bytes that are not valid UTF-8.
  std::string out;
  if (c < 0x80) {
    // A value below 0x80 is its own byte. That includes 0, which gives a string of length one and
    // not an empty one.
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes carry 5 + 6 bits. For U+00DF the top bits are 3 and the low six are 0x1F, which
    // gives C3 9F.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4 + 6 + 6 bits. U+FB01 splits into 0xF, 0x2C and 0x01, which gives EF AC
    // 81.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Four bytes carry 3 + 6 + 6 + 6 bits. U+10400 splits into 0, 0x10, 0x10 and 0, which gives F0
    // 90 90 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(PlistlibDifferential, CasefoldIsTheInterpretersOverAllScalars) {
  std::string ours;
  for (char32_t c = 0; c < 0x110000; ++c) {
    // Surrogates are not scalars and have no UTF-8 form, so they cannot be passed on as text.
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::string one = utf8(c);
    const std::string folded = text::pythonCasefold(one);
    // Only characters that folding changes are listed. One that changes on one side alone still
    // shows, as an entry the other list lacks.
    if (folded == one) continue;
    if (!ours.empty()) ours += ",";
    // An entry is the decimal code point and the folded text in hex: "A" gives 65=61, and ß, which
    // folds to two letters, gives 223=7373.
    ours += std::to_string(static_cast<uint32_t>(c)) + "=" + hex(folded);
  }
  EXPECT_EQ(ours, ask_python({"casefolds"})[0]);
}

TEST(PlistlibDifferential, CasefoldOfTextAgreesWithTheInterpreter) {
  // Here the characters stand in context, which the scan over single scalars cannot show: folding
  // must neither compose nor decompose neighbours, and it must not treat a sigma differently at
  // the end of a word. Two literals are split because a hex escape takes in all the hex digits
  // that follow; without the break, the "e" after \x9F and the "d" after \x87 would become part of
  // the escape.
  const std::vector<std::string> texts = {
      "",
      "Hidden",
      "HIDDEN",
      "hidden",
      "Stra\xC3\x9F"
      "e",                         // ß -> ss
      "\xEF\xAC\x81le",            // U+FB01 ligature -> fi
      "\xC4\xB0stanbul",           // İ -> i + U+0307
      "E\xCC\x81t\xC3\x89",        // a decomposed É stays decomposed, the precomposed one folds alone
      "\xCE\xA3\xCE\x91\xCE\xA3",  // final sigma is not special
      "\xCD\x85",                  // U+0345 -> U+03B9
      "\xE1\xBE\x88",              // U+1F88 -> two scalars
      "\xE1\x8F\xB8\xEA\xAD\xB0",  // Cherokee small letters fold to capitals
      "\xF0\x90\x90\x80x",         // astral Deseret capital
      "\xE2\x84\xAA\xE2\x84\xAB",  // Kelvin and Angstrom signs
      "hi\xCC\x87"
      "dden",  // folds alike only if the dot stays
  };
  std::vector<std::string> requests;
  // Sent as hex so that the non-ASCII bytes and the empty text pass through the request unchanged.
  for (const std::string& t : texts) requests.push_back("casefold " + hex(t));
  const std::vector<std::string> expected = ask_python(requests);
  for (size_t n = 0; n < texts.size(); ++n) {
    EXPECT_EQ(hex(text::pythonCasefold(texts[n])), expected[n]) << hex(texts[n]);
  }
}

}  // namespace
}  // namespace tessaloom::common
