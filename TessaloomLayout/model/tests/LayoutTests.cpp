/*
 * Pins down the value rules of the layout model and of its JSON form. The model tests cover grid
 * geometry, the hidden flag, equality and hashing, raw names, and the storage that copied layouts
 * share until one of them is edited. The JSON tests encode a sample layout and expect decoding to
 * give back an equal one, then alter the parsed JSON one key at a time and check the key path
 * carried by the error. Both groups build on the same sample, so a filled field lost in encoding
 * shows up as an inequality.
 */
#include <gtest/gtest.h>

#include "TessaloomLayout/model/LayoutJson.h"
#include "test-support/ThrownError.h"

using namespace tessaloom::model;
using nlohmann::ordered_json;
using tessaloom::testing::thrownError;
using ::testing::Optional;
using ::testing::Property;

namespace {

// Fills the optional fields that OptionalProvenanceFields later resets, so the full and the sparse
// form are both encoded.
AcquisitionProvenance sampleProvenance() {
  AcquisitionProvenance a;
  a.captureID = "cap-1";
  a.source = kSpringBoardSource;
  a.formatVersion = kSpringBoardFormatVersion;
  // The fraction .125 is one eighth, which a double holds exactly, so the round trip can be
  // checked with plain equality.
  a.capturedAt = 723456789.125;
  a.deviceModel = "Phone14,2";
  a.osVersion = "17.4";
  a.osBuild = "21E219";
  a.observedPageOrder = {"p1"};
  a.observedItemsByPage = std::map<std::string, std::vector<Item>>{{"p1", {Item::app("a1"), Item::widget("w1")}}};
  a.observedDock = {Item::app("a2")};
  a.reportedFolderGrid = Grid{3, 3};
  a.reportedMetrics = Bytes::fromString("metrics");
  a.captureMetadata = Bytes::fromString("meta");
  a.installedAppInventory = Bytes::fromString("inv");
  a.inventoryAppIDs = {"a3"};
  a.widgetAnchorsUnavailable = true;
  return a;
}

// Other tests read this sample by index. apps[1] has no bundle identifier but an empty display
// name, and the folder page has a gap between a1 and a3. The bank and the banked placements are
// empty, so a test that needs them adds its own.
Layout sampleLayout() {
  Layout l(Grid{4, 6}, 4,
           {App{"a1", "com.example.one", "One", Bytes::fromString("\x01\x02")}, App{"a2", std::nullopt, "", {}},
            App{"a3", "com.example.three", std::nullopt, {}}},
           {Folder{"f1", "Tools", {{"a1", std::nullopt, "a3"}}, {}}},
           {PreservedItem{"w1", "medium", Bytes::fromString("w")}}, {PreservedItem{"u1", std::nullopt, {}}},
           {Page("p1", PageVisibility::unknown,
                 {Placement{Item::folder("f1"), CellRect{0, 0, 1, 1}, PlacementOrigin::orderBasedDraft},
                  Placement{Item::widget("w1"), CellRect{0, 1, 4, 2}, PlacementOrigin::manualDraft}},
                 {Item::unknown("u1")}, Bytes::fromString("page"))},
           {Item::app("a2")}, {}, Bytes::fromString("state"), sampleProvenance());
  return l;
}

}  // namespace

