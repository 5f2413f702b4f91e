#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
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
