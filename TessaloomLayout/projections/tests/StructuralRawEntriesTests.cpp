// Raw icon-state entries as the structural projection classifies them: app leaves by
// display identifier, folder records, padding and opaque records; container snapshots and
// the leaf records of a side, where an app met twice refuses.
#include <gtest/gtest.h>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "test-support/StructuralProjectionFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;
namespace {

namespace Structural = ModernStructuralApplyProjection;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using Structural::AppLocation;
using Structural::ContainerID;
using Structural::OpaqueToken;
using testing::structural::app;
using testing::structural::folder;
using testing::structural::widget;

// Gives the case of the bridge error thrown by the call, or nullopt when nothing is thrown.
template <class F>
std::optional<DedicatedLayoutBridgeErrorCase> refusal(F&& call) {
  return testing::thrownErrorCase<DedicatedLayoutBridgeError>(std::forward<F>(call));
}

constexpr auto kCollateral = DedicatedLayoutBridgeErrorCase::collateralChange;

// `count` two-byte characters and `extra` one-byte ones.
std::string utf8Text(size_t count, size_t extra) {
  // The byte length is 2 * count + extra, while the character count is count + extra.
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "\xC3\xA9";
  return text + std::string(extra, 'a');
}

TEST(StructuralRawEntries, AppLeafIdentifierDecidesByListTypeIconTypeAndDisplayIdentifier) {
  // There are three outcomes: an identifier, nullopt for an entry that is no app leaf and is left
  // to other handling, and a refusal for an entry that claims to be an app but is malformed. The
  // refuses flag keeps the last two apart.
  struct Case {
    const char* name;
    Value entry;
    std::optional<std::string> identifier;  // when accepted
    bool refuses = false;
  };
  // Both texts are 128 characters long, so they differ only in bytes: 2 * 127 + 1 = 255 and 2 *
  // 128 = 256. A limit counted in characters would treat them alike.
  const std::string longest = utf8Text(127, 1);  // 255 bytes
  const std::string tooLong = utf8Text(128, 0);  // 256 bytes
  // The bundle identifier does not become the key, but when present it must still be non-empty
  // text. An iconType that is not text gives nullopt instead of a refusal, even beside a valid
  // display identifier. A folder listType refuses next to iconType app and is passed over next to
  // custom.
  const std::vector<Case> cases = {
      {"plain app leaf", app("app.a"), "app.a"},
      {"display identifier alone", Dictionary{{"displayIdentifier", "app.a"}}, "app.a"},
      {"typed app leaf", Dictionary{{"iconType", "app"}, {"displayIdentifier", "app.a"}}, "app.a"},
      {"bundle differs: keyed by display identifier",
       Dictionary{{"displayIdentifier", "app.a"}, {"bundleIdentifier", "com.example.other"}}, "app.a"},
      {"255-byte identifier", Dictionary{{"displayIdentifier", Value(longest)}}, longest},
      {"256-byte identifier", Dictionary{{"displayIdentifier", Value(tooLong)}}, std::nullopt, true},
      {"typed app with empty identifier", Dictionary{{"iconType", "app"}, {"displayIdentifier", ""}}, std::nullopt,
       true},
      {"empty identifier without type", Dictionary{{"displayIdentifier", ""}}, std::nullopt, true},
      {"identifier not text", Dictionary{{"displayIdentifier", Value::integer(7)}}, std::nullopt, true},
      {"typed app without identifier", Dictionary{{"iconType", "app"}}, std::nullopt, true},
      {"bundle identifier a number",
       Dictionary{{"displayIdentifier", "app.a"}, {"bundleIdentifier", Value::integer(1)}}, std::nullopt, true},
      {"bundle identifier empty", Dictionary{{"displayIdentifier", "app.a"}, {"bundleIdentifier", ""}}, std::nullopt,
       true},
      {"app that claims to be a folder", Dictionary{{"iconType", "app"}, {"listType", "folder"}}, std::nullopt, true},
      {"custom folder record", Dictionary{{"iconType", "custom"}, {"listType", "folder"}}, std::nullopt},
      {"folder record", folder("Work", {{app("app.w1")}}), std::nullopt},
      {"widget with display identifier", widget("widget.clock"), std::nullopt},
      {"icon type not text", Dictionary{{"iconType", Value::integer(1)}, {"displayIdentifier", "app.a"}}, std::nullopt},
      {"dictionary of neither", Dictionary{{"gridSize", "small"}}, std::nullopt},
      {"text entry", Value("app.a"), std::nullopt},
      {"padding", Value(false), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refuses) {
      // The expected identifier is not used for these rows; only the error case counts.
      EXPECT_EQ(refusal([&] { Structural::appLeafIdentifier(c.entry); }), kCollateral);
    } else {
      EXPECT_EQ(Structural::appLeafIdentifier(c.entry), c.identifier);
    }
  }
}

TEST(StructuralRawEntries, OnlyBooleanFalseIsPaddingAndOnlyFolderListTypesAreFolders) {
  EXPECT_TRUE(Structural::isFalsePadding(Value(false)));
  EXPECT_FALSE(Structural::isFalsePadding(Value(true)));
  // The type matters as well as the value: an integer zero is kept as a record of its own, and
  // counting it as padding would lose it.
  EXPECT_FALSE(Structural::isFalsePadding(Value::integer(0)));
  // The listType decides, whatever the iconType says. Anything that is no folder gives a null
  // pointer, so callers must check before reading the record.
  EXPECT_NE(Structural::asFolderRecord(Value(Dictionary{{"iconType", "custom"}, {"listType", "folder"}})), nullptr);
  EXPECT_EQ(Structural::asFolderRecord(Value(Dictionary{{"listType", "stack"}})), nullptr);
  EXPECT_EQ(Structural::asFolderRecord(app("app.a")), nullptr);
}

TEST(StructuralRawEntries, AppLocationsCountPaddingAndRefuseAnythingButApps) {
  // The false entry holds slot 1, so app.b is at {0, 2} and not {0, 1}. This is what lets a
  // removed app be replaced by padding without moving its neighbours.
  const Array lists{Value(Array{app("app.a"), Value(false), app("app.b")}), Value(Array{app("app.c")})};
  const Structural::AppLocationMap locations = Structural::appLocations(lists);
  EXPECT_EQ(locations, (Structural::AppLocationMap{
                           {"app.a", AppLocation{0, 0}}, {"app.b", AppLocation{0, 2}}, {"app.c", AppLocation{1, 0}}}));

  // A repeated app refuses instead of overwriting its first location, because the map can hold one
  // place for each identifier. Only false may stand beside apps, so true refuses as well.
  const std::vector<std::pair<const char*, Array>> refused = {
      {"widget in a folder page", Array{Value(Array{app("app.a"), widget("widget.clock")})}},
      {"true in a folder page", Array{Value(Array{Value(true)})}},
      {"app twice across pages", Array{Value(Array{app("app.a")}), Value(Array{app("app.a")})}},
      {"page that is no list", Array{Value(Array{app("app.a")}), app("app.b")}},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(refusal([&] { Structural::appLocations(c.second); }), kCollateral) << c.first;
  }
}

TEST(StructuralRawEntries, SnapshotKeepsAppOrderTokensAndPaddingAndAppendsFolders) {
  const Value work = folder("Work", {{app("app.w1")}}, {{"uniqueIdentifier", Value("folder-work")}});
  const Value clock = widget("widget.clock");
  // The page mixes all sorts of entry so that each one must end up in exactly one place: two apps,
  // two padding entries, three opaque records and one folder.
  const Array page{app("app.a1"), Value(false), Value(true),   Value::integer(0),
                   clock,         work,         app("app.a2"), Value(false)};
  // The list is shared by the containers of a side and new folders are appended, so with one
  // already there Work gets index 1. The folder token below carries that index, and starting from
  // an empty list would hide a token that counts from zero in each container.
  std::vector<Structural::FolderRecord> folders(1);  // one folder met before
  Structural::LeafRecords leafRecords;
  const Structural::ContainerSnapshot snapshot =
      Structural::snapshotContainer(page, ContainerID::page("page-1"), folders, leafRecords);

  EXPECT_EQ(snapshot.appIDs, (std::vector<std::string>{"app.a1", "app.a2"}));
  EXPECT_EQ(snapshot.padding, 2);
  // Tokens keep page order among themselves. Apps and padding leave no token, as they are held in
  // appIDs and in the padding count.
  EXPECT_EQ(snapshot.tokens, (std::vector<OpaqueToken>{
                                 OpaqueToken::record(model::encodeCanonicalPropertyList(Value(true))),
                                 OpaqueToken::record(model::encodeCanonicalPropertyList(Value::integer(0))),
                                 OpaqueToken::record(model::encodeCanonicalPropertyList(clock)),
                                 OpaqueToken::folder(1),
                             }));
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1].container, ContainerID::page("page-1"));
  EXPECT_EQ(folders[1].record, *work.asDictionary());
  EXPECT_EQ(folders[1].encoded, model::encodeCanonicalPropertyList(work));
  // The shell is the record without displayName and iconLists. What remains can be compared across
  // a rename or a change of children.
  EXPECT_EQ(folders[1].shell, model::encodeCanonicalPropertyList(
                                  Value(Dictionary{{"listType", "folder"}, {"uniqueIdentifier", "folder-work"}})));
  // Each app maps to the encoding of its whole entry, not just its identifier, so a change in any
  // other key of the leaf would show.
  EXPECT_EQ(leafRecords, (Structural::LeafRecords{{"app.a1", model::encodeCanonicalPropertyList(app("app.a1"))},
                                                  {"app.a2", model::encodeCanonicalPropertyList(app("app.a2"))}}));
  // Folder children are not read here.
  EXPECT_FALSE(leafRecords.contains("app.w1"));
}

