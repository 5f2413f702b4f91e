/*
 * Checks how a property list's format is told from its first bytes and what read does with each
 * format. Binary and XML are decoded, while old-style text is recognised but refused with its own
 * error. The size limit is tested before the format, so a large input gives TooLarge whatever it
 * holds. The last test writes one dictionary in both encodings and expects equal values back.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/plist/PlistCodec.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::plist;
using Code = PlistError::Case;
using tessaloom::testing::thrownErrorCase;

namespace {

// Gives the case of the PlistError that read throws. The value read is dropped, so this suits
// inputs that should fail.
std::optional<Code> readError(const std::string& text, const ReadLimits& limits = {}) {
  return thrownErrorCase<PlistError>([&] { read(bytesOf(text), limits); });
}

// Lets a failed comparison show a name and not a bare number.
const char* formatName(Format f) {
  switch (f) {
    case Format::Binary: return "Binary";
    case Format::Xml: return "Xml";
    case Format::OldText: return "OldText";
    case Format::Unknown: return "Unknown";
  }
  return "?";
}

}  // namespace

TEST(PlistFormat, DetectsFormatFromTheFirstBytes) {
  struct Case {
    std::string bytes;
    Format format;
  };
  // Entries with zero bytes give their length, since a plain literal would end at the first zero.
  // A byte order mark and leading white space are passed over, but a vertical tab is not. After
  // "<" the first letter can't decide: <data> and <dict> are XML elements while <dead beef> is
  // old-style hex data, though all begin with a hex digit. An unknown name such as <x> is neither.
  const Case cases[] = {
      {std::string("bplist00\xD0\x08\x00\x00", 12), Format::Binary},
      {"bplist01", Format::Unknown},
      {"bplist15", Format::Unknown},
      {"bplist0", Format::Unknown},
      {"bplist", Format::Unknown},

      {"<?xml version=\"1.0\"?><plist/>", Format::Xml},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>", Format::Xml},
      {" \t\r\n<?xml version=\"1.0\"?>", Format::Xml},
      {"<!DOCTYPE plist>", Format::Xml},
      {"<!-- note -->", Format::Xml},
      {"<plist version=\"1.0\">", Format::Xml},
      {"\n<plist>", Format::Xml},
      {std::string("\xFF\xFE<\0?\0", 6), Format::Xml},
      {std::string("\xFE\xFF\0<\0?", 6), Format::Xml},
      // A bare value element, even one whose name starts with a hex digit.
      {"<dict>", Format::Xml},
      {"<dict/>", Format::Xml},
      {"<array>", Format::Xml},
      {"<data>AA==</data>", Format::Xml},
      {"<string>x</string>", Format::Xml},
      {"<true/>", Format::Xml},
      {"<date>", Format::Xml},

      {"{ a = b; }", Format::OldText},
      {"{}", Format::OldText},
      {"( 1, 2 )", Format::OldText},
      {"\"x\"", Format::OldText},
      {"<0fab>", Format::OldText},
      {"<dead beef>", Format::OldText},
      {"<DEAD>", Format::OldText},
      {"<>", Format::OldText},
      {"  \n{ a = b; }", Format::OldText},
      {"\xEF\xBB\xBF{", Format::OldText},
      {"abc", Format::OldText},
      {"key = value;", Format::OldText},
      {"42", Format::OldText},
      {"_x", Format::OldText},
      {"$x", Format::OldText},
      {"/* note */ {}", Format::OldText},
      {".5", Format::OldText},
      {"-x", Format::OldText},
      {"+x", Format::OldText},
      {":x", Format::OldText},

      {"", Format::Unknown},
      {"   \n", Format::Unknown},
      {"\xEF\xBB\xBF", Format::Unknown},
      {"<", Format::Unknown},
      {"<x>", Format::Unknown},
      {"<key>", Format::Unknown},
      {"<?php", Format::Unknown},
      {"#x", Format::Unknown},
      {"'x'", Format::Unknown},
      {"\x01\x02", Format::Unknown},
      {std::string("\0<", 2), Format::Unknown},
      {"\xC3\xA9", Format::Unknown},
      {"\v{", Format::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(formatName(detectFormat(bytesOf(c.bytes))), formatName(c.format)) << '"' << c.bytes << '"';
  }
}

