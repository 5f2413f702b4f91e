/*
 * Calls the steps of the richer encoder one at a time and checks what they return, what they
 * refuse and with which error case. It starts with packing a folder's record in place, goes on to
 * the fixed location of a captured widget and to the check of a baseline against its geometry
 * witness, and ends with the helpers that compare cells, read icon lists and group locations by
 * page. The refusal tables start from input that would pass and spoil one thing at a time. A
 * record that is not a property list is a case of its own: depending on the step it raises the
 * reading error, becomes an encoder error or simply counts as no match.
 */
#include <gtest/gtest.h>

#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::encoders {
namespace {

using editor::RicherLayoutDraftEncoderError;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using plist::Array;
using plist::Value;
namespace Encoder = RicherLayoutDraftEncoder;
namespace sb = testing::springboard;

// --- Folder record packing ---

using Slots = std::vector<std::optional<std::string>>;

// Identifier and name are fixed, so the slots are the only thing a case can vary. An empty
// optional in the slots stands for an empty position.
model::Folder folderOf(std::vector<Slots> pages) {
  model::Folder folder;
  folder.id = "folder.1";
  folder.displayName = "Work";
  folder.pages = std::move(pages);
  return folder;
}

plist::Dictionary recordOf(const std::vector<Array>& lists) {
  plist::Dictionary record = sb::folder(lists, "Work");
  // A key that packing has no business with. Finding it afterwards shows that the record was
  // edited and not built anew.
  record.set("uniqueIdentifier", Value("kept"));
  return record;
}

TEST(RicherFolderRecordPacking, PacksTheFolderAppsFromTheFirstSlotAndKeepsOtherKeys) {
  plist::Dictionary record = recordOf({Array{Value(sb::app("a")), sb::placeholder(), Value(sb::app("b"))}});
  // Apps are matched by their order and not by slot: the record has a, gap, b and the folder a, b,
  // gap, yet both read as a, b. The packed list drops the placeholder and has two entries.
  Encoder::packFolderRecord(folderOf({{"a", "b", std::nullopt}}), record, false);
  EXPECT_EQ(*record.find("iconLists"), Value(Array{Value(Array{Value(sb::app("a")), Value(sb::app("b"))})}));
  EXPECT_EQ(*record.find("uniqueIdentifier"), Value("kept"));
  EXPECT_EQ(*record.find("displayName"), Value("Work"));
}

TEST(RicherFolderRecordPacking, AuthoredFoldersMayHaveSeveralPages) {
  const std::vector<Array> lists{Array{Value(sb::app("a")), sb::placeholder()}, Array{Value(sb::app("b"))}};
  plist::Dictionary record = recordOf(lists);
  // The last argument says whether the folder is an authored one. The same two pages are refused
  // with false and packed with true, and the refused call must leave the record as it was for the
  // second one.
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] {
              Encoder::packFolderRecord(folderOf({{"a"}, {"b"}}), record, false);
            }),
            ErrorCase::invalidFolderIdentityBinding);
  EXPECT_EQ(record, recordOf(lists));
  Encoder::packFolderRecord(folderOf({{"a"}, {"b"}}), record, true);
  EXPECT_EQ(*record.find("iconLists"),
            Value(Array{Value(Array{Value(sb::app("a"))}), Value(Array{Value(sb::app("b"))})}));
}