// Both functions write into the same leaf records, so a repeat is found in whichever order
// containers and folders are read. Separate maps for pages and folders would miss an app that is
// in both.
TEST(StructuralRawEntries, AnAppMetTwiceAnywhereInASideRefuses) {
  std::vector<Structural::FolderRecord> folders;
  Structural::LeafRecords leafRecords;
  EXPECT_EQ(
      refusal([&] {
        Structural::snapshotContainer(Array{app("app.a"), app("app.a")}, ContainerID::dock(), folders, leafRecords);
      }),
      kCollateral);

  // On a page, then inside a folder.
  leafRecords = {};
  Structural::snapshotContainer(Array{app("app.a")}, ContainerID::page("page-1"), folders, leafRecords);
  EXPECT_EQ(
      refusal([&] { Structural::recordFolderChildren(*folder("F", {{app("app.a")}}).asDictionary(), leafRecords); }),
      kCollateral);

  // Inside a folder, then on a page.
  leafRecords = {};
  Structural::recordFolderChildren(*folder("F", {{app("app.a")}}).asDictionary(), leafRecords);
  EXPECT_EQ(refusal([&] {
              Structural::snapshotContainer(Array{app("app.a")}, ContainerID::page("page-1"), folders, leafRecords);
            }),
            kCollateral);
}

