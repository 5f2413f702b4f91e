#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/plist/PlistValue.h"

using namespace tessaloom::plist;

TEST(PlistValue, KindsStayApart) {
  EXPECT_NE(Value(true), Value::integer(1));
  EXPECT_NE(Value::integer(1), Value::real(1.0));
  EXPECT_NE(Value::real(1.0), Value::date(1.0));
  EXPECT_NE(Value::integer(7), Value(Uid{7}));
  EXPECT_NE(Value::integer(-1), Value::unsignedInteger(std::numeric_limits<uint64_t>::max()));
  EXPECT_NE(Value::real(0.0), Value::real(-0.0));
  EXPECT_EQ(Value::unsignedInteger(5), Value::integer(5));
}

TEST(PlistValue, IntegerDecimalAcrossTheWholeRange) {
  EXPECT_EQ(Integer::fromSigned(std::numeric_limits<int64_t>::min()).decimal(), "-9223372036854775808");
  EXPECT_EQ(Integer::fromUnsigned(std::numeric_limits<uint64_t>::max()).decimal(), "18446744073709551615");
  EXPECT_FALSE(Integer::fromUnsigned(std::numeric_limits<uint64_t>::max()).asInt64());
  EXPECT_FALSE(Integer::fromSigned(-1).asUint64());
}

TEST(PlistValue, DictionaryKeepsFirstPositionAndLastValue) {
  Dictionary d;
  for (int i = 0; i < 40; ++i) d.set("k" + std::to_string(i), Value::integer(i));
  d.set("k3", Value("x"));
  ASSERT_EQ(d.size(), 40u);
  EXPECT_EQ(d.entries()[3].first, "k3");
  EXPECT_EQ(*d.find("k3"), Value("x"));
  EXPECT_EQ(*d.find("k39"), Value::integer(39));
  EXPECT_EQ(d.find("missing"), nullptr);
}

// Text and bytes live in storage that copies share; equality compares the contents.
TEST(PlistValue, TextAndBytesAreSharedByCopiesAndComparedByContent) {
  const Value text(std::string(100, 'x'));
  const Value copy = text;
  EXPECT_EQ(copy.stringStorage(), text.stringStorage());
  EXPECT_EQ(Value(std::string(100, 'x')), text);
  EXPECT_NE(Value(std::string(100, 'y')), text);
  EXPECT_EQ(Value::sharedString(text.stringStorage()), text);
  EXPECT_EQ(Value::sharedString(nullptr), Value(""));

  const Value bytes(Data{1, 2, 3});
  EXPECT_EQ(Value(bytes).dataStorage(), bytes.dataStorage());
  EXPECT_EQ(Value::sharedData(std::make_shared<const Data>(Data{1, 2, 3})), bytes);
  EXPECT_NE(Value(Data{1, 2}), bytes);
  // Text and bytes of the same content stay apart.
  EXPECT_NE(Value("ab"), Value(Data{'a', 'b'}));
  EXPECT_EQ(Value(true).stringStorage(), nullptr);
  EXPECT_EQ(text.dataStorage(), nullptr);
}