TEST(RicherFolderRecordPacking, RefusalsLeaveTheRecordUnchanged) {
  const Array ab{Value(sb::app("a")), Value(sb::app("b"))};
  struct Case {
    const char* name;
    std::vector<Slots> pages;
    std::vector<Array> lists;
    bool authored;
    ErrorCase expected;
  };
  // Ten apps, x0 to x9, are the same in the folder and in the record, so nothing but the count can
  // be the reason to refuse them. Nine is the limit.
  Array ten;
  Slots tenSlots;
  for (int i = 0; i < 10; ++i) {
    ten.push_back(Value(sb::app("x" + std::to_string(i))));
    tenSlots.push_back("x" + std::to_string(i));
  }
  // A gap in the folder's slots has an error case of its own; the other mismatches share one. Note
  // the difference from the packing test above: an empty slot after the last app is accepted, one
  // before an app is not. The same apps in another order are refused too, as packing closes gaps
  // but never reorders.
  const std::vector<Case> cases = {
      {"gap before an app", {{"a", std::nullopt, "b"}}, {ab}, false, ErrorCase::unsupportedSparseFolderSlots},
      {"another app at a position",
       {{"a", "c"}},
       {Array{Value(sb::app("a")), Value(sb::app("c2"))}},
       false,
       ErrorCase::invalidFolderIdentityBinding},
      {"same apps in another order", {{"b", "a"}}, {ab}, false, ErrorCase::invalidFolderIdentityBinding},
      {"record holds an extra app", {{"a"}}, {ab}, false, ErrorCase::invalidFolderIdentityBinding},
      {"record entry without identifier",
       {{"a", "b"}},
       {Array{Value(sb::app("a")), Value(sb::widget("small"))}},
       false,
       ErrorCase::invalidFolderIdentityBinding},
      {"page count differs", {{"a", "b"}}, {ab, ab}, true, ErrorCase::invalidFolderIdentityBinding},
      {"empty page", {{std::nullopt}}, {Array{sb::placeholder()}}, false, ErrorCase::invalidFolderIdentityBinding},
      {"no page", {}, {}, true, ErrorCase::invalidFolderIdentityBinding},
      {"app on two pages",
       {{"a"}, {"a"}},
       {Array{Value(sb::app("a"))}, Array{Value(sb::app("a"))}},
       true,
       ErrorCase::invalidFolderIdentityBinding},
      {"more than nine slots", {tenSlots}, {ten}, false, ErrorCase::invalidFolderIdentityBinding},
      {"legacy leaf that is no plain app",
       {{"a"}},
       {Array{Value(plist::Dictionary{{"displayIdentifier", Value("a")}, {"listType", Value("folder")}})}},
       false,
       ErrorCase::invalidFolderIdentityBinding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case, so that no case sees what an earlier one did.
    plist::Dictionary record = recordOf(c.lists);
    EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
                  [&] { Encoder::packFolderRecord(folderOf(c.pages), record, c.authored); }),
              c.expected);
    // The checks have to be finished before the first write, or a refused record would be left
    // half packed.
    EXPECT_EQ(record, recordOf(c.lists));
  }
}

TEST(RicherFolderRecordPacking, RefusesRecordsWithoutIconLists) {
  // Three ways to have no usable lists: an empty record, a folder record without the key, and a
  // list whose element is a text instead of an array of apps.
  for (plist::Dictionary record : {plist::Dictionary{}, plist::Dictionary{{"listType", Value("folder")}},
                                   plist::Dictionary{{"iconLists", Value(Array{Value("a")})}}}) {
    EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
                  [&] { Encoder::packFolderRecord(folderOf({{"a"}}), record, false); }),
              ErrorCase::invalidFolderIdentityBinding);
  }
}

// --- Captured widget fixed location ---

using model::CellRect;
using model::Item;
using model::Layout;
using model::Placement;
using model::PlacementOrigin;

model::Bytes bytesOf(const plist::Value& value) { return model::Bytes(plist::writeBinary(value)); }

// A 4 x 6 read layout with the app "app.x" and one widget per record, "w0", "w1", ...
Layout widgetLayout(const std::vector<plist::Value>& records) {
  // The layout has no pages. The step takes positions from the cell maps handed to it and uses the
  // layout for the grid, the apps and the widget records.
  Layout layout;
  layout.grid = {4, 6};
  // This app is needed for the case where a widget's display identifier is also that of an app.
  layout.apps = std::vector<model::App>{{"app.x", "app.x", "X", bytesOf(Value(sb::app("app.x")))}};
  // The widgets get no size in the model, so a size can only come from the gridSize of the record.
  std::vector<model::PreservedItem> widgets;
  for (size_t i = 0; i < records.size(); ++i)
    widgets.push_back({"w" + std::to_string(i), std::nullopt, bytesOf(records[i])});
  layout.widgets = widgets;
  return layout;
}

