/*
 * Checks that `decode_bounded_plist` turns property-list bytes into a value or refuses them with a
 * TransportError, mostly at the edges of its bounds on integer range, nesting depth, number of
 * values and payload size. Accepted input must equal the value it was written from, or at least
 * not throw; refused input goes through `expectRefused`, which pins the error's stage and the
 * absence of a native code. The bytes come from the plist writers, from binary objects assembled
 * by hand and from the hostile fixtures. Each test builds its own input, so none depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/limits.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/BinaryPlistBuilder.h"
#include "test-support/HostilePlistFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::transport {
namespace {

using testing::BinaryPlistBuilder;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The body goes in unescaped, so a case can place any markup under the root and must keep it well
// formed itself.
std::string xmlPlist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// A binary property list whose root is the one object `object`.
std::vector<uint8_t> singleObject(std::initializer_list<uint8_t> object) {
  BinaryPlistBuilder builder;
  builder.add(object);
  return builder.bytes();
}

// Decoding `bytes` fails with the decoding stage and no native code.
void expectRefused(const std::vector<uint8_t>& bytes, const std::string& what) {
  const auto error = testing::thrownError<TransportError>([&] { (void)detail::decode_bounded_plist(bytes); });
  // This ends the helper before the empty optional would be dereferenced; the calling test still
  // goes on to its next input.
  ASSERT_TRUE(error.has_value()) << what;
  EXPECT_EQ(error->stage(), "plist decoding") << what;
  // The refusal is the decoder's own verdict and no device call is involved, so there is no result
  // code to carry.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(error->native_code())) << what;
}

TEST(BoundedDecode, ReadsBinaryAndXml) {
  const plist::Value state(plist::Array{
      plist::Value(plist::Array{plist::Value(plist::Dictionary{{"displayIdentifier", plist::Value("com.example.a")}})}),
      plist::Value(plist::Array{plist::Value(false), plist::Value::integer(-9)})});
  EXPECT_EQ(detail::decode_bounded_plist(plist::writeBinary(state)), state);
  EXPECT_EQ(detail::decode_bounded_plist(plist::writeXml(state)), state);
}

// The same limits are tried in both formats, since a binary integer can be 16 bytes wide and an
// XML one has no width at all.
TEST(BoundedDecode, IntegersMustFitSigned64Bits) {
  const uint8_t zero = 0, ones = 0xFF;
  struct Case {
    std::vector<uint8_t> bytes;
    bool accepted;
    const char* what;
  };
  // 16-byte binary integers: high word, then low word.
  auto wide = [](uint8_t high, uint8_t lowTop, uint8_t lowRest) {
    // The marker 0x14 announces an integer of 2^4 = 16 bytes, which the 8 + 1 + 7 bytes below
    // supply.
    std::vector<uint8_t> object{0x14};
    // The high word is the sign extension. With 0xFF here a low word of 0x80 and seven zeros reads
    // as -2^63, which fits; with 0x00 the same low word reads as 2^63, one too many.
    object.insert(object.end(), 8, high);
    object.push_back(lowTop);
    object.insert(object.end(), 7, lowRest);
    BinaryPlistBuilder builder;
    builder.add(object);
    return builder.bytes();
  };
  const Case cases[] = {
      {wide(zero, 0x7F, 0xFF), true, "binary INT64_MAX in 16 bytes"},
      {wide(ones, 0x80, 0x00), true, "binary INT64_MIN in 16 bytes"},
      {wide(zero, 0x80, 0x00), false, "binary 2^63"},
      {wide(zero, 0xFF, 0xFF), false, "binary 2^64-1"},
      {bytesOf(xmlPlist("<integer>9223372036854775807</integer>")), true, "XML INT64_MAX"},
      {bytesOf(xmlPlist("<integer>-9223372036854775808</integer>")), true, "XML INT64_MIN"},
      {bytesOf(xmlPlist("<integer>9223372036854775808</integer>")), false, "XML 2^63"},
      {bytesOf(xmlPlist("<array><dict><key>k</key><integer>18446744073709551615</integer></dict></array>")), false,
       "XML 2^64-1 nested"},
  };
  for (const Case& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW((void)detail::decode_bounded_plist(c.bytes)) << c.what;
    } else {
      expectRefused(c.bytes, c.what);
    }
  }
}

TEST(BoundedDecode, RefusesWhatIsNoPropertyListOfOurs) {
  expectRefused({}, "empty");
  expectRefused(bytesOf("not a property list"), "text");
  expectRefused(bytesOf("{ a = b; }"), "old text format");
  expectRefused(singleObject({0x00}), "binary null");
  BinaryPlistBuilder nullInArray;
  // The array is object 0 and refers to object 1, so the null has to be added straight after it.
  nullInArray.addArray({1});
  nullInArray.add({0x00});
  expectRefused(nullInArray.bytes(), "binary null inside an array");
  auto truncated = plist::writeBinary(plist::Value(plist::Array{plist::Value("abc")}));
  // A binary property list ends in a fixed-size trailer that locates everything else, so losing
  // even one byte shifts it.
  truncated.pop_back();
  expectRefused(truncated, "truncated binary");
}

TEST(BoundedDecode, RefusesHostileStructure) {
  expectRefused(testing::deeplyNestedBinaryPlist(1'000'000), "binary nesting a million deep");
  expectRefused(bytesOf(testing::deeplyNestedXmlPlist(500'000)), "XML nesting half a million deep");
  expectRefused(testing::selfContainingBinaryPlist(), "an array that contains itself");
  // Forty levels stay within the depth bound of 64 but stand for 2^41 - 1 values, so here the
  // count of values has to stop the decoding.
  expectRefused(testing::doublingReferencesBinaryPlist(40), "forty levels of doubled references");
}

TEST(BoundedDecode, NestingAndValueCountBounds) {
  // The root has depth 0, so 65 nested arrays reach depth 64 and are read.
  EXPECT_NO_THROW((void)detail::decode_bounded_plist(testing::deeplyNestedBinaryPlist(MAX_DECODED_DEPTH + 1)));
  // 66 nested arrays put the innermost at depth 65.
  expectRefused(testing::deeplyNestedBinaryPlist(MAX_DECODED_DEPTH + 2), "one level deeper");
  EXPECT_NO_THROW((void)detail::decode_bounded_plist(bytesOf(testing::deeplyNestedXmlPlist(MAX_DECODED_DEPTH + 1))));
  expectRefused(bytesOf(testing::deeplyNestedXmlPlist(MAX_DECODED_DEPTH + 2)), "XML one level deeper");
  // Shared references count at every place: 18 levels make 2^19 - 1 values, under a
  // million; 19 levels make 2^20 - 1, over it.
  EXPECT_NO_THROW((void)detail::decode_bounded_plist(testing::doublingReferencesBinaryPlist(18)));
  expectRefused(testing::doublingReferencesBinaryPlist(19), "2^20 values through shared references");
}

TEST(BoundedDecode, SizeBoundIsThePayloadLimit) {
  const auto atLimit = testing::binaryPlistOfSize(static_cast<size_t>(MAX_PAYLOAD_BYTES));
  // The fixture's size is checked first, because one byte of error there would move both cases off
  // the bound they are meant to straddle.
  ASSERT_EQ(atLimit.size(), static_cast<size_t>(MAX_PAYLOAD_BYTES));
  const plist::Value value = detail::decode_bounded_plist(atLimit);
  ASSERT_TRUE(value.isData());
  const auto overLimit = testing::binaryPlistOfSize(static_cast<size_t>(MAX_PAYLOAD_BYTES) + 1);
  ASSERT_EQ(overLimit.size(), static_cast<size_t>(MAX_PAYLOAD_BYTES) + 1);
  expectRefused(overLimit, "one byte over the payload limit");
}

}  // namespace
}  // namespace tessaloom::transport
