/*
 * Pins the small checks the rest of the state code rests on: type-strict comparison of
 * property-list values, decoding of a size-bounded payload, and the shape tests for a state, which
 * is an array holding the Dock array first and the page arrays after it. Most tests are tables
 * whose rows carry a `what` text, printed when that row fails. The decode tests take bytes from
 * fixtures or from the plist writers, so a written value has to come back equal through `decode`.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/HostilePlistFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value integer(int64_t v) { return Value::integer(v); }
Value real(double v) { return Value::real(v); }
Value data(const std::vector<uint8_t>& bytes) { return Value(plist::Data(bytes)); }

TEST(TypedEqual, IsTheSharedComparison) {
  // Equal addresses prove that both names denote one function, so a second copy with the same
  // behaviour would fail here. The table below therefore holds for the common comparison too.
  EXPECT_EQ(&detail::typed_equal, &common::typed_equal);

  struct Case {
    Value left, right;
    bool equal;
    const char* what;
  };
  // NaN is unequal to itself under ==, so the NaN row passes only if reals are compared by
  // representation. The same rule keeps 0.0 and -0.0 apart, which == would call equal.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {integer(1), Value(true), false, "1 and true"},
      {integer(1), integer(1), true, "1 and 1"},
      {Value(true), Value(true), true, "true and true"},
      {integer(1), real(1.0), false, "1 and 1.0"},
      {real(0.0), real(-0.0), false, "0.0 and -0.0"},
      {real(nan), real(nan), true, "NaNs of one bit pattern"},
      {Value(Dictionary{{"a", integer(1)}, {"b", integer(2)}}), Value(Dictionary{{"b", integer(2)}, {"a", integer(1)}}),
       true, "dictionaries in another order"},
      {Value(Dictionary{{"a", integer(1)}}), Value(Dictionary{{"a", integer(1)}, {"b", integer(2)}}), false,
       "a missing key"},
      {Value(Dictionary{{"a", integer(1)}}), Value(Dictionary{{"a", Value(true)}}), false, "1 and true under a key"},
      {Value(Array{integer(1), integer(2)}), Value(Array{integer(2), integer(1)}), false, "arrays in another order"},
      {Value(Array{integer(1), integer(2)}), Value(Array{integer(1), integer(2), integer(3)}), false,
       "arrays of other lengths"},
      {Value(Array{}), Value(Array{}), true, "empty arrays"},
      {Value(Array{}), Value(Dictionary{}), false, "empty array and empty dictionary"},
      {Value("a"), data({'a'}), false, "string and data"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::typed_equal(c.left, c.right), c.equal) << c.what;
}

TEST(Decode, RefusesMissingPayloadsBeforeDecoding) {
  const auto atLimit = testing::binaryPlistOfSize(static_cast<size_t>(MAX_STATE_BYTES));
  // One zero byte more gives the smallest size that is refused. Together with the last check of
  // this test it pins the limit as inclusive.
  auto overLimit = atLimit;
  overLimit.push_back(0);
  struct Case {
    Value raw;
    const char* message;
    const char* what;
  };
  // The message shows which stage refused. A wrong kind, empty data or an oversized payload stops
  // before the decoder and counts as missing; bytes that get as far as the decoder and fail there
  // count as invalid.
  const Case cases[] = {
      {data({}), detail::MISSING_PAYLOAD_MESSAGE, "empty data"},
      {Value(std::string("bplist00")), detail::MISSING_PAYLOAD_MESSAGE, "a string"},
      {Value(Array{}), detail::MISSING_PAYLOAD_MESSAGE, "an array"},
      {integer(0), detail::MISSING_PAYLOAD_MESSAGE, "an integer"},
      {data(overLimit), detail::MISSING_PAYLOAD_MESSAGE, "one byte over the limit"},
      {data({'x'}), detail::INVALID_PAYLOAD_MESSAGE, "one byte the decoder refuses"},
      {data(testing::selfContainingBinaryPlist()), detail::INVALID_PAYLOAD_MESSAGE, "a cycle"},
      {data(testing::deeplyNestedBinaryPlist(100'000)), detail::INVALID_PAYLOAD_MESSAGE, "deep nesting"},
      {data(testing::doublingReferencesBinaryPlist(40)), detail::INVALID_PAYLOAD_MESSAGE, "doubling references"},
  };
  // The label, even an empty one, must not change the message: the nine rows run once per label,
  // 27 calls in all.
  for (const char* label : {"baseline Home state", "modern payload", ""}) {
    for (const Case& c : cases) {
      const auto error = testing::thrownError<ApplyBridgeError>([&] { (void)detail::decode(c.raw, label); });
      // Has to be an ASSERT, since the next lines dereference the optional.
      ASSERT_TRUE(error.has_value()) << c.what;
      EXPECT_STREQ(error->what(), c.message) << c.what << " / " << label;
      // The monostate alternative means that the error carries no native code.
      EXPECT_TRUE(std::holds_alternative<std::monostate>(error->native_code())) << c.what;
    }
  }
  // The table compares with the constants themselves and would follow a reworded one, so the
  // literal texts are pinned here.
  EXPECT_STREQ(detail::MISSING_PAYLOAD_MESSAGE, "A bounded property-list payload is missing.");
  EXPECT_STREQ(detail::INVALID_PAYLOAD_MESSAGE, "A property-list payload failed bounded validation.");

  // Exactly at the limit the payload reaches the decoder, which returns it unchanged.
  const Value decoded = detail::decode(data(atLimit), "device Home state");
  EXPECT_TRUE(decoded.isData());
}

TEST(Decode, ReturnsTheDecodedValueUnchecked) {
  // No kind or shape check of its own: a lone integer comes back as it is.
  const Value state(Array{Value(Array{}), Value(Array{Value(Dictionary{{"displayIdentifier", Value("com.a")}})})});
  for (const Value& value : {state, integer(7), Value(Dictionary{})}) {
    // `decode` is not told the format, so binary and XML bytes of one value must give the same
    // result.
    EXPECT_EQ(detail::decode(data(plist::writeBinary(value)), "expected returned state"), value);
    EXPECT_EQ(detail::decode(data(plist::writeXml(value)), "expected returned state"), value);
  }
}

TEST(ValidState, ShapeTable) {
  // The count includes the Dock: 2 is a Dock with one page, the smallest valid state, and 65 is a
  // Dock with 64 pages, the largest.
  auto arrays = [](size_t n) { return Value(Array(n, Value(Array{}))); };
  Array secondIsDictionary{Value(Array{}), Value(Dictionary{})};
  Array firstIsString{Value("dock"), Value(Array{})};
  struct Case {
    Value state;
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {arrays(1), false, "one array"},
      {arrays(2), true, "two empty arrays"},
      {arrays(65), true, "65 arrays"},
      {arrays(66), false, "66 arrays"},
      {Value(secondIsDictionary), false, "second element a dictionary"},
      {Value(firstIsString), false, "Dock a string"},
      {Value(Array{Value(Array{Value(false)}), Value(Array{integer(1), Value("x")})}), true, "contents not examined"},
      {Value(Dictionary{}), false, "a dictionary"},
      {Value(Array{}), false, "an empty array"},
      {data({}), false, "data"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::valid_state(c.state), c.valid) << c.what;
}

TEST(ValidState, SamePageCountAndDock) {
  const Value baseline(Array{Value(Array{Value("dock app")}), Value(Array{Value("page app")})});
  // Each variant is a copy with one element written through `asArray()`. The rows rely on a copied
  // Value not sharing its array with the baseline.
  Value moved = baseline;
  (*moved.asArray())[1] = Value(Array{});
  Value redocked = baseline;
  (*redocked.asArray())[0] = Value(Array{});
  Value extraPage = baseline;
  extraPage.asArray()->push_back(Value(Array{}));

  struct Case {
    // A reference, so the values named in the rows must outlive the table.
    const Value& expected;
    bool samePages;
    bool sameDock;
    const char* what;
  };
  const Value notAState(Array{Value(Array{})});
  const Case cases[] = {
      {moved, true, true, "a page changed"},
      {redocked, true, false, "the Dock changed"},
      {extraPage, false, false, "a page added"},
      {notAState, false, false, "no Home page"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::same_page_count(baseline, c.expected), c.samePages) << c.what;
    // Needs both conditions: `extraPage` keeps the Dock but has three elements against two, so the
    // answer is false.
    EXPECT_EQ(detail::same_dock_and_page_count(baseline, c.expected), c.sameDock) << c.what;
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
