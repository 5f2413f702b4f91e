/*
 * Checks base64 encoding against fixed texts and two decoders against valid and damaged input.
 * Decoded results pass through one helper that turns a refusal into a marker text, so the
 * expectations can be plain strings. Generated byte patterns cover round trips and encoding piece
 * by piece into a caller's buffer.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Base64.h"

using namespace tessaloom;

namespace {
std::string str(const std::optional<std::vector<uint8_t>>& v) {
  return v ? std::string(v->begin(), v->end()) : std::string("<none>");
}
}  // namespace

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64::encode(""), "");
  EXPECT_EQ(base64::encode("f"), "Zg==");
  EXPECT_EQ(base64::encode("fo"), "Zm8=");
  EXPECT_EQ(base64::encode("foo"), "Zm9v");
  // The explicit length keeps the NUL byte. FF FE 00 splits into the six-bit values 63, 63, 56 and
  // 0, which are written /, /, 4 and A.
  EXPECT_EQ(base64::encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Base64, StrictDecodeTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zg", "<none>"},     // padding missing
      {"Zg=", "<none>"},    // length not a multiple of four
      {"Z===", "<none>"},   // too much padding
      {"Zm 9v", "<none>"},  // white space
      {"Zm9v\n", "<none>"},
      {"Zg==Zg==", "<none>"},  // padding in the middle
      {"Zm-v", "<none>"},      // URL alphabet is not accepted
  };
  for (const auto& c : cases) EXPECT_EQ(str(base64::decodeStrict(c.in)), c.out) << c.in;
}

TEST(Base64, PropertyListDataDecodeSkipsWhitespace) {
  EXPECT_EQ(str(base64::decodeSkippingWhitespace("\n\tZm9v\n\tYmFy\n")), "foobar");
  EXPECT_EQ(str(base64::decodeSkippingWhitespace("Zg")), "f");
  EXPECT_EQ(str(base64::decodeSkippingWhitespace("Zg==")), "f");
  EXPECT_EQ(str(base64::decodeSkippingWhitespace("Z g = =")), "f");
  // A character after the padding is refused, though missing or spaced-out padding is accepted.
  EXPECT_EQ(str(base64::decodeSkippingWhitespace("Zg=x")), "<none>");
  EXPECT_EQ(str(base64::decodeSkippingWhitespace("Zm9v*")), "<none>");
  EXPECT_EQ(str(base64::decodeSkippingWhitespace("Z")), "<none>");
}

TEST(Base64, EveryLengthAndByteRoundTrips) {
  std::string bytes;
  for (int length = 0; length < 300; ++length) {
    const std::string text = base64::encode(bytes);
    EXPECT_EQ(str(base64::decodeStrict(text)), bytes) << length;
    // Cutting at the first = gives the unpadded form; where there is none, find returns npos and
    // the whole text stays.
    EXPECT_EQ(str(base64::decodeSkippingWhitespace(text.substr(0, text.find('=')))), bytes) << length;
    // 97 is odd, so 256 steps in a row give 256 different bytes and the longer strings hold every
    // byte value.
    bytes += static_cast<char>((length * 97 + 13) & 0xFF);
  }
}

TEST(Base64, AForeignCharacterAnywhereIsRefused) {
  const std::string good = "Zm9vYmFyYmF6";  // "foobarbaz"
  for (size_t at = 0; at < good.size(); ++at) {
    // Two of these are negative where char is signed, and NUL would end a C string early.
    for (char foreign : {'*', '\x80', '\xff', '\0'}) {
      std::string bad = good;
      bad[at] = foreign;
      EXPECT_EQ(str(base64::decodeStrict(bad)), "<none>") << at;
      // Ten characters: two whole groups and a last group of two.
      if (at < 10) {
        EXPECT_EQ(str(base64::decodeSkippingWhitespace(bad.substr(0, 10))), "<none>") << at;
      }
    }
  }
}

TEST(Base64, EncodingInPiecesOfWholeGroupsGivesTheSameText) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>((i * 131 + 7) & 0xFF);
  const auto all = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (const size_t piece : {size_t{3}, size_t{9}, size_t{48}, bytes.size()}) {
    std::string text(base64::encodedLength(bytes.size()), '?');
    char* out = text.data();
    // Every piece but the last must be a multiple of three, or padding would land in the middle:
    // 100 bytes in pieces of 48 leave 4 for the end.
    for (size_t at = 0; at < all.size(); at += piece)
      out = base64::encodeTo(all.subspan(at, std::min(piece, all.size() - at)), out);
    EXPECT_EQ(out, text.data() + text.size()) << piece;
    EXPECT_EQ(text, base64::encode(bytes)) << piece;
  }
}