Value widgetRecord(const char* gridSize, const std::string& identifier) {
  return Value(testing::identifiedWidget(gridSize, identifier));
}

TEST(RicherFixedWidgetLocation, TakesTheCapturedSizeAtTheDraftCell) {
  const auto locate = [](const char* gridSize, CellRect readCells, CellRect draftCells) {
    const Layout read = widgetLayout({widgetRecord(gridSize, "widget.w")});
    // The two maps use different page names, so a result taken from the wrong map would show in
    // the page as well as in the cells.
    return Encoder::fixedWidgetLocation("w0", read, {{"w0", {"page.read", readCells}}},
                                        {{"w0", {"page.draft", draftCells}}}, read);
  };
  // The page and cells are the draft's, and the identifier comes from the record. The cell index
  // counts row by row over four columns: row 2, column 0 gives 2 * 4 + 0 = 8.
  EXPECT_EQ(locate("medium", {0, 0, 4, 2}, {0, 2, 4, 2}),
            (RicherLayoutFixedWidgetLocation{"w0", "widget.w", "page.draft", {0, 2, 4, 2}, 8}));
  EXPECT_EQ(locate("large", {0, 0, 4, 4}, {0, 2, 4, 4}).cellIndex, 8);
  // Row 4, column 2 gives 4 * 4 + 2 = 18. The widget then fills rows 4 and 5 and columns 2 and 3,
  // ending exactly at the corner of the grid.
  EXPECT_EQ(locate("small", {2, 4, 2, 2}, {2, 4, 2, 2}).cellIndex, 18);

  struct Case {
    const char* name;
    const char* gridSize;
    CellRect readCells;
    CellRect draftCells;
  };
  // The medium widget would cover columns 1 to 4 where the grid ends at 3, and the large one rows
  // 3 to 6 where it ends at 5. In the other two the recorded size disagrees with the cells, once
  // with the captured ones and once with the draft's, so both sides have to fit the record.
  const std::vector<Case> refused = {
      {"medium one column in", "medium", {0, 0, 4, 2}, {1, 2, 4, 2}},
      {"large below the grid", "large", {0, 0, 4, 4}, {0, 3, 4, 4}},
      {"captured 2 x 2 but recorded medium", "medium", {0, 0, 2, 2}, {0, 0, 4, 2}},
      {"draft size differs", "small", {0, 0, 2, 2}, {0, 0, 2, 1}},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(
        testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] { locate(c.gridSize, c.readCells, c.draftCells); }),
        ErrorCase::unsupportedWidgetPlacement)
        << c.name;
  }
}

