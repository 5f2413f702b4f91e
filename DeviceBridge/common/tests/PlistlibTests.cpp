// Hostile and boundary inputs of property-list reading, and the layer's own rules that
// the interpreter cannot show (its values have no counterpart here).
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/python_datetime.h"
#include "test-support/BinaryPlistBuilder.h"

namespace tessaloom::common {
namespace {

using plist::Value;
using tessaloom::testing::BinaryPlistBuilder;

// The 64 is the nesting bound that DepthBoundIsTheCallers probes from both sides, and maxBytes
// sizes an input that is one byte too long.
const plist::ReadLimits kLimits = plist::ReadLimits::forInput(8 * 1024 * 1024, 1'000'000, 64);

// Only a PlistlibError counts as a refusal. Another exception leaves this helper and fails the
// test, so each check of a refusal also checks its type.
bool refused(const std::vector<uint8_t>& input) {
  try {
    (void)plistlib::loads(input, kLimits);
    return false;
  } catch (const plistlib::PlistlibError&) {
    return true;
  }
}

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PlistlibLoads, HostileNestingSharingAndCyclesAreRefused) {
  constexpr uint64_t kDeep = 1'000'000;
  // Each array holds the next one.
  BinaryPlistBuilder deep(4);
  // Array n is object n and refers to object n + 1, so the last array points at object kDeep, the
  // true value added next.
  for (uint64_t n = 0; n < kDeep; ++n) deep.addArray({n + 1});
  deep.add({0x09});
  EXPECT_TRUE(refused(deep.bytes()));

  // Each array holds the next one twice: 2^62 values from 63 objects.
  BinaryPlistBuilder exponential;
  // At 62 levels this stays under the depth bound of 64, so it tries growth by sharing rather than
  // nesting.
  for (uint64_t n = 0; n < 62; ++n) exponential.addArray({n + 1, n + 1});
  exponential.add({0x09});
  EXPECT_TRUE(refused(exponential.bytes()));

  // An array that holds itself, directly and through a dictionary.
  BinaryPlistBuilder self;
  self.addArray({0});
  EXPECT_TRUE(refused(self.bytes()));
  BinaryPlistBuilder loop;
  loop.addArray({1});
  // Object 1 has its key in object 2 and its value in object 0, which closes the loop 0, 1, 0.
  loop.addDictionary({2}, {0});
  loop.addAscii("k");
  EXPECT_TRUE(refused(loop.bytes()));

  std::string xml = "<plist>";
  for (uint64_t n = 0; n < kDeep; ++n) xml += "<array>";
  EXPECT_TRUE(refused(bytes_of(xml)));
}

TEST(PlistlibLoads, DepthBoundIsTheCallers) {
  auto nested = [](int depth) {
    std::string xml = "<plist>";
    for (int n = 0; n < depth; ++n) xml += "<array>";
    xml += "<true/>";
    for (int n = 0; n < depth; ++n) xml += "</array>";
    return bytes_of(xml + "</plist>");
  };
  // The value inside the arrays does not count towards the bound: 64 arrays around true are read,
  // and one more array is refused.
  EXPECT_FALSE(refused(nested(64)));
  EXPECT_TRUE(refused(nested(65)));
}

TEST(PlistlibLoads, EveryRefusalIsAPlistlibError) {
  // In order: nothing at all, a binary header with no body, an integer element without a number,
  // and blanks one byte beyond maxBytes.
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      bytes_of("bplist00"),
      bytes_of("<plist><integer>x</integer></plist>"),
      std::vector<uint8_t>(kLimits.maxBytes + 1, ' '),
  };
  for (const auto& input : inputs) EXPECT_TRUE(refused(input)) << input.size();
}

TEST(PlistlibLoads, DatesAreKeptToTheMicrosecond) {
  BinaryPlistBuilder b;
  // 0x33 marks a date, followed by a big-endian double of seconds since 2001. Here that is 1.5
  // microseconds, which must be kept as 2; cutting off the fraction would give 1.
  std::vector<uint8_t> date{0x33};
  BinaryPlistBuilder::appendBigEndian(date, std::bit_cast<uint64_t>(0.0000015), 8);
  b.add(date);
  const Value v = plistlib::loads(b.bytes(), kLimits);
  ASSERT_TRUE(v.isDate());
  EXPECT_EQ(v.asDate()->secondsSince2001, 0.000002);
}

