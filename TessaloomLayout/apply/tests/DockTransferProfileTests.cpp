// The Dock transfer profile describes the encoder's proposal for one app moved between the
// Dock and a Home cell of a 4 x 6 capture, and gives nothing once anything else changes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TessaloomLayout/apply/DockTransferProfile.h"
#include "test-support/DockProfileFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::apply {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftOperation;
using testing::DockProfileDraft;
using testing::listAt;
using testing::recordAt;

Value app(const std::string& id) { return Value(testing::springboard::app(id)); }

// Pins named by Home page index and cell, on the draft's read pages.
NormalizedPinMap pinsOf(const DockProfileDraft& d, const std::vector<std::tuple<std::string, size_t, int64_t>>& pins) {
  // The page index is checked by at(), so a wrong index in a case throws instead of naming some
  // other page. For example, {"widget.clock", 0, 2} becomes an entry for cell 2 under the first
  // baseline page id.
  NormalizedPinMap map;
  for (const auto& [id, page, cell] : pins) map[id] = {d.proposal.baselinePageIDs.at(page), cell};
  return map;
}

// Where every Home app of dockProfileHome() is read.
NormalizedPinMap readHomePins(const DockProfileDraft& d, bool withDockD1 = true) {
  // Cells count along rows of four, so app.a3 at cell 4 is column 0 of row 1. Cell 1 of page 2 is
  // skipped because a folder stands there, and folders get no pin.
  NormalizedPinMap pins = pinsOf(d, {{"app.a1", 0, 0},
                                     {"app.a2", 0, 1},
                                     {"app.a3", 0, 4},
                                     {"app.b1", 1, 0},
                                     {"app.b2", 1, 1},
                                     {"app.b3", 1, 2},
                                     {"app.c1", 2, 0},
                                     {"app.c2", 2, 2}});
  if (withDockD1) pins.merge(pinsOf(d, {{"app.d1", 3, 0}}));
  return pins;
}

// Leaving out both maps means that no pins were verified. That differs from passing a map that
// disagrees with the proposal, which makes the result empty.
std::optional<DockTransferProfile> profileOf(const DockProfileDraft& d,
                                             const std::optional<NormalizedPinMap>& verifiedHome = std::nullopt,
                                             const std::optional<NormalizedPinMap>& verifiedWidgets = std::nullopt) {
  return dockTransferProfile(d.home.state, d.proposal, verifiedHome, verifiedWidgets);
}

// The same edit of the read state and of the expected order.
void onBothStates(DockProfileDraft& d, const std::function<void(Array&)>& edit) {
  // The edit runs once on each side and has to do the same thing both times. The read and expected
  // pages then still match in what was added, so a refusal comes from what the page holds and not
  // from an extra change.
  d.home.state = testing::withIconStateLists(d.home.state, edit);
  d.proposal = testing::withExpectedLists(d.proposal, edit);
}

// The moved app's pin (fixed location and page metadata) set to another cell.
void pinMovedAppAt(DockProfileDraft& d, const std::string& appID, int64_t column, int64_t row) {
  // The page is taken from the app's existing fixed location, so the app must already have one.
  // The expected order is left alone; only the pins move.
  std::string pageID;
  for (auto& location : d.proposal.fixedLocations) {
    if (location.appID != appID) continue;
    location.column = column;
    location.row = row;
    // Column 3 of row 1 gives 1 * 4 + 3 = 7, for instance. The index has to follow the row and
    // column, or the location would contradict itself before the new cell is even considered.
    location.cellIndex = row * 4 + column;
    pageID = location.pageID;
  }
  // The page's position among the baseline ids is used again below to pick its identifier from the
  // payload, which relies on both lists having the same page order.
  const size_t page =
      static_cast<size_t>(std::find(d.proposal.baselinePageIDs.begin(), d.proposal.baselinePageIDs.end(), pageID) -
                          d.proposal.baselinePageIDs.begin());
  d.proposal = testing::withPayload(d.proposal, [&](Dictionary& payload) {
    const std::string uuid = *payload.find("listUniqueIdentifiers")->asArray()->at(page).asString();
    // Lookups give read-only access, so each nested dictionary is copied, changed and put back
    // from the inside out. Leaving out one of the set calls would lose the edit without an error.
    Dictionary metadata = *payload.find("listMetadata")->asDictionary();
    Dictionary pageMetadata = *metadata.find(uuid)->asDictionary();
    Dictionary fixed = *pageMetadata.find("fixedLocations")->asDictionary();
    // The payload has to name the same cell as the fixed location; otherwise the disagreement
    // between the two could be what gets refused.
    fixed.set(appID, Value::integer(row * 4 + column));
    pageMetadata.set("fixedLocations", Value(std::move(fixed)));
    metadata.set(uuid, Value(std::move(pageMetadata)));
    payload.set("listMetadata", Value(std::move(metadata)));
  });
}