TEST(RicherFixedWidgetLocation, NeedsACustomRecordWhoseDisplayIdentifierNamesThisWidgetAlone) {
  const Encoder::HomeCells cells{{"w0", {"page", {0, 0, 2, 2}}}};
  // Gives the error case of the refusal, or nullopt when the location is accepted, so one helper
  // serves both kinds of check.
  const auto refusal = [&](const std::vector<Value>& records, const std::string& widgetID = "w0") {
    const Layout read = widgetLayout(records);
    return testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
        [&] { Encoder::fixedWidgetLocation(widgetID, read, cells, cells, read); });
  };
  // Starts from a record that is accepted and changes one key, which leaves that key as the sole
  // reason for a refusal.
  const auto edited = [](const std::function<void(plist::Dictionary&)>& edit) {
    plist::Dictionary record = testing::identifiedWidget("small", "widget.w");
    edit(record);
    return Value(record);
  };
  const Value good = widgetRecord("small", "widget.w");
  EXPECT_EQ(refusal({good}), std::nullopt);
  // 255 bytes is the longest identifier accepted; the table below has the same one with 256.
  EXPECT_EQ(refusal({widgetRecord("small", std::string(255, 'w'))}), std::nullopt);

  struct Case {
    const char* name;
    std::vector<Value> records;
  };
  // The identifier has to lead to this widget and nothing else, so one that an app also uses, or
  // that a second widget shares, is refused although the record itself is well formed.
  const std::vector<Case> cases = {
      {"not a dictionary", {Value(Array{good})}},
      {"an app record", {edited([](auto& r) { r.set("iconType", Value("app")); })}},
      {"no icon type", {Value(plist::Dictionary{{"gridSize", Value("small")}, {"displayIdentifier", Value("w")}})}},
      {"a list type", {edited([](auto& r) { r.set("listType", Value("folder")); })}},
      {"no grid size", {Value(plist::Dictionary{{"iconType", Value("custom")}, {"displayIdentifier", Value("w")}})}},
      {"unknown grid size", {widgetRecord("extraLarge", "widget.w")}},
      {"no display identifier", {Value(sb::widget("small"))}},
      {"empty display identifier", {widgetRecord("small", "")}},
      {"display identifier of 256 bytes", {widgetRecord("small", std::string(256, 'w'))}},
      {"display identifier not text", {edited([](auto& r) { r.set("displayIdentifier", Value::integer(7)); })}},
      {"display identifier of an app", {widgetRecord("small", "app.x")}},
      {"display identifier shared", {good, widgetRecord("medium", "widget.w")}},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.records), ErrorCase::unsupportedWidgetPlacement) << c.name;
  // The table asked for the first of the two widgets that share an identifier; this asks for the
  // second. Neither has precedence over the other.
  EXPECT_EQ(refusal({good, widgetRecord("medium", "widget.w")}, "w1"), ErrorCase::unsupportedWidgetPlacement);
  // This widget is neither in the layout nor in the cell maps, and gets the same error case as a
  // bad record.
  EXPECT_EQ(refusal({good}, "w9"), ErrorCase::unsupportedWidgetPlacement);
  // Records of other widgets without an identifier do not count.
  EXPECT_EQ(refusal({good, Value(sb::widget("small")), Value(Array{})}), std::nullopt);

  const Layout read = widgetLayout({good});
  // The widget must have cells on both sides. First the captured cells are missing, then those of
  // the draft.
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
                [&] { Encoder::fixedWidgetLocation("w0", read, {}, cells, read); }),
            ErrorCase::unsupportedWidgetPlacement);
  EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
                [&] { Encoder::fixedWidgetLocation("w0", read, cells, {}, read); }),
            ErrorCase::unsupportedWidgetPlacement);

  // A record that does not read passes the reading error on.
  Layout unreadable = widgetLayout({good, good});
  // The damaged record belongs to w1 while the location of w0 is wanted. It still matters, because
  // the other records are read to see whether one of them shares the identifier.
  unreadable.widgets.edit()[1].opaqueState = model::Bytes::fromString("not a property list");
  EXPECT_TRUE(testing::thrownError<plist::PlistError>(
      [&] { Encoder::fixedWidgetLocation("w0", unreadable, cells, cells, unreadable); }));
}

// --- Baseline anchor check ---

// The richer Home Screen as a structural trial's baseline, with its witness.
struct WitnessedBaseline {
  // The baseline and the witness are both derived from home, so home comes first. A test that
  // replaces home has to derive the other two again, or they describe different captures.
  testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::richerIconState());
  Layout baseline = testing::withSuppliedOrigins(home.read);
  projections::RicherNativeGeometryWitness witness = testing::richerWitness(home);

  // Runs the check on the present baseline and witness and gives the error case, or nullopt if
  // they agree. The argument names the folders whose records may differ by packing; by default
  // there are none.
  std::optional<ErrorCase> refusal(const Encoder::IDSet& repackable = {}) const {
    return testing::thrownErrorCase<RicherLayoutDraftEncoderError>(
        [&] { Encoder::validateBaselineAnchors(witness, baseline, home.read, repackable); });
  }
  std::vector<Placement>& placementsOf(size_t page) { return baseline.pages.edit()[page].placements.edit(); }
};

// The data is in a base of its own because a gtest fixture cannot be copied, while the refusal
// table needs a fresh copy for each case.
struct RicherBaselineAnchors : ::testing::Test, WitnessedBaseline {};

