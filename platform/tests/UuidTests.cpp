/*
 * Covers making, printing, parsing, comparing and hashing UUIDs, and the random byte source.
 * Random values are checked for their fixed bits and then sent through text and back, so printing
 * and parsing must be exact inverses. Fixed values pin down the text form, what the parser refuses
 * and the sort order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>

#include "platform/crypto/RandomBytes.h"
#include "platform/crypto/Uuid.h"

using namespace tessaloom;
using crypto::Uuid;

TEST(Uuid, RandomHasVersion4AndRfcVariant) {
  for (int i = 0; i < 64; ++i) {
    const Uuid uuid = Uuid::random();
    // The version is the high half of byte 6, and the variant is the top two bits of byte 8,
    // binary 10. That leaves 8, 9, A or B as the digit at text index 19, while the version digit
    // sits at index 14, just after the second hyphen.
    EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
    EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
    const std::string text = uuid.text();
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
  }
}

TEST(Uuid, RandomValuesDiffer) {
  std::unordered_set<Uuid> seen;
  // insert reports false for a value already present, so a single repeat among the hundred fails
  // the test.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(seen.insert(Uuid::random()).second);
}

TEST(Uuid, TextIsCanonicalUpperCase) {
  const Uuid uuid(
      Uuid::Bytes{0xe6, 0x21, 0xe1, 0xf8, 0xc3, 0x6c, 0x49, 0x5a, 0x93, 0xfc, 0x0c, 0x24, 0x7a, 0x3e, 0x6e, 0x5f});
  EXPECT_EQ(uuid.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(Uuid().text(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, ParseTable) {
  struct Case {
    std::string in;
    std::string out;
  };  // out is "" when refused
  // The all-zero and all-F rows show that parsing does not insist on version 4. The moved hyphen,
  // the plus sign, the G and the hyphen among the digits all keep the length at 36, so a length
  // check alone could not refuse them.
  const Case cases[] = {
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"e621E1F8-c36C-495a-93Fc-0C247a3e6E5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
      {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
      {"", ""},
      {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", ""},  // braces
      {" E621E1F8-C36C-495A-93FC-0C247A3E6E5F", ""},   // leading space
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F ", ""},   // trailing space
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n", ""},
      {"E621E1F8C36C495A93FC0C247A3E6E5F", ""},       // no hyphens
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", ""},    // 35 characters
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", ""},  // 37 characters
      {"E621E1F-8C36C-495A-93FC-0C247A3E6E5F", ""},   // hyphen moved
      {"E621E1F8-C36C-495A-93FC+0C247A3E6E5F", ""},   // wrong separator
      {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", ""},   // not hexadecimal
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E-F", ""},   // hyphen in a digit position
      {"urn:uuid:E621E1F8-C36C-495A-93FC-0C24", ""},
  };
  for (const auto& c : cases) {
    const auto parsed = Uuid::parse(c.in);
    // A parsed value prints as 36 characters, so the empty string can stand for a refusal without
    // ambiguity.
    EXPECT_EQ(parsed ? parsed->text() : std::string(), c.out) << "[" << c.in << "]";
  }
}

TEST(Uuid, ParseRoundTripsRandomValues) {
  for (int i = 0; i < 16; ++i) {
    const Uuid uuid = Uuid::random();
    const auto parsed = Uuid::parse(uuid.text());
    // ASSERT leaves the test on failure, which keeps the dereferences below from touching an empty
    // optional.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, uuid);
    // Equal values must hash alike, or unordered containers would store duplicates.
    EXPECT_EQ(std::hash<Uuid>{}(*parsed), std::hash<Uuid>{}(uuid));
  }
}

TEST(Uuid, OrdersByBytes) {
  // The first differing byte decides: low ends in FF but has 00 at byte 9, where mid has 01, so
  // low comes first. The leading 0x80 of high sorts last only if bytes compare as unsigned.
  const auto low = *Uuid::parse("00000000-0000-0000-0000-0000000000FF");
  const auto mid = *Uuid::parse("00000000-0000-0000-0001-000000000000");
  const auto high = *Uuid::parse("80000000-0000-0000-0000-000000000000");
  EXPECT_LT(low, mid);
  EXPECT_LT(mid, high);
  EXPECT_NE(low, high);
  EXPECT_EQ(low, *Uuid::parse("00000000-0000-0000-0000-0000000000ff"));
  const std::set<Uuid> sorted{high, low, mid};
  EXPECT_EQ(*sorted.begin(), low);
  EXPECT_EQ(*sorted.rbegin(), high);
}

TEST(RandomBytes, FillsTheRequestedLength) {
  EXPECT_TRUE(crypto::randomBytes(0).empty());
  const auto a = crypto::randomBytes(32);
  const auto b = crypto::randomBytes(32);
  // Lengths are settled first because vectors of different sizes would also compare unequal.
  ASSERT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // 4096 zero bytes left untouched would be a failure to fill.
  std::vector<uint8_t> buffer(4096, 0);
  crypto::fillRandomBytes(buffer);
  // Random data holds some zeros, about 16 in 4096 bytes, so only an entirely zero buffer counts
  // as failure.
  EXPECT_NE(std::count(buffer.begin(), buffer.end(), 0), 4096);
}