TEST(LayoutModel, CellRectFitsAndOverlaps) {
  struct Case {
    CellRect r;
    Grid g;
    bool fits;
  };
  // A rectangle fits when it has a positive size and ends within the grid: column 3 with width 1
  // ends at 4 of 4, while width 2 ends at 5 and fails. Row 5 with height 1 likewise just fits 6
  // rows. In the last row, adding column 3 to INT64_MAX would overflow, so the check must answer
  // false without forming that sum.
  const Case cases[] = {
      {{3, 0, 1, 1}, {4, 6}, true},
      {{3, 0, 2, 2}, {4, 6}, false},
      {{0, 0, 1, 1}, {0, 6}, false},
      {{0, 0, 0, 1}, {4, 6}, false},
      {{-1, 0, 1, 1}, {4, 6}, false},
      {{0, 5, 1, 1}, {4, 6}, true},
      {{0, 5, 1, 2}, {4, 6}, false},
      {{0, 0, INT64_MAX, 1}, {4, 6}, false},
      {{3, 0, INT64_MAX, 1}, {INT64_MAX, 6}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.r.fitsInGrid(c.g), c.fits) << c.r.column << "," << c.r.width;

  // Overlap gives the same answer from either side. Touching edges do not count: a width of 2 from
  // column 0 covers columns 0 and 1, so a rectangle starting at column 2 shares no cell with it.
  EXPECT_TRUE((CellRect{0, 0, 2, 2}.overlaps(CellRect{1, 1, 1, 1})));
  EXPECT_TRUE((CellRect{1, 1, 1, 1}.overlaps(CellRect{0, 0, 2, 2})));
  EXPECT_FALSE((CellRect{0, 0, 2, 2}.overlaps(CellRect{2, 0, 1, 1})));
  EXPECT_FALSE((CellRect{0, 0, 2, 2}.overlaps(CellRect{0, 2, 1, 1})));
}

TEST(LayoutModel, PageHiddenFlag) {
  Page p("p", PageVisibility::unknown, {}, {});
  EXPECT_FALSE(p.isHidden());
  // This is not a no-op even though the page already reports that it isn't hidden: unknown becomes
  // visible.
  p.setHidden(false);
  EXPECT_EQ(p.visibility, PageVisibility::visible);
  p.setHidden(true);
  EXPECT_TRUE(p.isHidden());
}

TEST(LayoutModel, EqualityRules) {
  Layout a = sampleLayout();
  Layout b = a;
  EXPECT_EQ(a, b);

  // Banked placements compare as a set; app order matters.
  a.bankedWidgetPlacements.edit()["x"] = Placement{Item::widget("x"), {0, 0, 2, 2}, PlacementOrigin::supplied};
  // Here x goes in before y, while b below receives them the other way round.
  a.bankedWidgetPlacements.edit()["y"] = Placement{Item::widget("y"), {0, 0, 2, 2}, PlacementOrigin::supplied};
  b.bankedWidgetPlacements.edit()["y"] = Placement{Item::widget("y"), {0, 0, 2, 2}, PlacementOrigin::supplied};
  b.bankedWidgetPlacements.edit()["x"] = Placement{Item::widget("x"), {0, 0, 2, 2}, PlacementOrigin::supplied};
  EXPECT_EQ(a, b);
  // Both layouts still hold the same apps, so only their order can make them unequal.
  std::swap(b.apps.edit()[0], b.apps.edit()[1]);
  EXPECT_NE(a, b);

  // Canonically equivalent names are equal; an app and a widget with one id are not.
  App composed{"x", std::nullopt, "Caf\xC3\xA9", {}};
  App decomposed{"x", std::nullopt, "Cafe\xCC\x81", {}};
  EXPECT_EQ(composed, decomposed);
  EXPECT_NE(Item::app("x"), Item::widget("x"));
  // Items that compare equal must hash alike, or a hashed container could keep both spellings as
  // separate entries.
  EXPECT_EQ(std::hash<Item>{}(Item::app("Caf\xC3\xA9")), std::hash<Item>{}(Item::app("Cafe\xCC\x81")));

  // Provenance bytes count.
  Layout c = sampleLayout();
  c.acquisition->captureMetadata = Bytes::fromString("other");
  EXPECT_NE(sampleLayout(), c);
}

TEST(LayoutModel, CopiesShareUnchangedParts) {
  Layout a = sampleLayout();
  Layout b = a;
  // Only the page list is duplicated by this edit. The copied page still shares its placements
  // with the original page, and the original's custom name stays absent.
  b.pages.edit()[0].customName = "Mine";
  EXPECT_TRUE(a.apps.sharesStorageWith(b.apps));
  EXPECT_FALSE(a.pages.sharesStorageWith(b.pages));
  EXPECT_TRUE(a.pages[0].placements.sharesStorageWith(b.pages[0].placements));
  EXPECT_FALSE(a.pages[0].customName.has_value());
}

// Editing one folder of a copy copies that folder alone; the others stay the very
// objects of the layout it was copied from, which keeps its own values.
TEST(LayoutModel, FoldersAreSharedOneByOne) {
  Layout a;
  a.folders =
      std::vector<Folder>{Folder{"f", "F", {{"x"}}, {}}, Folder{"g", "G", {{"y", "z"}}, {}}, Folder{"h", "H", {}, {}}};
  Layout b = a;
  // The folder list stops being shared, and so does folder g, the one written to. Comparing
  // addresses proves that f and h were not copied, which comparing values could not show.
  b.folders.edit()[1].pages[0][0] = "w";
  EXPECT_FALSE(a.folders.sharesStorageWith(b.folders));
  EXPECT_EQ(&a.folders[0], &b.folders[0]);
  EXPECT_NE(&a.folders[1], &b.folders[1]);
  EXPECT_EQ(&a.folders[2], &b.folders[2]);
  EXPECT_EQ(a.folders[1].pages, (std::vector<std::vector<std::optional<std::string>>>{{"y", "z"}}));
  EXPECT_EQ(b.folders[1].pages, (std::vector<std::vector<std::optional<std::string>>>{{"w", "z"}}));
  EXPECT_NE(a, b);

  // Removing and adding folders leaves the others shared too.
  Layout c = a;
  // Held by value, yet changes made through it reach c: for folders, edit() returns a handle and
  // not a separate list.
  auto folders = c.folders.edit();
  folders.erase(folders.begin());
  folders.push_back(Folder{"k", std::nullopt, {}, {}});
  // Erasing f and appending k turns f, g, h into g, h, k, so index 0 of c is index 1 of a. The
  // assertion ends the test before the reads below if the size is wrong.
  ASSERT_EQ(c.folders.size(), 3u);
  EXPECT_EQ(&c.folders[0], &a.folders[1]);
  EXPECT_EQ(c.folders.back().id, "k");
  EXPECT_EQ(a.folders.size(), 3u);
  EXPECT_EQ(a.folders[0].id, "f");

  // Equal values compare equal whether shared or not.
  Layout d = a;
  // The folder already has this name, so the edit goes through without changing any value.
  d.folders.edit()[0].displayName = "F";
  EXPECT_EQ(a, d);
}

TEST(LayoutJson, RoundTripsInFieldOrder) {
  Layout l = sampleLayout();
  // The sample has no banked placements, so one is added to take that map through the round trip
  // as well.
  l.bankedWidgetPlacements.edit()["w9"] = Placement{Item::widget("w9"), {0, 0, 2, 2}, PlacementOrigin::supplied};
  std::string text = encodeLayout(l);
  EXPECT_EQ(decodeLayout(text), l);
  // The second argument may alter the text, but not the layout decoded from it.
  EXPECT_EQ(decodeLayout(encodeLayout(l, true)), l);

  // ordered_json keeps keys in the order of the text. The default nlohmann::json sorts them by
  // name, which would hide a change in field order.
  auto j = ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"acquisition", "grid", "dockCapacity", "apps", "folders", "widgets",
                                            "unknownItems", "pages", "dock", "bank", "bankedWidgetPlacements",
                                            "opaqueState"}));
  // Optional text: absent is left out, empty is kept.
  EXPECT_FALSE(j["apps"][1].contains("bundleIdentifier"));
  EXPECT_EQ(j["apps"][1]["displayName"], "");
  // The gap is written as null and not dropped, so a3 keeps its third position.
  EXPECT_EQ(j["folders"][0]["pages"], ordered_json::parse(R"([["a1",null,"a3"]])"));
  // Opaque bytes are written as base64: the two bytes 01 02 give three characters and one padding
  // sign.
  EXPECT_EQ(j["apps"][0]["opaqueState"], "AQI=");
  EXPECT_EQ(j["acquisition"]["capturedAt"].get<double>(), 723456789.125);
}