// Every date is rounded where it stands, however deep, and the rest of the tree is left
// as it was read.
TEST(PlistlibLoads, DatesAreRoundedWhereverTheyStand) {
  struct Case {
    const char* name;
    double read;
    double kept;
  };
  const Case cases[] = {
      {"whole seconds", 760'000'000.0, 760'000'000.0},
      {"whole seconds before 2001", -63'113'904'000.0, -63'113'904'000.0},
      {"between two microseconds", 760'000'000.1234567, 760'000'000.123457},
      {"below half a microsecond", 1e-7, 0.0},
      {"negative zero", -0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // [{"k": [date], "s": "text"}, date, 7]
    BinaryPlistBuilder b;
    std::vector<uint8_t> date{0x33};
    BinaryPlistBuilder::appendBigEndian(date, std::bit_cast<uint64_t>(c.read), 8);
    // Objects are numbered in the order they are added: 0 this array, 1 the dictionary, 2 and 3
    // its keys, 4 the inner array, 5 the text, 6 and 7 the dates, 8 the integer. Moving an add
    // call means renumbering the references.
    b.addArray({1, 7, 8});
    b.addDictionary({2, 3}, {4, 5});
    b.addAscii("k");
    b.addAscii("s");
    b.addArray({6});
    b.addAscii("text");
    b.add(date);
    b.add(date);
    b.add({0x10, 0x07});
    const Value v = plistlib::loads(b.bytes(), kLimits);
    const Value expected(
        plist::Array{Value(plist::Dictionary{{"k", Value(plist::Array{Value::date(c.kept)})}, {"s", Value("text")}}),
                     Value::date(c.kept), Value::integer(7)});
    // Value equality compares dates by their bits: 0.0 and -0.0 differ.
    EXPECT_EQ(v, expected);
  }
}

TEST(PythonDatetime, MicrosecondsRoundTripThroughSeconds) {
  // Doubles near the year 9999 lie about 30 microseconds apart, so single microseconds cannot
  // survive the trip there. The value used near the upper end is therefore a whole second, which a
  // double holds exactly.
  for (const int64_t micros :
       {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{999'999}, int64_t{727'552'800'123'457},
        python_datetime::MIN_MICROSECONDS, int64_t{252'423'993'599'000'000}, int64_t{-12'345'678'901'234}}) {
    const double seconds = python_datetime::seconds_from_microseconds(micros);
    EXPECT_EQ(python_datetime::microseconds_from_seconds(seconds), micros) << micros;
  }
  // The last microsecond of the range is nearest to a double outside it.
  EXPECT_FALSE(python_datetime::microseconds_from_seconds(
      python_datetime::seconds_from_microseconds(python_datetime::MAX_MICROSECONDS)));
  // Half a second before the start of year 1, the lowest moment accepted.
  EXPECT_FALSE(python_datetime::microseconds_from_seconds(-63'113'904'000.5));
}

TEST(PythonDatetime, CalendarFields) {
  const auto f = python_datetime::fields(python_datetime::MIN_MICROSECONDS);
  EXPECT_EQ(f.year, 1);
  EXPECT_EQ(f.month, 1);
  EXPECT_EQ(f.day, 1);
  // A negative count has to borrow through every field; division that rounds towards zero would
  // give the wrong day and a negative remainder.
  const auto g = python_datetime::fields(-1);  // one microsecond before 2001
  EXPECT_EQ(g.year, 2000);
  EXPECT_EQ(g.month, 12);
  EXPECT_EQ(g.day, 31);
  EXPECT_EQ(g.hour, 23);
  EXPECT_EQ(g.second, 59);
  EXPECT_EQ(g.microsecond, 999'999);
}

TEST(ExactKinds, IntegersStringsAndTrue) {
  EXPECT_EQ(exact_integer(Value::integer(-5)), -5);
  EXPECT_FALSE(exact_integer(Value(true)));
  EXPECT_FALSE(exact_integer(Value::real(1.0)));
  // 2^63 is one more than a signed 64-bit integer can hold, so it has no exact value here, while
  // the unsigned 5 below fits and is accepted.
  EXPECT_FALSE(exact_integer(Value::unsignedInteger(uint64_t{1} << 63)));
  EXPECT_EQ(exact_integer(Value::unsignedInteger(5)), 5);
  EXPECT_TRUE(is_true_itself(Value(true)));
  // Values that Python would treat as true or equal to True, such as 1 and 1.0, must not pass for
  // the boolean.
  for (const Value& v : {Value(false), Value::integer(1), Value::real(1.0), Value("true"), Value(plist::Array{})}) {
    EXPECT_FALSE(is_true_itself(v));
  }
  EXPECT_TRUE(is_false_itself(Value(false)));
  EXPECT_FALSE(is_false_itself(Value::integer(0)));
  EXPECT_NE(exact_string(Value("a")), nullptr);
  // The kind decides, not the content: the same byte as data is no string, and the lookup gives
  // null.
  EXPECT_EQ(exact_string(Value(plist::Data{'a'})), nullptr);
  EXPECT_EQ(exact_data(Value("a")), nullptr);
  EXPECT_EQ(exact_array(Value(plist::Dictionary{})), nullptr);
  EXPECT_NE(exact_dictionary(Value(plist::Dictionary{})), nullptr);
}

TEST(PlistlibDumps, ValuesTheWritersCannotCarryAreRefused) {
  // Nesting beyond the writers' bound.
  Value deep(true);
  // Each turn wraps the value so far in a one-element array, giving 600 levels.
  for (int n = 0; n < 600; ++n) deep = Value(plist::Array{deep});
  for (const auto fmt : {plistlib::Fmt::binary, plistlib::Fmt::xml}) {
    EXPECT_THROW(plistlib::dumps(deep, fmt), plistlib::PlistlibError);
    // The byte 0xFF never occurs in UTF-8, so neither format can write this string as text.
    EXPECT_THROW(plistlib::dumps(Value(std::string("\xFF")), fmt), plistlib::PlistlibError);
    EXPECT_THROW(plistlib::dumps(Value::date(1e300), fmt), plistlib::PlistlibError);
  }
  // Only the XML format is tried, since it has no element for a UID.
  EXPECT_THROW(plistlib::dumps(Value(plist::Uid{1}), plistlib::Fmt::xml), plistlib::PlistlibError);
}

}  // namespace
}  // namespace tessaloom::common
