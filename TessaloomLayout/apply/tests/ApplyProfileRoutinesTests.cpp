/*
 * Checks the apply step's free helpers on small property lists built in memory, with no phone or
 * store involved. Three ideas run through the cases: equality is decided on the canonical
 * encoding, lists of identifier and record pairs keep their order and may repeat an identifier,
 * and identifiers are drawn from some kinds of record only. The last test covers the index built
 * from a binary icon state, which walks Dock, pages and folders and refuses a state it cannot
 * index unambiguously.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyProfileRoutines.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::apply {
namespace {

namespace sb = testing::springboard;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using BridgeCase = reading::DedicatedLayoutBridgeError::Case;

TEST(ApplyProfileRoutinesTest, OperationRawValuesFollowTheSet) {
  using Op = reading::ReturnedOrderDraftOperation;
  // The result order is fixed and not the caller's: dockOrder is given first yet comes second. It
  // is not alphabetical either, or appLibraryMembership would lead.
  EXPECT_EQ(operationRawValues({Op::dockOrder, Op::appPlacement, Op::appLibraryMembership}),
            (std::vector<std::string>{"appPlacement", "dockOrder", "appLibraryMembership"}));
  EXPECT_TRUE(operationRawValues({}).empty());
}

TEST(ApplyProfileRoutinesTest, CanonicalEqualityKeepsKindsApart) {
  const Value ab(Dictionary{{"a", Value::integer(1)}, {"b", Value("x")}});
  const Value ba(Dictionary{{"b", Value("x")}, {"a", Value::integer(1)}});
  // A value with no canonical form has nothing to compare, so the answer is false even against
  // itself. A failed encoding can therefore never pass for a match.
  const Value tooDeep = sb::nested(40);  // deeper than any canonical form may be
  struct Case {
    const char* name;
    Value a;
    Value b;
    bool equal;
  } cases[] = {
      {"same integer", Value::integer(1), Value::integer(1), true},
      {"key order", ab, ba, true},
      {"true is not 1", Value(true), Value::integer(1), false},
      {"1.0 is not 1", Value::real(1.0), Value::integer(1), false},
      {"signed zeros", Value::real(0.0), Value::real(-0.0), false},
      {"unencodable equals nothing, itself included", tooDeep, tooDeep, false},
  };
  for (const Case& c : cases) EXPECT_EQ(canonicalPropertyListsEqual(c.a, c.b), c.equal) << c.name;

  const Array list{Value::integer(1), Value("x")};
  EXPECT_TRUE(canonicalListsEqual(list, Array{Value::integer(1), Value("x")}));
  EXPECT_FALSE(canonicalListsEqual(list, Array{Value::integer(1)}));
  EXPECT_FALSE(canonicalListsEqual(Array{tooDeep}, Array{tooDeep}));
}

TEST(ApplyProfileRoutinesTest, IdentifiedRecordLists) {
  // The key "a" appears twice with different records, so lookups by key and removal by position
  // give visibly different results.
  const IdentifiedRecords dock{{"a", Value(sb::app("a"))}, {"b", Value(sb::app("b"))}, {"a", Value(false)}};
  EXPECT_EQ(keyList(dock), (std::vector<std::string>{"a", "b", "a"}));
  ASSERT_NE(firstByKey(dock, "a"), nullptr);
  // The answer points into the list itself and is not a copy, so it must not outlive the list.
  EXPECT_EQ(firstByKey(dock, "a"), &dock[0]);
  EXPECT_EQ(firstByKey(dock, "c"), nullptr);
  EXPECT_EQ(keyList(removingAt(dock, 1)), (std::vector<std::string>{"a", "a"}));

  // Same pairs as dock, but the keys of the first record are written in another order. Key order
  // inside a record must not count, while pair order, keys and values must.
  const IdentifiedRecords reordered{
      {"a", Value(Dictionary{
                {"bundleIdentifier", Value("a")}, {"displayIdentifier", Value("a")}, {"displayName", Value("App")}})},
      {"b", Value(sb::app("b"))},
      {"a", Value(false)}};
  EXPECT_TRUE(canonicalPairListsEqual(dock, reordered));
  IdentifiedRecords renamed = dock;
  renamed[1].first = "c";
  EXPECT_FALSE(canonicalPairListsEqual(dock, renamed));
  IdentifiedRecords changed = dock;
  changed[2].second = Value(true);
  EXPECT_FALSE(canonicalPairListsEqual(dock, changed));
  EXPECT_FALSE(canonicalPairListsEqual(dock, removingAt(dock, 2)));

  const std::vector<IdentifiedRecords> pages{dock, {{"z", Value::integer(1)}}};
  EXPECT_EQ(concatenatedKeyLists(pages), (std::vector<std::string>{"a", "b", "a", "z"}));
  // The first "a" has another record; the search passes over it to the padding.
  EXPECT_TRUE(pageHoldsRecord(pages, 0, "a", Value(false)));
  // Page 0 has a "b" and also a false record, but not in the same pair.
  EXPECT_FALSE(pageHoldsRecord(pages, 0, "b", Value(false)));
  EXPECT_FALSE(pageHoldsRecord(pages, 1, "a", Value(false)));

  std::vector<std::string> walked;
  // The walk ends with the shorter list: three pairs against one give a single call, "a" with "z".
  forEachPairwise(dock, pages[1],
                  [&](const IdentifiedRecord& x, const IdentifiedRecord& y) { walked.push_back(x.first + y.first); });
  EXPECT_EQ(walked, (std::vector<std::string>{"az"}));
  EXPECT_TRUE(hasIdentifier(dock[0], "a"));
  EXPECT_TRUE(lacksIdentifier(dock[1], "a"));
}

TEST(ApplyProfileRoutinesTest, DisplayAndRecordIdentifiers) {
  const Array records{Value(sb::app("app.a")), Value(false),
                      Value(Dictionary{{"displayIdentifier", Value::integer(3)}}), Value(sb::widget("small")),
                      Value(Dictionary{{"displayIdentifier", Value("widget.clock")}, {"iconType", Value("custom")}})};
  // The number 3 is skipped because an identifier must be a string. The custom widget counts here,
  // but not in recordIdentifiers below.
  EXPECT_EQ(displayIdentifiers(records), (std::vector<std::string>{"app.a", "widget.clock"}));
  // Only direct app records have an identity.
  EXPECT_EQ(recordIdentifiers(Value(records)), (std::vector<std::string>{"app.a"}));
  EXPECT_TRUE(recordIdentifiers(Value("not a list")).empty());
}

TEST(ApplyProfileRoutinesTest, LegacyIndexWalksFoldersAndRefusesRepeats) {
  const Dictionary clock{{"displayIdentifier", Value("widget.clock")}, {"iconType", Value("custom")}};
  const Value state = sb::iconState(
      {Value(sb::app("dock.a"))},
      {{Value(sb::app("a1")), Value(sb::folder({Array{Value(sb::app("f1"))}, Array{Value(sb::app("f2"))}}, "Work")),
        Value(clock), Value(false)}});
  const auto index = indexLegacyIconStateRecords(sb::binary(state));
  // The four entries are dock.a, a1, f1 and f2. The folder itself, the custom widget and the false
  // padding get none.
  ASSERT_EQ(index.size(), 4U);
  // Each entry holds the record's canonical encoding, so later comparisons do not depend on how
  // the phone wrote it.
  EXPECT_EQ(index.at("f2"), model::Bytes(model::encodeCanonicalPropertyList(Value(sb::app("f2")))));
  EXPECT_TRUE(index.contains("dock.a") && index.contains("a1") && index.contains("f1"));

  // An identifier can name just one record in the index, so a1 on a page and again in a folder is
  // refused, as is a root of the wrong shape.
  const struct {
    const char* name;
    Value state;
  } refused[] = {
      {"an app in a folder and on a page",
       sb::iconState({}, {{Value(sb::app("a1")), Value(sb::folder({Array{Value(sb::app("a1"))}}))}})},
      {"a root of pages that are not lists", Value(Array{Value(Array{}), Value(sb::app("a1"))})},
      {"a dictionary root", Value(sb::app("a1"))},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(testing::thrownErrorCase<reading::DedicatedLayoutBridgeError>(
                  [&] { indexLegacyIconStateRecords(sb::binary(c.state)); }),
              BridgeCase::collateralChange)
        << c.name;
  }
  const std::vector<uint8_t> garbage{'n', 'o', 'p', 'e'};
  // Bytes that do not parse surface as the codec's own error, not as collateralChange.
  EXPECT_TRUE(testing::thrownError<plist::PlistError>([&] { indexLegacyIconStateRecords(garbage); }));
}

}  // namespace
}  // namespace tessaloom::apply
