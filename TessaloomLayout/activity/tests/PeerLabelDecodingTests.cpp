/*
 * Checks how a device name is read from keyed-archive property lists, binary or XML, and what
 * makes a blob yield none. peerDisplayName goes through the blobs in order, takes the
 * ModifiedByDevice entry, follows a reference into the object array where the entry is not text
 * itself, and returns the first usable label after trimming. uidFromXML and keyedArchiveUID cover
 * the reference number, including the strict XML shape it must come in. A refusal is an empty
 * optional without a reason, so many tests try both sides of a limit to show which rule applied.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/PeerLabelDecoding.h"
#include "platform/plist/PlistCodec.h"
#include "platform/time/MonotonicClock.h"
#include "test-support/ActivityStoreFixtures.h"
#include "test-support/TempDir.h"

namespace tessaloom::activity {
namespace {

namespace tt = tessaloom::testing;
using namespace PeerLabelDecoding;
using plist::Array;
using plist::Dictionary;
using plist::Uid;
using plist::Value;
using tt::ArchiveForm;

constexpr uint64_t kNoDeadline = UINT64_MAX;

std::optional<std::string> labelOf(std::vector<std::vector<uint8_t>> blobs, uint64_t deadline = kNoDeadline) {
  return peerDisplayName(blobs, deadline);
}

// The outer vector type is spelled out because a bare {blob} could also be taken as a copy of blob
// and lead back to this overload.
std::optional<std::string> labelOf(const std::vector<uint8_t>& blob) {
  return labelOf(std::vector<std::vector<uint8_t>>{blob});
}

std::optional<uint64_t> uidOf(const std::string& xml) {
  return uidFromXML({reinterpret_cast<const uint8_t*>(xml.data()), xml.size()});
}

// A reference is an index into this array: 3 is the name, 0 the null marker, 1 a dictionary, and 4
// the first index out of range.
const Array kObjects = {"$null", Dictionary{{"$classname", "AppLaunchMetadata"}}, "AppLaunch", "Anna's phone"};

// Builds the accepted shape around the given content. It has six elements, and the integer sits at
// depth 4; the limits in UIDXMLElementBounds are worked out from these two numbers.
std::string uidXml(const std::string& integerContent) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>ModifiedByDevice</key>"
         "<dict><key>CF$UID</key><integer>" +
         integerContent + "</integer></dict></dict></plist>\n";
}

// ---------------------------------------------------------------------------------------
// Labels of a peer

TEST(PeerLabelDecoding, ADirectStringIsTrimmed) {
  for (ArchiveForm form : {ArchiveForm::binary, ArchiveForm::xml}) {
    EXPECT_EQ(labelOf(tt::keyedArchive("  Anna's phone \n", kObjects, form)), "Anna's phone");
  }
}

TEST(PeerLabelDecoding, AReferenceResolvesToAnObjectString) {
  struct Case {
    const char* name;
    Value modifiedBy;
    std::optional<std::string> label;
  };
  // A real number counts as a reference when it is whole. Cutting or rounding 2.5 would reach
  // object 2 or 3, both of them text, so the empty result shows that it is refused outright.
  const std::vector<Case> cases = {
      {"UID 3 of four objects", Value(Uid{3}), "Anna's phone"},
      {"UID 4 of four objects", Value(Uid{4}), std::nullopt},
      {"UID to a dictionary", Value(Uid{1}), std::nullopt},
      {"CF$UID integer 3", Dictionary{{"CF$UID", Value::integer(3)}}, "Anna's phone"},
      {"CF$UID integer 4", Dictionary{{"CF$UID", Value::integer(4)}}, std::nullopt},
      {"CF$UID integer -1", Dictionary{{"CF$UID", Value::integer(-1)}}, std::nullopt},
      {"CF$UID real 3.0", Dictionary{{"CF$UID", Value::real(3.0)}}, "Anna's phone"},
      {"CF$UID real 2.5", Dictionary{{"CF$UID", Value::real(2.5)}}, std::nullopt},
      {"CF$UID real -0.5", Dictionary{{"CF$UID", Value::real(-0.5)}}, std::nullopt},
      {"CF$UID boolean", Dictionary{{"CF$UID", true}}, std::nullopt},
      {"CF$UID text", Dictionary{{"CF$UID", "3"}}, std::nullopt},
      {"dictionary without CF$UID", Dictionary{{"uid", Value::integer(3)}}, std::nullopt},
      {"a number", Value::integer(3), std::nullopt},
      {"an array", Array{Value(Uid{3})}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(labelOf(tt::keyedArchive(c.modifiedBy, kObjects, ArchiveForm::binary)), c.label);
    // Binary-only values (UIDs) read back from XML as CF$UID dictionaries.
    EXPECT_EQ(labelOf(tt::keyedArchive(c.modifiedBy, kObjects, ArchiveForm::xml)), c.label);
  }
}

TEST(PeerLabelDecoding, TheFirstOfTwoBlobsWithALabelWins) {
  // Object 0 is the null marker and gives no label, so the search moves on to the next blob. The
  // direct text $null below is treated the same way.
  const auto null = tt::keyedArchive(Value(Uid{0}), kObjects);
  const auto named = tt::deviceLabelArchive("Second phone");
  EXPECT_EQ(labelOf({null, named}), "Second phone");
  EXPECT_EQ(labelOf({tt::deviceLabelArchive("First"), named}), "First");
  EXPECT_EQ(labelOf({tt::keyedArchive("$null", kObjects), named}), "Second phone");
  EXPECT_EQ(labelOf({std::vector<uint8_t>{}, named}), "Second phone");
  // Only two blobs are looked at.
  EXPECT_EQ(labelOf({null, null, named}), std::nullopt);
  EXPECT_EQ(labelOf(std::vector<std::vector<uint8_t>>{}), std::nullopt);
}

// A control character inside the name refuses the whole label and is not stripped out. The first
// name needs its length of 10, or the string would end at the NUL. U+0085 shows that controls
// beyond ASCII count too.
TEST(PeerLabelDecoding, LabelsWithControlCharactersAreRejected) {
  for (const std::string& name : {std::string("Anna\0phone", 10), std::string("Anna\x1B[31m"),
                                  std::string("Anna\x7Fphone"), std::string("Anna\u0085phone")}) {
    EXPECT_EQ(labelOf(tt::deviceLabelArchive(name)), std::nullopt) << name;
  }
  // Tabs and newlines at the ends are trimmed, not refused.
  EXPECT_EQ(labelOf(tt::deviceLabelArchive("\tAnna\r\n")), "Anna");
}

TEST(PeerLabelDecoding, BlobsOverSixteenKibibytesAreNotParsed) {
  // XML allows white space after the root, so padding to the exact size leaves the blob readable.
  // A binary property list has its trailer at the very end and would break.
  std::vector<uint8_t> blob = tt::deviceLabelArchive("Anna", ArchiveForm::xml);
  ASSERT_LT(blob.size(), 16384u);
  blob.resize(16384, '\n');  // white space after the root element
  EXPECT_EQ(labelOf(blob), "Anna");
  blob.push_back('\n');
  EXPECT_EQ(labelOf(blob), std::nullopt);
}

TEST(PeerLabelDecoding, ABlobPastTheDeadlineIsSkipped) {
  const uint64_t past = monotonic::nowNanoseconds() - 1;
  EXPECT_EQ(labelOf({tt::deviceLabelArchive("Anna")}, past), std::nullopt);
}

TEST(PeerLabelDecoding, OnlyTheKeyedArchiveFormIsRead) {
  // Starts from a complete archive and lets edit spoil one entry. The unedited call below must
  // give a label, or the refusals in the table would prove nothing.
  auto archive = [](auto edit) {
    Dictionary d{
        {"$archiver", "NSKeyedArchiver"},
        {"$objects", kObjects},
        {"$top", Dictionary{{"ModifiedByDevice", Value(Uid{3})}}},
    };
    edit(d);
    return plist::writeBinary(Value(std::move(d)));
  };
  EXPECT_EQ(labelOf(archive([](Dictionary&) {})), "Anna's phone");

  // 509 fillers and the four real objects make 513, and dropping the last filler gives the allowed
  // 512. The real ones stay in front so that reference 3 still finds the name.
  Array many(509, Value("filler"));
  many.insert(many.begin(), kObjects.begin(), kObjects.end());  // 513 objects
  Array most(many.begin(), many.end() - 1);
  EXPECT_EQ(labelOf(archive([&](Dictionary& d) { d.set("$objects", most); })), "Anna's phone");

  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  };
  const std::vector<Case> cases = {
      {"another archiver", archive([](Dictionary& d) { d.set("$archiver", "NSArchiver"); })},
      {"archiver not text", archive([](Dictionary& d) { d.set("$archiver", Value::integer(1)); })},
      {"513 objects", archive([&](Dictionary& d) { d.set("$objects", many); })},
      {"objects not an array", archive([](Dictionary& d) { d.set("$objects", Dictionary{}); })},
      {"top without ModifiedByDevice", archive([](Dictionary& d) {
         d.set("$top", Dictionary{{"root", Value(Uid{3})}});
       })},
      {"top not a dictionary", archive([](Dictionary& d) { d.set("$top", Array{}); })},
      {"root an array", plist::writeBinary(Value(Array{"Anna"}))},
      {"not a property list", {'h', 'e', 'l', 'l', 'o'}},
      {"a truncated archive",
       [] {
         auto b = tt::deviceLabelArchive("Anna");
         // Losing the last three bytes refuses the archive as a whole; no name is salvaged from
         // what is left.
         b.resize(b.size() - 3);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(labelOf(c.blob), std::nullopt) << c.name;
  }
}

TEST(PeerLabelDecoding, NormalizedLabel) {
  struct Case {
    std::optional<std::string> input;
    std::optional<std::string> label;
  };
  // Trimming comes before the length check: 512 letters with white space around them pass, 513
  // bare ones do not. It also removes wide spaces such as U+2003, and text that is empty
  // afterwards counts as no label.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \n\t\u2003", std::nullopt},
      {std::string(512, 'a'), std::string(512, 'a')},
      {"  " + std::string(512, 'a') + "\n", std::string(512, 'a')},  // the bound counts the trimmed text
      {std::string(513, 'a'), std::nullopt},
      {std::string(170, 'a') + "\u00E9", std::string(170, 'a') + "\u00E9"},
      {"Anna\u200Bphone", "Anna\u200Bphone"},  // a format character, not a control
      {"Anna\nphone", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizedLabel(c.input), c.label) << c.input.value_or("<none>");
  }
}

// ---------------------------------------------------------------------------------------
// UID numbers from the XML form

TEST(PeerLabelDecoding, KeyedArchiveUIDReadsOnlyUIDReferences) {
  // A dictionary is a reference when CF$UID is its sole key, so the extra x below makes it
  // ordinary data. Zero is a valid number here, even though object 0 gives no label.
  EXPECT_EQ(keyedArchiveUID(Value(Uid{3})), 3u);
  EXPECT_EQ(keyedArchiveUID(Value(Uid{0})), 0u);
  EXPECT_EQ(keyedArchiveUID(Value(Dictionary{{"CF$UID", Value::integer(9)}})), 9u);
  EXPECT_EQ(keyedArchiveUID(Value(Dictionary{{"CF$UID", true}})), std::nullopt);
  EXPECT_EQ(keyedArchiveUID(Value(Dictionary{{"CF$UID", Value::integer(9)}, {"x", "y"}})), std::nullopt);
  EXPECT_EQ(keyedArchiveUID(Value("3")), std::nullopt);
  EXPECT_EQ(keyedArchiveUID(Value(std::string("a\x01"))), std::nullopt);  // XML cannot carry it
  EXPECT_EQ(keyedArchiveUID(Value(Uid{UINT64_MAX})), std::nullopt);
}

TEST(PeerLabelDecoding, UIDNumberText) {
  struct Case {
    const char* text;
    std::optional<uint64_t> number;
  };
  // One sign and leading zeros are accepted, but the value must stay below 9223372036854775807,
  // the largest signed 64-bit number. XML markup is resolved first, so the digits on either side
  // of a comment join to 12, and the character reference for 0x35 is the digit 5.
  const Case cases[] = {
      {"3", 3},
      {" \n\t42\n ", 42},
      {"+7", 7},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775806", 9223372036854775806u},
      {"9223372036854775807", std::nullopt},  // the largest value itself
      {"9223372036854775808", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"3.0", std::nullopt},
      {"+-3", std::nullopt},
      {"<![CDATA[12]]>", 12},
      {"1<!-- a comment -->2", 12},
      {"&#x35;", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uidOf(uidXml(c.text)), c.number) << c.text;
  }
}

TEST(PeerLabelDecoding, UIDXMLMustHaveExactlyTheReferenceShape) {
  const std::string prefix = "<plist version=\"1.0\">";
  // Near misses of the accepted shape: a second key, a changed letter or added space in a key,
  // another element type, a missing number, something after the dictionary, another root, an
  // unclosed root and no text.
  const std::string cases[] = {
      "<plist><dict><key>ModifiedByDevice</key><dict><key>CF$UID</key><integer>1</integer></dict>"
      "<key>x</key></dict></plist>",
      "<plist><dict><key>modifiedByDevice</key><dict><key>CF$UID</key><integer>1</integer></dict></dict></plist>",
      "<plist><dict><key>ModifiedByDevice</key><dict><key>CF$UID</key><string>1</string></dict></dict></plist>",
      "<plist><dict><key>ModifiedByDevice</key><dict><key>CF$UID </key><integer>1</integer></dict></dict></plist>",
      "<plist><dict><key>ModifiedByDevice</key><array><key>CF$UID</key><integer>1</integer></array></dict></plist>",
      "<plist><dict><key>ModifiedByDevice</key><dict><key>CF$UID</key></dict></dict></plist>",
      "<plist><dict><key>ModifiedByDevice</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>"
      "<true/></plist>",
      "<list><dict><key>ModifiedByDevice</key><dict><key>CF$UID</key><integer>1</integer></dict></dict></list>",
      "<plist><dict><key>ModifiedByDevice</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>",
      "",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(uidOf(text), std::nullopt) << text;
  }
}

// The reference shape with `extra` inside the integer element: its own depth is 4.
std::string withInsideInteger(const std::string& extra) { return uidXml("5" + extra); }

std::string nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) open += "<a>", close += "</a>";
  return open + close;
}

TEST(PeerLabelDecoding, UIDXMLElementBounds) {
  // The integer is at depth 4, so eight more levels reach 12, the limit. That makes 6 + 8 = 14
  // elements, well below 32, so depth alone decides. Elements inside the integer do not disturb
  // its number.
  EXPECT_EQ(uidOf(withInsideInteger(nested(8))), 5u);            // 12 open at once
  EXPECT_EQ(uidOf(withInsideInteger(nested(9))), std::nullopt);  // 13
  std::string siblings;
  // Siblings stay at depth 5 and raise just the element count: six in the shape plus 26 make 32.
  for (int i = 0; i < 26; ++i) siblings += "<a/>";
  EXPECT_EQ(uidOf(withInsideInteger(siblings)), 5u);                     // 32 elements
  EXPECT_EQ(uidOf(withInsideInteger(siblings + "<a/>")), std::nullopt);  // 33
}

TEST(PeerLabelDecoding, UIDXMLSizeBound) {
  std::string text = uidXml("5");
  // Trailing spaces keep the text well-formed, so the one added below is refused for size: 131072
  // bytes, or 128 KiB, is the limit.
  text.resize(131072, ' ');
  EXPECT_EQ(uidOf(text), 5u);
  text.push_back(' ');
  EXPECT_EQ(uidOf(text), std::nullopt);
}

TEST(PeerLabelDecoding, UIDXMLNeverFetchesExternalEntities) {
  tt::TempDir dir;
  const auto secret = dir / "number.txt";
  // The file holds 7 while the documents say 5, so a fetch could be told apart from the right
  // answer.
  tt::writeFile(secret, "7");
  const std::string url = "file://" + secret.string();
  const std::string body = "<plist version=\"1.0\"><dict><key>ModifiedByDevice</key><dict><key>CF$UID</key><integer>";
  const std::string end = "</integer></dict></dict></plist>";

  // Declared and never referenced: the document is read, the file is not.
  EXPECT_EQ(uidOf("<!DOCTYPE plist [<!ENTITY ext SYSTEM \"" + url + "\">]>" + body + "5" + end), 5u);
  EXPECT_EQ(uidOf("<!DOCTYPE plist SYSTEM \"" + url + "\">" + body + "5" + end), 5u);
  // The parameter entity is used within the declarations, yet it is passed over and the number
  // still read.
  EXPECT_EQ(uidOf("<!DOCTYPE plist [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]>" + body + "5" + end), 5u);
  // Referenced: the parse fails instead of reading it.
  EXPECT_EQ(uidOf("<!DOCTYPE plist [<!ENTITY ext SYSTEM \"" + url + "\">]>" + body + "&ext;" + end), std::nullopt);
  EXPECT_EQ(uidOf("<!DOCTYPE plist SYSTEM \"" + url + "\">" + body + "&ext;" + end), std::nullopt);
  // Internal entities are refused outright, used or not.
  EXPECT_EQ(uidOf("<!DOCTYPE plist [<!ENTITY n \"5\">]>" + body + "&n;" + end), std::nullopt);
  // Nothing refers to the entity here and the number is a plain 5, so the declaration alone causes
  // the refusal.
  EXPECT_EQ(uidOf("<!DOCTYPE plist [<!ENTITY n \"5\">]>" + body + "5" + end), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::activity
