/*
 * Checks the JSON that layouts, their records, capture provenance, dates and item locations are
 * turned into. Most tests build a model value, by hand or with LayoutBuilder, pass it to one
 * conversion function and compare the encoded text exactly, so a changed key, order or null shows
 * up as a failure. The layout object contains the smaller records, so its test uses a layout with
 * one item of nearly each kind, while later tests take the record functions one at a time. The
 * last test runs the whole conversion over a large shared fixture and looks at the evidence inside
 * its records.
 */
#include "TessaloomApp/agent/projections/AgentLayoutView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/AgentProjectionFixtures.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::agent {
namespace {

using model::Item;
using testing::at;
using testing::LayoutBuilder;

// Comparing encoded text also pins member order. The expected strings below have their keys in
// code point order, so "captureMetadata" comes before "capturedAt" because an uppercase M sorts
// before a lowercase d.
std::string json(const JSONValue& value) { return value.encode(JSONWriteOptions::mcp()); }

// A value that is not an object gives an empty set, so a wrong type shows up as a failed
// comparison with the expected keys.
std::set<std::string> keysOf(const JSONValue& value) {
  std::set<std::string> keys;
  if (const JSONObject* object = value.objectValue()) {
    for (const auto& member : *object) keys.insert(member.first);
  }
  return keys;
}

// The record written for an item whose evidence bytes are empty. The builder calls in the first
// test pass no evidence, so it turns up in each record there that has a sourceEvidence key.
constexpr const char* kNoEvidence = R"({"available":false,"reason":"noEvidence"})";

// Widget w is in the bank and also has a remembered placement, so it must show up in both the bank
// list and bankedWidgetPlacements. The builder's arguments {4, 6} and 4 come back as 4 columns, 6
// rows and a dock capacity of 4.
TEST(AgentLayoutView, LayoutObjectHasItsFourteenKeysWithAcquisitionNullWhenThereIsNone) {
  model::Layout layout = LayoutBuilder({4, 6}, 4)
                             .apps({"a", "b", "c"})
                             .widget("w", "small")
                             .unknown("u")
                             .page("p", {at(Item::app("a"), 0, 0), at(Item::unknown("u"), 1, 0)})
                             .dock({Item::app("b")})
                             .bank({Item::app("c"), Item::widget("w")})
                             .bankedWidget("w", at(Item::widget("w"), 2, 0, 2, 2))
                             .build();
  const JSONValue object = layoutJSON(layout);
  // The whole set is compared, so an added key fails here just as a lost one does.
  EXPECT_EQ(keysOf(object), (std::set<std::string>{"available", "sourceEvidence", "grid", "dockCapacity", "apps",
                                                   "folders", "widgets", "unknownItems", "pages", "dock", "bank",
                                                   "bankedWidgetPlacements", "acquisition", "validation"}));
  EXPECT_EQ(json(object.member("available")), "true");
  EXPECT_TRUE(object.member("acquisition").isNull());
  // The null check above is not enough by itself: member() also reads as null for a key that is
  // absent, which the large fixture test at the end relies on. Only contains() shows that the key
  // is written with a null value.
  EXPECT_TRUE(object.objectValue()->contains("acquisition"));
  EXPECT_EQ(json(object.member("sourceEvidence")), kNoEvidence);
  EXPECT_EQ(json(object.member("grid")), R"({"columns":4,"rows":6})");
  EXPECT_EQ(json(object.member("dockCapacity")), "4");
  EXPECT_EQ(json(object.member("dock")), R"([{"id":"b","kind":"app"}])");
  EXPECT_EQ(json(object.member("bank")), R"([{"id":"c","kind":"app"},{"id":"w","kind":"widget"}])");
  // An unknown item has the same record shape as a widget, with reportedSize null where the widget
  // has "small".
  EXPECT_EQ(json(object.member("unknownItems")),
            R"([{"id":"u","reportedSize":null,"sourceEvidence":)" + std::string(kNoEvidence) + "}]");
  EXPECT_EQ(json(object.member("widgets")),
            R"([{"id":"w","reportedSize":"small","sourceEvidence":)" + std::string(kNoEvidence) + "}]");
  // An object keyed by widget ID, not a list. The arguments 2, 0, 2, 2 given to at() are column,
  // row, width and height, and the origin is "supplied" when at() is given none.
  EXPECT_EQ(json(object.member("bankedWidgetPlacements")),
            R"({"w":{"cells":{"column":2,"height":2,"row":0,"width":2},"item":{"id":"w","kind":"widget"},)"
            R"("origin":"supplied"}})");
  // The App Bank is allowed while editing and refused in a complete proposal.
  EXPECT_EQ(json(object.member("validation")),
            R"({"completeProposalIssues":[{"code":"bankNotEmpty"}],"editingIssues":[]})");
}

TEST(AgentLayoutView, RecordsWriteAbsentValuesAsNull) {
  // The two empty optionals are the bundle identifier and the display name; the last braces are
  // the evidence bytes. Both keys must stay in the record as null, so a reader can count on a
  // fixed set of keys.
  model::App bare{"a", std::nullopt, std::nullopt, {}};
  EXPECT_EQ(json(appRecordJSON(bare)), R"({"bundleIdentifier":null,"displayName":null,"id":"a","sourceEvidence":)" +
                                           std::string(kNoEvidence) + "}");
  model::App named{"b", "com.example.b", "Bee", {}};
  EXPECT_EQ(json(appRecordJSON(named)), R"({"bundleIdentifier":"com.example.b","displayName":"Bee","id":"b",)"
                                        R"("sourceEvidence":)" +
                                            std::string(kNoEvidence) + "}");

  // The first page holds app a and then an empty slot, the second holds nothing. The empty slot is
  // written as null and the empty page as [], so slot and page positions survive: [["a",null],[]].
  model::Folder folder{"f", std::nullopt, {{"a", std::nullopt}, {}}, {}};
  EXPECT_EQ(
      json(folderRecordJSON(folder)),
      R"({"displayName":null,"id":"f","pages":[["a",null],[]],"sourceEvidence":)" + std::string(kNoEvidence) + "}");
  // A folder without pages has an empty list, not null; null is kept for optional values.
  model::Folder empty{"g", "Games", {}, {}};
  EXPECT_EQ(json(folderRecordJSON(empty).member("pages")), "[]");

  // The evidence here is not empty but cannot be read as a property list, so the reason must be
  // propertyListNotRecognized and not noEvidence. The folder's arguments 1, 2 are column 1 and row
  // 2, and its explicit origin replaces the default.
  model::Page page("p", model::PageVisibility::hidden,
                   {at(Item::folder("f"), 1, 2, 1, 1, model::PlacementOrigin::manualDraft)}, {Item::unknown("u")},
                   model::Bytes::fromString("not a plist"));
  EXPECT_EQ(json(pageRecordJSON(page)),
            R"({"customName":null,"id":"p","placements":[{"cells":{"column":1,"height":1,"row":2,"width":1},)"
            R"("item":{"id":"f","kind":"folder"},"origin":"manualDraft"}],)"
            R"("sourceEvidence":{"available":false,"reason":"propertyListNotRecognized"},)"
            R"("unresolvedItems":[{"id":"u","kind":"unknown"}],"visibility":"hidden"})");
}

TEST(AgentLayoutView, CaptureProvenanceHasItsFifteenKeys) {
  model::AcquisitionProvenance provenance;
  provenance.captureID = "cap";
  provenance.source = "src";
  provenance.formatVersion = "2";
  // This flag has no key in the expected record below, so setting it must leave the output
  // unchanged.
  provenance.widgetAnchorsUnavailable = true;
  model::Layout layout = LayoutBuilder().build();
  layout.acquisition = provenance;
  // Absent values take three forms here. Single values and the app inventory are null, lists and
  // the page map are empty, and captureMetadata and reportedMetrics are refusal records with a
  // reason.
  EXPECT_EQ(json(layoutJSON(layout).member("acquisition")),
            R"({"captureID":"cap","captureMetadata":{"available":false,"reason":"noEvidence"},"capturedAt":null,)"
            R"("deviceModel":null,"formatVersion":"2","installedAppInventory":null,"inventoryAppIDs":[],)"
            R"("observedDock":[],"observedItemsByPage":{},"observedPageOrder":[],"osBuild":null,"osVersion":null,)"
            R"("reportedFolderGrid":null,"reportedMetrics":{"available":false,"reason":"noEvidence"},"source":"src"})");

  // Seconds are counted from the start of 2001 in UTC. 86400 of them are one day, so with the
  // extra half second the text is 2001-01-02T00:00:00.500Z.
  provenance.capturedAt = 86400.5;
  provenance.deviceModel = "iPhone15,2";
  provenance.osVersion = "17.5";
  provenance.osBuild = "21F79";
  provenance.observedPageOrder = std::vector<std::string>{"p2", "p1"};
  provenance.observedItemsByPage =
      std::map<std::string, std::vector<Item>>{{"p1", {Item::app("a"), Item::widget("w")}}};
  provenance.observedDock = std::vector<Item>{Item::app("d")};
  provenance.reportedFolderGrid = model::Grid{3, 4};
  // The metrics must be a real property list, because they go through the evidence check.
  // homeScreenIconRows is a reviewed key, so its value 6 is forwarded and nothing is reported as
  // withheld.
  provenance.reportedMetrics = model::Bytes(
      plist::writeBinary(plist::Value(plist::Dictionary{{"homeScreenIconRows", plist::Value::integer(6)}})));
  // Inventory bytes are not parsed into fields in the record: these three bytes come out as
  // byteCount 3 with rawForwarded false.
  provenance.installedAppInventory = model::Bytes::fromString("abc");
  provenance.inventoryAppIDs = std::vector<std::string>{"a", "d"};
  const JSONValue record = captureProvenanceJSON(provenance);
  EXPECT_EQ(keysOf(record).size(), 15u);
  EXPECT_EQ(json(record.member("capturedAt")), R"("2001-01-02T00:00:00.500Z")");
  // p2 stays ahead of p1: the observed order is data in itself and must not be sorted.
  EXPECT_EQ(json(record.member("observedPageOrder")), R"(["p2","p1"])");
  EXPECT_EQ(json(record.member("observedItemsByPage")),
            R"({"p1":[{"id":"a","kind":"app"},{"id":"w","kind":"widget"}]})");
  EXPECT_EQ(json(record.member("observedDock")), R"([{"id":"d","kind":"app"}])");
  EXPECT_EQ(json(record.member("reportedFolderGrid")), R"({"columns":3,"rows":4})");
  EXPECT_EQ(json(record.member("reportedMetrics")),
            R"({"available":true,"fields":{"homeScreenIconRows":6},"withheldUnreviewedFields":false})");
  EXPECT_EQ(json(record.member("installedAppInventory")),
            R"({"available":true,"byteCount":3,"rawForwarded":false,"withheldUnreviewedFields":true})");
  EXPECT_EQ(json(record.member("inventoryAppIDs")), R"(["a","d"])");
  EXPECT_EQ(json(record.member("deviceModel")), R"("iPhone15,2")");
  EXPECT_EQ(json(record.member("osBuild")), R"("21F79")");

  // A capture time that cannot be written is null, never a non-finite number.
  provenance.capturedAt = std::nan("");
  EXPECT_EQ(json(captureProvenanceJSON(provenance).member("capturedAt")), "null");
}

// The table covers both directions of the date conversion. Writing rounds to milliseconds before
// splitting into fields, so 59.9996 becomes 60.000 and carries into the next minute. Times before
// 1970 must round down to the earlier second: half a second before it is 23:59:59.500 of the
// previous day.
TEST(AgentLayoutView, DatesAreWrittenInUtcWithMillisecondsAndReadWithOrWithoutAFraction) {
  const struct {
    double seconds;
    const char* text;
  } written[] = {
      {0, "2001-01-01T00:00:00.000Z"},
      {0.125, "2001-01-01T00:00:00.125Z"},
      {59.9996, "2001-01-01T00:01:00.000Z"},
      {-978307200, "1970-01-01T00:00:00.000Z"},
      {-978307200.5, "1969-12-31T23:59:59.500Z"},
      {762222896.789, "2025-02-26T00:34:56.789Z"},
  };
  for (const auto& w : written) {
    // The fallback "none" matches no row, so a refused date fails with its seconds printed.
    EXPECT_EQ(iso8601DateText(w.seconds).value_or("none"), w.text) << w.seconds;
  }
  // Values without a calendar date give no text. 1e18 is finite, but it lies billions of years
  // ahead and is refused as well.
  EXPECT_FALSE(iso8601DateText(INFINITY));
  EXPECT_FALSE(iso8601DateText(std::nan("")));
  EXPECT_FALSE(iso8601DateText(1e18));

  // A zone is required: the same time without Z or an offset is refused, and so is a bare date. An
  // offset is subtracted, so 01:00 at +01:00 is midnight UTC, which is 0 seconds.
  const struct {
    const char* text;
    std::optional<double> seconds;
  } read[] = {
      {"2001-01-01T00:00:00Z", 0.0},         {"2001-01-01T00:00:00.25Z", 0.25}, {"2001-01-01T01:00:00+01:00", 0.0},
      {"2001-01-01T00:00:00", std::nullopt}, {"2001-01-01", std::nullopt},      {"", std::nullopt},
  };
  for (const auto& r : read) {
    // Optionals are compared, so a refused text cannot pass for the valid result 0.0.
    EXPECT_EQ(parseISO8601Date(r.text), r.seconds) << r.text;
  }
}

TEST(AgentLayoutView, ItemLocationsFollowLayoutOrder) {
  // Items are placed more than once on purpose, since each place must give a record of its own.
  // App a is on page p1, in the bank and in folder f. Its folder slot is 1 because the empty slot
  // before it is counted.
  const model::Layout layout =
      LayoutBuilder()
          .apps({"a", "b", "c"})
          .folder("f", "F", {{std::nullopt, "a"}, {"b"}})
          .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("f"), 1, 0)}, {Item::app("c")})
          .page("p2", {at(Item::app("b"), 0, 0)})
          .dock({Item::app("c")})
          .bank({Item::app("a")})
          .build();
  const ItemLocationIndex index = itemLocationIndex(layout);
  const std::string cellsAt00 = R"({"column":0,"height":1,"row":0,"width":1})";
  // A key is the item kind, the character 0x1F and the ID. The literals are split after \x1F
  // because a hex escape takes in as many hex digits as follow, and a, b, c and f are hex digits.
  // Within a list, page records come before bank and folder records, and an unresolved item comes
  // before the dock.
  const std::map<std::string, std::string> expected{
      {"app\x1F"
       "a",
       R"([{"container":"page","pageID":"p1","placement":{"cells":)" + cellsAt00 +
           R"(,"item":{"id":"a","kind":"app"},"origin":"supplied"}},)"
           R"({"container":"bank","index":0},{"childPage":0,"container":"folder","folderID":"f","slot":1}])"},
      {"app\x1F"
       "b",
       R"([{"container":"page","pageID":"p2","placement":{"cells":)" + cellsAt00 +
           R"(,"item":{"id":"b","kind":"app"},"origin":"supplied"}},)"
           R"({"childPage":1,"container":"folder","folderID":"f","slot":0}])"},
      {"app\x1F"
       "c",
       R"([{"container":"unresolvedPageItem","pageID":"p1"},{"container":"dock","index":0}])"},
      {"folder\x1F"
       "f",
       R"([{"container":"page","pageID":"p1","placement":{"cells":{"column":1,"height":1,"row":0,"width":1},)"
       R"("item":{"id":"f","kind":"folder"},"origin":"supplied"}}])"},
  };
  // Each list is turned into text so the two maps can be compared whole, which also catches a
  // missing or an unexpected item key.
  std::map<std::string, std::string> actual;
  for (const auto& [key, records] : index) actual[key] = json(JSONValue(records));
  EXPECT_EQ(actual, expected);
  // No split is needed in these two literals, since w and u are not hex digits and end the escape.
  EXPECT_EQ(itemLocationKey(Item::widget("w1")), "widget\x1Fw1");
  EXPECT_EQ(itemLocationKey(Item::unknown("u")), "unknown\x1Fu");
}