// Covers both directions, each on a page with a widget and on one without.
TEST(DockTransferProfile, DescribesOneAppMovedBetweenDockAndHome) {
  // The expected profile is a function of the draft because it names pages by ids that are known
  // only once the draft is built.
  struct Case {
    std::string name;
    std::function<DockProfileDraft()> draft;
    std::function<DockTransferProfile(const DockProfileDraft&)> expected;
  };
  const std::vector<Case> cases = {
      {"a Dock app into an empty cell of the last page",
       [] {
         // The target is column 1 of row 0 on page 3, just after app.d1 in cell 0, so the expected
         // cell is 1.
         return testing::dockToHomeDraft(3, {1, 0, 1, 1});
       },
       [](const DockProfileDraft& d) {
         // The two numbers are the Home cell, 1, and the Dock slot, 3, which the app leaves. The
         // Home pins are those of the read state, so the moved Dock app is not among them. This
         // page has no widget, hence the empty map.
         return DockTransferProfile{"dockToHome", d.proposal.baselinePageIDs[3], 1, 3, readHomePins(d), {}, false,
                                    false};
       }},
      {"a Dock app beside the small widget of page 0",
       [] {
         // Column 1 of row 1 is cell 1 * 4 + 1 = 5, next to the small widget that starts at cell
         // 2.
         return testing::dockToHomeDraft(0, {1, 1, 1, 1});
       },
       [](const DockProfileDraft& d) {
         return DockTransferProfile{"dockToHome",    d.proposal.baselinePageIDs[0],       5,     3,
                                    readHomePins(d), pinsOf(d, {{"widget.clock", 0, 2}}), false, false};
       }},
      {"a Home app into the middle of a Dock of three", [] { return testing::homeToDockDraft("app.b2", 1); },
       [](const DockProfileDraft& d) {
         // Here cell and slot are both 1: app.b2 is read in cell 1 of page 1 and enters the Dock
         // at slot 1. It stays among the Home pins, because they describe where apps were before
         // the move.
         return DockTransferProfile{"homeToDock", d.proposal.baselinePageIDs[1], 1, 1, readHomePins(d), {}, false,
                                    false};
       }},
      {"a Home app from the widget's page to the Dock's end", [] { return testing::homeToDockDraft("app.a2", 3); },
       [](const DockProfileDraft& d) {
         // Slot 3 is one past the three apps already in the Dock, so the app is appended.
         return DockTransferProfile{"homeToDock",    d.proposal.baselinePageIDs[0],       1,     3,
                                    readHomePins(d), pinsOf(d, {{"widget.clock", 0, 2}}), false, false};
       }},
  };
  for (const Case& c : cases) {
    const DockProfileDraft d = c.draft();
    EXPECT_EQ(profileOf(d), c.expected(d)) << c.name;
  }
}