TEST(StructuralRawEntries, FolderChildrenMustBePagesOfApps) {
  Structural::LeafRecords leafRecords;
  // A folder whose page list is empty is accepted and adds nothing, whereas a record with no
  // iconLists key refuses below.
  Structural::recordFolderChildren(*folder("Empty", {}).asDictionary(), leafRecords);
  EXPECT_TRUE(leafRecords.empty());

  Structural::recordFolderChildren(*folder("Work", {{app("app.w1"), Value(false)}, {app("app.w2")}}).asDictionary(),
                                   leafRecords);
  // The padding entry gives no record, and the page an app came from is not kept.
  EXPECT_EQ(leafRecords, (Structural::LeafRecords{{"app.w1", model::encodeCanonicalPropertyList(app("app.w1"))},
                                                  {"app.w2", model::encodeCanonicalPropertyList(app("app.w2"))}}));

  // In the last row the app stands directly in iconLists, where a page is expected, so it refuses
  // although the app itself is well formed.
  const std::vector<std::pair<const char*, Dictionary>> refused = {
      {"widget in a folder", *folder("W", {{app("app.x"), widget("widget.clock")}}).asDictionary()},
      {"no pages", Dictionary{{"listType", "folder"}, {"displayName", "N"}}},
      {"pages not a list", Dictionary{{"listType", "folder"}, {"iconLists", "app.x"}}},
      {"page not a list", Dictionary{{"listType", "folder"}, {"iconLists", Value(Array{app("app.x")})}}},
  };
  for (const auto& c : refused) {
    // app.x occurs in more than one row. With a shared map, a row could refuse as a repeat and
    // hide that its own fault was not noticed.
    Structural::LeafRecords fresh;
    EXPECT_EQ(refusal([&] { Structural::recordFolderChildren(c.second, fresh); }), kCollateral) << c.first;
  }
}

TEST(StructuralRawEntries, RecordTokensSortedByBytesAndHomeAppsInPageOrder) {
  // Comparison is by unsigned bytes from the front: 01 02 comes before 01 03 at the second byte,
  // and F0 comes last, where a signed comparison would put it first.
  const Structural::Bytes low{0x01, 0x02};
  const Structural::Bytes high{0xF0};
  const Structural::Bytes middle{0x01, 0x03};
  Structural::ContainerSnapshots snapshots;
  // The fields are app identifiers, tokens and padding count, in that order. The folder token must
  // not reach the sorted list, as it holds an index and no record bytes.
  snapshots[ContainerID::dock()] = {{"app.d"}, {OpaqueToken::record(high), OpaqueToken::folder(0)}, 0};
  snapshots[ContainerID::page("page-2")] = {{"app.b1", "app.b2"}, {OpaqueToken::record(middle)}, 1};
  snapshots[ContainerID::page("page-1")] = {{"app.a1"}, {OpaqueToken::record(low)}, 0};

  // Tokens of the Dock and of both pages are merged into one list, so the container a record stood
  // in does not affect the result.
  EXPECT_EQ(Structural::sortedRecordTokens(snapshots), (std::vector<Structural::Bytes>{low, middle, high}));
  // The order follows the page list passed in, not the page names. A page with no snapshot is
  // skipped without an error, and app.d is left out because the Dock is not among the pages.
  EXPECT_EQ(Structural::homeAppIDs({"page-2", "missing", "page-1"}, snapshots),
            (std::vector<std::string>{"app.b1", "app.b2", "app.a1"}));
}

}  // namespace
}  // namespace tessaloom::projections
