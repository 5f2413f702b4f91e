#include <gtest/gtest.h>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/common/typed_hash.h"

namespace tessaloom::common {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value i(int64_t v) { return Value::integer(v); }

// Pairs that typed_equal calls equal although their storage differs must hash alike;
// the kinds it tells apart should not.
TEST(TypedHash, EqualValuesHashAlikeAndKindsApart) {
  const Value forward(Dictionary{{"a", i(1)}, {"b", Value(Array{Value("x"), Value(false)})}});
  const Value backward(Dictionary{{"b", Value(Array{Value("x"), Value(false)})}, {"a", i(1)}});
  EXPECT_TRUE(typed_equal(forward, backward));
  EXPECT_EQ(typed_hash(forward), typed_hash(backward));

  // Two stored seconds of one microsecond.
  const Value early = Value::date(1.0000000001);
  const Value late = Value::date(1.0000000002);
  ASSERT_TRUE(typed_equal(early, late));
  EXPECT_EQ(typed_hash(early), typed_hash(late));

  EXPECT_NE(typed_hash(i(1)), typed_hash(Value(true)));
  EXPECT_NE(typed_hash(i(1)), typed_hash(Value::real(1.0)));
  EXPECT_NE(typed_hash(Value(Array{i(1), i(2)})), typed_hash(Value(Array{i(2), i(1)})));
}

}  // namespace
}  // namespace tessaloom::common
