/*
 * Tests the building blocks that read property list values for the geometry checks: what a single
 * leaf is, how many cells it takes, whether a page or folder is acceptable, and how the top-level
 * lists are decoded. The blocks refuse in two ways. Classifying calls answer false or nullopt,
 * while calls that need a valid leaf or list throw invalidNativeGeometry. Most tests are tables
 * that set accepted values beside near misses, often one step past a limit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {
namespace {

namespace Geometry = RicherNativeGeometryValidation;
using editor::RicherLayoutDraftEncoderError;
using editor::RicherLayoutDraftEncoderErrorCase;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::thrownErrorCase;

Value app(const std::string& id) { return Value(Dictionary{{"displayIdentifier", Value(id)}}); }
// Takes the grid size as a Value and not as text, so that a test can also pass a number where a
// size name belongs.
Value widget(const std::string& id, const Value& gridSize) {
  return Value(Dictionary{{"iconType", "custom"}, {"gridSize", gridSize}, {"displayIdentifier", Value(id)}});
}
// Takes the pages by value so that each can be moved into its list. No pages give an empty
// iconLists, which is not the same as one page without children.
Value folder(std::vector<Array> pages) {
  Array iconLists;
  for (Array& page : pages) iconLists.push_back(Value(std::move(page)));
  return Value(Dictionary{{"listType", "folder"}, {"displayName", "Work"}, {"iconLists", Value(std::move(iconLists))}});
}

// Drops the footprint and keeps only the outcome; nullopt means that the leaf has one.
std::optional<RicherLayoutDraftEncoderErrorCase> footprintRefusal(const Value& leaf, int64_t columns = 4,
                                                                  int64_t rows = 6) {
  return thrownErrorCase<RicherLayoutDraftEncoderError>([&] { Geometry::leafFootprint(leaf, columns, rows); });
}

constexpr auto kInvalid = RicherLayoutDraftEncoderErrorCase::invalidNativeGeometry;

TEST(NativeGeometryLeaves, AppsAreKnownByTheirDisplayIdentifierAlone) {
  // 255 bytes is the longest accepted identifier; the same text with one more "a" is refused
  // below.
  const std::string longest(255, 'a');
  EXPECT_EQ(Geometry::leafDescriptor(app("com.example.mail")), "com.example.mail");
  EXPECT_EQ(Geometry::leafDescriptor(Value(Dictionary{{"iconType", "app"}, {"displayIdentifier", "a"}})), "a");
  EXPECT_EQ(Geometry::leafDescriptor(app(longest)), longest);
  // A listType rules an app out whatever its value: both "folder" and "list" fail here despite a
  // valid identifier. An iconType of "app" does no harm, as the line above the limit check shows.
  for (const Value& notApp : {app(longest + "a"), app(""), widget("w", "small"),
                              Value(Dictionary{{"listType", "folder"}, {"displayIdentifier", "a"}}),
                              Value(Dictionary{{"listType", "list"}, {"displayIdentifier", "a"}}), Value(false)}) {
    EXPECT_EQ(Geometry::leafDescriptor(notApp), std::nullopt);
  }
}

TEST(NativeGeometryLeaves, OnlyATextListTypeOfFolderMakesAFolder) {
  EXPECT_TRUE(Geometry::isFolderLeaf(folder({})));
  // Neither a name nor iconLists is needed, so a true answer does not promise that the folder's
  // pages can be read.
  EXPECT_TRUE(Geometry::isFolderLeaf(Value(Dictionary{{"listType", "folder"}})));
  // The match is exact in case and type: "Folder" and the boolean true both fail.
  for (const Value& notFolder : {Value(Dictionary{{"listType", "Folder"}}), Value(Dictionary{{"listType", true}}),
                                 Value(Dictionary{{"displayName", "Work"}}), app("folder"), Value("folder")}) {
    EXPECT_FALSE(Geometry::isFolderLeaf(notFolder));
  }
}

TEST(NativeGeometryLeaves, FootprintsOfAppsAndWidgets) {
  // The expected values are identifier, columns, rows and whether the leaf is a widget. A medium
  // widget is therefore 4 columns wide and 2 rows high, and swapping the two would pass unnoticed
  // for the square sizes.
  const struct {
    const char* name;
    Value leaf;
    int64_t columns;
    Geometry::LeafFootprint expected;
  } cases[] = {
      {"app", app("a"), 4, {"a", 1, 1, false}},
      {"app on another grid", app("a"), 5, {"a", 1, 1, false}},
      {"small widget", widget("w", "small"), 4, {"w", 2, 2, true}},
      {"medium widget is wide", widget("w", "medium"), 4, {"w", 4, 2, true}},
      {"large widget", widget("w", "large"), 4, {"w", 4, 4, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Geometry::leafFootprint(c.leaf, c.columns, 6), c.expected);
  }
}

TEST(NativeGeometryLeaves, EveryOtherLeafHasNoFootprint) {
  // The first row differs from an accepted widget only in its 5 columns: widget sizes are known
  // for the 4 by 6 grid alone, while an app is one cell on either grid. The placeholder is refused
  // too, so a caller walking a page must skip false before asking for a footprint.
  const struct {
    const char* name;
    Value leaf;
    int64_t columns;
  } cases[] = {
      {"widget off the 4 by 6 grid", widget("w", "small"), 5},
      {"unknown grid size", widget("w", "extraLarge"), 4},
      {"grid size not text", widget("w", Value::integer(2)), 4},
      {"no grid size", Value(Dictionary{{"iconType", "custom"}, {"displayIdentifier", "w"}}), 4},
      {"widget identifier of 256 bytes", widget(std::string(256, 'w'), "small"), 4},
      {"widget without identifier", Value(Dictionary{{"iconType", "custom"}, {"gridSize", "small"}}), 4},
      {"widget with a listType",
       Value(Dictionary{{"listType", "x"}, {"iconType", "custom"}, {"gridSize", "small"}, {"displayIdentifier", "w"}}),
       4},
      {"app with empty identifier", app(""), 4},
      {"folder record", folder({{app("a")}}), 4},
      {"placeholder", Value(false), 4},
      {"true", Value(true), 4},
      {"number", Value::integer(3), 4},
      {"text", Value("a"), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(footprintRefusal(c.leaf, c.columns), kInvalid);
  }
}

TEST(NativeGeometryLeaves, APageIsOccupiedByAnyAppFolderOrWidget) {
  EXPECT_FALSE(Geometry::pageHasOccupiedLeaf({}, 4, 6));
  // A page of placeholders counts as empty, just like a page with no entries.
  EXPECT_FALSE(Geometry::pageHasOccupiedLeaf({Value(false), Value(false)}, 4, 6));
  EXPECT_TRUE(Geometry::pageHasOccupiedLeaf({Value(false), app("a")}, 4, 6));
  EXPECT_TRUE(Geometry::pageHasOccupiedLeaf({folder({{app("a")}})}, 4, 6));
  EXPECT_TRUE(Geometry::pageHasOccupiedLeaf({widget("w", "large")}, 4, 6));
  // The boolean true is no placeholder, so the call throws instead of reporting the page as empty.
  EXPECT_EQ(thrownErrorCase<RicherLayoutDraftEncoderError>([] { Geometry::pageHasOccupiedLeaf({Value(true)}, 4, 6); }),
            kInvalid);
  // The walk stops at the first occupied leaf.
  EXPECT_TRUE(Geometry::pageHasOccupiedLeaf({app("a"), Value(true)}, 4, 6));
}

TEST(NativeGeometryLeaves, BoundPageIDsLeaveOutUnboundPages) {
  encoders::RicherLayoutDraftProposal proposal;
  // The page p2 has no binding and is dropped, so the result can be shorter than the input and its
  // positions need not line up. Order follows the requested ids and not the bindings: p3, p2, p1
  // gives U3, U1.
  proposal.trialPageUUIDBindings = {{"p1", "U1"}, {"p3", "U3"}};
  EXPECT_EQ(Geometry::boundPageIDs({"p3", "p2", "p1"}, proposal), (std::vector<std::string>{"U3", "U1"}));
  EXPECT_TRUE(Geometry::boundPageIDs({}, proposal).empty());
}

TEST(NativeGeometryLeaves, IntegerValuesAreWholeNumbersOnly) {
  // Booleans must not pass as 1 or 0. The largest signed 64-bit value is about 9.22e18, so 1e19
  // and UINT64_MAX are refused instead of being cut down to a wrong number. A real counts only
  // when it is whole, as 6.0 is.
  const struct {
    const char* name;
    std::optional<Value> value;
    std::optional<int64_t> expected;
  } cases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"integer", Value::integer(6), 6},
      {"negative", Value::integer(-3), -3},
      {"whole real", Value::real(6.0), 6},
      {"fraction", Value::real(6.5), std::nullopt},
      {"true", Value(true), std::nullopt},
      {"false", Value(false), std::nullopt},
      {"text", Value("6"), std::nullopt},
      {"beyond 64 bits", Value::unsignedInteger(UINT64_MAX), std::nullopt},
      {"real beyond 64 bits", Value::real(1e19), std::nullopt},
      {"not a number", Value::real(std::nan("")), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for a key that is absent, so a lookup result can be passed on without
    // a check of its own.
    EXPECT_EQ(Geometry::integerValue(c.value ? &*c.value : nullptr), c.expected);
  }
}

TEST(NativeGeometryLeaves, BinaryPropertyListDataReadsBackToTheSameValue) {
  // Includes a placeholder, so the round trip also shows that false survives as a boolean within a
  // nested list.
  const Value record = folder({{app("a"), Value(false)}});
  const std::vector<uint8_t> bytes = Geometry::binaryPropertyListData(record);
  EXPECT_EQ(plist::detectFormat(bytes), plist::Format::Binary);
  EXPECT_EQ(plist::read(bytes), record);
}

TEST(NativeGeometryLeaves, TopLevelListsAreTheDockAndOneToSixtyFourPages) {
  // The count includes the Dock: 2 lists are the Dock and one page, 65 are the Dock and 64 pages.
  // Each list holds one app numbered by its index, so that order can be checked.
  const auto lists = [](size_t count) {
    Array root;
    for (size_t i = 0; i < count; ++i) root.push_back(Value(Array{app("a" + std::to_string(i))}));
    return plist::writeBinary(Value(std::move(root)));
  };
  const auto refusal = [](const std::vector<uint8_t>& bytes) {
    return thrownErrorCase<RicherLayoutDraftEncoderError>([&] { Geometry::decodeTopLevelLists(bytes); });
  };
  EXPECT_EQ(Geometry::decodeTopLevelLists(lists(2)).size(), 2u);
  const std::vector<Geometry::RawList> most = Geometry::decodeTopLevelLists(lists(65));
  ASSERT_EQ(most.size(), 65u);
  // The last list must come back at its own index, which shows that nothing was dropped or moved
  // at the upper limit.
  EXPECT_EQ(most[64], (Array{app("a64")}));
  EXPECT_EQ(refusal(lists(1)), kInvalid);
  EXPECT_EQ(refusal(lists(66)), kInvalid);
  // Two entries are within the allowed count, so this refusal is about the second entry being an
  // app and not a list.
  EXPECT_EQ(refusal(plist::writeXml(Value(Array{Value(Array{}), app("a")}))), kInvalid);
  EXPECT_EQ(refusal(plist::writeBinary(Value(Dictionary{{"iconLists", Value(Array{})}}))), kInvalid);
  // What the reader cannot take is its own error, passed on.
  const std::vector<uint8_t> garbage{'n', 'o', 't'};
  EXPECT_EQ(thrownErrorCase<model::ApplyRecoveryError>([&] { Geometry::decodeTopLevelLists(garbage); }),
            model::ApplyRecoveryErrorCase::invalidState);
}

TEST(NativeGeometryLeaves, ListsOfAppsAndFoldersOnly) {
  EXPECT_TRUE(Geometry::listHoldsOnlyAppsAndFolders({}));
  EXPECT_TRUE(Geometry::listHoldsOnlyAppsAndFolders({app("a"), folder({{app("b")}})}));
  // Even an empty slot is refused, which makes this stricter than the page walk above, where false
  // is skipped.
  EXPECT_FALSE(Geometry::listHoldsOnlyAppsAndFolders({app("a"), Value(false)}));
  EXPECT_FALSE(Geometry::listHoldsOnlyAppsAndFolders({widget("w", "small")}));
}

TEST(NativeGeometryLeaves, FoldersFitTheReportedFolderMetrics) {
  // The columns are given as the real 3.0 on purpose: a whole real must serve as well as an
  // integer.
  const Dictionary threeByThree{{"homeScreenIconFolderMaxPages", Value::integer(2)},
                                {"homeScreenIconFolderRows", Value::integer(3)},
                                {"homeScreenIconFolderColumns", Value::real(3.0)}};
  // Changes one metric in a copy, so a refused row differs from the accepted set in that key
  // alone.
  const auto with = [&](const char* key, const Value& value) {
    Dictionary metrics = threeByThree;
    metrics.set(key, value);
    return metrics;
  };
  const Value onePage = folder({{app("a"), app("b")}});
  const Value twoPages = folder({{app("a")}, {app("b")}});
  const Value threePages = folder({{app("a")}, {app("b")}, {app("c")}});
  // One page fits even without metrics, but a second page needs a readable page limit and a folder
  // grid of 3 by 3. Two pages meet the limit of 2 exactly and three exceed it. A page holds 3 * 3
  // = 9 children, so ten are one too many. A repeated child is found across pages, not just within
  // one.
  const struct {
    const char* name;
    Value leaf;
    Dictionary metrics;
    bool fits;
  } cases[] = {
      {"one page without folder metrics", onePage, Dictionary{}, true},
      {"two pages on a 3 by 3 folder grid", twoPages, threeByThree, true},
      {"two pages on four rows", twoPages, with("homeScreenIconFolderRows", Value::integer(4)), false},
      {"more pages than the limit", threePages, threeByThree, false},
      {"limit not a number", twoPages, with("homeScreenIconFolderMaxPages", Value(true)), false},
      {"two pages without folder metrics", twoPages, Dictionary{}, false},
      {"no pages", folder({}), threeByThree, false},
      {"empty page", folder({{}}), threeByThree, false},
      {"ten children on a page",
       folder({{app("1"), app("2"), app("3"), app("4"), app("5"), app("6"), app("7"), app("8"), app("9"), app("10")}}),
       threeByThree, false},
      {"a child twice", folder({{app("a")}, {app("a")}}), threeByThree, false},
      {"a placeholder child", folder({{app("a"), Value(false)}}), threeByThree, false},
      {"pages not lists", Value(Dictionary{{"listType", "folder"}, {"iconLists", Value(Array{app("a")})}}),
       threeByThree, false},
      {"no folder", app("a"), threeByThree, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Geometry::folderFitsReportedMetrics(c.leaf, c.metrics), c.fits);
  }
}

}  // namespace
}  // namespace tessaloom::projections