TEST_F(RicherBaselineAnchors, AcceptsTheWitnessOfTheCapture) { EXPECT_EQ(refusal(), std::nullopt); }

TEST_F(RicherBaselineAnchors, PinsAreCountedPerPage) {
  // The app now stands on page 2 as well as on page 3. Column 3 of row 0 is cell 3, which is the
  // pin added to that page's table, and a pin on each page satisfies the check.
  placementsOf(2).push_back({Item::app("app.d1"), {3, 0, 1, 1}, PlacementOrigin::manualDraft});
  witness.fixedLocations[2]["app.d1"] = 3;
  EXPECT_EQ(refusal(), std::nullopt);
  // Now page 3 holds the app twice. Its table is keyed by app and so has room for one pin, which
  // cannot account for two placements.
  placementsOf(3).push_back({Item::app("app.d1"), {1, 0, 1, 1}, PlacementOrigin::manualDraft});
  EXPECT_EQ(refusal(), ErrorCase::invalidNativeGeometry);
}

TEST_F(RicherBaselineAnchors, APageWithoutPinsNeedsAnEmptyTable) {
  baseline.pages.edit().push_back(model::Page("page.empty", model::PageVisibility::visible, {}, {}));
  // The tables are matched to pages by position. The added page has nothing to pin, but without a
  // table of its own the witness has fewer entries than the baseline has pages.
  EXPECT_EQ(refusal(), ErrorCase::invalidNativeGeometry);
  witness.fixedLocations.push_back({});
  EXPECT_EQ(refusal(), std::nullopt);
}

