/*
 * Checks how raw property list bytes become an evidence record, which either gives a reason for
 * refusal or lists the few reviewed fields that passed their checks. Tests build a value tree,
 * encode it as binary or XML and compare the record's text or its reason. Limits on byte size,
 * depth and value count refuse the evidence as a whole. Below those limits each key is judged
 * alone: an unreviewed key only raises a flag, and a reviewed key with a bad value is listed by
 * name without its value.
 */
#include "TessaloomApp/agent/projections/AgentSourceEvidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::agent {
namespace {

using plist::Value;

// The same tree can be written in both forms, so a test can show that a limit or result does not
// depend on the format.
enum class Form { binary, xml };

std::vector<uint8_t> encoded(const Value& root, Form form = Form::binary) {
  return form == Form::binary ? plist::writeBinary(root) : plist::writeXml(root);
}

JSONValue evidence(const Value& root, Form form = Form::binary) { return sourceEvidenceJSON(encoded(root, form)); }

// Takes the bytes as they are, for input that no property list writer would produce. The temporary
// string lives until the end of the return expression, so its bytes last through the conversion.
JSONValue evidenceOf(std::string_view text) { return sourceEvidenceJSON(plist::bytesOf(std::string(text))); }

std::string json(const JSONValue& value) { return value.encode(JSONWriteOptions::mcp()); }

// An available record has no reason member. The placeholder lets one table hold both accepted and
// refused cases.
std::string reasonOf(const JSONValue& record) {
  const std::string* reason = record.member("reason").stringValue();
  return reason ? *reason : "(available)";
}

// A root dictionary {"a": [[...[leaf]...]]} whose leaf sits at `depth` (the root at 0).
Value nestedTo(size_t depth) {
  Value value = Value::integer(1);
  // Each pass wraps the value in one more array. For depth 3 it runs twice, which puts the root at
  // 0, arrays at 1 and 2 and the integer at 3. Depth 1 needs no array, as the dictionary already
  // puts its value there.
  for (size_t d = depth; d > 1; --d) value = Value(plist::Array{std::move(value)});
  return Value(plist::Dictionary{{"a", std::move(value)}});
}

// A root dictionary with `leaves` integer values.
Value withLeaves(size_t leaves) {
  plist::Dictionary root;
  root.reserve(leaves);
  // The keys must differ, since a repeated key would not add another value and the count would
  // fall short.
  for (size_t i = 0; i < leaves; ++i) root.set("k" + std::to_string(i), Value::integer(0));
  return Value(std::move(root));
}

// A binary property list of exactly `size` bytes: a dictionary holding one data value.
std::vector<uint8_t> binaryOfSize(size_t size) {
  // 64 bytes is only a first guess at the format's overhead, which the loop corrects. The size
  // must be above 64, or this unsigned subtraction wraps around.
  size_t dataBytes = size - 64;
  for (;;) {
    std::vector<uint8_t> bytes = plist::writeBinary(Value(plist::Dictionary{{"d", Value(plist::Data(dataBytes, 7))}}));
    if (bytes.size() == size) return bytes;
    // Moves the data length by the amount missed. With an overhead of 50 and a target of 1000, the
    // first try holds 936 data bytes and gives 986, so 14 are added and the next try fits. If the
    // result is too long, the unsigned difference wraps and the addition still shortens the data.
    // It loops because the overhead can itself change with the length.
    dataBytes += size - bytes.size();
  }
}

// Empty input has its own reason. A readable list whose root is not a dictionary gets the same
// reason as bytes that cannot be read, and the old text form is refused even though it describes a
// dictionary. An empty XML dictionary is still accepted.
TEST(AgentSourceEvidence, RefusalsNameTheirReason) {
  EXPECT_EQ(json(sourceEvidenceJSON({})), R"({"available":false,"reason":"noEvidence"})");
  const struct {
    const char* name;
    JSONValue record;
    const char* reason;
  } cases[] = {
      {"root array", evidence(Value(plist::Array{Value::integer(1)})), "propertyListNotRecognized"},
      {"root string", evidence(Value("text")), "propertyListNotRecognized"},
      {"not a property list", evidenceOf("hello, world"), "propertyListNotRecognized"},
      {"truncated binary", evidenceOf("bplist00\xd1\x01"), "propertyListNotRecognized"},
      {"old text form", evidenceOf("{ ProductType = iPhone15,2; }"), "propertyListNotRecognized"},
      {"XML dictionary", evidence(Value(plist::Dictionary{}), Form::xml), "(available)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reasonOf(c.record), c.reason) << c.name;
  }
}

TEST(AgentSourceEvidence, ByteSizeIsBoundedBeforeDecoding) {
  const std::vector<uint8_t> atLimit = binaryOfSize(SourceEvidenceLimits::maxBytes);
  // States the limit as a number, 1024 * 1024, so that changing the constant alone fails the test.
  // The limit is inclusive: exactly this size is still accepted.
  ASSERT_EQ(atLimit.size(), 1'048'576u);
  EXPECT_EQ(json(sourceEvidenceJSON(atLimit)), R"({"available":true,"fields":{},"withheldUnreviewedFields":true})");
  // Also a well-formed property list: only its size refuses it.
  const std::vector<uint8_t> overLimit = binaryOfSize(SourceEvidenceLimits::maxBytes + 1);
  EXPECT_EQ(json(sourceEvidenceJSON(overLimit)), R"({"available":false,"reason":"evidenceExceedsReviewLimit"})");
}

// Both limits are inclusive and tested on either side. Depth counts the root as 0 and allows 24.
// The value count includes the root but not the keys, so 16,383 leaves make the permitted 16,384
// values and one more leaf is refused.
TEST(AgentSourceEvidence, DepthAndValueCountAreBoundedInBothFormats) {
  const struct {
    const char* name;
    Value root;
    const char* reason;
  } cases[] = {
      {"deepest value at depth 24", nestedTo(24), "(available)"},
      {"a value at depth 25", nestedTo(25), "propertyListExceedsReviewLimit"},
      {"16,383 leaves and the root", withLeaves(16'383), "(available)"},
      {"16,384 leaves and the root", withLeaves(16'384), "propertyListExceedsReviewLimit"},
  };
  for (const auto& c : cases) {
    for (Form form : {Form::binary, Form::xml}) {
      EXPECT_EQ(reasonOf(evidence(c.root, form)), c.reason) << c.name << (form == Form::xml ? " (XML)" : " (binary)");
    }
  }
}

// The record must not reveal the name of an unreviewed key, so only the flag tells that something
// was left out. withheldInvalidFields is absent because it is for reviewed keys.
TEST(AgentSourceEvidence, UnreviewedKeysAreWithheldWithoutAnInvalidList) {
  EXPECT_EQ(json(evidence(Value(plist::Dictionary{{"UniqueDeviceID", Value("0000-1111")}}))),
            R"({"available":true,"fields":{},"withheldUnreviewedFields":true})");
}

// One reviewed key with one value: forwarded (the JSON of the value) or refused (empty).
struct ReviewedCase {
  const char* key;
  Value value;
  // Empty is free to mean refusal because the JSON text of a forwarded value has at least one
  // character; even an empty string would be two quotes.
  std::string forwarded;  // compact JSON of the forwarded value; empty when refused
};

TEST(AgentSourceEvidence, ReviewedKeysForwardOnlyValuesThatPassTheirChecks) {
  // 127 + 1 + 127 characters make 255, the longest identifier accepted. The next one has a single
  // letter more and is otherwise well formed, so only its length can refuse it.
  const std::string label255 = std::string(127, 'a') + "." + std::string(127, 'b');
  const std::string label256 = std::string(128, 'a') + "." + std::string(127, 'b');
  // Rows sit on both sides of each rule. Icon counts are whole numbers from 0 to 1000: 12.0 is
  // forwarded as 12, but -0.0, true and "6" are refused. Identifiers need a dot and no empty
  // label. Names may have 1 to 1024 characters here, without slashes, control characters or the
  // invisible U+200D. A comma passes in ProductType but not in ProductVersion. The inventory
  // source must match in full, so a mere prefix of it fails.
  const ReviewedCase cases[] = {
      {"homeScreenIconRows", Value::integer(6), "6"},
      {"homeScreenIconRows", Value::integer(0), "0"},
      {"homeScreenIconRows", Value::integer(1000), "1000"},
      {"homeScreenIconRows", Value::real(12.0), "12"},
      {"homeScreenIconRows", Value::integer(1001), ""},
      {"homeScreenIconRows", Value::integer(-1), ""},
      {"homeScreenIconRows", Value::unsignedInteger(UINT64_MAX), ""},
      {"homeScreenIconRows", Value::real(6.5), ""},
      {"homeScreenIconRows", Value::real(-0.0), ""},
      {"homeScreenIconRows", Value(true), ""},
      {"homeScreenIconRows", Value("6"), ""},
      {"homeScreenIconFolderMaxPages", Value::integer(15), "15"},
      {"displayIdentifier", Value("ab.c"), R"("ab.c")"},
      {"displayIdentifier", Value("a-b.c9"), R"("a-b.c9")"},
      {"displayIdentifier", Value(label255), "\"" + label255 + "\""},
      {"displayIdentifier", Value("ab"), ""},
      {"displayIdentifier", Value("ab..c"), ""},
      {"displayIdentifier", Value(".ab"), ""},
      {"displayIdentifier", Value("ab.c_d"), ""},
      {"displayIdentifier", Value(label256), ""},
      {"displayName", Value("Work Phone"), R"("Work Phone")"},
      {"displayName", Value("a/b"), ""},
      {"displayName", Value("a\\b"), ""},
      {"displayName", Value("a\tb"), ""},
      {"displayName", Value("a\u200Db"), ""},
      {"displayName", Value(""), ""},
      {"displayName", Value(std::string(1024, 'n')), "\"" + std::string(1024, 'n') + "\""},
      {"displayName", Value(std::string(1025, 'n')), ""},
      {"displayName", Value::integer(3), ""},
      {"ProductType", Value("iPhone15,2"), R"("iPhone15,2")"},
      {"ProductType", Value("iPhone15;2"), ""},
      {"ProductVersion", Value("17.5.1"), R"("17.5.1")"},
      {"ProductVersion", Value("17,5"), ""},
      {"BuildVersion", Value("21F79"), R"("21F79")"},
      {"BuildVersion", Value("21F79\u00e9"), ""},
      {"capturedAtUTC", Value("2024-05-01T10:20:30Z"), R"("2024-05-01T10:20:30Z")"},
      {"capturedAtUTC", Value("2024-05-01T10:20:30.250Z"), R"("2024-05-01T10:20:30.250Z")"},
      {"capturedAtUTC", Value("2024-05-01 10:20:30"), ""},
      {"installedInventorySource", Value("installation-proxy-browse"), R"("installation-proxy-browse")"},
      {"installedInventorySource", Value("installation-proxy"), ""},
      {"installedInventoryRepeatEqual", Value(true), "true"},
      {"installedInventoryRepeatEqual", Value(false), "false"},
      {"installedInventoryRepeatEqual", Value::integer(1), ""},
  };
  for (const ReviewedCase& c : cases) {
    const JSONValue record = evidence(Value(plist::Dictionary{{c.key, c.value}}));
    // Each key is alone in its dictionary, so the full record is known. A pass omits
    // withheldInvalidFields, a refusal leaves fields empty and names the key, and the unreviewed
    // flag is false in both.
    const std::string expected = !c.forwarded.empty()
                                     ? std::string(R"({"available":true,"fields":{")") + c.key + "\":" + c.forwarded +
                                           R"(},"withheldUnreviewedFields":false})"
                                     : std::string(R"({"available":true,"fields":{},"withheldInvalidFields":[")") +
                                           c.key + R"("],"withheldUnreviewedFields":false})";
    EXPECT_EQ(json(record), expected) << c.key << " expecting " << (c.forwarded.empty() ? "refusal" : c.forwarded);
  }
}

TEST(AgentSourceEvidence, RefusedKeysAreListedInCodePointOrderBesideAcceptedOnes) {
  // displayName is put in first but must be listed after BuildVersion, because uppercase letters
  // have lower code points. The unknown key zeta raises only the flag, and the good column count
  // is forwarded despite the refusals beside it.
  const Value root(plist::Dictionary{
      {"displayName", Value("a/b")},
      {"zeta", Value::integer(1)},
      {"BuildVersion", Value("21,F")},
      {"homeScreenIconColumns", Value::integer(4)},
  });
  for (Form form : {Form::binary, Form::xml}) {
    EXPECT_EQ(json(evidence(root, form)),
              R"({"available":true,"fields":{"homeScreenIconColumns":4},)"
              R"("withheldInvalidFields":["BuildVersion","displayName"],"withheldUnreviewedFields":true})");
  }
}

// Calls the two checks directly. A trailing dot leaves an empty last label, a key outside the
// reviewed set fails even with plain text, and 0x7F is refused as a control character.
TEST(AgentSourceEvidence, DisplayIdentifierAndTextRulesStandAlone) {
  EXPECT_TRUE(isValidDisplayIdentifier("com.example.app-1"));
  EXPECT_FALSE(isValidDisplayIdentifier("com.example."));
  EXPECT_FALSE(isReviewedEvidenceText("unreviewed", "text"));
  EXPECT_FALSE(isReviewedEvidenceText("ProductType", "\x7f"));
}

}  // namespace
}  // namespace tessaloom::agent
