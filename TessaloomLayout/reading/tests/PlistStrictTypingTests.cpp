/*
 * Checks how strictly plist values are read as integers and booleans. A table pairs each value
 * with three expected answers: whether it counts as the integer 1, whether it counts as the
 * boolean true, and which int64, if any, it stands for. A whole real counts as an integer, whereas
 * booleans and strings do not. The checks after the table cover matching against false and
 * integers too large for a double.
 */
#include "TessaloomLayout/reading/PlistStrictTyping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tessaloom::plist::Value;
using tessaloom::reading::isPlistBoolean;
using tessaloom::reading::isPlistInteger;
using tessaloom::reading::plistIntegralValue;

TEST(PlistStrictTypingTest, IntegersBooleansAndWholeReals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    const char* label;
    Value value;
    bool isOne;
    bool isTrue;
    std::optional<int64_t> integral;
  } rows[] = {
      {"integer 1", Value::integer(1), true, false, 1},
      {"real 1.0", Value::real(1.0), true, false, 1},
      {"real 1.5", Value::real(1.5), false, false, std::nullopt},
      {"true", Value(true), false, true, std::nullopt},
      {"false", Value(false), false, false, std::nullopt},
      {"integer 0", Value::integer(0), false, false, 0},
      {"string 1", Value("1"), false, false, std::nullopt},
      {"real 6.0", Value::real(6.0), false, false, 6},
      {"real 6.5", Value::real(6.5), false, false, std::nullopt},
      {"real -17.0", Value::real(-17.0), false, false, -17},
      {"real -0.0", Value::real(-0.0), false, false, 0},
      {"NaN", Value::real(nan), false, false, std::nullopt},
      {"infinity", Value::real(infinity), false, false, std::nullopt},
      {"real 2^63", Value::real(9223372036854775808.0), false, false, std::nullopt},
      {"real -2^63", Value::real(-9223372036854775808.0), false, false, INT64_MIN},
      {"integer above int64", Value::unsignedInteger(UINT64_MAX), false, false, std::nullopt},
      {"integer int64 min", Value::integer(INT64_MIN), false, false, INT64_MIN},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(isPlistInteger(row.value, 1), row.isOne);
    EXPECT_EQ(isPlistBoolean(row.value, true), row.isTrue);
    // 2^63 is one above the largest int64 and so gives no value, while -2^63 fits exactly.
    EXPECT_EQ(plistIntegralValue(row.value), row.integral);
  }
  EXPECT_TRUE(isPlistBoolean(Value(false), false));
  EXPECT_FALSE(isPlistBoolean(Value::integer(0), false));
  EXPECT_TRUE(isPlistInteger(Value::real(-0.0), 0));
  // A large integer matches only itself, not the neighbour its double rounds to.
  const int64_t large = (int64_t{1} << 53) + 1;
  EXPECT_TRUE(isPlistInteger(Value::integer(large), large));
  // large is 9007199254740993, which a double cannot hold: it rounds to 9007199254740992.
  // Comparing as doubles would make the two look equal.
  EXPECT_FALSE(isPlistInteger(Value::integer(large), large - 1));
  // The cast has already rounded, so this real is the neighbour and not large.
  EXPECT_FALSE(isPlistInteger(Value::real(static_cast<double>(large)), large));
}

}  // namespace