// Present means present in the given map, whatever the count: identicalDuplicate with 0 is still
// written. Dispositions that are not in the map are left out.
TEST(AgentLayoutView, DispositionCountsNameOnlyTheDispositionsPresent) {
  using D = model::InstalledAppInventoryDisposition;
  const auto pairs = dispositionCountsJSON({{D::candidateRequiresVerification, 3}, {D::identicalDuplicate, 0}});
  // This must stop the test on failure, because the lines below index both pairs.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, "candidateRequiresVerification");
  EXPECT_EQ(json(pairs[0].second), "3");
  EXPECT_EQ(pairs[1].first, "identicalDuplicate");
  EXPECT_EQ(json(pairs[1].second), "0");
}

TEST(AgentLayoutView, LargeFixtureIsValidAndItsEvidenceIsAvailable) {
  const model::Layout& layout = testing::largeAgentLayout();
  // The complete stage is the stricter one: it refuses a filled bank, as the first test shows, so
  // the fixture has to keep its bank empty.
  EXPECT_EQ(editor::LayoutValidator::issues(layout, editor::ValidationStage::completeProposal).size(), 0u);
  const JSONValue object = layoutJSON(layout);
  EXPECT_EQ(object.member("apps").arrayValue()->size(), 400u);
  for (const char* list : {"apps", "folders", "widgets", "pages"}) {
    for (const JSONValue& record : *object.member(list).arrayValue()) {
      // The evidence record leaves this key out when no reviewed field was refused, and an absent
      // member encodes as null. A fixture value that fails its check would make the key appear and
      // fail here.
      EXPECT_EQ(json(record.member("sourceEvidence").member("withheldInvalidFields")), "null") << list;
      EXPECT_EQ(json(record.member("sourceEvidence").member("available")), "true") << list;
    }
  }
}

}  // namespace
}  // namespace tessaloom::agent