TEST(PlistFormat, ReadDispatchesByFormat) {
  EXPECT_EQ(read(bytesOf("<?xml version=\"1.0\"?><plist><integer>5</integer></plist>")), Value::integer(5));
  // A value element is accepted without a plist element around it.
  EXPECT_EQ(read(bytesOf("<array><true/></array>")), Value(Array{Value(true)}));

  struct Case {
    std::string bytes;
    std::optional<Code> code;
  };
  // Empty is for no bytes at all; white space alone is UnknownFormat. A lone "bplist00" is
  // recognised as binary and fails later, in decoding, so it is Malformed.
  const Case cases[] = {
      {"", Code::Empty},
      {"{ a = b; }", Code::OldTextFormat},
      {"( 1, 2 )", Code::OldTextFormat},
      {"\"x\"", Code::OldTextFormat},
      {"<0fab>", Code::OldTextFormat},
      {"bplist01", Code::UnknownFormat},
      {"#!", Code::UnknownFormat},
      {"   ", Code::UnknownFormat},
      {"<?xml version=\"1.0\"?><plist><foo/></plist>", Code::Malformed},
      {"bplist00", Code::Malformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readError(c.bytes), c.code) << c.bytes;
  }
}

TEST(PlistFormat, SizeIsCheckedBeforeTheFormat) {
  ReadLimits limits;
  // The limit itself is allowed: four bytes go on to the format check, five are TooLarge.
  limits.maxBytes = 4;
  EXPECT_EQ(readError("{ a = b; }", limits), Code::TooLarge);
  EXPECT_EQ(readError("#####", limits), Code::TooLarge);
  EXPECT_EQ(readError("####", limits), Code::UnknownFormat);
  EXPECT_EQ(readError("{ }", limits), Code::OldTextFormat);
  // No bytes are not more than zero, so even this limit lets the empty input through to its own
  // error.
  limits.maxBytes = 0;
  EXPECT_EQ(readError("", limits), Code::Empty);
}

TEST(PlistFormat, LimitsReachTheXmlReader) {
  ReadLimits limits;
  // With a depth of 0, a value inside an array is already too deep.
  limits.maxDepth = 0;
  EXPECT_EQ(readError("<plist><array><true/></array></plist>", limits), Code::TooDeep);
}

TEST(PlistFormat, BinaryAndXmlOfTheSameDictionaryReadEqual) {
  // Values that an encoding could easily lose: characters that XML must escape, a negative number,
  // the largest 64-bit unsigned number, which no signed one holds, bytes 0 and 255, and empty and
  // nested containers. The fraction 0.25 is exact in binary, so equality is fair.
  const Value root(Dictionary{
      {"name", Value("Home & <Dock>")},
      {"count", Value::integer(-42)},
      {"big", Value::unsignedInteger(18446744073709551615u)},
      {"ratio", Value::real(0.25)},
      {"flag", Value(true)},
      {"blob", Value(Data{0, 1, 2, 254, 255})},
      {"when", Value::date(730900800)},
      {"list", Value(Array{Value("a"), Value(Array{}), Value(Dictionary{{"x", Value(false)}})})},
  });
  const auto binary = writeBinary(root);
  const auto xml = writeXml(root);
  // Makes sure that the two writers gave different encodings; otherwise the comparison below would
  // prove little.
  ASSERT_EQ(detectFormat(binary), Format::Binary);
  ASSERT_EQ(detectFormat(xml), Format::Xml);
  const Value fromBinary = read(binary);
  EXPECT_EQ(fromBinary, root);
  // Compared with the value from the binary form, which equals root, so all three agree.
  EXPECT_EQ(read(xml), fromBinary);
}