// Three of the base drafts are accepted by the test above, so in the rows that edit them it is the
// edit that turns the profile into nothing.
TEST(DockTransferProfile, GivesNothingForAnyOtherChange) {
  struct Case {
    std::string name;
    std::function<DockProfileDraft()> draft;
    std::function<void(DockProfileDraft&)> edit;
  };
  // The base drafts are built anew for each row: a Dock app to a page without a widget, one to the
  // widget's page, and a Home app to the Dock.
  const auto toLastPage = [] { return testing::dockToHomeDraft(3, {1, 0, 1, 1}); };
  const auto besideWidget = [] { return testing::dockToHomeDraft(0, {1, 1, 1, 1}); };
  const auto fromPage1 = [] { return testing::homeToDockDraft("app.b2", 1); };
  const auto none = [](DockProfileDraft&) {};
  // The first rows change only the operation set. Dock membership alone is read as homeToDock, and
  // app placement added to it as dockToHome, so the stated direction has to fit the number of apps
  // in the read Dock.
  const std::vector<Case> cases = {
      {"the only app of a page without a widget goes to the Dock", [] { return testing::homeToDockDraft("app.d1", 0); },
       none},
      {"homeToDock when the Dock already holds four apps", toLastPage,
       [](DockProfileDraft& d) { d.proposal.operations = {ReturnedOrderDraftOperation::dockMembership}; }},
      {"dockToHome from a Dock of three", fromPage1,
       [](DockProfileDraft& d) { d.proposal.operations.insert(ReturnedOrderDraftOperation::appPlacement); }},
      {"dockToHome onto a Home app's cell", toLastPage,
       [](DockProfileDraft& d) { pinMovedAppAt(d, "app.dock.d", 0, 0); }},
      {"dockToHome onto a cell the page's widget covers", besideWidget,
       [](DockProfileDraft& d) { pinMovedAppAt(d, "app.dock.d", 3, 1); }},
      {"a second small widget on the affected page", toLastPage,
       [](DockProfileDraft& d) {
         // List 4 is page index 3, the page the app moves to, since the Dock takes list 0.
         onBothStates(d, [](Array& root) { listAt(root, 4).emplace_back(testing::identifiedWidget("small", "w.2")); });
       }},
      {"a folder on the affected page", toLastPage,
       [](DockProfileDraft& d) {
         onBothStates(d, [](Array& root) {
           listAt(root, 4).emplace_back(testing::springboard::folder({Array{app("app.x1")}}, "Tools"));
         });
       }},
      {"a padding entry on the affected page", toLastPage,
       [](DockProfileDraft& d) { onBothStates(d, [](Array& root) { listAt(root, 4).emplace_back(false); }); }},
      {"the page's widget without a fixed widget location", besideWidget,
       [](DockProfileDraft& d) {
         // The scope is cleared along with the locations so that the two agree; what remains is a
         // widget on the read page that the proposal does not account for.
         d.proposal.fixedWidgetLocations.clear();
         d.proposal.widgetPlacementScope = encoders::RicherWidgetPlacementScope::none;
       }},
      {"the page's widget pinned at another cell than read", besideWidget,
       [](DockProfileDraft& d) {
         // Row 2, column 0 is cell 2 * 4 + 0 = 8, so the location is consistent in itself and
         // conflicts only with cell 2, where the widget was read.
         auto& widget = d.proposal.fixedWidgetLocations.at(0);
         widget.cells.row = 2;
         widget.cells.column = 0;
         widget.cellIndex = 8;
       }},
      {"a widget location under no placement scope", besideWidget,
       [](DockProfileDraft& d) { d.proposal.widgetPlacementScope = encoders::RicherWidgetPlacementScope::none; }},
      {"page metadata without the widget", besideWidget,
       [](DockProfileDraft& d) {
         // Only the payload loses the widget. The proposal still lists its location, so the two
         // descriptions of the page's pins must be compared with each other.
         d.proposal = testing::withPayload(d.proposal, [](Dictionary& payload) {
           const std::string uuid = *payload.find("listUniqueIdentifiers")->asArray()->at(0).asString();
           Dictionary metadata = *payload.find("listMetadata")->asDictionary();
           Dictionary pageMetadata = *metadata.find(uuid)->asDictionary();
           Dictionary kept;
           for (const auto& [key, value] : *pageMetadata.find("fixedLocations")->asDictionary()) {
             if (key != "widget.clock") kept.set(key, value);
           }
           pageMetadata.set("fixedLocations", Value(std::move(kept)));
           metadata.set(uuid, Value(std::move(pageMetadata)));
           payload.set("listMetadata", Value(std::move(metadata)));
         });
       }},
      {"a buttonBar holding a number", fromPage1,
       [](DockProfileDraft& d) {
         // A value of the wrong type has to give an empty result; an exception would end the test
         // before the later rows.
         d.proposal = testing::withPayload(d.proposal, [](Dictionary& payload) {
           Array bar = *payload.find("buttonBar")->asArray();
           bar[0] = Value::integer(1);
           payload.set("buttonBar", Value(std::move(bar)));
         });
       }},
      {"a buttonBar in another order than the expected Dock", fromPage1,
       [](DockProfileDraft& d) {
         // The expected order is untouched, so the payload and the order it should lead to now
         // disagree about the Dock.
         d.proposal = testing::withPayload(d.proposal, [](Dictionary& payload) {
           Array bar = *payload.find("buttonBar")->asArray();
           std::swap(bar[0], bar[1]);
           payload.set("buttonBar", Value(std::move(bar)));
         });
       }},
      {"dockToHome without the moved app among the changed positions", toLastPage,
       [](DockProfileDraft& d) { d.proposal.changedPositionAppIDs.clear(); }},
      {"homeToDock naming a changed position", fromPage1,
       [](DockProfileDraft& d) { d.proposal.changedPositionAppIDs = {"app.b2"}; }},
      {"changed pages naming another page", toLastPage,
       [](DockProfileDraft& d) { d.proposal.changedPageIDs = {d.proposal.baselinePageIDs[1]}; }},
      {"the moved app's record changes on the way", toLastPage,
       [](DockProfileDraft& d) {
         // In the expected order the moved app is the second entry of its new page, after app.d1.
         // Its record must equal the one it had in the Dock.
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { recordAt(listAt(root, 4), 1).set("displayName", Value("Other")); });
       }},
      {"another page changes as well", toLastPage,
       [](DockProfileDraft& d) {
         // List 2 is page index 1, while the move concerns page index 3.
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { std::swap(listAt(root, 2)[0], listAt(root, 2)[1]); });
       }},
      {"the Dock is reordered as well, in the payload too", fromPage1,
       [](DockProfileDraft& d) {
         // The two entries on either side of the newcomer at slot 1 trade places. The payload gets
         // the same swap below, so both agree, and only a comparison with the read Dock shows that
         // more than an insertion took place.
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { std::swap(listAt(root, 0)[0], listAt(root, 0)[2]); });
         d.proposal = testing::withPayload(d.proposal, [](Dictionary& payload) {
           Array bar = *payload.find("buttonBar")->asArray();
           std::swap(bar[0], bar[2]);
           payload.set("buttonBar", Value(std::move(bar)));
         });
       }},
      {"the Home app reaches the Dock with a changed record", fromPage1,
       [](DockProfileDraft& d) {
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { recordAt(listAt(root, 0), 1).set("displayName", Value("Other")); });
       }},
      {"the affected page also gains a padding entry", toLastPage,
       [](DockProfileDraft& d) {
         // Unlike the earlier padding row, only the expected page gets the entry, so the page
         // gains more than the moved app.
         d.proposal = testing::withExpectedLists(d.proposal, [](Array& root) { listAt(root, 4).emplace_back(false); });
       }},
      {"the page the app leaves also gains a padding entry", fromPage1,
       [](DockProfileDraft& d) {
         // This is the same check on the other end of a move: the page the app leaves may lose
         // that app and change in nothing else.
         d.proposal = testing::withExpectedLists(d.proposal, [](Array& root) { listAt(root, 2).emplace_back(false); });
       }},
      {"a folder on another page renamed", toLastPage,
       [](DockProfileDraft& d) {
         // The folder is the second entry of page index 2. Its apps and place are unchanged, so a
         // comparison by position would not notice.
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { recordAt(listAt(root, 3), 1).set("displayName", Value("Play")); });
       }},
      {"fixed app ids missing a Home app", toLastPage,
       [](DockProfileDraft& d) { d.proposal.fixedAppIDs.erase("app.c1"); }},
      {"a grid of five rows", toLastPage,
       [](DockProfileDraft& d) {
         d.home.state = testing::withMetrics(d.home.state, Value(testing::springboard::metrics(4, 5, 4)));
       }},
      {"a removed page", toLastPage,
       [](DockProfileDraft& d) { d.proposal.removedPageIDs = {d.proposal.baselinePageIDs[2]}; }},
  };
  for (const Case& c : cases) {
    DockProfileDraft d = c.draft();
    c.edit(d);
    EXPECT_EQ(profileOf(d), std::nullopt) << c.name;
  }
}

