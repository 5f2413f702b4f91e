#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/transport/limits.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;

Value record(const std::string& identifier, const char* version = "1.0") {
  return Value(Dictionary{{"CFBundleIdentifier", Value(identifier)}, {"CFBundleVersion", Value(version)}});
}

std::string inventoryError(const Value& inventory) {
  const auto error = testing::thrownError<ApplyBridgeError>([&] { (void)detail::inventory_by_identifier(inventory); });
  return error ? error->what() : "(accepted)";
}

TEST(ValidInventoryBundleIdentifier, AcceptsDottedAsciiComponentsOnly) {
  const std::string component63(63, 'a');
  const std::string at255 = component63 + "." + component63 + "." + component63 + "." + component63;  // 255 bytes
  ASSERT_EQ(at255.size(), 255u);
  struct Case {
    Value value;
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {Value("a.b"), true, "two letters and one dot"},
      {Value("Com.Example-2.App9"), true, "mixed case, digits and hyphens"},
      {Value("-.-"), true, "components of a single hyphen"},
      {Value("1st.-lead"), true, "components starting with a digit or a hyphen"},
      {Value(at255), true, "255 bytes"},
      {Value(at255 + "a"), false, "256 bytes"},
      {Value("example"), false, "no dot"},
      {Value("com.example."), false, "trailing dot"},
      {Value(".com.example"), false, "leading dot"},
      {Value("com..example"), false, "doubled dot"},
      {Value("com.ex_ample"), false, "underscore"},
      {Value("com.ex ample"), false, "space"},
      {Value("com.exämple"), false, "non-ASCII letter"},
      {Value("com.example\n"), false, "trailing newline"},
      {Value(std::string("com.ex\0ample", 12)), false, "NUL byte"},
      {Value(std::string("com.\xed\xa0\x80")), false, "encoded lone surrogate"},
      {Value(""), false, "empty string"},
      {Value::integer(1), false, "integer"},
      {Value(plist::Data{'a', '.', 'b'}), false, "data"},
      {Value(Array{Value("a.b")}), false, "array"},
      {Value(false), false, "boolean"},
  };
  for (const Case& c : cases) EXPECT_EQ(detail::valid_inventory_bundle_identifier(c.value), c.valid) << c.what;
}

TEST(InventoryByIdentifier, IndexesRecordsInOrder) {
  const Value inventory(Array{record("com.b.app"), record("com.a.app", "2")});
  const detail::InventoryMap map = detail::inventory_by_identifier(inventory);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.entries()[0].first, "com.b.app");
  EXPECT_EQ(map.entries()[1].first, "com.a.app");
  EXPECT_EQ(map.entries()[1].second, record("com.a.app", "2"));
  EXPECT_TRUE(detail::inventory_by_identifier(Value(Array{})).empty());
}

TEST(InventoryByIdentifier, RefusesWithTheFirstFault) {
  const size_t limit = static_cast<size_t>(transport::MAX_INSTALLED_APP_RECORDS);
  Array atLimit;
  for (size_t i = 0; i < limit; ++i) atLimit.push_back(record("com.example.app" + std::to_string(i)));
  EXPECT_EQ(inventoryError(Value(atLimit)), "(accepted)");
  Array overLimitMalformedFirst = atLimit;
  overLimitMalformedFirst.front() = Value::integer(7);
  overLimitMalformedFirst.push_back(record("com.example.extra"));

  const std::string bounds = detail::INVENTORY_BOUNDS_MESSAGE;
  const std::string malformed = detail::INVENTORY_MALFORMED_RECORD_MESSAGE;
  const std::string invalid = detail::INVENTORY_INVALID_IDENTIFIER_MESSAGE;
  const std::string duplicate = detail::INVENTORY_DUPLICATE_IDENTIFIER_MESSAGE;
  EXPECT_EQ(bounds, "The installed-app inventory is outside its bounds.");
  EXPECT_EQ(malformed, "The installed-app inventory contains a malformed record.");
  EXPECT_EQ(invalid, "The installed-app inventory contains an invalid identifier.");
  EXPECT_EQ(duplicate, "The installed-app inventory contains a duplicate identifier.");
  struct Case {
    Value inventory;
    std::string message;
    const char* what;
  };
  const Case cases[] = {
      {Value(overLimitMalformedFirst), bounds, "one record over the limit, before a malformed first record"},
      {Value(Dictionary{}), bounds, "a dictionary"},
      {Value(plist::Data{}), bounds, "data"},
      {Value(Array{record("com.a.app"), Value("com.b.app")}), malformed, "a string record"},
      {Value(Array{Value(Dictionary{{"CFBundleVersion", Value("1")}})}), invalid, "a record without an identifier"},
      {Value(Array{Value(Dictionary{{"CFBundleIdentifier", Value::integer(1)}})}), invalid, "an integer identifier"},
      {Value(Array{record("noDot")}), invalid, "an identifier without a dot"},
      {Value(Array{record("com.a.app"), record("com.a.app")}), duplicate, "two identical records"},
      {Value(Array{record("com.a.app"), record("com.a.app"), Value::integer(1)}), duplicate,
       "a duplicate before a malformed record"},
      {Value(Array{Value::integer(1), record("com.a.app"), record("com.a.app")}), malformed,
       "a malformed record before a duplicate"},
  };
  for (const Case& c : cases) EXPECT_EQ(inventoryError(c.inventory), c.message) << c.what;
}