TEST(LayoutJson, OptionalProvenanceFields) {
  Layout l = sampleLayout();
  // A reference into l, so the resets below also change the layout that is encoded at the end of
  // this block.
  AcquisitionProvenance& a = *l.acquisition;
  a.capturedAt.reset();
  a.deviceModel.reset();
  a.osVersion.reset();
  a.osBuild.reset();
  a.reportedFolderGrid.reset();
  a.installedAppInventory.reset();
  a.widgetAnchorsUnavailable.reset();
  auto j = toJson<ordered_json>(a);
  for (const char* key : {"capturedAt", "deviceModel", "osVersion", "osBuild", "reportedFolderGrid",
                          "installedAppInventory", "widgetAnchorsUnavailable"}) {
    EXPECT_FALSE(j.contains(key)) << key;
  }
  // A missing key must decode to an empty optional, not to a default value, or this equality would
  // fail.
  EXPECT_EQ(provenanceFromJson(j), a);
  EXPECT_EQ(decodeLayout(encodeLayout(l)), l);

  Layout none = sampleLayout();
  none.acquisition.reset();
  EXPECT_FALSE(ordered_json::parse(encodeLayout(none)).contains("acquisition"));
}

TEST(LayoutJson, DecodeFailuresNameTheKey) {
  const std::string good = encodeLayout(sampleLayout());
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> edit;
    std::string key;  // empty: decodes
  };
  // Paths join keys with dots and put list positions in brackets, and a missing key is named just
  // like one with a bad value. Null is accepted for optional values such as displayName but not
  // for a required id. An empty bankedWidgetPlacements object decodes, while leaving the key out
  // is an error.
  const std::vector<Case> cases = {
      {"acquisition null", [](ordered_json& j) { j["acquisition"] = nullptr; }, ""},
      {"no banked placements", [](ordered_json& j) { j.erase("bankedWidgetPlacements"); }, "bankedWidgetPlacements"},
      {"empty banked placements", [](ordered_json& j) { j["bankedWidgetPlacements"] = ordered_json::object(); }, ""},
      {"capital kind", [](ordered_json& j) { j["dock"][0]["kind"] = "App"; }, "dock[0].kind"},
      {"capital visibility", [](ordered_json& j) { j["pages"][0]["visibility"] = "Hidden"; }, "pages[0].visibility"},
      {"capital origin", [](ordered_json& j) { j["pages"][0]["placements"][0]["origin"] = "OrderBasedDraft"; },
       "pages[0].placements[0].origin"},
      {"string for integer", [](ordered_json& j) { j["dockCapacity"] = "4"; }, "dockCapacity"},
      {"bad base64", [](ordered_json& j) { j["opaqueState"] = "not base64"; }, "opaqueState"},
      {"null required", [](ordered_json& j) { j["apps"][0]["id"] = nullptr; }, "apps[0].id"},
      {"no unresolvedItems", [](ordered_json& j) { j["pages"][0].erase("unresolvedItems"); },
       "pages[0].unresolvedItems"},
      {"no inventoryAppIDs", [](ordered_json& j) { j["acquisition"].erase("inventoryAppIDs"); },
       "acquisition.inventoryAppIDs"},
      {"no captureMetadata", [](ordered_json& j) { j["acquisition"].erase("captureMetadata"); },
       "acquisition.captureMetadata"},
      {"no anchors flag", [](ordered_json& j) { j["acquisition"].erase("widgetAnchorsUnavailable"); }, ""},
      {"unknown key ignored", [](ordered_json& j) { j["extra"] = 1; }, ""},
      {"null display name", [](ordered_json& j) { j["apps"][0]["displayName"] = nullptr; }, ""},
  };
  for (const auto& c : cases) {
    // Parsed anew for each case, so that one case's damage doesn't carry over into the next.
    auto j = ordered_json::parse(good);
    c.edit(j);
    if (c.key.empty()) {
      EXPECT_NO_THROW(decodeLayout(j.dump())) << c.name;
    } else {
      // Optional also fails when no LayoutDecodeError was captured, so a case that decodes by
      // mistake is reported under its name.
      EXPECT_THAT(thrownError<LayoutDecodeError>([&] { decodeLayout(j.dump()); }),
                  Optional(Property(&LayoutDecodeError::key, c.key)))
          << c.name;
    }
  }
  // A valid document of the wrong type and a text that is cut short both surface as
  // LayoutDecodeError, so callers need not catch the JSON library's own exceptions.
  EXPECT_THROW(decodeLayout("[]"), LayoutDecodeError);
  EXPECT_THROW(decodeLayout("{"), LayoutDecodeError);
  EXPECT_EQ(itemFromJson(ordered_json::parse(R"({"kind":"widget","id":"w1"})")), Item::widget("w1"));
  EXPECT_THROW(itemFromJson(ordered_json::parse(R"({"kind":"Widget","id":"w1"})")), LayoutDecodeError);
}

// Raw names must match exactly. Unknown text, the empty string included, gives nullopt instead of
// a fallback value, so the caller has to decide what to do with it.
TEST(LayoutModel, RawValuesAreCaseSensitive) {
  EXPECT_EQ(placementOriginFromRaw("orderBasedDraft"), PlacementOrigin::orderBasedDraft);
  EXPECT_EQ(placementOriginFromRaw("OrderBasedDraft"), std::nullopt);
  EXPECT_EQ(placementOriginFromRaw(""), std::nullopt);
  EXPECT_EQ(pageVisibilityFromRaw("hidden"), PageVisibility::hidden);
  EXPECT_EQ(pageVisibilityFromRaw("Hidden"), std::nullopt);
}