// Large dictionaries keep a key index; copies and moves must each keep one that matches
// their own entries. Keys longer than a short string's inline buffer are looked up too.
TEST(PlistValue, DictionaryCopiesAndMovesKeepTheirOwnIndex) {
  auto key = [](int n) { return "a.long.key.beyond.the.inline.buffer." + std::to_string(n); };
  Dictionary original;
  for (int n = 0; n < 40; ++n) original.set(key(n), Value::integer(n));

  Dictionary copy(original);
  copy.set(key(3), Value("changed"));
  copy.set(key(40), Value::integer(40));
  EXPECT_EQ(*original.find(key(3)), Value::integer(3));
  EXPECT_EQ(original.find(key(40)), nullptr);
  EXPECT_EQ(*copy.find(key(3)), Value("changed"));
  EXPECT_EQ(*copy.find(key(40)), Value::integer(40));
  EXPECT_EQ(copy.size(), 41u);

  Dictionary assigned;
  assigned.set("small", Value(true));
  assigned = copy;
  EXPECT_EQ(assigned, copy);
  EXPECT_EQ(assigned.find("small"), nullptr);
  EXPECT_EQ(*assigned.find(key(40)), Value::integer(40));

  Dictionary moved(std::move(assigned));
  EXPECT_EQ(*moved.find(key(39)), Value::integer(39));
  // A moved-from dictionary is empty and usable again.
  EXPECT_TRUE(assigned.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(assigned.find(key(39)), nullptr);
  assigned.set("again", Value(false));
  EXPECT_EQ(*assigned.find("again"), Value(false));
}

TEST(PlistValue, DictionaryLookupWithAPositionHint) {
  for (const int entries : {5, 40}) {  // scanned, and indexed
    SCOPED_TRACE(entries);
    Dictionary d;
    d.reserve(static_cast<size_t>(entries));
    for (int n = 0; n < entries; ++n) d.set("k" + std::to_string(n), Value::integer(n));
    EXPECT_EQ(d.find("k2", 2), &d.entries()[2].second);     // right position
    EXPECT_EQ(d.find("k2", 0), &d.entries()[2].second);     // wrong position
    EXPECT_EQ(d.find("k2", 1000), &d.entries()[2].second);  // past the end
    EXPECT_EQ(d.find("missing", 1), nullptr);
  }
}

TEST(PlistValue, DictionaryValueChangedInPlaceKeepsKeysAndOrder) {
  Dictionary d{{"b", Value::integer(1)}, {"a", Value::integer(2)}};
  d.valueAt(1) = Value("two");
  EXPECT_EQ(d, (Dictionary{{"b", Value::integer(1)}, {"a", Value("two")}}));
  EXPECT_EQ(*d.find("a"), Value("two"));
  EXPECT_THROW(d.valueAt(2), std::out_of_range);
}

// The index is rebuilt as the dictionary grows; every key must stay found at its own
// position, and a repeated key must not add an entry, at each size around a rebuild.
TEST(PlistValue, DictionaryLookupAcrossItsGrowth) {
  auto key = [](size_t n) { return "key.beyond.the.inline.buffer." + std::to_string(n); };
  for (const size_t entries : {15u, 16u, 17u, 32u, 33u, 65u, 300u}) {
    SCOPED_TRACE(entries);
    Dictionary d;
    for (size_t n = 0; n < entries; ++n) d.set(key(n), Value::integer(static_cast<int64_t>(n)));
    d.set(key(entries / 2), Value("again"));
    ASSERT_EQ(d.size(), entries);
    for (size_t n = 0; n < entries; ++n) {
      const Value* found = d.find(key(n));
      ASSERT_NE(found, nullptr) << n;
      EXPECT_EQ(found, &d.entries()[n].second) << n;
    }
    EXPECT_EQ(*d.find(key(entries / 2)), Value("again"));
    EXPECT_EQ(d.find(key(entries)), nullptr);
    EXPECT_EQ(d.find(""), nullptr);
  }
}

// A reader fills each value where it stays: a new key gets a last entry holding false,
// a present one hands back its own value.
TEST(PlistValue, DictionarySlotAddsOrHandsBackTheValue) {
  for (const int entries : {3, 40}) {  // scanned, and indexed
    SCOPED_TRACE(entries);
    Dictionary d;
    d.reserve(static_cast<size_t>(entries) + 1);
    for (int n = 0; n < entries; ++n) d.slot("k" + std::to_string(n)) = Value::integer(n);
    Value& added = d.slot("new");
    EXPECT_EQ(added, Value(false));
    EXPECT_EQ(&added, &d.entries().back().second);
    added = Value("filled");
    EXPECT_EQ(*d.find("new"), Value("filled"));
    Value& present = d.slot("k1");
    EXPECT_EQ(&present, &d.entries()[1].second);
    EXPECT_EQ(present, Value::integer(1));
    EXPECT_EQ(d.size(), static_cast<size_t>(entries) + 1);
  }
}