TEST(InventoryEqual, IgnoresOrderButNothingElse) {
  const Value a = record("com.a.app");
  const Value b = record("com.b.app");
  Dictionary withExtra = *a.asDictionary();
  withExtra.set("Extra", Value("x"));
  const auto withValue = [](const Value& value) {
    return Value(Dictionary{{"CFBundleIdentifier", Value("com.a.app")}, {"Flag", value}});
  };
  struct Case {
    Value left, right;
    bool equal;
    const char* what;
  };
  const Case cases[] = {
      {Value(Array{}), Value(Array{}), true, "two empty inventories"},
      {Value(Array{a, b}), Value(Array{b, a}), true, "the same records in another order"},
      {Value(Array{a, b}), Value(Array{a}), false, "a missing record"},
      {Value(Array{a}), Value(Array{b}), false, "other identifiers"},
      {Value(Array{a}), Value(Array{Value(withExtra)}), false, "an extra key"},
      {Value(Array{a}), Value(Array{record("com.a.app", "1.1")}), false, "another version"},
      {Value(Array{withValue(Value::integer(1))}), Value(Array{withValue(Value(true))}), false, "1 against true"},
      {Value(Array{withValue(Value::integer(1))}), Value(Array{withValue(Value::real(1.0))}), false, "1 against 1.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::inventory_equal(c.left, c.right), c.equal) << c.what;
    EXPECT_EQ(detail::inventory_equal(c.right, c.left), c.equal) << c.what << " (swapped)";
  }
}

TEST(InventoryEqual, RaisesForAMalformedSideLeftFirst) {
  const Value good(Array{record("com.a.app")});
  const Value duplicated(Array{record("com.a.app"), record("com.a.app")});
  const Value notArray(Dictionary{});
  const auto message = [](const Value& left, const Value& right) {
    const auto error = testing::thrownError<ApplyBridgeError>([&] { (void)detail::inventory_equal(left, right); });
    return error ? std::string(error->what()) : "(no error)";
  };
  EXPECT_EQ(message(good, duplicated), detail::INVENTORY_DUPLICATE_IDENTIFIER_MESSAGE);
  EXPECT_EQ(message(duplicated, good), detail::INVENTORY_DUPLICATE_IDENTIFIER_MESSAGE);
  EXPECT_EQ(message(notArray, duplicated), detail::INVENTORY_BOUNDS_MESSAGE);
  EXPECT_EQ(message(duplicated, notArray), detail::INVENTORY_DUPLICATE_IDENTIFIER_MESSAGE);
}

TEST(InstalledAtVersion, MatchesIdentifierAndVersionAsExactText) {
  const detail::InventoryMap installed =
      detail::inventory_by_identifier(Value(Array{record("com.example.notes", "7"), record("com.example.maps")}));
  Dictionary numbered = *record("com.example.clock").asDictionary();
  numbered.set("CFBundleVersion", Value::integer(7));
  detail::InventoryMap withNumber = installed;
  withNumber.set("com.example.clock", Value(std::move(numbered)));

  EXPECT_TRUE(detail::installed_at_version(installed, "com.example.notes", "7"));
  EXPECT_FALSE(detail::installed_at_version(installed, "com.example.notes", "7.0"));
  EXPECT_FALSE(detail::installed_at_version(installed, "com.example.photos", "1.0"));
  EXPECT_FALSE(detail::installed_at_version(withNumber, "com.example.clock", "7"));
}

}  // namespace
}  // namespace tessaloom::gridcommit