TEST(DockTransferProfile, ReportsWhichPinsWereVerified) {
  const DockProfileDraft d = testing::dockToHomeDraft(0, {1, 1, 1, 1});
  const NormalizedPinMap home = readHomePins(d);
  const NormalizedPinMap widget = pinsOf(d, {{"widget.clock", 0, 2}});

  // The widget map is given but empty. That leaves the widget flag false without refusing the
  // draft, and the pins reported are still the proposal's own.
  const std::optional<DockTransferProfile> verifiedHome = profileOf(d, home, NormalizedPinMap{});
  ASSERT_TRUE(verifiedHome);
  EXPECT_TRUE(verifiedHome->sourceHomePinsVerified);
  EXPECT_FALSE(verifiedHome->stationaryWidgetPinsVerified);
  EXPECT_EQ(verifiedHome->sourceHomePins, home);
  EXPECT_EQ(verifiedHome->stationaryWidgetPins, widget);

  const std::optional<DockTransferProfile> bothVerified = profileOf(d, home, widget);
  ASSERT_TRUE(bothVerified);
  EXPECT_TRUE(bothVerified->sourceHomePinsVerified);
  EXPECT_TRUE(bothVerified->stationaryWidgetPinsVerified);

  // Verified pins that disagree with the proposal's pins, or miss a Home app, give nothing.
  NormalizedPinMap moved = home;
  // The app is read in cell 4, so cell 8 puts it one row lower.
  moved["app.a3"].cellIndex = 8;
  NormalizedPinMap missing = home;
  // The app is on page 1, not on the page that receives the Dock app, so the verified pins have to
  // cover every Home page.
  missing.erase("app.b1");
  // No Home pins are given in this case, which shows that a widget at cell 8 instead of 2 is
  // enough to refuse by itself.
  const NormalizedPinMap widgetElsewhere = pinsOf(d, {{"widget.clock", 0, 8}});
  EXPECT_EQ(profileOf(d, moved), std::nullopt);
  EXPECT_EQ(profileOf(d, missing), std::nullopt);
  EXPECT_EQ(profileOf(d, std::nullopt, widgetElsewhere), std::nullopt);
}

TEST(DockTransferProfile, GivesNothingForTheOtherDockDrafts) {
  // One draft reorders the Dock and the other exchanges apps with it; neither is the single move
  // that the profile describes.
  for (const DockProfileDraft& d : {testing::dockOrderDraft(), testing::dockExchangeDraft()}) {
    EXPECT_EQ(profileOf(d), std::nullopt);
  }
}

}  // namespace
}  // namespace tessaloom::apply
