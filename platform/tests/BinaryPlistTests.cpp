/*
 * Checks the binary property list reader and writer against each other and against files put
 * together byte by byte. Round trips send values through the writer and back, while the writer
 * tests compare exact bytes. Files with unusual widths, broken fields or cycles come from a
 * builder that numbers objects in the order they are added and lets trailer fields be overridden.
 * Failures are compared by error case, so a test also fixes which check refuses a file. Bounds are
 * tried at the smallest setting that still accepts a file and at one less.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/BinaryPlistBuilder.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::plist;
using tessaloom::testing::BinaryPlistBuilder;
using tessaloom::testing::thrownErrorCase;
using Code = PlistError::Case;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr uint64_t kUint64Max = std::numeric_limits<uint64_t>::max();

// The code readBinary fails with, or nothing when it succeeds.
std::optional<Code> readError(const Bytes& bytes, const ReadLimits& limits = {}) {
  return thrownErrorCase<PlistError>([&] { readBinary(bytes, limits); });
}

// Joins the parts end to end, so a case can be written as a marker followed by its payload.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes bigEndian(uint64_t v, size_t width) {
  Bytes out;
  BinaryPlistBuilder::appendBigEndian(out, v, width);
  return out;
}

// A file whose root is the single object `object`.
Bytes single(const Bytes& object) {
  // The object starts at offset 8, right after the header, and the offset table follows it
  // directly. The cases with a payload cut short rely on this: whatever the marker promises beyond
  // the given bytes would have to come out of the table.
  BinaryPlistBuilder b;
  b.add(object);
  return b.bytes();
}

// A dictionary with one entry: key object `key`, value the integer 1.
Bytes dictionaryWithKey(const Bytes& key) {
  BinaryPlistBuilder b;
  // The numbers are object indices: the dictionary is object 0, the key added next is 1 and the
  // integer is 2. The order of the add calls must match them.
  b.addDictionary({1}, {2});
  b.add(key);
  b.add({0x10, 0x01});
  return b.bytes();
}

// The bytes between the header and the offset table: the objects.
Bytes objectsOf(const Bytes& file) {
  // The trailer ends with the table offset as eight big-endian bytes, so the last byte is the
  // whole offset while it stays below 256. A larger file would be cut at the wrong place.
  const size_t tableOffset = static_cast<size_t>(file[file.size() - 1]);  // small files only
  return Bytes(file.begin() + 8, file.begin() + tableOffset);
}

// Wraps `leaf` in `depth` arrays, one around the other. The root counts as depth 0 for the reader,
// so the leaf sits at exactly `depth`.
Value nested(size_t depth, Value leaf) {
  for (size_t i = 0; i < depth; ++i) leaf = Value(Array{std::move(leaf)});
  return leaf;
}

// Object i is an array holding object i + 1 `fanOut` times; the last object is an integer.
Bytes chain(size_t levels, size_t fanOut) {
  // The highest reference is `levels`, the number of the final integer, and it must fit the width.
  // A chain of 1,000,000 levels is past 65535 and takes three bytes.
  const uint8_t refSize = levels < 0xFF ? 1 : levels < 0xFFFF ? 2 : 3;
  BinaryPlistBuilder b(refSize);
  std::vector<uint64_t> refs(fanOut);
  for (size_t i = 0; i < levels; ++i) {
    // Only `fanOut` references per level are stored, but the places they lead to multiply: with a
    // fan-out of 2, object 3 is reached at 8 places.
    std::fill(refs.begin(), refs.end(), i + 1);
    b.addArray(refs);
  }
  b.add({0x10, 0x07});
  return b.bytes();
}

}  // namespace

// --- Round trips ------------------------------------------------------------------------

TEST(BinaryPlistRoundTrip, EveryKindComesBackExactly) {
  struct Case {
    const char* name;
    Value value;
  };
  // Both are NaN bit patterns whose low bits a conversion or an arithmetic step could change, so
  // they show whether a real is carried as raw bits.
  const double nanWithPayload = std::bit_cast<double>(uint64_t{0x7FF8000000000123});
  const double signallingNan = std::bit_cast<double>(uint64_t{0xFFF0000000000001});
  Dictionary mixedKeys;
  // The keys cover plain ASCII, a Latin letter, a character that needs a surrogate pair, and the
  // empty key. The last three are the ones a change of text form or a test for emptiness could
  // lose.
  mixedKeys.set("plain", Value(true));
  mixedKeys.set("caf\xC3\xA9", Value::integer(-3));
  mixedKeys.set("\xF0\x9F\x98\x80", Value("astral key"));
  mixedKeys.set("", Value(Array{}));
  Array sixteen;
  // Sixteen is past 14, the largest count that fits beside the marker, so the array's count is
  // written as a separate integer.
  for (int i = 0; i < 16; ++i) sixteen.push_back(Value::integer(i * 1000));

  const std::vector<Case> cases = {
      {"true", Value(true)},
      {"false", Value(false)},
      {"zero", Value::integer(0)},
      {"one byte max", Value::integer(255)},
      {"two bytes", Value::integer(256)},
      {"two bytes max", Value::integer(65535)},
      {"four bytes", Value::integer(65536)},
      {"four bytes max", Value::integer(0xFFFFFFFF)},
      {"eight bytes", Value::integer(int64_t{1} << 32)},
      {"INT64_MAX", Value::integer(kInt64Max)},
      {"INT64_MIN", Value::integer(kInt64Min)},
      {"minus one", Value::integer(-1)},
      {"2^63", Value::unsignedInteger(uint64_t{1} << 63)},
      {"UINT64_MAX", Value::unsignedInteger(kUint64Max)},
      {"real one", Value::real(1.0)},
      {"real minus zero", Value::real(-0.0)},
      {"real NaN payload", Value::real(nanWithPayload)},
      {"real signalling NaN", Value::real(signallingNan)},
      {"real subnormal", Value::real(std::numeric_limits<double>::denorm_min())},
      {"real infinity", Value::real(-std::numeric_limits<double>::infinity())},
      {"date fractional", Value::date(712345678.123456)},
      {"date minus zero", Value::date(-0.0)},
      {"date before 2001", Value::date(-978307200.5)},
      {"empty string", Value("")},
      {"ASCII string", Value("hello")},
      {"string with NUL", Value(std::string("a\0b", 3))},
      {"long ASCII string", Value(std::string(300, 'x'))},
      {"Latin string", Value("caf\xC3\xA9")},
      {"astral string", Value("\xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E")},
      {"long UTF-16 string", Value(std::string(40, 'a') + "\xE2\x82\xAC")},
      {"empty data", Value(Data{})},
      {"data", Value(Data{0x00, 0xFF, 0x80})},
      {"long data", Value(Data(70000, 0xAB))},
      {"UID 0", Value(Uid{0})},
      {"UID 256", Value(Uid{256})},
      {"UID 2^32", Value(Uid{uint64_t{1} << 32})},
      {"UID max", Value(Uid{kUint64Max})},
      {"empty array", Value(Array{})},
      {"empty dictionary", Value(Dictionary{})},
      {"sixteen elements", Value(sixteen)},
      {"dictionary keeps order and key text", Value(mixedKeys)},
      {"look-alike kinds stay apart",
       Value(Array{Value(true), Value::integer(1), Value::real(1.0), Value::date(1.0), Value(Uid{1}),
                   Value::integer(-1), Value::unsignedInteger(kUint64Max)})},
      {"nested", Value(Dictionary{{"a", Value(Array{Value(Dictionary{{"b", Value(Data{1})}}), Value(Array{})})},
                                  {"c", Value::real(2.5)}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = writeBinary(c.value);
    Value back;
    // An ASSERT returns from the whole test, so the first case that throws also keeps the later
    // ones from running.
    ASSERT_NO_THROW(back = readBinary(bytes));
    // A NaN never equals itself as a double, so the NaN cases pass only with an equality on Value
    // that does not use plain floating comparison.
    EXPECT_EQ(back, c.value);
    // Writing the result again must give the same bytes, which also catches differences an
    // equality could overlook, such as the sign of zero.
    EXPECT_EQ(writeBinary(back), bytes);
  }
}

TEST(BinaryPlistRoundTrip, ManyObjectsNeedWiderReferences) {
  Array many;
  // Each integer is different, so no two could share an object. With the root that makes 70,001
  // objects, more than the 65,536 that two-byte references can number.
  for (int i = 0; i < 70000; ++i) many.push_back(Value::integer(i));
  const Value v(std::move(many));
  EXPECT_EQ(readBinary(writeBinary(v)), v);
}

// --- Writer -----------------------------------------------------------------------------

TEST(BinaryPlistWriter, WritesTheExpectedFile) {
  // The table starts at 14 because the header takes 8 bytes and the objects 3 + 1 + 2. The three
  // closing numbers are the object count 3, the root's index 0 and that table offset. The whole
  // file is 8 + 6 + 3 + 32 = 49 bytes.
  const Bytes expected = concat({
      {'b', 'p', 'l', 'i', 's', 't', '0', '0'},
      {0xA2, 0x01, 0x02},        // object 0 at 8: array of objects 1 and 2
      {0x09},                    // object 1 at 11: true
      {0x10, 0x01},              // object 2 at 12: integer 1
      {0x08, 0x0B, 0x0C},        // offset table at 14
      {0, 0, 0, 0, 0, 0, 1, 1},  // unused, sort version, offset and reference widths
      bigEndian(3, 8),
      bigEndian(0, 8),
      bigEndian(14, 8),
  });
  EXPECT_EQ(writeBinary(Value(Array{Value(true), Value::integer(1)})), expected);
}

TEST(BinaryPlistWriter, EncodesEachKindInItsSmallestForm) {
  struct Case {
    const char* name;
    Value value;
    Bytes object;
  };
  // Integers of one, two and four bytes are unsigned, which is why 255 fits one byte while -1
  // takes all eight. The eight-byte form is signed, so UINT64_MAX needs sixteen. Widths double
  // from 1, so UID 65536 goes from two bytes to four. A count of 15 or more no longer fits the
  // marker's low half: that half becomes F and an integer object follows. One letter outside ASCII
  // turns the whole string into UTF-16, as in the ten-unit 6A case.
  const std::vector<Case> cases = {
      {"false", Value(false), {0x08}},
      {"0", Value::integer(0), {0x10, 0x00}},
      {"255", Value::integer(255), {0x10, 0xFF}},
      {"256", Value::integer(256), {0x11, 0x01, 0x00}},
      {"65536", Value::integer(65536), {0x12, 0x00, 0x01, 0x00, 0x00}},
      {"2^32", Value::integer(int64_t{1} << 32), concat({{0x13}, bigEndian(uint64_t{1} << 32, 8)})},
      {"-1", Value::integer(-1), concat({{0x13}, bigEndian(kUint64Max, 8)})},
      {"UINT64_MAX", Value::unsignedInteger(kUint64Max), concat({{0x14}, bigEndian(0, 8), bigEndian(kUint64Max, 8)})},
      {"real", Value::real(1.5), concat({{0x23}, bigEndian(std::bit_cast<uint64_t>(1.5), 8)})},
      {"date", Value::date(-0.0), concat({{0x33}, bigEndian(uint64_t{1} << 63, 8)})},
      {"ASCII", Value("ab"), {0x52, 'a', 'b'}},
      {"fifteen ASCII",
       Value("abcdefghijklmno"),
       {0x5F, 0x10, 0x0F, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'}},
      {"Latin as UTF-16", Value("\xC3\xA9"), {0x61, 0x00, 0xE9}},
      {"astral as a surrogate pair", Value("\xF0\x9F\x98\x80"), {0x62, 0xD8, 0x3D, 0xDE, 0x00}},
      {"data", Value(Data{1, 2}), {0x42, 0x01, 0x02}},
      {"UID 5", Value(Uid{5}), {0x80, 0x05}},
      {"UID 256", Value(Uid{256}), {0x81, 0x01, 0x00}},
      {"UID 2^16", Value(Uid{65536}), {0x83, 0x00, 0x01, 0x00, 0x00}},
      {"empty dictionary", Value(Dictionary{}), {0xD0}},
      {"empty text", Value(""), {0x50}},
      {"empty data", Value(Data{}), {0x40}},
      {"ASCII past eight bytes, then a Latin letter",
       Value("abcdefghi\xC3\xA9"),
       {0x6A, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0, 'i', 0x00, 0xE9}},
      {"fifteen UTF-16 units",
       Value("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3"
             "\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
       concat({{0x6F, 0x10, 0x0F},
               [] {
                 Bytes units;
                 // The count before these bytes is 15, the number of UTF-16 units, although they
                 // take 30 bytes.
                 for (int i = 0; i < 15; ++i) units.insert(units.end(), {0x00, 0xE9});
                 return units;
               }()})},
      {"sixteen bytes of data", Value(Data(16, 0xAB)), concat({{0x4F, 0x10, 0x10}, Bytes(16, 0xAB)})},
  };
  for (const auto& c : cases) EXPECT_EQ(objectsOf(writeBinary(c.value)), c.object) << c.name;
}

// Each write starts afresh, whatever the writes before it held or how they ended.
TEST(BinaryPlistWriter, WritesInARowAreEachTheirOwn) {
  // Three thousand dictionaries make the first write far larger than the next ones, so storage
  // carried over from it would show up in their bytes.
  const Value large(Array(3000, Value(Dictionary{{"k", Value("v")}})));
  const Bytes first = writeBinary(large);
  // The bad string comes second, behind a valid one, so the write ends in an exception with part
  // of the value already acceptable. The next write must still give just A1 01 09: an array of
  // one, its reference to object 1, and true.
  EXPECT_EQ(thrownErrorCase<PlistError>([] {
              writeBinary(Value(Array{Value("ok"), Value("\xFF")}));
            }),
            Code::UnsupportedValue);
  EXPECT_EQ(objectsOf(writeBinary(Value(Array{Value(true)}))), (Bytes{0xA1, 0x01, 0x09}));
  EXPECT_EQ(writeBinary(large), first);
}

TEST(BinaryPlistWriter, DictionaryRefsListKeysThenValues) {
  const Bytes file = writeBinary(Value(Dictionary{{"k", Value::integer(7)}, {"l", Value(false)}}));
  // Root, then keys 1 and 2, then values 3 and 4.
  EXPECT_EQ(objectsOf(file), (Bytes{0xD2, 1, 2, 3, 4, 0x51, 'k', 0x51, 'l', 0x10, 7, 0x08}));
}

TEST(BinaryPlistWriter, ChoosesTheSmallestReferenceAndOffsetWidths) {
  struct Case {
    size_t elements;
    uint8_t offsetWidth;
    uint8_t refWidth;
  };
  // References count the objects (elements + root); offsets reach past the root's refs.
  const std::vector<Case> cases = {{14, 1, 1}, {255, 2, 1}, {256, 2, 2}, {40000, 4, 2}};
  for (const auto& c : cases) {
    const Bytes file = writeBinary(Value(Array(c.elements, Value(true))));
    // The trailer is the last 32 bytes: the offset and reference widths at 6 and 7, then three
    // eight-byte numbers, with the object count at 8, the root's index at 16 and the table offset
    // at 24.
    const uint8_t* trailer = file.data() + file.size() - 32;
    EXPECT_EQ(trailer[6], c.offsetWidth) << c.elements;
    EXPECT_EQ(trailer[7], c.refWidth) << c.elements;
    // The offset table ends where the trailer starts.
    uint64_t count = 0, tableOffset = 0;
    // Both numbers are big-endian, so shifting in one byte at a time from the front rebuilds them.
    for (int i = 0; i < 8; ++i) {
      count = (count << 8) | trailer[8 + i];
      tableOffset = (tableOffset << 8) | trailer[24 + i];
    }
    // Every element is the same value, yet each gets an object of its own. The width cases above
    // depend on that: merged objects would keep the indices small.
    EXPECT_EQ(count, c.elements + 1);
    EXPECT_EQ(tableOffset + count * c.offsetWidth, file.size() - 32) << c.elements;
  }
}

TEST(BinaryPlistWriter, RefusesInvalidUtf8) {
  // FF occurs nowhere in UTF-8, ED A0 80 would encode the surrogate U+D800, and C0 80 is a
  // two-byte spelling of NUL. The three are placed at the root, inside an array and in a key, so
  // each of those paths has to check its text.
  const std::vector<std::pair<const char*, Value>> cases = {
      {"string", Value("\xFF")},
      {"encoded surrogate in a nested string", Value(Array{Value("ok"), Value("\xED\xA0\x80")})},
      {"overlong key", Value(Dictionary{{"\xC0\x80", Value(true)}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrownErrorCase<PlistError>([&] { writeBinary(c.second); }), Code::UnsupportedValue) << c.first;
  }
}

// --- Reader: forms other writers use ----------------------------------------------------

TEST(BinaryPlistReader, ReadsFormsThisWriterDoesNotProduce) {
  struct Case {
    const char* name;
    Bytes file;
    Value expected;
  };
  // A 16-byte integer is two halves. A high half of zero leaves the low half as an unsigned value,
  // and a high half of all ones makes the number negative, down to INT64_MIN when the low half is
  // 2^63. The value 5 must come back as an ordinary integer whatever width it was stored in. The
  // length cases show that a separate length is accepted even where a shorter form would do.
  const std::vector<Case> cases = {
      {"single-precision real is widened", single({0x22, 0x3F, 0xC0, 0x00, 0x00}), Value::real(1.5)},
      {"8-byte integer is signed", single(concat({{0x13}, bigEndian(kUint64Max, 8)})), Value::integer(-1)},
      {"16-byte unsigned", single(concat({{0x14}, bigEndian(0, 8), bigEndian(kUint64Max, 8)})),
       Value::unsignedInteger(kUint64Max)},
      {"16-byte small value", single(concat({{0x14}, bigEndian(0, 8), bigEndian(5, 8)})), Value::integer(5)},
      {"16-byte sign-extended minus one", single(concat({{0x14}, bigEndian(kUint64Max, 8), bigEndian(kUint64Max, 8)})),
       Value::integer(-1)},
      {"16-byte INT64_MIN", single(concat({{0x14}, bigEndian(kUint64Max, 8), bigEndian(uint64_t{1} << 63, 8)})),
       Value::integer(kInt64Min)},
      {"three-byte UID", single({0x82, 0x01, 0x00, 0x00}), Value(Uid{65536})},
      {"one-byte length after 0xF on a short string", single({0x5F, 0x10, 0x02, 'h', 'i'}), Value("hi")},
      {"8-byte length", single(concat({{0x4F, 0x13}, bigEndian(1, 8), {0xEE}})), Value(Data{0xEE})},
  };
  for (const auto& c : cases) {
    Value v;
    ASSERT_NO_THROW(v = readBinary(c.file)) << c.name;
    EXPECT_EQ(v, c.expected) << c.name;
  }
}

TEST(BinaryPlistReader, WideReferencesAndOffsets) {
  BinaryPlistBuilder b(3);
  b.addArray({1, 2});
  b.addAscii("x");
  b.add({0x09});
  // Neither 3 nor 5 is a power of two, so this file is read properly only if references and
  // offsets are put together byte by byte for any width.
  b.offsetIntSize = 5;
  EXPECT_EQ(readBinary(b.bytes()), Value(Array{Value("x"), Value(true)}));
}

TEST(BinaryPlistReader, RepeatedKeyKeepsFirstPositionAndLastValue) {
  BinaryPlistBuilder b;
  // The keys read a, b, a and the values 1, 2, 3. The second a replaces the value 1 by 3 but does
  // not move behind b, so the result is a: 3, b: 2.
  b.addDictionary({1, 2, 1}, {3, 4, 5});
  b.addAscii("a");
  b.addAscii("b");
  b.add({0x10, 1});
  b.add({0x10, 2});
  b.add({0x10, 3});
  const Value v = readBinary(b.bytes());
  ASSERT_TRUE(v.isDictionary());
  const auto& entries = v.asDictionary()->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (Dictionary::Entry{"a", Value::integer(3)}));
  EXPECT_EQ(entries[1], (Dictionary::Entry{"b", Value::integer(2)}));
}

// Past the size where a dictionary keeps an index, and with the key object shared.
TEST(BinaryPlistReader, RepeatedKeyInALargeDictionary) {
  BinaryPlistBuilder b(2);
  std::vector<uint64_t> keys, values;
  // The dictionary is object 0, so keys take 1 to 40, values 41 to 80, and the extra value is 81.
  // The loops that add the objects below must keep this order.
  for (uint64_t i = 0; i < 40; ++i) {
    keys.push_back(1 + i);
    values.push_back(41 + i);
  }
  keys.push_back(1 + 3);  // key 3 again, with the last value
  values.push_back(81);
  b.addDictionary(keys, values);
  for (int i = 0; i < 40; ++i) b.addAscii("a key beyond the inline buffer " + std::to_string(i));
  for (uint8_t i = 0; i < 40; ++i) b.add({0x10, i});
  b.addAscii("last");
  const Value v = readBinary(b.bytes());
  const Dictionary& d = *v.asDictionary();
  ASSERT_EQ(d.size(), 40u);
  EXPECT_EQ(d.entries()[3].first, "a key beyond the inline buffer 3");
  // The entry stays at position 3 but holds the value given last, not the integer 3.
  EXPECT_EQ(d.entries()[3].second, Value("last"));
  for (int i = 0; i < 40; ++i) {
    // Looking each key up by name, besides reading entries by position, shows that the repeated
    // key left the other 39 findable.
    if (i != 3) EXPECT_EQ(*d.find("a key beyond the inline buffer " + std::to_string(i)), Value::integer(i)) << i;
  }
}

// Real writers store each key once and refer to it from every dictionary that holds it.
TEST(BinaryPlistReader, KeysSharedByManyDictionaries) {
  BinaryPlistBuilder b;
  b.addArray({1, 2, 1});
  b.addDictionary({3, 4}, {5, 6});       // 1
  b.addDictionary({4, 3}, {6, 3});       // 2: the keys the other way round, one also a value
  b.addAscii("displayIdentifier");       // 3
  b.add({0x62, 0x00, 0xE9, 0x00, 'x'});  // 4: e with acute, then x, in UTF-16
  b.addAscii("com.example.app");         // 5
  b.add({0x10, 0x05});                   // 6
  const Dictionary first{{"displayIdentifier", Value("com.example.app")}, {"\xC3\xA9x", Value::integer(5)}};
  const Dictionary second{{"\xC3\xA9x", Value::integer(5)}, {"displayIdentifier", Value("displayIdentifier")}};
  EXPECT_EQ(readBinary(b.bytes()), Value(Array{Value(first), Value(second), Value(first)}));

  // Each place still counts against the bounds: a long key shared by a hundred
  // dictionaries expands like a shared string would.
  BinaryPlistBuilder expanding;
  expanding.addArray(std::vector<uint64_t>(100, 1));
  expanding.addDictionary({2}, {3});
  expanding.addAscii(std::string(1000, 'k'));
  expanding.add({0x09});
  const Bytes file = expanding.bytes();
  ReadLimits limits;
  // The file itself is just within this bound, so the refusal comes from what it expands to: 100
  // dictionaries with a 1000-byte key make 100,000 bytes of key text from a file of little more
  // than 1000.
  limits.maxBytes = file.size();
  EXPECT_EQ(readError(file, limits), Code::TooLarge);
  limits.maxBytes = 100 * file.size();
  EXPECT_EQ(readError(file, limits), std::nullopt);
  // A shared key refused at its first use is refused.
  limits.maxKeyBytes = 999;
  // The byte bound keeps its raised value, so the 999-byte limit on keys is what refuses the
  // 1000-byte key.
  EXPECT_EQ(readError(file, limits), Code::KeyTooLong);
}

TEST(BinaryPlistReader, SharedObjectsAreExpandedWhereverReferenced) {
  // Object 1 appears twice and object 2 (inside it and at the root) three times: a DAG,
  // not a cycle.
  BinaryPlistBuilder b;
  b.addArray({1, 1, 2});
  b.addArray({2});
  b.addAscii("s");
  const Value expected(Array{Value(Array{Value("s")}), Value(Array{Value("s")}), Value("s")});
  EXPECT_EQ(readBinary(b.bytes()), expected);
  ReadLimits limits;
  limits.maxValues = 6;  // root, three elements, two nested elements
  EXPECT_EQ(readError(b.bytes(), limits), std::nullopt);
  limits.maxValues = 5;
  EXPECT_EQ(readError(b.bytes(), limits), Code::TooManyValues);
}

// Strings and data referenced from several places are read once and shared, whatever
// the path to them; an object referenced once, and every key, has storage of its own.
TEST(BinaryPlistReader, SharedStringsAndDataAreStoredOnce) {
  BinaryPlistBuilder b;
  b.addDictionary({1, 2}, {3, 4});  // 0: {"k": [data, data, text], "only": text2}
  b.addAscii("k");                  // 1
  b.addAscii("only");               // 2
  b.addArray({5, 5, 6, 7});         // 3
  b.addArray({6, 1});               // 4: the text again, and the key "k" as a value
  // The marker call supplies the type and the length 300; the payload has to be added separately,
  // here as 300 equal bytes.
  Bytes data = BinaryPlistBuilder::marker(0x40, 300);
  data.resize(data.size() + 300, 0x5A);
  b.add(data);                                                 // 5
  b.addAscii("shared text, long enough to live on the heap");  // 6
  b.addAscii("single");                                        // 7
  const Value v = readBinary(b.bytes());
  const Array& list = *v.asDictionary()->find("k")->asArray();
  const Array& other = *v.asDictionary()->find("only")->asArray();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(*list[0].asData(), Data(300, 0x5A));
  // This compares the storage itself, not the content: both elements came from object 5 and must
  // hold the very same bytes in memory.
  EXPECT_EQ(list[0].dataStorage(), list[1].dataStorage());
  // The two references to object 6 are in different arrays under different keys, so sharing must
  // work across containers.
  EXPECT_EQ(list[2].stringStorage(), other[0].stringStorage());
  EXPECT_EQ(*other[0].asString(), "shared text, long enough to live on the heap");
  // Object 1 serves as a key of the root and as a value here, and must be readable in both roles.
  EXPECT_EQ(*other[1].asString(), "k");
  EXPECT_EQ(*list[3].asString(), "single");
  // The same content read again is equal but not shared with the first read.
  const Value again = readBinary(b.bytes());
  EXPECT_EQ(again, v);
  // `v` is still alive at this point, so its storage cannot have been freed and handed out again;
  // a match would mean real sharing between the reads.
  EXPECT_NE(again.asDictionary()->find("k")->asArray()->at(0).dataStorage(), list[0].dataStorage());
}

TEST(BinaryPlistReader, NonRootTopObject) {
  BinaryPlistBuilder b;
  b.addAscii("not the root");
  b.add({0x09});
  // The root is taken from the trailer and not assumed to be object 0, which stays unreferenced
  // here.
  b.topObject = 1;
  EXPECT_EQ(readBinary(b.bytes()), Value(true));
}

// --- Reader: malformed files ------------------------------------------------------------

TEST(BinaryPlistReader, RefusesMalformedFiles) {
  const Bytes good = writeBinary(Value(Array{Value(true)}));
  // Each case starts from a valid file, an array at offset 8 and true at 10 with the table at 11,
  // and changes it just before the bytes are made. The change is then the reason for the refusal.
  // The override to 11 is therefore the first offset past the objects.
  const auto trailerField = [](std::function<void(BinaryPlistBuilder&)> change) {
    BinaryPlistBuilder b;
    b.addArray({1});
    b.add({0x09});
    change(b);
    return b.bytes();
  };
  // Far more than a file can hold, yet an ordinary 64-bit number. A reader that reserved room for
  // this count before comparing it with the file would fail in another way than the expected one.
  const uint64_t huge = uint64_t{1} << 60;
  struct Case {
    const char* name;
    Bytes file;
  };
  // Large counts also test the arithmetic: 2^63 UTF-16 units of two bytes come to 2^64, which
  // wraps to 0 in 64 bits and would pass a check made after multiplying. A2 00 promises two
  // references but has one before the table. The low half of a UID marker is its width less one,
  // so 88 means nine bytes. In the 16-byte cases a high half of 1 gives 2^64, and all ones over a
  // low half of 5 gives 5 - 2^64; both lie outside the supported range.
  const std::vector<Case> cases = {
      {"other version",
       [&] {
         Bytes f = good;
         // Byte 7 is the last digit of the version 00 that closes the eight-byte header.
         f[7] = '1';
         return f;
       }()},
      {"not a binary property list",
       [&] {
         Bytes f = good;
         f[0] = '<';
         return f;
       }()},
      {"shorter than header and trailer", Bytes(good.begin(), good.begin() + 39)},
      {"truncated trailer", Bytes(good.begin(), good.end() - 1)},
      {"extra byte after the trailer",
       [&] {
         Bytes f = good;
         // The trailer is the last 32 bytes, so one byte more shifts every field taken from it.
         f.push_back(0);
         return f;
       }()},
      {"offset width 0", trailerField([](auto& b) { b.offsetIntSize = 0; })},
      {"offset width 9", trailerField([](auto& b) { b.offsetIntSize = 9; })},
      {"reference width 0", trailerField([](auto& b) { b.objectRefSize = 0; })},
      {"reference width 9", trailerField([](auto& b) { b.objectRefSize = 9; })},
      {"no objects", trailerField([](auto& b) { b.objectCount = 0; })},
      {"root past the last object", trailerField([](auto& b) { b.topObject = 2; })},
      {"root index 2^64-1", trailerField([](auto& b) { b.topObject = kUint64Max; })},
      {"object count past the table", trailerField([](auto& b) { b.objectCount = 3; })},
      {"object count 2^63", trailerField([](auto& b) { b.objectCount = uint64_t{1} << 63; })},
      {"table inside the header", trailerField([](auto& b) { b.offsetTableOffset = 4; })},
      {"table past the trailer", trailerField([](auto& b) { b.offsetTableOffset = 1000; })},
      {"table offset 2^64-1", trailerField([](auto& b) { b.offsetTableOffset = kUint64Max; })},
      {"object inside the header", trailerField([](auto& b) { b.offsetOverrides[1] = 7; })},
      {"object at the table", trailerField([](auto& b) { b.offsetOverrides[1] = 11; })},
      {"object offset 2^40", trailerField([](auto& b) {
         // The offsets are widened first, because 2^40 does not fit the narrow width that such a
         // small file needs.
         b.offsetIntSize = 8;
         b.offsetOverrides[1] = uint64_t{1} << 40;
       })},
      {"unused object out of range", trailerField([](auto& b) {
         b.add({0x09});
         // No reference leads to object 2, so walking from the root would never meet its offset;
         // the file is refused all the same.
         b.offsetOverrides[2] = 200;
       })},
      {"reference past the last object",
       [] {
         BinaryPlistBuilder b;
         b.addArray({1, 2});
         b.add({0x09});
         return b.bytes();
       }()},
      {"array count 2^60", single(concat({{0xAF, 0x13}, bigEndian(huge, 8)}))},
      {"dictionary count 2^60", single(concat({{0xDF, 0x13}, bigEndian(huge, 8)}))},
      {"data length 2^60", single(concat({{0x4F, 0x13}, bigEndian(huge, 8)}))},
      {"ASCII length 2^60", single(concat({{0x5F, 0x13}, bigEndian(huge, 8)}))},
      {"UTF-16 length 2^63", single(concat({{0x6F, 0x13}, bigEndian(uint64_t{1} << 63, 8)}))},
      {"array count 2^64-1", single(concat({{0xAF, 0x13}, bigEndian(kUint64Max, 8)}))},
      {"count one past the references", single({0xA2, 0x00})},
      {"data one byte short", single({0x43, 0x01, 0x02})},
      {"length is not an integer", single({0x5F, 0x22, 0, 0, 0, 0})},
      {"length of 16 bytes", single(concat({{0x5F, 0x14}, bigEndian(0, 16)}))},
      {"length missing", single({0x5F})},
      {"integer runs into the table", single({0x13, 0x00, 0x00})},
      {"real runs into the table", single({0x23, 0x00})},
      {"non-ASCII byte in an ASCII string", single({0x53, 'a', 0x80, 'b'})},
      {"lone high surrogate", single({0x61, 0xD8, 0x3D})},
      {"lone low surrogate", single({0x62, 0x00, 0x41, 0xDC, 0x00})},
      {"16-byte integer above 2^64-1", single(concat({{0x14}, bigEndian(1, 8), bigEndian(0, 8)}))},
      {"16-byte integer below -2^63", single(concat({{0x14}, bigEndian(kUint64Max, 8), bigEndian(5, 8)}))},
      {"32-byte integer", single(concat({{0x15}, bigEndian(0, 32)}))},
      {"half-precision real", single({0x21, 0x00, 0x00})},
      {"date of 4 bytes", single({0x32, 0, 0, 0, 0})},
      {"UID of 9 bytes", single(concat({{0x88}, bigEndian(1, 9)}))},
      {"null", single({0x00})},
      {"fill", single({0x0F})},
      {"other 0x0 marker", single({0x0C})},
      {"set", single({0xC1, 0x00})},
      {"0x7 marker", single({0x71, 'a'})},
      {"0x9 marker", single({0x90})},
      {"0xB marker", single({0xB0})},
      {"0xE marker", single({0xE0})},
      {"0xF marker", single({0xF0})},
      {"integer key", dictionaryWithKey({0x10, 0x01})},
      {"array key", dictionaryWithKey({0xA0})},
      {"data key", dictionaryWithKey({0x41, 'k'})},
      {"key with a lone surrogate", dictionaryWithKey({0x61, 0xDC, 0x00})},
  };
  // All of these run under the default bounds, and even a length of 2^60 must be reported as a
  // malformed file rather than as a bound exceeded.
  for (const auto& c : cases) EXPECT_EQ(readError(c.file), Code::Malformed) << c.name;
}

TEST(BinaryPlistReader, EmptyAndOversizedInputsAreRefusedFirst) {
  EXPECT_EQ(readError({}), Code::Empty);
  ReadLimits limits;
  // Zero bytes are within a bound of zero, so both calls must report emptiness and not size.
  limits.maxBytes = 0;
  EXPECT_EQ(readError({}, limits), Code::Empty);
  // Garbage that is too large is refused for its size, before its contents are looked at.
  limits.maxBytes = 3;
  EXPECT_EQ(readError({'x', 'y', 'z', 'w'}, limits), Code::TooLarge);
  // Three bytes are exactly at the bound, so now the contents are judged, and they are too short
  // for a header.
  EXPECT_EQ(readError({'x', 'y', 'z'}, limits), Code::Malformed);
}

// --- Reader: bounds ---------------------------------------------------------------------

TEST(BinaryPlistLimits, EachBoundPassesAtItsLimitAndFailsOnePast) {
  struct Case {
    const char* name;
    Bytes file;
    // A pointer to the field under test lets one loop tighten any of the bounds while the others
    // keep their defaults.
    size_t ReadLimits::*limit;
    size_t atLimit;
    Code code;
  };
  Dictionary twoEntries{{"k1", Value("a")}, {"k2", Value("b")}};
  // Values count the root and each element or dictionary value: the nested case has the root, an
  // array with two elements and a dictionary with one value, 1 + 3 + 2 = 6. An empty array at
  // depth 3 already uses that depth, although nothing is inside it. Text is measured in UTF-8
  // whatever its stored form, so a two-byte letter and the three-byte euro sign come to 5, while
  // their UTF-16 form takes 4 bytes.
  const std::vector<Case> cases = {
      {"bytes", writeBinary(Value("abc")), &ReadLimits::maxBytes, writeBinary(Value("abc")).size(), Code::TooLarge},
      {"values in an array", writeBinary(Value(Array(3, Value::integer(1)))), &ReadLimits::maxValues, 4,
       Code::TooManyValues},
      {"values in a dictionary (keys do not count)", writeBinary(Value(twoEntries)), &ReadLimits::maxValues, 3,
       Code::TooManyValues},
      {"values in nested containers",
       writeBinary(Value(Array{Value(Array{Value(true), Value(true)}), Value(Dictionary{{"k", Value(true)}})})),
       &ReadLimits::maxValues, 6, Code::TooManyValues},
      {"only the root", writeBinary(Value(true)), &ReadLimits::maxValues, 1, Code::TooManyValues},
      {"depth of arrays", writeBinary(nested(3, Value(Array{}))), &ReadLimits::maxDepth, 3, Code::TooDeep},
      {"depth of a scalar", writeBinary(nested(2, Value::integer(1))), &ReadLimits::maxDepth, 2, Code::TooDeep},
      {"depth through a dictionary", writeBinary(Value(Dictionary{{"k", Value(Dictionary{{"k", Value(true)}})}})),
       &ReadLimits::maxDepth, 2, Code::TooDeep},
      {"ASCII string", writeBinary(Value("abcde")), &ReadLimits::maxStringBytes, 5, Code::StringTooLong},
      {"UTF-16 string counted in UTF-8 bytes", writeBinary(Value("\xC3\xA9\xE2\x82\xAC")), &ReadLimits::maxStringBytes,
       5, Code::StringTooLong},
      {"astral string counted in UTF-8 bytes", writeBinary(Value("\xF0\x9F\x98\x80")), &ReadLimits::maxStringBytes, 4,
       Code::StringTooLong},
      {"string inside an array", writeBinary(Value(Array{Value("ab"), Value("abc")})), &ReadLimits::maxStringBytes, 3,
       Code::StringTooLong},
      {"ASCII key", writeBinary(Value(Dictionary{{"abcd", Value(true)}})), &ReadLimits::maxKeyBytes, 4,
       Code::KeyTooLong},
      {"UTF-16 key", writeBinary(Value(Dictionary{{"\xC3\xA9\xC3\xA9", Value(true)}})), &ReadLimits::maxKeyBytes, 4,
       Code::KeyTooLong},
      {"data", writeBinary(Value(Data{1, 2, 3})), &ReadLimits::maxDataBytes, 3, Code::DataTooLong},
      {"empty data", writeBinary(Value(Data{})), &ReadLimits::maxDataBytes, 0, Code::DataTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadLimits limits;
    limits.*c.limit = c.atLimit;
    EXPECT_EQ(readError(c.file, limits), std::nullopt);
    // One less than zero would wrap to the largest size_t and lift the bound, so the empty data is
    // checked only for passing at zero.
    if (c.atLimit == 0) continue;
    limits.*c.limit = c.atLimit - 1;
    EXPECT_EQ(readError(c.file, limits), c.code);
  }
}

TEST(BinaryPlistLimits, KeysAndStringsHaveSeparateBounds) {
  const Bytes file = writeBinary(Value(Dictionary{{"longish key", Value("v")}}));
  ReadLimits limits;
  // The key has 11 bytes and the value just one, so a reader that applied the string bound to keys
  // would fail here.
  limits.maxStringBytes = 1;
  EXPECT_EQ(readError(file, limits), std::nullopt);
  // Resetting first puts the string bound back to its default, so the 13-byte value meets only the
  // key bound, which must not apply to it.
  limits = {};
  limits.maxKeyBytes = 1;
  EXPECT_EQ(readError(writeBinary(Value(Array{Value("longish value")})), limits), std::nullopt);
}

TEST(BinaryPlistLimits, SharedObjectsCannotExpandWithoutBound) {
  // One 1000-byte data object referenced 100 times: 100 KB of values from a 1.2 KB file.
  BinaryPlistBuilder b;
  b.addArray(std::vector<uint64_t>(100, 1));
  Bytes data = BinaryPlistBuilder::marker(0x40, 1000);
  data.resize(data.size() + 1000, 0x5A);
  b.add(data);
  const Bytes file = b.bytes();
  ReadLimits limits;
  // The data is stored only once in memory however often it is referenced, but each place still
  // counts in full: 100 times 1000 bytes against a bound of one file size.
  limits.maxBytes = file.size();
  EXPECT_EQ(readError(file, limits), Code::TooLarge);
  limits.maxBytes = 100 * file.size();
  EXPECT_EQ(readError(file, limits), std::nullopt);
}

// --- Reader: hostile files --------------------------------------------------------------

// Object i is a dictionary whose two keys both lead to object i + 1; the last object is
// an integer.
Bytes dictionaryChain(size_t levels) {
  BinaryPlistBuilder b;
  // Objects 0 to levels - 1 are the dictionaries and `levels` is the integer, so the keys a and b
  // come after it at levels + 1 and levels + 2.
  const uint64_t firstKey = levels + 1;
  for (size_t i = 0; i < levels; ++i) b.addDictionary({firstKey, firstKey + 1}, {i + 1, i + 1});
  b.add({0x10, 0x07});
  b.addAscii("a");
  b.addAscii("b");
  return b.bytes();
}

TEST(BinaryPlistHostile, ExponentialSharingIsRefusedByTheValueBound) {
  // Without a higher depth bound, the chains of 64 levels could be refused for their depth and say
  // nothing about the value count.
  ReadLimits deep;
  deep.maxDepth = 100;
  const ReadLimits million = ReadLimits::forInput(8 * 1024 * 1024, 1'000'000, 64);
  struct Case {
    const char* name;
    Bytes file;
    ReadLimits limits;
  };
  // Each level doubles the places, so 31 small objects lead to the last integer at 2^30 places.
  // Visiting them all is out of the question for the longer chains, so the reader has to give up
  // early. For 64 levels the total does not even fit in 64 bits, and a count that wrapped could
  // slip under the bound.
  const Case cases[] = {
      {"2^30 values under the default bounds", chain(30, 2), {}},
      {"2^64 values, with depth allowed", chain(64, 2), deep},
      {"2^40 values against a million", chain(40, 2), million},
      {"2^64 values through dictionaries", dictionaryChain(64), deep},
      {"2^40 values through dictionaries against a million", dictionaryChain(40), million},
  };
  for (const Case& c : cases) EXPECT_EQ(readError(c.file, c.limits), Code::TooManyValues) << c.name;
}

// The value bound holds exactly however the values are reached: a tree of shared
// references right at the bound is read, one value more is refused.
TEST(BinaryPlistHostile, SharedReferencesAtTheValueBound) {
  struct Case {
    const char* name;
    Bytes file;
    size_t values;  // the root and every element or dictionary value, at each place
  };
  // Ten levels of two give 1 + 2 + 4 up to 1024, which is 2047; the dictionaries give the same
  // because keys do not count. Six levels of three give 1 + 3 + 9 up to 729, which is 1093.
  const Case cases[] = {
      {"arrays", chain(10, 2), 2047},
      {"dictionaries", dictionaryChain(10), 2047},
      {"fan-out of three", chain(6, 3), 1093},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadLimits limits;
    limits.maxValues = c.values;
    EXPECT_EQ(readError(c.file, limits), std::nullopt);
    limits.maxValues = c.values - 1;
    EXPECT_EQ(readError(c.file, limits), Code::TooManyValues);
  }
}

TEST(BinaryPlistHostile, CyclesAreRefused) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"array holding itself",
       [] {
         BinaryPlistBuilder b;
         b.addArray({0});
         return b.bytes();
       }()},
      {"two arrays holding each other",
       [] {
         BinaryPlistBuilder b;
         b.addArray({1});
         b.addArray({0});
         return b.bytes();
       }()},
      {"dictionary value leading back",
       [] {
         BinaryPlistBuilder b;
         b.addDictionary({1}, {2});
         b.addAscii("k");
         // The first reference leads to a harmless leaf and the second back to the dictionary at
         // the root, so the cycle passes through both kinds of container and is not met at the
         // first element.
         b.addArray({3, 0});
         b.add({0x09});
         return b.bytes();
       }()},
      {"cycle below a shared object",
       [] {
         BinaryPlistBuilder b;
         // The root lies outside the cycle, which runs between objects 1 and 2, so comparing
         // references with the root alone would miss it.
         b.addArray({1, 1});
         b.addArray({2});
         b.addArray({1});
         return b.bytes();
       }()},
  };
  // These run under the default bounds, where following a cycle would sooner or later exceed the
  // depth; the error must still name the cycle.
  for (const auto& c : cases) EXPECT_EQ(readError(c.file), Code::Cycle) << c.name;
}

TEST(BinaryPlistHostile, MillionDeepNestingIsRefused) {
  // One reference per array keeps the number of values in step with the depth, with no
  // multiplying. The file is large but free of cycles, so depth is the reason expected.
  const Bytes file = chain(1'000'000, 1);
  EXPECT_EQ(readError(file), Code::TooDeep);
  // A caller's huge depth bound still stops at the reader's own ceiling.
  ReadLimits unbounded;
  unbounded.maxDepth = std::numeric_limits<size_t>::max();
  EXPECT_EQ(readError(file, unbounded), Code::TooDeep);
}
