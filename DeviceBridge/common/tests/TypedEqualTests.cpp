/*
 * Checks strict equality on a table of pairs, each compared in both directions, and then on values
 * nested far too deeply for recursion. The deep test also runs plain_equal, which has to cope with
 * the same depth. Such deep values must be built with nested and emptied with dismantle before
 * they go out of scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/typed_equal.h"

namespace tessaloom::common {
namespace {

using plist::Array;
using plist::Data;
using plist::Dictionary;
using plist::Value;

Value i(int64_t v) { return Value::integer(v); }
Value r(double v) { return Value::real(v); }

// Enough keys for the dictionary to keep an index, in file order or reversed; `changed`
// renames one key.
Value many_keys(bool reversed, const char* changed = nullptr) {
  Dictionary d;
  for (int n = 0; n < 24; ++n) {
    // The value follows the key and not the position, so both orders hold the same pairs:
    // reversed, n = 0 stores key 23 with value 23.
    const int k = reversed ? 23 - n : n;
    // Only key 7 is renamed and its value stays 7. Both dictionaries keep 24 entries, so the size
    // check passes and only the key lookup can tell them apart.
    const std::string key = (changed && k == 7) ? std::string(changed) : "key.longer.than.inline." + std::to_string(k);
    d.set(key, i(k));
  }
  return Value(std::move(d));
}

TEST(TypedEqual, ExactKindsAndValues) {
  // Negating it below flips the sign bit, which gives a second NaN with other bits.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Value left;
    Value right;
    bool equal;
  };
  // Some rows turn on small differences. The unsigned 1 << 63 is exactly one above INT64_MAX. The
  // two accented texts look alike, but one is a single code point and the other is e with a
  // combining accent. The date 1.0000000001 is a ten-thousandth of a microsecond past 1.0 and
  // rounds to the same microsecond, while 1.000001 is a whole one away.
  const Case cases[] = {
      {"1 and true", i(1), Value(true), false},
      {"1 and 1", i(1), i(1), true},
      {"true and true", Value(true), Value(true), true},
      {"false and 0", Value(false), i(0), false},
      {"1 and 1.0", i(1), r(1.0), false},
      {"0.0 and -0.0", r(0.0), r(-0.0), false},
      {"same NaN", r(nan), r(nan), true},
      {"NaNs with other bits", r(nan), r(-nan), false},
      {"int64 max and unsigned above", i(INT64_MAX), Value::unsignedInteger(uint64_t{1} << 63), false},
      {"text and data", Value("a"), Value(Data{'a'}), false},
      {"text no normalisation", Value("\xC3\xA9"), Value("e\xCC\x81"), false},
      {"data bytes", Value(Data{1, 2}), Value(Data{1, 2}), true},
      {"data differs", Value(Data{1, 2}), Value(Data{1, 3}), false},
      {"dicts any order", Value(Dictionary{{"a", i(1)}, {"b", i(2)}}), Value(Dictionary{{"b", i(2)}, {"a", i(1)}}),
       true},
      {"dict extra key", Value(Dictionary{{"a", i(1)}}), Value(Dictionary{{"a", i(1)}, {"b", i(2)}}), false},
      {"dict other keys", Value(Dictionary{{"a", i(1)}}), Value(Dictionary{{"b", i(1)}}), false},
      {"indexed dicts any order", many_keys(false), many_keys(true), true},
      {"indexed dicts other key", many_keys(false), many_keys(true, "other"), false},
      {"dict 1 and true", Value(Dictionary{{"a", i(1)}}), Value(Dictionary{{"a", Value(true)}}), false},
      {"array order", Value(Array{i(1), i(2)}), Value(Array{i(2), i(1)}), false},
      {"array length", Value(Array{i(1), i(2)}), Value(Array{i(1), i(2), i(3)}), false},
      {"empty arrays", Value(Array{}), Value(Array{}), true},
      {"empty array and dict", Value(Array{}), Value(Dictionary{}), false},
      {"nested", Value(Array{Value(Dictionary{{"k", Value(Array{r(0.5)})}})}),
       Value(Array{Value(Dictionary{{"k", Value(Array{r(0.5)})}})}), true},
      {"nested differs deep", Value(Array{Value(Dictionary{{"k", Value(Array{r(0.5)})}})}),
       Value(Array{Value(Dictionary{{"k", Value(Array{i(0)})}})}), false},
      {"same uid", Value(plist::Uid{3}), Value(plist::Uid{3}), false},
      {"same date", Value::date(1.5), Value::date(1.5), true},
      {"dates within one microsecond rounding", Value::date(1.0000000001), Value::date(1.0), true},
      {"dates a microsecond apart", Value::date(1.000001), Value::date(1.0), false},
      {"date out of range", Value::date(1e300), Value::date(1e300), false},
      {"NaN date", Value::date(nan), Value::date(nan), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed_equal(c.left, c.right), c.equal) << c.name;
    // The walk looks up the left side's keys on the right, so swapping the sides exercises the
    // lookup from the other dictionary.
    EXPECT_EQ(typed_equal(c.right, c.left), c.equal) << c.name << " (swapped)";
  }
}

TEST(TypedEqual, UidIsUnequalEvenToItself) {
  // One object is passed as both sides, so a shortcut that calls equal addresses equal would fail
  // here.
  const Value uid(plist::Uid{1});
  EXPECT_FALSE(typed_equal(uid, uid));
}

// Deeper than any call stack could follow by recursion. Built and taken apart by moves
// only: the value type's own copy and destruction recurse.
Value nested(size_t depth, Value leaf) {
  // Each round wraps the value in a one-element array: depth 2 around 1 gives [[1]], and depth 0
  // returns the leaf itself.
  Value v = std::move(leaf);
  for (size_t d = 0; d < depth; ++d) {
    Array wrapper;
    // An initializer list would copy its element, and that copy recurses through all the levels
    // built so far.
    wrapper.push_back(std::move(v));
    v = Value(std::move(wrapper));
  }
  return v;
}

// Peels off one level per round from the outside, following the first element only, which suits
// the one-element arrays of nested. It stops at a value that is no array or at an empty array.
void dismantle(Value& v) {
  while (v.isArray() && !v.asArray()->empty()) {
    // The element is moved out to a local first, because assigning to v destroys the array that
    // owns it.
    Value inner = std::move(v.asArray()->front());
    v = std::move(inner);
  }
}

TEST(TypedEqual, DeepValuesDoNotExhaustTheStackOfEitherEquality) {
  // The values differ at most in the leaf, so each comparison has to go down all 200,000 levels
  // before it can answer.
  constexpr size_t kDepth = 200'000;
  Value a = nested(kDepth, i(1));
  Value b = nested(kDepth, i(1));
  Value c = nested(kDepth, i(2));
  // These checks are not fatal on purpose of the clean-up: an early return would skip dismantle,
  // and the destructors would then recurse through every level.
  EXPECT_TRUE(typed_equal(a, b));
  EXPECT_FALSE(typed_equal(a, c));
  EXPECT_TRUE(plain_equal(a, b));
  EXPECT_FALSE(plain_equal(a, c));
  dismantle(a);
  dismantle(b);
  dismantle(c);
}

}  // namespace
}  // namespace tessaloom::common
