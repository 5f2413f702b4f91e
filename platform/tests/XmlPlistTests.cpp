/*
 * Pins down how XML property lists are decoded by readXml and encoded by writeXml, down to the
 * exact error code and the exact output text. Reader tests wrap a fragment in a full document,
 * decode it under optional limits, and compare either the resulting Value or the PlistError case.
 * Writer tests go the other way, from a Value to text or to a refusal, and the round-trip tests
 * feed the writer's output back to the reader. Rows accepted in one table often sit right next to
 * rows refused in another, so changing a rule usually means changing both. The tests share
 * constants and helper functions but no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/plist/PlistCodec.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::plist;
using Code = PlistError::Case;
using tessaloom::testing::thrownError;
using tessaloom::testing::thrownErrorCase;

namespace {

// Serves both directions: reader tests put it in front of their input, and writtenBody demands it
// byte for byte at the start of the output. It leaves the plist element open, so text appended
// directly to it must supply the closing tag itself, or leave it out on purpose to make an
// incomplete document.
constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// The newlines around the body mean that every document built here also relies on the reader
// ignoring white space beside the root value.
std::string doc(const std::string& body) { return std::string(kHeader) + body + "\n</plist>\n"; }

// Lets a PlistError escape to the caller, so a test that expects a refusal goes through readError
// or thrownError instead.
Value readText(const std::string& text, const ReadLimits& limits = {}) { return readXml(bytesOf(text), limits); }

// The error code readXml reports, or nothing when it reads the text.
std::optional<Code> readError(const std::string& text, const ReadLimits& limits = {}) {
  // The decoded value is dropped, as only the outcome matters. An empty result means the text was
  // read, which lets a table state success as std::nullopt and compare it like any code.
  return thrownErrorCase<PlistError>([&] { readXml(bytesOf(text), limits); });
}

// Copies the bytes into a string so that a failed comparison prints readable text.
std::string written(const Value& v) {
  auto bytes = writeXml(v);
  return std::string(bytes.begin(), bytes.end());
}

// The root value's lines of writeXml's output, without header and closing tag.
std::string writtenBody(const Value& v) {
  std::string all = written(v);
  const std::string header = kHeader;
  const std::string footer = "</plist>\n";
  // These checks are EXPECT_ and not ASSERT_ because gtest's fatal assertions return without a
  // value and so compile only in functions returning void.
  EXPECT_EQ(all.substr(0, header.size()), header);
  EXPECT_EQ(all.substr(all.size() - footer.size()), footer);
  // The newline after the value stays in the result: a real of 1.5 comes back as
  // "<real>1.5</real>\n", and expected texts must end the same way.
  return all.substr(header.size(), all.size() - header.size() - footer.size());
}

// Mirrors readError for the writer: the output is discarded, and an empty result means the value
// was written.
std::optional<Code> writeError(const Value& v) {
  return thrownErrorCase<PlistError>([&] { writeXml(v); });
}

// Takes one data byte from each char. A literal passed here converts to std::string first and so
// ends at its first zero byte; data containing zeros has to be built as a Data directly.
Value bytesValue(const std::string& s) { return Value(Data(s.begin(), s.end())); }

// Tables compare Values holding NaN with EXPECT_EQ, so these tests need Value's equality to treat
// two NaNs as equal, unlike == on doubles.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Text rules to keep: references are replaced, CDATA is taken literally, and comments and
// processing instructions vanish without splitting the string. A raw CR LF becomes LF, while a CR
// written as &#13; survives. White space counts in strings but is ignored around integers and
// reals and inside data.
TEST(XmlPlistReader, DecodesDocuments) {
  struct Case {
    std::string body;
    Value expected;
  };
  // Integers are signed up to 9223372036854775807; from 2^63 up to 2^64 - 1 they become unsigned.
  // Dates count seconds from 2001-01-01 UTC: 2024-02-29 is 8459 days later, so noon gives 8459 *
  // 86400 + 43200 = 730900800. Base64 may lack its padding. With a repeated key the later value
  // wins, so key a ends as 2. A dictionary holding CF$UID stays an ordinary dictionary.
  const Case cases[] = {
      {"<string>hello</string>", Value("hello")},
      {"<string>a &amp; b &lt;c&gt; &quot;&apos;</string>", Value("a & b <c> \"'")},
      {"<string>&#233;&#x1F600;</string>", Value("\xC3\xA9\xF0\x9F\x98\x80")},
      {"<string><![CDATA[<x>&amp;]]></string>", Value("<x>&amp;")},
      {"<string>a<!-- note -->b<?pi x?>c</string>", Value("abc")},
      {"<string>  spaced\tout  </string>", Value("  spaced\tout  ")},
      {"<string>line\r\nbreak&#13;</string>", Value("line\nbreak\r")},
      {"<string></string>", Value("")},
      {"<string/>", Value("")},
      {"<integer>42</integer>", Value::integer(42)},
      {"<integer> \n\t-7\n </integer>", Value::integer(-7)},
      {"<integer>+5</integer>", Value::integer(5)},
      {"<integer>-0</integer>", Value::integer(0)},
      {"<integer>007</integer>", Value::integer(7)},
      {"<integer>0x1F</integer>", Value::integer(31)},
      {"<integer>-0X10</integer>", Value::integer(-16)},
      {"<integer>-9223372036854775808</integer>", Value::integer(std::numeric_limits<int64_t>::min())},
      {"<integer>9223372036854775807</integer>", Value::integer(std::numeric_limits<int64_t>::max())},
      {"<integer>9223372036854775808</integer>", Value::unsignedInteger(uint64_t{1} << 63)},
      {"<integer>18446744073709551615</integer>", Value::unsignedInteger(std::numeric_limits<uint64_t>::max())},
      {"<integer>0xffffffffffffffff</integer>", Value::unsignedInteger(std::numeric_limits<uint64_t>::max())},
      {"<real>1.5</real>", Value::real(1.5)},
      {"<real> 2.5\n</real>", Value::real(2.5)},
      {"<real>0.1</real>", Value::real(0.1)},
      {"<real>-0</real>", Value::real(-0.0)},
      {"<real>-0.0</real>", Value::real(-0.0)},
      {"<real>7</real>", Value::real(7.0)},
      {"<real>1e3</real>", Value::real(1000.0)},
      {"<real>+1E-2</real>", Value::real(0.01)},
      {"<real>.5</real>", Value::real(0.5)},
      {"<real>2.</real>", Value::real(2.0)},
      {"<real>5e-324</real>", Value::real(5e-324)},
      {"<real>1.7976931348623157e308</real>", Value::real(1.7976931348623157e308)},
      {"<real>nan</real>", Value::real(kNan)},
      {"<real>NaN</real>", Value::real(kNan)},
      {"<real>inf</real>", Value::real(kInf)},
      {"<real>+Inf</real>", Value::real(kInf)},
      {"<real>-INF</real>", Value::real(-kInf)},
      {"<real>infinity</real>", Value::real(kInf)},
      {"<real>+infinity</real>", Value::real(kInf)},
      {"<real>-Infinity</real>", Value::real(-kInf)},
      {"<true/>", Value(true)},
      {"<true></true>", Value(true)},
      {"<false/>", Value(false)},
      {"<date>2001-01-01T00:00:00Z</date>", Value::date(0)},
      {"<date>2000-12-31T23:59:59Z</date>", Value::date(-1)},
      {"<date>2024-02-29T12:00:00Z</date>", Value::date(730900800)},
      {"<date>0001-01-01T00:00:00Z</date>", Value::date(-63113904000.0)},
      {"<date>9999-12-31T23:59:59Z</date>", Value::date(252423993599.0)},
      {"<data>\n\tSGVs\n\tbG8=\n</data>", bytesValue("Hello")},
      {"<data>SGk</data>", bytesValue("Hi")},
      {"<data></data>", bytesValue("")},
      {"<array/>", Value(Array{})},
      {"<array>\n<integer>1</integer>\n<string>x</string>\n<array/>\n</array>",
       Value(Array{Value::integer(1), Value("x"), Value(Array{})})},
      {"<dict/>", Value(Dictionary{})},
      {"<dict><key>a</key><integer>1</integer><key>b</key><true/><key>a</key><integer>2</integer></dict>",
       Value(Dictionary{{"a", Value::integer(2)}, {"b", Value(true)}})},
      {"<dict><key></key><string>empty key</string><key>&lt;k&gt;</key><false/></dict>",
       Value(Dictionary{{"", Value("empty key")}, {"<k>", Value(false)}})},
      {"<dict><key>CF$UID</key><integer>3</integer></dict>", Value(Dictionary{{"CF$UID", Value::integer(3)}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // An exception leaving the loop would end the test at the first refused row. Catching it here
    // records a non-fatal failure, and the remaining rows still run; the trace above names the row
    // in either case.
    try {
      EXPECT_EQ(readText(doc(c.body)), c.expected);
    } catch (const PlistError& e) {
      ADD_FAILURE() << "PlistError: " << e.what();
    }
  }
}

// Equal strings share one storage, as a binary writer that stores them once would have
// it; many different strings, some of them met again much later, each keep their own
// text.
TEST(XmlPlistReader, EqualStringsShareTheirStorage) {
  const std::string text = "com.example.an-identifier-longer-than-the-inline-buffer";
  const Value shared = readText(doc("<array><string>" + text + "</string><string>other</string><string>" + text +
                                    "</string><string></string><string></string></array>"));
  const Array& a = *shared.asArray();
  EXPECT_EQ(shared, Value(Array{Value(text), Value("other"), Value(text), Value(""), Value("")}));
  // Equality of the values would hold even if each string had its own copy, so sharing is proved
  // only by comparing the storage of items 0 and 2. Item 1 has different text and must not share
  // with them.
  EXPECT_EQ(a[0].stringStorage(), a[2].stringStorage());
  EXPECT_NE(a[0].stringStorage(), a[1].stringStorage());

  // Two rounds of the same 3000 texts make 6000 items, so "s0" returns at index 3000 after 2999
  // other strings. Whatever the reader uses to find equal strings must still give each item its
  // own text after that many distinct entries.
  Array many;
  std::string body = "<array>";
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 3000; ++n) {
      const std::string s = "s" + std::to_string(n);
      body += "<string>" + s + "</string>";
      many.emplace_back(s);
    }
  }
  EXPECT_EQ(readText(doc(body + "</array>")), Value(std::move(many)));
}

TEST(XmlPlistReader, AcceptsOtherDocumentShapes) {
  // The same expected value serves three shapes below, which shows that neither the header nor the
  // plist element affects the result.
  const Value dict(Dictionary{{"k", Value("v")}});
  // A bare value as the root, with or without the XML declaration.
  EXPECT_EQ(readText("<dict><key>k</key><string>v</string></dict>"), dict);
  EXPECT_EQ(readText("<?xml version=\"1.0\"?>\n<dict><key>k</key><string>v</string></dict>\n"), dict);
  // <plist> without a version, comments before and after.
  EXPECT_EQ(readText("<!-- a --><plist><dict><key>k</key><string>v</string></dict></plist><!-- b -->\n"), dict);
  // Another encoding, declared.
  EXPECT_EQ(readText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xE9</string></plist>"),
            Value("\xC3\xA9"));
  // UTF-16 with a byte-order mark.
  const std::string ascii = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>hi</string></plist>";
  // FF FE is the little-endian byte-order mark, so each character must follow with its low byte
  // first: 'h' becomes 68 00.
  std::string utf16 = "\xFF\xFE";
  for (char c : ascii) {
    utf16 += c;
    // Appends a char on purpose; the string literal "\0" would append nothing, since it ends at
    // its first zero byte.
    utf16 += '\0';
  }
  EXPECT_EQ(readText(utf16), Value("hi"));
}

// The structural rows fix the grammar: a dictionary alternates key and value, a key is allowed
// nowhere else, and text between elements is refused unless it is white space. There must be
// exactly one root value and one plist element. Booleans must be empty, so even a single space
// inside one is refused.
TEST(XmlPlistReader, RefusesMalformedDocuments) {
  struct Case {
    std::string text;
    Code code;
  };
  // Integer rows step just past the accepted range: -9223372036854775809 is one below the signed
  // minimum, and 18446744073709551616 and 0x10000000000000000 are both 2^64. Real rows refuse
  // forms that strtod would take, such as 0x1p3 and nan(1), and 1e400, which overflows a double.
  // Dates need the exact fixed-width shape with no surrounding space and a day that exists: 1900
  // is divisible by 100 but not by 400, so it has no 29 February. A single Base64 character
  // carries 6 bits, too few for a byte.
  const Case cases[] = {
      // Structure.
      {doc("<foo/>"), Code::Malformed},
      {doc("<array><foo/></array>"), Code::Malformed},
      {doc("<dict><key>a</key></dict>"), Code::Malformed},
      {doc("<dict><key>a</key><key>b</key><true/></dict>"), Code::Malformed},
      {doc("<dict><true/></dict>"), Code::Malformed},
      {doc("<dict><key>a</key><true/><false/></dict>"), Code::Malformed},
      {doc("<dict>x<key>a</key><true/></dict>"), Code::Malformed},
      {doc("<array><true/>x</array>"), Code::Malformed},
      {doc("x<true/>"), Code::Malformed},
      {doc("<string>a<true/></string>"), Code::Malformed},
      {doc("<key>a</key>"), Code::Malformed},
      {doc("<array><key>a</key></array>"), Code::Malformed},
      {doc("<dict><key>a<true/></key><true/></dict>"), Code::Malformed},
      {doc("<array><plist><true/></plist></array>"), Code::Malformed},
      {doc("<true/><false/>"), Code::Malformed},
      {doc("<true>x</true>"), Code::Malformed},
      {doc("<false> </false>"), Code::Malformed},
      {doc(""), Code::Malformed},
      {"<key>a</key>", Code::Malformed},
      {"<plist><true/></plist><plist><true/></plist>", Code::Malformed},
      {"<plist><array></dict></plist>", Code::Malformed},
      {std::string(kHeader) + "<dict><key>a</key>", Code::Malformed},
      {std::string(kHeader), Code::Malformed},
      {"hello", Code::Malformed},
      {"<plist><string>\xFF</string></plist>", Code::Malformed},
      // Integers.
      {doc("<integer></integer>"), Code::Malformed},
      {doc("<integer> </integer>"), Code::Malformed},
      {doc("<integer>1.5</integer>"), Code::Malformed},
      {doc("<integer>12a</integer>"), Code::Malformed},
      {doc("<integer>0x</integer>"), Code::Malformed},
      {doc("<integer>0xg</integer>"), Code::Malformed},
      {doc("<integer>- 5</integer>"), Code::Malformed},
      {doc("<integer>--1</integer>"), Code::Malformed},
      {doc("<integer>+-1</integer>"), Code::Malformed},
      {doc("<integer>1 2</integer>"), Code::Malformed},
      {doc("<integer>-9223372036854775809</integer>"), Code::Malformed},
      {doc("<integer>18446744073709551616</integer>"), Code::Malformed},
      {doc("<integer>0x10000000000000000</integer>"), Code::Malformed},
      {doc("<integer>-0x8000000000000001</integer>"), Code::Malformed},
      // Reals.
      {doc("<real></real>"), Code::Malformed},
      {doc("<real>1.2.3</real>"), Code::Malformed},
      {doc("<real>.</real>"), Code::Malformed},
      {doc("<real>e5</real>"), Code::Malformed},
      {doc("<real>1e</real>"), Code::Malformed},
      {doc("<real>1e+</real>"), Code::Malformed},
      {doc("<real>1,5</real>"), Code::Malformed},
      {doc("<real>0x1p3</real>"), Code::Malformed},
      {doc("<real>nan(1)</real>"), Code::Malformed},
      {doc("<real>-nan</real>"), Code::Malformed},
      {doc("<real>infin</real>"), Code::Malformed},
      {doc("<real>1e400</real>"), Code::Malformed},
      // Dates.
      {doc("<date>2024-02-30T00:00:00Z</date>"), Code::Malformed},
      {doc("<date>2023-02-29T00:00:00Z</date>"), Code::Malformed},
      {doc("<date>1900-02-29T00:00:00Z</date>"), Code::Malformed},
      {doc("<date>2024-04-31T00:00:00Z</date>"), Code::Malformed},
      {doc("<date>2024-13-01T00:00:00Z</date>"), Code::Malformed},
      {doc("<date>2024-00-01T00:00:00Z</date>"), Code::Malformed},
      {doc("<date>2024-01-00T00:00:00Z</date>"), Code::Malformed},
      {doc("<date>2024-01-01T24:00:00Z</date>"), Code::Malformed},
      {doc("<date>2024-01-01T00:60:00Z</date>"), Code::Malformed},
      {doc("<date>2024-01-01T00:00:60Z</date>"), Code::Malformed},
      {doc("<date>0000-01-01T00:00:00Z</date>"), Code::Malformed},
      {doc("<date>2024-01-01T00:00:00</date>"), Code::Malformed},
      {doc("<date>2024-01-01 00:00:00Z</date>"), Code::Malformed},
      {doc("<date>2024-01-01T00:00:00.5Z</date>"), Code::Malformed},
      {doc("<date>2024-1-01T00:00:00Z</date>"), Code::Malformed},
      {doc("<date> 2024-01-01T00:00:00Z</date>"), Code::Malformed},
      {doc("<date>+024-01-01T00:00:00Z</date>"), Code::Malformed},
      // Data.
      {doc("<data>!!!!</data>"), Code::Malformed},
      {doc("<data>Zg=a</data>"), Code::Malformed},
      {doc("<data>Z</data>"), Code::Malformed},
  };
  for (const auto& c : cases) {
    // A text that is wrongly accepted yields an empty optional, which differs from the expected
    // code, so it fails here just as a wrong code does.
    EXPECT_EQ(readError(c.text), c.code) << c.text;
  }
}

TEST(XmlPlistReader, RefusesEntityDeclarationsAndUnknownEntities) {
  // Each level repeats the one before ten times, so lol9 stands for 10^9 copies of three
  // characters, about 3 GB of text. The declarations themselves have to be refused, before any
  // expansion.
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE plist [\n"
      " <!ENTITY lol \"lol\">\n"
      " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
      " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
      " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
      " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
      " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
      " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
      " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
      "]>\n"
      "<plist><string>&lol9;</string></plist>\n";
  // Covers internal, external, parameter and unparsed entities. The last rows declare nothing: XML
  // itself predefines only amp, lt, gt, quot and apos, so &nbsp; is unknown with or without a
  // DOCTYPE naming a DTD. Dropping such a reference would silently change the string, so it must
  // be an error.
  const std::string cases[] = {
      laughs,
      "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>",
      // Declared but never used: still refused.
      "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>x</string></plist>",
      "<!DOCTYPE plist SYSTEM \"plist.dtd\" [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
      "<plist><string>&x;</string></plist>",
      "<!DOCTYPE plist [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]><plist><true/></plist>",
      "<!DOCTYPE plist [<!ENTITY u SYSTEM \"u.bin\" NDATA n><!NOTATION n SYSTEM \"n\">]><plist><true/></plist>",
      // An entity the document may expect from its external DTD: never skipped silently.
      "<!DOCTYPE plist SYSTEM \"file:///etc/plist.dtd\"><plist><string>a&ext;b</string></plist>",
      std::string(kHeader) + "<string>&nbsp;</string></plist>",
      "<plist><string>&nbsp;</string></plist>",
  };
  for (const auto& text : cases) {
    EXPECT_EQ(readError(text), Code::Malformed) << text;
  }
}

TEST(XmlPlistReader, NeverReadsExternalEntities) {
  tessaloom::testing::TempDir dir;
  const auto secret = dir / "secret.txt";
  // The file really exists and holds a recognisable word. With a missing file the reads below
  // would fail anyway and prove nothing.
  tessaloom::testing::writeFile(secret, "SECRET");
  const std::string url = "file://" + secret.string();
  const std::string texts[] = {
      "<!DOCTYPE plist [<!ENTITY x SYSTEM \"" + url + "\">]><plist><string>&x;</string></plist>",
      "<!DOCTYPE plist SYSTEM \"" + url + "\"><plist><string>&x;</string></plist>",
  };
  for (const auto& text : texts) {
    // Keeps the whole error and not just its code, because the message is checked too.
    const auto error = thrownError<PlistError>([&] { readText(text); });
    if (!error) {
      ADD_FAILURE() << "read: " << text;
      // There is no error object to inspect when the text was read, so the checks below must be
      // skipped for this row.
      continue;
    }
    EXPECT_EQ(error->errorCase(), Code::Malformed);
    // Even a refused document must not carry the file's content out through its error message.
    EXPECT_EQ(std::string(error->what()).find("SECRET"), std::string::npos);
  }
  // A document naming an external DTD reads without it.
  EXPECT_EQ(readText("<!DOCTYPE plist SYSTEM \"" + url + "\"><plist><string>ok</string></plist>"), Value("ok"));
}

TEST(XmlPlistReader, BoundsHoldExactlyAtTheLimit) {
  struct Case {
    std::string body;
    ReadLimits limits;
    std::optional<Code> code;
  };
  // Each of these objects lowers a single bound and leaves the others at their defaults, so a row
  // can only hit the bound it is meant for.
  ReadLimits values;
  values.maxValues = 3;
  ReadLimits depth;
  depth.maxDepth = 2;
  ReadLimits strings;
  strings.maxStringBytes = 4;
  ReadLimits keys;
  keys.maxKeyBytes = 3;
  ReadLimits data4;
  data4.maxDataBytes = 4;
  ReadLimits data3;
  data3.maxDataBytes = 3;
  // With maxValues 3, an array of two booleans counts 1 + 2 = 3 and passes; a third boolean makes
  // 4. With maxDepth 2, nested arrays may sit at depths 0, 1 and 2, but a value inside the third
  // is at depth 3. Each &#233; is two UTF-8 bytes, so two of them fill a limit of 4. The pieces a,
  // &, b, c and d add up to 5 bytes, though they arrive as separate runs. AAECAw== and AAECAwQ=
  // are equally long yet yield 4 and 5 bytes, so the padding has to be taken into account.
  const Case cases[] = {
      // Root, elements and dictionary values count; keys do not.
      {"<array><true/><true/></array>", values, std::nullopt},
      {"<array><true/><true/><true/></array>", values, Code::TooManyValues},
      {"<dict><key>a</key><true/><key>b</key><true/></dict>", values, std::nullopt},
      {"<dict><key>a</key><true/><key>b</key><array><true/></array></dict>", values, Code::TooManyValues},
      {"<array><array/><array/></array>", values, std::nullopt},
      // The root has depth 0.
      {"<array><array><true/></array></array>", depth, std::nullopt},
      {"<array><array><array/></array></array>", depth, std::nullopt},
      {"<array><array><array><true/></array></array></array>", depth, Code::TooDeep},
      {"<dict><key>a</key><dict><key>b</key><true/></dict></dict>", depth, std::nullopt},
      {"<dict><key>a</key><dict><key>b</key><array><true/></array></dict></dict>", depth, Code::TooDeep},
      // String bytes are UTF-8 bytes, counted after references are replaced.
      {"<string>abcd</string>", strings, std::nullopt},
      {"<string>abcde</string>", strings, Code::StringTooLong},
      {"<string>&#233;&#233;</string>", strings, std::nullopt},
      {"<string>&#233;&#233;a</string>", strings, Code::StringTooLong},
      {"<string>a&amp;b<![CDATA[c]]>d</string>", strings, Code::StringTooLong},
      {"<dict><key>abcdefgh</key><true/></dict>", strings, std::nullopt},
      {"<dict><key>abc</key><string>abcdefgh</string></dict>", keys, std::nullopt},
      {"<dict><key>abcd</key><true/></dict>", keys, Code::KeyTooLong},
      // Decoded data bytes; the Base64 text is bounded before decoding.
      {"<data>AAECAw==</data>", data4, std::nullopt},
      {"<data>\n AAEC\n Aw==\n </data>", data4, std::nullopt},
      {"<data>AAECAwQ=</data>", data4, Code::DataTooLong},
      {"<data>AAECAwQ</data>", data4, Code::DataTooLong},
      {"<data>AAEC</data>", data3, std::nullopt},
      {"<data>AAECAw</data>", data3, Code::DataTooLong},
      {"<data>AAECAw==</data>", data3, Code::DataTooLong},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readError(doc(c.body), c.limits), c.code) << c.body;
  }
}

TEST(XmlPlistReader, InputSizeIsCheckedFirst) {
  const std::string text = doc("<true/>");
  ReadLimits limits;
  // The bound covers the whole input, header and closing tag included, and is inclusive: a
  // document of exactly maxBytes is read, and one byte less room refuses it.
  limits.maxBytes = text.size();
  EXPECT_EQ(readText(text, limits), Value(true));
  limits.maxBytes = text.size() - 1;
  EXPECT_EQ(readError(text, limits), Code::TooLarge);
  // No input at all has its own code, distinct from the Malformed given to a document that has a
  // header but no value.
  EXPECT_EQ(readError(""), Code::Empty);
}

TEST(XmlPlistReader, BoundsFailWhileTheDocumentStreams) {
  // Neither document is complete: the bound is hit before the parse could fail on that.
  ReadLimits limits;
  // The string runs to 1000 bytes against a limit of 10 and is never closed. A reader that checked
  // lengths only at the end tag would report Malformed here.
  limits.maxStringBytes = 10;
  EXPECT_EQ(readError(std::string(kHeader) + "<string>" + std::string(1000, 'a'), limits), Code::StringTooLong);
  // maxStringBytes is still 10 at this point, so the expected code also shows that text inside a
  // data element is not measured as a string.
  limits.maxDataBytes = 3;
  EXPECT_EQ(readError(std::string(kHeader) + "<data>" + std::string(1000, 'A'), limits), Code::DataTooLong);

  std::string deep = std::string(kHeader);
  // One million copies of the seven characters "<array>" make the 7,000,000 bytes reserved here,
  // which avoids repeated reallocation.
  deep.reserve(deep.size() + 7'000'000);
  for (int i = 0; i < 1'000'000; ++i) deep += "<array>";
  // Runs with the default limits, so these must admit about 7 MB of input and must reach the depth
  // bound before the value count. A reader that recursed for each element without a bound could
  // exhaust its stack on this input.
  EXPECT_EQ(readError(deep), Code::TooDeep);
}

TEST(XmlPlistWriter, WritesTheExactDocument) {
  // The entries are deliberately not in alphabetical order: the writer must emit them in the order
  // given here.
  const Value root(Dictionary{
      {"name", Value("A & B <C>")},
      {"count", Value::integer(-3)},
      {"ratio", Value::real(0.5)},
      {"on", Value(true)},
      {"blob", bytesValue("Hello")},
      {"when", Value::date(730900800.75)},
      {"ref", Value(Uid{7})},
      {"list", Value(Array{Value(false), Value(Array{}), Value(Dictionary{}), Value("")})},
  });
  // Details that are easy to break: the root is not indented although it sits inside plist, and
  // each level below adds one tab. Empty arrays and dictionaries use the short form, but an empty
  // string is written as a pair of tags. The .75 of the date is dropped, and a Uid becomes a
  // dictionary with the single key CF$UID.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>name</key>\n"
      "\t<string>A &amp; B &lt;C&gt;</string>\n"
      "\t<key>count</key>\n"
      "\t<integer>-3</integer>\n"
      "\t<key>ratio</key>\n"
      "\t<real>0.5</real>\n"
      "\t<key>on</key>\n"
      "\t<true/>\n"
      "\t<key>blob</key>\n"
      "\t<data>SGVsbG8=</data>\n"
      "\t<key>when</key>\n"
      "\t<date>2024-02-29T12:00:00Z</date>\n"
      "\t<key>ref</key>\n"
      "\t<dict>\n"
      "\t\t<key>CF$UID</key>\n"
      "\t\t<integer>7</integer>\n"
      "\t</dict>\n"
      "\t<key>list</key>\n"
      "\t<array>\n"
      "\t\t<false/>\n"
      "\t\t<array/>\n"
      "\t\t<dict/>\n"
      "\t\t<string></string>\n"
      "\t</array>\n"
      "</dict>\n"
      "</plist>\n";
  EXPECT_EQ(written(root), expected);
}

TEST(XmlPlistWriter, ScalarTexts) {
  struct Case {
    Value value;
    std::string body;
  };
  // Dates round down, not toward zero: -0.5 gives 23:59:59 of the day before, and 252423993599.5
  // still fits in year 9999. NaN loses its sign, matching the reader, which refuses "-nan". A
  // carriage return is written as &#13; because a raw one would be read back as a line feed; tab
  // and line feed need no such care.
  const Case cases[] = {
      {Value::real(1.5), "<real>1.5</real>\n"},
      {Value::real(0.1), "<real>0.1</real>\n"},
      {Value::real(1.0), "<real>1</real>\n"},
      {Value::real(-0.0), "<real>-0</real>\n"},
      {Value::real(1e100), "<real>1e+100</real>\n"},
      {Value::real(5e-324), "<real>5e-324</real>\n"},
      {Value::real(kNan), "<real>nan</real>\n"},
      {Value::real(-kNan), "<real>nan</real>\n"},
      {Value::real(kInf), "<real>+infinity</real>\n"},
      {Value::real(-kInf), "<real>-infinity</real>\n"},
      {Value::integer(std::numeric_limits<int64_t>::min()), "<integer>-9223372036854775808</integer>\n"},
      {Value::unsignedInteger(std::numeric_limits<uint64_t>::max()), "<integer>18446744073709551615</integer>\n"},
      {Value::date(0), "<date>2001-01-01T00:00:00Z</date>\n"},
      {Value::date(0.999), "<date>2001-01-01T00:00:00Z</date>\n"},
      {Value::date(-0.5), "<date>2000-12-31T23:59:59Z</date>\n"},
      {Value::date(-63113904000.0), "<date>0001-01-01T00:00:00Z</date>\n"},
      {Value::date(252423993599.5), "<date>9999-12-31T23:59:59Z</date>\n"},
      {Value::date(-978307200.0), "<date>1970-01-01T00:00:00Z</date>\n"},
      {Value("tab\tline\ncr\r>"), "<string>tab\tline\ncr&#13;&gt;</string>\n"},
      {Value("\x7F\xEF\xBF\xBD"), "<string>\x7F\xEF\xBF\xBD</string>\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writtenBody(c.value), c.body);
  }
  // Long data stays on one line.
  std::string base64;
  // Three x bytes encode to the four characters eHh4, so 300 bytes give 100 groups, 400 characters
  // with no padding and no line break.
  for (int i = 0; i < 100; ++i) base64 += "eHh4";
  EXPECT_EQ(writtenBody(bytesValue(std::string(300, 'x'))), "<data>" + base64 + "</data>\n");
}

TEST(XmlPlistWriter, RefusesWhatXmlCannotCarry) {
  // XML 1.0 has no way to write these characters, not even as references: control characters other
  // than tab, LF and CR, surrogates, U+FFFE and U+FFFF. Invalid UTF-8 is refused as well, and keys
  // and nested items are held to the same rule. The finite dates lie one second outside years 0001
  // to 9999, which is as far as four digits reach. The string with a zero byte needs its explicit
  // length, or it would end after the a.
  const Value cases[] = {
      Value("\x01"),
      Value(std::string("a\0b", 3)),
      Value("a\x1F"),
      Value("\xFF"),
      Value("\xC3"),
      Value("\xED\xA0\x80"),   // an encoded surrogate
      Value("\xEF\xBF\xBE"),   // U+FFFE
      Value("x\xEF\xBF\xBF"),  // U+FFFF
      Value(Dictionary{{"k\x02", Value(true)}}),
      Value(Dictionary{{"\xFF", Value(true)}}),
      Value(Array{Value(true), Value("\x0B")}),
      Value::date(-63113904001.0),
      Value::date(252423993600.0),
      Value::date(kNan),
      Value::date(kInf),
      Value::date(-kInf),
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Reports the index because many of these values hold bytes that do not print.
    EXPECT_EQ(writeError(cases[i]), Code::UnsupportedValue) << "case " << i;
  }
}

TEST(XmlPlistWriter, RoundTripsEveryKind) {
  Data bytes;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
  // Holds only values that survive unchanged: dates are whole seconds, since fractions are dropped
  // on writing, and Uid is left out because it reads back as a dictionary. Data lengths 0 to 3
  // cover each Base64 padding, and 256 bytes leave one over after 85 groups of three. The "]]>"
  // depends on the writer escaping ">", as XML forbids that sequence in plain text.
  const Value root(Dictionary{
      {"strings", Value(Array{Value(""), Value("  padded  "), Value("a & b <c> ]]> \"q\" 'a'"),
                              Value("tab\tnew\nline\r\ncr\r"), Value("\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD")})},
      {"integers",
       Value(Array{Value::integer(0), Value::integer(-1), Value::integer(std::numeric_limits<int64_t>::min()),
                   Value::integer(std::numeric_limits<int64_t>::max()),
                   Value::unsignedInteger(std::numeric_limits<uint64_t>::max())})},
      {"reals",
       Value(Array{Value::real(0.0), Value::real(-0.0), Value::real(0.1), Value::real(1e300), Value::real(5e-324),
                   Value::real(-123.456), Value::real(kNan), Value::real(kInf), Value::real(-kInf)})},
      {"booleans", Value(Array{Value(true), Value(false)})},
      {"dates", Value(Array{Value::date(0), Value::date(-1), Value::date(730900800), Value::date(-63113904000.0),
                            Value::date(252423993599.0)})},
      {"data", Value(Array{bytesValue(""), bytesValue("a"), bytesValue("ab"), bytesValue("abc"), Value(bytes)})},
      {"nested", Value(Dictionary{{"empty array", Value(Array{})},
                                  {"empty dict", Value(Dictionary{})},
                                  {"deep", Value(Array{Value(Array{Value(Dictionary{{"x", Value("y")}})})})}})},
      {"", Value("empty key")},
      {"<&>", Value("odd key")},
  });
  EXPECT_EQ(readXml(writeXml(root)), root);
}

TEST(XmlPlistWriter, UidReadsBackAsDictionary) {
  // The conversion goes one way: the reader gives no special meaning to CF$UID, so code that needs
  // a Uid after reading XML has to recognise this dictionary itself.
  const Value expected(Dictionary{{"CF$UID", Value::integer(42)}});
  EXPECT_EQ(readXml(writeXml(Value(Uid{42}))), expected);
}
