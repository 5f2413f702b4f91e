/*
 * Checks the small functions that judge a Home Screen state: decoding a stored payload, telling
 * whether a value has the shape of a state, and refusing blank pages before an Apply. They build
 * on each other: decode gives a value or nothing, valid_state looks at the outer shape alone, and
 * require_populated_home_pages looks inside each page after the first list. The tests are tables
 * placed on both sides of each limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceBridge/gridscribe/home_state_basics.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/HostilePlistFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridscribe {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value data(const std::vector<uint8_t>& bytes) { return Value(plist::Data(bytes)); }
// Each inner list becomes one list of the state, the first being the Dock. So pages({{}}) is a
// state with one empty list, not an empty state.
Value pages(std::initializer_list<Array> lists) {
  Array state;
  for (const Array& list : lists) state.push_back(Value(list));
  return Value(std::move(state));
}

// Compares the addresses of the functions, so a second implementation that merely behaves alike
// would fail.
TEST(HomeStateBasics, TypedEqualIsTheSharedComparison) { EXPECT_EQ(&detail::typed_equal, &common::typed_equal); }

TEST(HomeStateBasics, DecodeAnswersNoneForEveryFailure) {
  const Value state = pages({{}, {Value(Dictionary{{"displayIdentifier", Value("com.example.a")}})}});
  const auto binary = plist::writeBinary(state);
  const int64_t exact = static_cast<int64_t>(binary.size());

  // At the limit the payload is decoded; one byte over, it is not.
  EXPECT_EQ(detail::decode(data(binary), exact), state);
  EXPECT_EQ(detail::decode(data(binary)), state);
  EXPECT_EQ(detail::decode(std::span<const uint8_t>(binary)), state);
  // The limit counts encoded bytes and is inclusive. The negative limit on the next line must
  // refuse as well; converted to an unsigned size, -1 would be the largest limit of all.
  EXPECT_FALSE(detail::decode(data(binary), exact - 1).has_value());
  EXPECT_FALSE(detail::decode(data(binary), -1).has_value());

  struct Case {
    Value raw;
    const char* what;
  };
  auto overDefault = testing::binaryPlistOfSize(static_cast<size_t>(MAX_STATE_BYTES) + 1);
  // The second row holds the very bytes that decode above, but as a string: the kind of the value
  // decides, not its content.
  const Case none[] = {
      {Value::integer(5), "an integer"},
      {Value(std::string(reinterpret_cast<const char*>(binary.data()), binary.size())), "the payload as a string"},
      {Value(Array{}), "an array"},
      {data({}), "empty data: refused by the decoder"},
      {data({'n', 'o'}), "bytes the decoder refuses"},
      {data(testing::selfContainingBinaryPlist()), "a cycle"},
      {data(testing::doublingReferencesBinaryPlist(40)), "doubling references"},
      {data(overDefault), "one byte over the default limit"},
  };
  for (const Case& c : none) EXPECT_FALSE(detail::decode(c.raw).has_value()) << c.what;

  const auto atDefault = testing::binaryPlistOfSize(static_cast<size_t>(MAX_STATE_BYTES));
  const auto decoded = detail::decode(data(atDefault));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->isData());
}

// A state is a list with at least one element, all of them lists. What those lists contain is not
// looked at, so blank pages are valid here and are refused by require_populated_home_pages
// instead.
TEST(HomeStateBasics, ValidStateTable) {
  struct Case {
    Value value;
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {Value(Array{}), false, "an empty list"},
      {pages({{}}), true, "one empty list"},
      {pages({{}, {}}), true, "two empty lists"},
      {Value(Array(80, Value(Array{}))), true, "no upper bound"},
      {Value(Array{Value(Array{}), Value(Dictionary{})}), false, "second element a dictionary"},
      {Value(Array{Value(false)}), false, "a boolean element"},
      {Value(Dictionary{}), false, "a dictionary"},
      {Value("state"), false, "a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::valid_state(c.value), c.valid) << c.what;
}

TEST(HomeStateBasics, PopulatedHomePages) {
  const Value app(Dictionary{{"displayIdentifier", Value("com.example.a")}});
  struct Case {
    Value state;
    bool accepted;
    const char* what;
  };
  // A page is blank if it has no entry other than the boolean false. The integer 0 and an empty
  // dictionary do count as entries, so testing entries for being zero or empty would be wrong. The
  // first list may be blank, but at least one page must follow it.
  const Case cases[] = {
      {pages({{app}}), false, "only a Dock"},
      {pages({{app}, {}}), false, "an empty page"},
      {pages({{app}, {Value(false), Value(false)}}), false, "a page of false entries only"},
      {pages({{app}, {app}, {}}), false, "a later page empty"},
      {Value(Array{}), false, "an empty state"},
      {Value(Array{Value(Array{app}), Value(Dictionary{})}), false, "a page that is no list"},
      {Value(Dictionary{}), false, "no list at all"},
      {pages({{app}, {Value::integer(0)}}), true, "a page holding the integer 0"},
      {pages({{app}, {Value(Dictionary{})}}), true, "a page holding an empty dictionary"},
      {pages({{app}, {Value(false), Value("x")}}), true, "a string after false padding"},
      {pages({{app}, {Value(true)}}), true, "the boolean true"},
      {pages({{}, {app}}), true, "an empty Dock"},
      {pages({{Value(false)}, {app}}), true, "a Dock of false only"},
  };
  for (const Case& c : cases) {
    const auto error = testing::thrownError<BridgeError>([&] { require_populated_home_pages(c.state); });
    EXPECT_EQ(!error.has_value(), c.accepted) << c.what;
    if (error) {
      EXPECT_STREQ(error->what(), "Populate or explicitly delete every blank Home Screen page before Apply.") << c.what;
    }
  }
}

}  // namespace
}  // namespace tessaloom::gridscribe
