/*
 * Pins down the canonical form of a property list: an XML document of nested [type, payload]
 * arrays in which dictionary entries are sorted by key and numbers are decimal text. Binary data,
 * XML data and parsed values go in through throwing functions and their try counterparts; equal
 * content must give equal bytes, and different content different bytes. Input beyond the bounds on
 * size, value count or depth, or holding a Uid, has to fail with invalidState. The last test
 * covers the device identifier check of AcquisitionProvenance, which reads property list data too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/AcquisitionProvenance.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/BinaryPlistBuilder.h"
#include "test-support/IconStateFixtures.h"
#include "test-support/ThrownError.h"

using namespace tessaloom;
using model::canonicalizePropertyListData;
using model::encodeCanonicalPropertyList;
using plist::Array;
using plist::Dictionary;
using plist::Value;

namespace {

using ByteVector = std::vector<uint8_t>;

ByteVector bytesOf(std::string_view text) { return ByteVector(text.begin(), text.end()); }

using tessaloom::testing::thrownErrorCase;

constexpr auto kInvalidState = model::ApplyRecoveryError::Case::invalidState;

// Wraps the value in one array per level: nested(2, x) gives [[x]], which puts x at depth 2 when
// the root is at depth 0. With 0 levels the value comes back unwrapped.
Value nested(size_t levels, Value innermost) {
  Value value = std::move(innermost);
  for (size_t i = 0; i < levels; ++i) value = Value(Array{std::move(value)});
  return value;
}

// Holds the same seven entries in either insertion order, so output that depended on that order
// would differ between the two. The kinds include each one except Uid, which has no canonical
// form.
Value sampleDictionary(bool reversedKeys) {
  std::vector<Dictionary::Entry> entries = {
      {"displayIdentifier", Value("com.example.mail")},
      {"count", Value::integer(-42)},
      {"ratio", Value::real(1.5)},
      {"enabled", Value(true)},
      {"blob", Value(plist::Data{0, 1, 2, 255})},
      {"when", Value::date(12.0)},
      {"lists", Value(Array{Value(Array{}), Value(Dictionary{})})},
  };
  if (reversedKeys) std::reverse(entries.begin(), entries.end());
  Dictionary dictionary;
  for (auto& [key, value] : entries) dictionary.set(key, value);
  return Value(std::move(dictionary));
}

Value canonicalTreeOf(const ByteVector& canonical) { return plist::readXml(canonical); }

// One node of the canonical tree, such as ["integer", "-7"]. The type name is what keeps the
// integer 1 and the string "1" apart once both payloads are text.
Value node(const char* type, Value payload) { return Value(Array{Value(type), std::move(payload)}); }

}  // namespace

// A value passes the canonical check, or fails with invalidState, written as binary and
// as XML alike.
static void expectBoundInBothFormats(const char* name, const Value& value, bool passes) {
  for (const auto& data : {plist::writeBinary(value), plist::writeXml(value)}) {
    if (passes) {
      EXPECT_NO_THROW(canonicalizePropertyListData(data)) << name;
    } else {
      EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { canonicalizePropertyListData(data); }), kInvalidState)
          << name;
    }
    // The try form must reach the same verdict, with an empty optional in place of the exception.
    EXPECT_EQ(model::tryCanonicalizePropertyListData(data).has_value(), passes) << name;
  }
  // The parsed value's form keeps the same value and depth bounds.
  if (passes) {
    // Passing is not enough: the bytes must also equal those of the path that starts from binary
    // data.
    EXPECT_EQ(model::canonicalizeCheckedPropertyList(value), canonicalizePropertyListData(plist::writeBinary(value)))
        << name;
  } else {
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { model::canonicalizeCheckedPropertyList(value); }),
              kInvalidState)
        << name;
  }
}

// One result serves as the reference for four other routes, the last of which encodes a value
// without any parsing. The comparison is of exact bytes, since that is how two canonical forms are
// told apart.
TEST(CanonicalPropertyListTests, BinaryXmlAndKeyOrderGiveTheSameBytes) {
  const auto fromBinary = canonicalizePropertyListData(plist::writeBinary(sampleDictionary(false)));
  EXPECT_EQ(fromBinary, canonicalizePropertyListData(plist::writeXml(sampleDictionary(false))));
  EXPECT_EQ(fromBinary, canonicalizePropertyListData(plist::writeBinary(sampleDictionary(true))));
  EXPECT_EQ(fromBinary, canonicalizePropertyListData(plist::writeXml(sampleDictionary(true))));
  EXPECT_EQ(fromBinary, encodeCanonicalPropertyList(sampleDictionary(true)));
}

// Keys come out in byte order: Z (0x5A), a (0x61), b, big, then é, whose first byte is 0xC3. A
// comparison of signed chars would put é first.
TEST(CanonicalPropertyListTests, NodeTreeHasTheDocumentedShape) {
  Dictionary input;
  input.set("b", Value::real(1.5));
  input.set("\xC3\xA9", Value::integer(0));  // "é" sorts after every ASCII key
  // The date payload is the bit pattern of its double: -0.0 has only the sign bit set, which as an
  // unsigned 64-bit number is 9223372036854775808. Real 1.5 likewise becomes 4609434218613702656,
  // so no decimal rounding can merge two reals.
  input.set("Z", Value(Array{Value(true), Value::integer(-7), Value("x"), Value(plist::Data{9}), Value::date(-0.0)}));
  input.set("a", Value(Dictionary{}));
  // This lies above the signed 64-bit range, so an encoder that went through int64_t would write
  // -1 here.
  input.set("big", Value::unsignedInteger(std::numeric_limits<uint64_t>::max()));

  // Entries are pairs in an array, which makes their sorted order part of the value being
  // compared.
  const auto pair = [](const char* key, Value value) { return Value(Array{Value(key), std::move(value)}); };
  const Value expected =
      node("dictionary",
           Value(Array{
               pair("Z", node("array", Value(Array{node("boolean", Value(true)), node("integer", Value("-7")),
                                                   node("string", Value("x")), node("data", Value(plist::Data{9})),
                                                   node("date", Value("9223372036854775808"))}))),
               pair("a", node("dictionary", Value(Array{}))),
               pair("b", node("real", Value("4609434218613702656"))),
               pair("big", node("integer", Value("18446744073709551615"))),
               pair("\xC3\xA9", node("integer", Value("0"))),
           }));

  EXPECT_EQ(canonicalTreeOf(encodeCanonicalPropertyList(Value(input))), expected);
  EXPECT_EQ(canonicalTreeOf(encodeCanonicalPropertyList(Value(Array{}))), node("array", Value(Array{})));
}

// The binary format carries any text; XML cannot carry control characters other than
// tab, newline and carriage return, nor U+FFFE and U+FFFF. Such text, as a string's
// payload or as a key, is written as the data of its UTF-8 bytes; other text keeps its
// form, so its canonical bytes are what they always were.
TEST(CanonicalPropertyListTests, TextThatXmlCannotCarryIsWrittenAsItsBytes) {
  const std::string bell = "Bell\x07";
  const std::string nonCharacter = "a\xEF\xBF\xBEz";  // U+FFFE, UTF-16 in a binary plist
  const plist::Data bellBytes(bell.begin(), bell.end());
  Dictionary input;
  input.set("plain", Value("Bell\t\r\n&<>"));
  input.set(bell, Value(bell));
  input.set("other", Value(nonCharacter));

  const auto pair = [](Value key, Value value) { return Value(Array{std::move(key), std::move(value)}); };
  // The order follows the key's text even where the key is written as data: B is 0x42, so the Bell
  // key comes before other and plain.
  const Value expected =
      node("dictionary",
           Value(Array{
               pair(Value(bellBytes), node("string", Value(bellBytes))),
               pair(Value("other"), node("string", Value(plist::Data(nonCharacter.begin(), nonCharacter.end())))),
               pair(Value("plain"), node("string", Value("Bell\t\r\n&<>"))),
           }));
  const ByteVector canonical = encodeCanonicalPropertyList(Value(input));
  EXPECT_EQ(canonicalTreeOf(canonical), expected);
  EXPECT_EQ(canonicalizePropertyListData(plist::writeBinary(Value(input))), canonical);
  // Only the canonical form swaps text for data; the value read back still holds strings.
  EXPECT_EQ(model::readCheckedPropertyList(plist::writeBinary(Value(input))), Value(input));

  // Text that XML can carry gives exactly the XML writer's document of its node.
  EXPECT_EQ(encodeCanonicalPropertyList(Value("Bell\t\r\n&<>")),
            plist::writeXml(node("string", Value("Bell\t\r\n&<>"))));
}

// The canonical document is written without building its node tree first; it is byte for
// byte the XML writer's document of that tree.
TEST(CanonicalPropertyListTests, DocumentIsTheXmlOfTheNodeTree) {
  // Builds the canonical tree directly and independently of the encoder, so that a mistake in
  // either one shows up as a difference. Containers convert their children recursively and wrap
  // the results in a node.
  struct Reference {
    static Value of(const Value& value) {
      switch (value.kind()) {
        case plist::Kind::Dictionary: {
          // Pointers are sorted so that the entries are not copied and the input keeps its order.
          // std::string compares chars as unsigned, which gives byte order for UTF-8.
          std::vector<const Dictionary::Entry*> sorted;
          for (const auto& entry : *value.asDictionary()) sorted.push_back(&entry);
          std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
          Array pairs;
          for (const auto* entry : sorted) pairs.push_back(Value(Array{Value(entry->first), of(entry->second)}));
          return node("dictionary", Value(std::move(pairs)));
        }
        case plist::Kind::Array: {
          Array elements;
          for (const Value& element : *value.asArray()) elements.push_back(of(element));
          return node("array", Value(std::move(elements)));
        }
        case plist::Kind::Boolean: return node("boolean", value);
        case plist::Kind::Real: return node("real", Value(bits(value.asReal()->value)));
        case plist::Kind::Integer: return node("integer", Value(value.asInteger()->decimal()));
        case plist::Kind::String: return node("string", value);
        case plist::Kind::Data: return node("data", value);
        case plist::Kind::Date: return node("date", Value(bits(value.asDate()->secondsSince2001)));
        case plist::Kind::Uid: break;
      }
      return Value();
    }
    // Keeping the exact 64 bits gives -0.0 and 0.0 different text, and gives NaN a text that can
    // be compared.
    static std::string bits(double v) { return std::to_string(std::bit_cast<uint64_t>(v)); }
  };

  // These texts are easily damaged in XML: markup characters, a four-byte UTF-8 character, empty
  // strings, and a carriage return, which XML parsers turn into a newline unless it is written as
  // a character reference.
  Dictionary escapes;
  escapes.set("a&b<c>d\re", Value("x&y<z>\r\n\t\xC3\xA9\xF0\x9F\x98\x80"));
  escapes.set("", Value(""));
  escapes.set("empty", Value(Array{Value(Array{}), Value(Dictionary{}), Value(plist::Data{})}));
  // The smallest int64_t has no positive counterpart, so a writer that negated it before printing
  // would overflow.
  escapes.set("numbers", Value(Array{Value::integer(std::numeric_limits<int64_t>::min()), Value::real(-0.0),
                                     Value::real(std::numeric_limits<double>::quiet_NaN()), Value::date(-1e9)}));
  // Keys out of order at every level, with a dictionary written between its parent's
  // other entries.
  const Value inner(Dictionary{{"z", Value::integer(1)},
                               {"m", Value(Dictionary{{"y", Value(true)}, {"b", Value("x")}})},
                               {"a", Value::integer(2)}});
  const Value dictionaries(Dictionary{{"zeta", inner}, {"mid", Value(Array{inner, inner})}, {"alpha", inner}});
  const std::pair<const char*, Value> cases[] = {
      {"sample", sampleDictionary(false)},
      {"escapes and empties", Value(escapes)},
      {"dictionaries in dictionaries", dictionaries},
      {"nested", nested(32, Value("deep"))},
      {"icon state", tessaloom::testing::makeIconState({})},
      {"large icon state", tessaloom::testing::makeLargeIconState(400, 96 * 1024)},
      {"sized tree", tessaloom::testing::makeSizedTree(3000, 64 * 1024)},
  };
  for (const auto& [name, value] : cases) {
    EXPECT_EQ(encodeCanonicalPropertyList(value), plist::writeXml(Reference::of(value))) << name;
  }
}

// Writers such as Python's plistlib and the phone store each equal key and text once and
// refer to it from everywhere it occurs; the form is that of the same content written out.
TEST(CanonicalPropertyListTests, SharedObjectsGiveTheFormOfTheirContent) {
  // Each add call returns a number by which later objects refer to that object, so keys and values
  // have to be added before the containers that name them.
  tessaloom::testing::BinaryPlistBuilder builder(1);
  const uint64_t idKey = builder.addAscii("displayIdentifier");
  const uint64_t nameKey = builder.addAscii("displayName");
  const uint64_t mail = builder.addAscii("com.example.mail");
  const uint64_t one = builder.add({0x10, 0x01});
  // Keys out of order, and a string that is also a key.
  const uint64_t first = builder.addDictionary({nameKey, idKey}, {mail, mail});
  // nameKey is also the value of displayName here, so one stored string has to come out both as a
  // key and as a string node.
  const uint64_t second = builder.addDictionary({idKey, nameKey}, {mail, nameKey});
  const uint64_t third = builder.addDictionary({nameKey}, {one});
  // first is named twice and must be written out in full both times. A reader that skipped objects
  // it had already seen, or took the repeat for a cycle, would fail here.
  builder.topObject = builder.addArray({first, second, first, third, mail, one});

  const Value written(Array{
      Value(Dictionary{{"displayName", Value("com.example.mail")}, {"displayIdentifier", Value("com.example.mail")}}),
      Value(Dictionary{{"displayIdentifier", Value("com.example.mail")}, {"displayName", Value("displayName")}}),
      Value(Dictionary{{"displayName", Value("com.example.mail")}, {"displayIdentifier", Value("com.example.mail")}}),
      Value(Dictionary{{"displayName", Value::integer(1)}}),
      Value("com.example.mail"),
      Value::integer(1),
  });
  EXPECT_EQ(canonicalizePropertyListData(builder.bytes()), canonicalizePropertyListData(plist::writeXml(written)));
}

// The pairs at risk are those that compare or print alike: integer 1, real 1.0, true and the
// string 1, or 0.0 and -0.0, which are equal as doubles.
TEST(CanonicalPropertyListTests, ValuesOfDifferentKindOrBitsStayApart) {
  const std::vector<std::pair<const char*, Value>> values = {
      {"integer 1", Value::integer(1)},
      {"real 1.0", Value::real(1.0)},
      {"true", Value(true)},
      {"integer 0", Value::integer(0)},
      {"real 0.0", Value::real(0.0)},
      {"real -0.0", Value::real(-0.0)},
      {"false", Value(false)},
      {"string 1", Value("1")},
      {"date 1.0", Value::date(1.0)},
      {"date 0.0", Value::date(0.0)},
      {"data", Value(plist::Data{1})},
      {"string with a control character", Value("Bell\x07")},
      {"string with the next control character", Value("Bell\x08")},
      {"data of the same bytes", Value(plist::Data{'B', 'e', 'l', 'l', 7})},
      {"string without it", Value("Bell")},
      {"key with a control character", Value(Dictionary{{"Bell\x07", Value(true)}})},
      {"key without it", Value(Dictionary{{"Bell", Value(true)}})},
      {"empty array", Value(Array{})},
      {"empty dictionary", Value(Dictionary{})},
  };
  std::vector<ByteVector> forms;
  for (const auto& [name, value] : values) forms.push_back(encodeCanonicalPropertyList(value));
  // Each unordered pair is compared once: 19 forms give 19 * 18 / 2 = 171 comparisons.
  for (size_t i = 0; i < forms.size(); ++i) {
    for (size_t j = i + 1; j < forms.size(); ++j) {
      EXPECT_NE(forms[i], forms[j]) << values[i].first << " vs " << values[j].first;
    }
  }
}

// Each input must come out as invalidState, whatever kept it from being read. The truncated case
// is just the eight-byte header of a binary property list, with no objects or trailer behind it.
TEST(CanonicalPropertyListTests, RefusesUnreadableAndUnsupportedInput) {
  const struct {
    const char* name;
    ByteVector data;
  } cases[] = {
      {"empty", {}},
      {"old text dictionary", bytesOf("{ a = b; }")},
      {"old text array", bytesOf("(1, 2)")},
      {"garbage", bytesOf("\x01\x02\x03")},
      {"truncated binary", bytesOf("bplist00")},
      {"uid value", plist::writeBinary(Value(Dictionary{{"object", Value(plist::Uid{1})}}))},
      {"uid root", plist::writeBinary(Value(plist::Uid{7}))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { canonicalizePropertyListData(c.data); }), kInvalidState)
        << c.name;
  }
  // With no data to parse, the encoder and the check of a parsed value have to refuse a Uid by
  // themselves, at the root here and inside a dictionary below.
  EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([] { encodeCanonicalPropertyList(Value(plist::Uid{1})); }),
            kInvalidState);
  EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([] {
              model::canonicalizeCheckedPropertyList(Value(Dictionary{{"object", Value(plist::Uid{1})}}));
            }),
            kInvalidState);
}

// Both try functions are held to one expected verdict per input and then to the results of the
// throwing functions, so neither pair can drift apart.
TEST(CanonicalPropertyListTests, NonThrowingFormsAnswerWhatTheThrowingFormsDo) {
  const struct {
    const char* name;
    ByteVector data;
    bool passes;
  } cases[] = {
      {"binary", plist::writeBinary(sampleDictionary(false)), true},
      {"XML", plist::writeXml(sampleDictionary(true)), true},
      {"empty", {}, false},
      {"old text array", bytesOf("(1, 2)"), false},
      {"uid value", plist::writeBinary(Value(Dictionary{{"object", Value(plist::Uid{1})}})), false},
      // Text that XML cannot carry still has a canonical form, and its parsed value passes.
      {"control character", plist::writeBinary(Value("a\x01z")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ByteVector> canonical = model::tryCanonicalizePropertyListData(c.data);
    const std::optional<Value> parsed = model::tryReadCheckedPropertyList(c.data);
    // A wrong verdict ends the test, since the optionals are dereferenced below.
    ASSERT_EQ(canonical.has_value(), c.passes);
    ASSERT_EQ(parsed.has_value(), c.passes);
    if (c.passes) {
      EXPECT_EQ(*canonical, canonicalizePropertyListData(c.data));
      EXPECT_EQ(*parsed, model::readCheckedPropertyList(c.data));
      EXPECT_EQ(model::canonicalizeCheckedPropertyList(*parsed), *canonical);
    } else {
      EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { model::readCheckedPropertyList(c.data); }),
                kInvalidState);
    }
  }
  EXPECT_EQ(model::tryEncodeCanonicalPropertyList(sampleDictionary(true)),
            encodeCanonicalPropertyList(sampleDictionary(false)));
  EXPECT_EQ(model::tryEncodeCanonicalPropertyList(Value(plist::Uid{1})), std::nullopt);
  EXPECT_EQ(model::tryEncodeCanonicalPropertyList(Value("\xFF")), std::nullopt);  // not UTF-8: no binary form
}

TEST(CanonicalPropertyListTests, SizeLimitIsInclusive) {
  // One long string padded with trailing white space to an exact size; strings are
  // bounded only by the input size.
  const size_t limit = model::kCanonicalPropertyListMaxBytes;
  // The 1024 bytes left free hold the XML around the string. The assertion confirms that they are
  // enough, because the resize has to lengthen the data to the limit and must not cut it.
  ByteVector data = plist::writeXml(Value(std::string(limit - 1024, 'a')));
  ASSERT_LT(data.size(), limit);
  data.resize(limit, '\n');
  EXPECT_EQ(canonicalizePropertyListData(data), encodeCanonicalPropertyList(Value(std::string(limit - 1024, 'a'))));

  // One byte over the limit: the content is still the same valid list, so the size alone accounts
  // for the refusal.
  data.push_back('\n');
  EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { canonicalizePropertyListData(data); }), kInvalidState);
}

// The root counts as a value, so 1 + 99,999 = 100,000 is the largest tree that passes. If keys
// counted too, the dictionary of 99,999 entries would come to 199,999 and be refused.
TEST(CanonicalPropertyListTests, ValueCountLimitCountsValuesNotKeys) {
  const auto arrayOf = [](size_t elements) { return Value(Array(elements, Value::integer(1))); };
  const auto dictionaryOf = [](size_t entries) {
    Dictionary dictionary;
    // The index makes the keys distinct; equal keys would collapse into one entry and lower the
    // count.
    for (size_t i = 0; i < entries; ++i) dictionary.set("k" + std::to_string(i), Value::integer(1));
    return Value(std::move(dictionary));
  };
  const struct {
    const char* name;
    Value value;
    bool passes;
  } cases[] = {
      {"root and 99,999 elements", arrayOf(99'999), true},
      {"root and 100,000 elements", arrayOf(100'000), false},
      {"root and 99,999 entries", dictionaryOf(99'999), true},
      {"root and 100,000 entries", dictionaryOf(100'000), false},
  };
  for (const auto& c : cases) expectBoundInBothFormats(c.name, c.value, c.passes);
}

// Depth starts at 0 for the root, so nested(32, []) holds 33 arrays and its innermost one is at
// depth 32, the last that passes. The dictionary chain ends in an integer instead, which shows
// that a scalar counts toward the depth as a container does.
TEST(CanonicalPropertyListTests, DepthLimitIsThirtyTwoBelowTheRoot) {
  const auto dictionaryChain = [](size_t levels) {
    Value value = Value::integer(1);
    for (size_t i = 0; i < levels; ++i) value = Value(Dictionary{{"k", std::move(value)}});
    return value;
  };
  const struct {
    const char* name;
    Value value;
    bool passes;
  } cases[] = {
      {"32 nested arrays", nested(32, Value(Array{})), true},
      {"33 nested arrays", nested(33, Value(Array{})), false},
      {"value at depth 32 in dictionaries", dictionaryChain(32), true},
      {"value at depth 33 in dictionaries", dictionaryChain(33), false},
  };
  for (const auto& c : cases) expectBoundInBothFormats(c.name, c.value, c.passes);
}

// Letter case is ignored, but text equal on both sides still fails when it is empty or has white
// space at either end. A value that is not text, or a root that is not a dictionary, is a mismatch
// even when no identifier is required. The requiring flag decides the cases with nothing to
// compare: empty metadata or a missing key.
TEST(CanonicalPropertyListTests, MatchesDeviceIdentifier) {
  const auto metadata = [](Value value) { return model::Bytes(plist::writeBinary(value)); };
  const auto withID = [&](Value id) { return metadata(Value(Dictionary{{"UniqueDeviceID", std::move(id)}})); };
  const struct {
    const char* name;
    model::Bytes captureMetadata;
    const char* identifier;
    bool requiring;
    bool matches;
  } cases[] = {
      {"empty, not requiring", {}, "ABC123", false, true},
      {"empty, requiring", {}, "ABC123", true, false},
      {"same", withID(Value("abc123")), "abc123", true, true},
      {"differs in case only", withID(Value("abc123")), "ABC123", true, true},
      {"other identifier", withID(Value("abc124")), "abc123", false, false},
      {"leading blank", withID(Value(" abc123")), " abc123", false, false},
      {"trailing newline", withID(Value("abc123\n")), "abc123\n", false, false},
      {"empty identifier", withID(Value("")), "", false, false},
      {"not text", withID(Value::integer(123)), "123", false, false},
      {"no key, not requiring", metadata(Value(Dictionary{{"ProductType", Value("x")}})), "abc", false, true},
      {"no key, requiring", metadata(Value(Dictionary{{"ProductType", Value("x")}})), "abc", true, false},
      {"root not a dictionary", metadata(Value(Array{Value("abc123")})), "abc123", false, false},
  };
  for (const auto& c : cases) {
    model::AcquisitionProvenance provenance;
    provenance.captureMetadata = c.captureMetadata;
    EXPECT_EQ(provenance.matchesDeviceIdentifier(c.identifier, c.requiring), c.matches) << c.name;
  }

  // Metadata that cannot be read is an error and not a mismatch, so it must throw even though no
  // identifier is required.
  model::AcquisitionProvenance unreadable;
  unreadable.captureMetadata = model::Bytes::fromString("not a property list");
  EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { unreadable.matchesDeviceIdentifier("abc", false); }),
            kInvalidState);
}