TEST_F(RicherBaselineAnchors, RefusesWhatTheWitnessCannotDescribe) {
  struct Case {
    const char* name;
    std::function<void(WitnessedBaseline&)> edit;
  };
  // The edits come from both sides: some alter the baseline so that the witness no longer fits,
  // others alter the witness. An item placed by order has no cell that could be pinned, so apps,
  // widgets and folders with that origin are each refused.
  const std::vector<Case> cases = {
      {"unresolved item", [](auto& t) { t.baseline.pages.edit()[3].unresolvedItems.push_back(Item::unknown("u")); }},
      {"unknown placement",
       [](auto& t) {
         t.placementsOf(3).push_back({Item::unknown("u"), {3, 5, 1, 1}, PlacementOrigin::supplied});
       }},
      {"app placed by order", [](auto& t) { t.placementsOf(3)[0].origin = PlacementOrigin::orderBasedDraft; }},
      {"widget placed by order", [](auto& t) { t.placementsOf(0)[2].origin = PlacementOrigin::orderBasedDraft; }},
      {"folder placed by order", [](auto& t) { t.placementsOf(2)[1].origin = PlacementOrigin::orderBasedDraft; }},
      {"app outside the grid",
       [](auto& t) {
         // The grid has columns 0 to 3, so column 4 is the first one outside it.
         t.placementsOf(3)[0].cells = {4, 0, 1, 1};
       }},
      {"pin at another cell", [](auto& t) { t.witness.fixedLocations[3]["app.d1"] = 5; }},
      {"extra pin", [](auto& t) { t.witness.fixedLocations[3]["app.extra"] = 5; }},
      {"widget record without identifier",
       [](auto& t) { t.baseline.widgets.edit()[0].opaqueState = bytesOf(Value(sb::widget("small"))); }},
      {"widget unknown to the baseline", [](auto& t) { t.baseline.widgets = std::vector<model::PreservedItem>{}; }},
      {"folder anchor on another page", [](auto& t) { t.witness.folderAnchors[0].pageID = t.baseline.pages[3].id; }},
      {"folder anchor at another cell", [](auto& t) { t.witness.folderAnchors[0].cellIndex = 3; }},
      {"folder without anchor", [](auto& t) { t.witness.folderAnchors.clear(); }},
      {"folder two cells wide", [](auto& t) { t.placementsOf(2)[1].cells.width = 2; }},
      {"folder anchor with another record",
       [](auto& t) { t.witness.folderAnchors[0].rawRecord = plist::writeBinary(Value(sb::folder({}, "Games"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies just the data part of the fixture, so the edit of one case does not reach the next.
    WitnessedBaseline t = *this;
    c.edit(t);
    EXPECT_EQ(t.refusal(), ErrorCase::invalidNativeGeometry);
  }
  // Stands apart from the table because it ends in a reading error and not in a refusal. It also
  // edits the fixture itself, which is possible only after the last case has taken its copy.
  baseline.widgets.edit()[0].opaqueState = model::Bytes::fromString("not a property list");
  EXPECT_TRUE(testing::thrownError<plist::PlistError>(
      [&] { Encoder::validateBaselineAnchors(witness, baseline, home.read, {}); }));
}

TEST_F(RicherBaselineAnchors, ARepackedFolderRecordMatchesOnlyWhereRepackingIsAllowed) {
  // "Games" captured with an empty slot after its apps; the anchor holds it packed.
  plist::Array lists = *testing::richerIconState().asArray();
  // List 0 is the Dock, so index 3 is page 2, and the folder is the second record on it.
  plist::Array page2 = *lists[3].asArray();
  page2[1] = Value(sb::folder({Array{Value(sb::app("app.g1")), Value(sb::app("app.g2")), sb::placeholder()}}, "Games"));
  lists[3] = Value(page2);
  home = testing::captureHomeScreen(Value(lists));
  baseline = testing::withSuppliedOrigins(home.read);
  // Made from the new capture, like the baseline before it. The anchor's record is then replaced
  // below, leaving the packing as the one difference.
  witness = testing::richerWitness(home);
  const std::string games = home.read.folders[0].id;
  witness.folderAnchors[0].rawRecord =
      plist::writeBinary(Value(sb::folder({Array{Value(sb::app("app.g1")), Value(sb::app("app.g2"))}}, "Games")));

  // The last argument allows for packing. The anchor has g1, g2 and the capture g1, g2, gap:
  // different as they stand, the same once the gap is dropped.
  EXPECT_FALSE(Encoder::folderAnchorMatchesRecord(games, witness.folderAnchors[0], baseline, home.read, false));
  EXPECT_TRUE(Encoder::folderAnchorMatchesRecord(games, witness.folderAnchors[0], baseline, home.read, true));
  EXPECT_EQ(refusal(), ErrorCase::invalidNativeGeometry);
  // The permission is given per folder identifier, and naming this one folder is enough for the
  // whole check to pass.
  EXPECT_EQ(refusal({games}), std::nullopt);
  // An unknown folder, or an anchor record that does not read, is no match and no error.
  EXPECT_FALSE(
      Encoder::folderAnchorMatchesRecord("no.such.folder", witness.folderAnchors[0], baseline, home.read, true));
  auto unreadable = witness.folderAnchors[0];
  // These bytes are no property list. Unlike a damaged widget record, which stops the check with a
  // reading error, a damaged anchor record just fails to match.
  unreadable.rawRecord = {1, 2, 3};
  EXPECT_FALSE(Encoder::folderAnchorMatchesRecord(games, unreadable, baseline, home.read, true));
}

// --- Home cells and returned lists ---

TEST(RicherEncoderHelpers, ChangedCellsCountPageCellsAndPresence) {
  const Encoder::HomeCells a{{"same", {"p1", {0, 0, 2, 2}}},
                             {"moved", {"p1", {0, 2, 2, 2}}},
                             {"paged", {"p1", {2, 2, 2, 2}}},
                             {"gone", {"p1", {2, 0, 2, 2}}}};
  const Encoder::HomeCells b{{"same", {"p1", {0, 0, 2, 2}}},
                             {"moved", {"p1", {0, 4, 2, 2}}},
                             {"paged", {"p2", {2, 2, 2, 2}}},
                             {"new", {"p2", {0, 0, 2, 2}}}};
  // One entry for each way to differ: "moved" has another row, "paged" the same cells on another
  // page, and "gone" and "new" exist on one side only. Swapping the arguments must not change the
  // set.
  EXPECT_EQ(Encoder::changedHomeCellIDs(a, b), (Encoder::IDSet{"moved", "paged", "gone", "new"}));
  EXPECT_EQ(Encoder::changedHomeCellIDs(b, a), Encoder::changedHomeCellIDs(a, b));

  const testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::richerIconState());
  Layout draft = home.read;
  // app.d1 to page 2 on the same cell; app.c2 into the folder; app.c1 unchanged.
  Placement d1 = draft.pages[3].placements[0];
  // The placement was copied beforehand, since clearing the page destroys it.
  draft.pages.edit()[3].placements.edit().clear();
  draft.pages.edit()[2].placements.edit().push_back({d1.item, {0, 1, 1, 1}, PlacementOrigin::manualDraft});
  std::erase_if(draft.pages.edit()[2].placements.edit(), [](const Placement& p) { return p.item.id == "app.c2"; });
  // app.c2 has a position in the capture and none on a page of the draft, and is not reported.
  // This differs from changedHomeCellIDs, where an entry on one side only does count.
  EXPECT_EQ(Encoder::changedPositionAppIDs(home.read, draft), Encoder::IDSet{"app.d1"});
  EXPECT_EQ(Encoder::homeWidgetCellsByID(home.read).size(), 2u);
  // Each widget maps to its page together with its cells, so a move to the same cells of another
  // page can be told apart.
  EXPECT_EQ(Encoder::homeWidgetCellsByID(home.read).at(home.read.widgets[1].id),
            std::make_pair(home.read.pages[1].id, CellRect{0, 1, 4, 2}));
}

TEST(RicherEncoderHelpers, ReturnedListsMustBeAnArrayOfArrays) {
  const Array lists{Value(Array{Value("a")}), Value(Array{})};
  EXPECT_EQ(Encoder::iconListsFromPropertyList(plist::writeBinary(Value(lists))),
            (std::vector<Array>{Array{Value("a")}, Array{}}));
  EXPECT_EQ(Encoder::iconListsFromPropertyList(plist::writeXml(Value(lists))).size(), 2u);
  // An empty outer array is valid and gives no lists. Empty bytes, the first of the bad inputs
  // below, are not.
  EXPECT_TRUE(Encoder::iconListsFromPropertyList(plist::writeBinary(Value(Array{}))).empty());
  // Unreadable bytes and readable values of the wrong shape end in the same error case, so a
  // caller does not have to handle the reading error separately. One wrong element is enough: the
  // fourth input has a proper list followed by a text.
  for (const std::vector<uint8_t>& bad :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{'x', 'y'}, plist::writeBinary(Value(plist::Dictionary{})),
        plist::writeBinary(Value(Array{Value(Array{}), Value("a")})), sb::binary(sb::nested(40))}) {
    EXPECT_EQ(testing::thrownErrorCase<RicherLayoutDraftEncoderError>([&] { Encoder::iconListsFromPropertyList(bad); }),
              ErrorCase::invalidArchive);
  }
}

TEST(RicherEncoderHelpers, LocationsGroupByPageInInputOrder) {
  const std::vector<RicherLayoutFixedLocation> apps{{"b", "p2", 0, 0, 0}, {"a", "p1", 0, 1, 1}, {"c", "p2", 1, 0, 4}};
  const auto byPage = Encoder::fixedLocationsByPage(apps);
  // The locations of p2 are split by one of p1 in the input and must still come out together, b
  // before c.
  EXPECT_EQ(byPage.at("p2"), (std::vector<RicherLayoutFixedLocation>{apps[0], apps[2]}));
  EXPECT_EQ(byPage.at("p1"), std::vector<RicherLayoutFixedLocation>{apps[1]});
  const std::vector<RicherLayoutFixedWidgetLocation> widgets{{"w2", "d2", "p1", {0, 0, 2, 2}, 0},
                                                             {"w1", "d1", "p1", {2, 0, 2, 2}, 2}};
  // w2 stays ahead of w1 as in the input, which shows that a group is not sorted by identifier.
  EXPECT_EQ(Encoder::fixedWidgetLocationsByPage(widgets).at("p1"), widgets);
}

}  // namespace
}  // namespace tessaloom::encoders
