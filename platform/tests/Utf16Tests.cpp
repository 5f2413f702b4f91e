/*
 * Exercises UTF-8 validation and the conversions between UTF-8 and UTF-16, with inputs placed at
 * the edges of the encodings. Text goes to UTF-16 code units, is laid out as big-endian bytes by a
 * local helper, and must come back as the same UTF-8. Malformed UTF-16 yields no value at all,
 * whereas malformed UTF-8 yields replacement characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/Utf16.h"

using namespace tessaloom::text;

namespace {

std::optional<std::string> fromUtf16BE(std::vector<uint8_t> bytes) { return utf16BEToUtf8(bytes); }

// Shifts take the high byte first whatever the host's byte order: 0xD83D becomes D8 3D. Surrogates
// are not checked, so the units pass through as given.
std::vector<uint8_t> toUtf16BE(const std::u16string& units) {
  std::vector<uint8_t> out;
  for (char16_t u : units) {
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u & 0xFF));
  }
  return out;
}

}  // namespace

TEST(Utf16, ValidUtf8IsAccepted) {
  // Most entries are the first or last code point of a length: C2 80 is U+0080, DF BF is U+07FF,
  // E0 A0 80 is U+0800. ED 9F BF and EE 80 80 are U+D7FF and U+E000, on either side of the
  // surrogate range.
  for (std::string s :
       {std::string(""), std::string("plain"), std::string("\0", 1), std::string("\xC2\x80"), std::string("\xC3\xA9"),
        std::string("\xDF\xBF"), std::string("\xE0\xA0\x80"), std::string("\xE2\x82\xAC"), std::string("\xED\x9F\xBF"),
        std::string("\xEE\x80\x80"), std::string("\xEF\xBF\xBF"), std::string("\xF0\x90\x80\x80"),
        std::string("\xF0\x9F\x98\x80"), std::string("\xF4\x8F\xBF\xBF")}) {
    EXPECT_TRUE(isValidUtf8(s)) << testing::PrintToString(s);
  }
}

TEST(Utf16, InvalidUtf8IsRefused) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // An overlong form spends more bytes than its value needs: E0 9F BF would decode to U+07FF,
  // which fits in two.
  const std::vector<Case> cases = {
      {"lone continuation byte", "\x80"},
      {"overlong NUL", "\xC0\x80"},
      {"overlong two-byte", "\xC1\xBF"},
      {"overlong three-byte", "\xE0\x9F\xBF"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF"},
      {"encoded high surrogate", "\xED\xA0\x80"},
      {"encoded low surrogate", "\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte F5", "\xF5\x80\x80\x80"},
      {"byte FF", "\xFF"},
      {"truncated two-byte", "a\xC3"},
      {"truncated three-byte", "\xE2\x82"},
      {"truncated four-byte", "\xF0\x9F\x98"},
      {"ASCII where a continuation belongs", "\xC3\x41"},
  };
  for (const auto& c : cases) EXPECT_FALSE(isValidUtf8(c.bytes)) << c.name;
}

TEST(Utf16, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // For U+1F600, subtracting 0x10000 leaves 0xF600; its top ten bits, 0x3D, give 0xD83D and its
  // low ten, 0x200, give 0xDE00.
  const std::vector<Case> cases = {
      {"", u""},
      {"A", u"A"},
      {std::string("\0", 1), std::u16string(1, u'\0')},
      {"\xC3\xA9", {0x00E9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xEF\xBF\xBF", {0xFFFF}},
      {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"a\xF0\x9F\x98\x80"
       "b\xC3\xA9",
       {u'a', 0xD83D, 0xDE00, u'b', 0x00E9}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
    // The result is optional, so the empty row also proves that no bytes convert to an empty
    // string rather than to a refusal.
    EXPECT_EQ(utf16BEToUtf8(toUtf16BE(c.utf16)), c.utf8) << testing::PrintToString(c.utf8);
  }
}

TEST(Utf16, RefusesLoneSurrogatesAndOddLengths) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // One bad unit refuses the whole input: the odd-length row starts with a complete "A", yet no
  // partial text is returned.
  const std::vector<Case> cases = {
      {"odd byte count", {0x00, 0x41, 0x00}},
      {"high surrogate at the end", {0x00, 0x41, 0xD8, 0x3D}},
      {"high surrogate before a letter", {0xD8, 0x3D, 0x00, 0x41}},
      {"two high surrogates", {0xD8, 0x3D, 0xD8, 0x3D}},
      {"lone low surrogate", {0xDE, 0x00}},
      {"pair in the wrong order", {0xDE, 0x00, 0xD8, 0x3D}},
  };
  for (const auto& c : cases) EXPECT_EQ(fromUtf16BE(c.bytes), std::nullopt) << c.name;
}

TEST(Utf16, InvalidUtf8NeverReadsPastTheEnd) {
  // Not a supported input, but it must not run off the string.
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F"), (std::u16string{0xFFFD, 0xFFFD}));
  // Each refused byte gets its own U+FFFD, so the three bytes of an encoded surrogate give three,
  // and the valid "a" before them is kept.
  EXPECT_EQ(utf8ToUtf16("a\xED\xA0\x80"), (std::u16string{u'a', 0xFFFD, 0xFFFD, 0xFFFD}));
}
