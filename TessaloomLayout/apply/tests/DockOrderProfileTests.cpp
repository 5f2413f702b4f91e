// The Dock order profile takes the encoder's proposal for two Dock apps trading places on
// a 4 x 6 capture, and refuses it once anything besides the Dock order changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "TessaloomLayout/apply/DockOrderProfile.h"
#include "TessaloomLayout/apply/ReviewedDockGrid.h"
#include "platform/plist/PlistCodec.h"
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

// One row of the table below. The edit works in place on a copy of a draft that already qualifies,
// so a row states just its departure from a plain swap of two Dock apps, and an empty edit stands
// for the accepted case. The name is what a failure prints.
struct Case {
  std::string name;
  std::function<void(DockProfileDraft&)> edit;
  bool qualifies;
};

// The Dock of both the read state and the expected order replaced.
void withDocks(DockProfileDraft& d, const Array& baselineDock, const Array& expectedDock) {
  // List 0 is the Dock, and Home page i is list i + 1. Both sides have to be replaced together:
  // with only one of them changed, the Docks would differ in content as well as order, and a row
  // could be refused for that instead of what it is about.
  d.home.state = testing::withIconStateLists(d.home.state, [&](Array& root) { listAt(root, 0) = baselineDock; });
  d.proposal = testing::withExpectedLists(d.proposal, [&](Array& root) { listAt(root, 0) = expectedDock; });
}

Value app(const std::string& id) { return Value(testing::springboard::app(id)); }

// Takes ready-made values rather than integers, so that a row can pass a real or a Boolean. The
// Dock maximum stays at 4, which leaves the grid as the one thing that varies.
Dictionary metricsOf(Value rows, Value columns) {
  return Dictionary{{"homeScreenIconColumns", std::move(columns)},
                    {"homeScreenIconRows", std::move(rows)},
                    {"homeScreenIconDockMaxCount", Value::integer(4)}};
}

TEST(DockOrderProfile, TakesADockReorderAndNothingElse) {
  const std::vector<Case> cases = {
      {"two Dock apps swapped", [](DockProfileDraft&) {}, true},
      {"expected Dock in the read order",
       [](DockProfileDraft& d) {
         // Swapping the first two entries a second time undoes the encoder's swap, so the expected
         // Dock equals the read one and no reorder is left to take.
         d.proposal = testing::withExpectedLists(
             d.proposal, [&](Array& root) { std::swap(listAt(root, 0)[0], listAt(root, 0)[1]); });
       },
       false},
      {"Dock of three apps and a padding entry",
       [](DockProfileDraft& d) {
         // The Dock still has four entries and still trades a for b, but the last entry is false
         // and not an app. Counting entries would not tell it from a full Dock.
         withDocks(d, {app("app.dock.a"), app("app.dock.b"), app("app.dock.c"), Value(false)},
                   {app("app.dock.b"), app("app.dock.a"), app("app.dock.c"), Value(false)});
       },
       false},
      {"Dock holding a folder",
       [](DockProfileDraft& d) {
         // One folder value is used at the same slot on both sides, so the folder itself does not
         // change and the two apps beside it are still a plain swap.
         const Value games(testing::springboard::folder({Array{app("app.x1")}}, "Games"));
         withDocks(d, {app("app.dock.a"), app("app.dock.b"), app("app.dock.c"), games},
                   {app("app.dock.b"), app("app.dock.a"), app("app.dock.c"), games});
       },
       false},
      {"grid given as the reals 6.0 and 4.0, which the baseline import refuses",
       [](DockProfileDraft& d) {
         // The grid test further down shows reviewedDockGrid taking whole reals, so this row holds
         // dockOrderQualifies to a stricter demand on the same numbers.
         d.home.state = testing::withMetrics(d.home.state, Value(metricsOf(Value::real(6.0), Value::real(4.0))));
       },
       false},
      {"grid rows given as a Boolean",
       [](DockProfileDraft& d) {
         d.home.state = testing::withMetrics(d.home.state, Value(metricsOf(Value(true), Value::integer(4))));
       },
       false},
      {"grid of five rows",
       [](DockProfileDraft& d) {
         d.home.state = testing::withMetrics(d.home.state, Value(testing::springboard::metrics(4, 5, 4)));
       },
       false},
      {"grid rows given as 6.5",
       [](DockProfileDraft& d) {
         // A cast to an integer would cut 6.5 down to 6 and let this grid through, so the value
         // has to be checked for being whole.
         d.home.state = testing::withMetrics(d.home.state, Value(metricsOf(Value::real(6.5), Value::integer(4))));
       },
       false},
      {"a Home app's record gains a stored date",
       [](DockProfileDraft& d) {
         // Only the expected order gets the extra key. No item moves, so comparing app identifiers
         // or positions would miss it; the Home records have to match in full.
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { recordAt(listAt(root, 2), 0).set("lastUsed", Value::date(1000)); });
       },
       false},
      {"a reordered Dock app's record changes",
       [](DockProfileDraft& d) {
         // The identifiers still form the same swap, so the Dock records must be compared by
         // content as well.
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { recordAt(listAt(root, 0), 0).set("displayName", Value("Renamed")); });
       },
       false},
      {"a changed page", [](DockProfileDraft& d) { d.proposal.changedPageIDs = {d.proposal.baselinePageIDs[1]}; },
       false},
      {"a fixed widget location",
       [](DockProfileDraft& d) {
         // The location agrees with itself: column 2 in row 0 of a grid four wide is cell 0 * 4 +
         // 2 = 2.
         d.proposal.fixedWidgetLocations = {{"w", "widget.clock", d.proposal.baselinePageIDs[0], {2, 0, 2, 2}, 2}};
       },
       false},
      {"app placement among the operations",
       [](DockProfileDraft& d) { d.proposal.operations.insert(ReturnedOrderDraftOperation::appPlacement); }, false},
      {"fixed app ids missing a Home app",
       [](DockProfileDraft& d) {
         // The id and its location go together, so the two collections still agree with each other
         // and differ only from the Home pages.
         d.proposal.fixedAppIDs.erase("app.b3");
         std::erase_if(d.proposal.fixedLocations, [](const auto& l) { return l.appID == "app.b3"; });
       },
       false},
      {"fixed app ids naming an app off the Home pages",
       [](DockProfileDraft& d) { d.proposal.fixedAppIDs.insert("app.dock.a"); }, false},
      {"a fixed location whose row and column miss its cell index",
       [](DockProfileDraft& d) { d.proposal.fixedLocations[0].column += 1; }, false},
      {"a fixed location on another cell than read",
       [](DockProfileDraft& d) {
         // Row, column and index are moved together, for example to 5 * 4 + 0 = 20 in column 0.
         // Unlike the row above, the location is consistent, and only the cell where the app was
         // read contradicts it.
         auto& location = d.proposal.fixedLocations[0];
         location.row = 5;
         location.cellIndex = 5 * 4 + location.column;
       },
       false},
      {"page metadata without the last page's entry",
       [](DockProfileDraft& d) {
         d.proposal = testing::withPayload(d.proposal, [](Dictionary& payload) {
           const Value* ids = payload.find("listUniqueIdentifiers");
           Dictionary kept;
           for (const auto& [key, value] : *payload.find("listMetadata")->asDictionary()) {
             // Copies every entry except the one keyed by the last page identifier, while the
             // identifier list keeps its full length.
             if (key != *ids->asArray()->back().asString()) kept.set(key, value);
           }
           payload.set("listMetadata", Value(std::move(kept)));
         });
       },
       false},
      {"page identifiers out of step with the bindings",
       [](DockProfileDraft& d) {
         // Both identifiers remain known ones; only their positions no longer match the pages they
         // are bound to.
         d.proposal = testing::withPayload(d.proposal, [](Dictionary& payload) {
           Array ids = *payload.find("listUniqueIdentifiers")->asArray();
           std::swap(ids[0], ids[1]);
           payload.set("listUniqueIdentifiers", Value(std::move(ids)));
         });
       },
       false},
      {"draft page ids differ from the baseline's",
       [](DockProfileDraft& d) { std::swap(d.proposal.draftPageIDs[0], d.proposal.draftPageIDs[1]); }, false},
      {"an unreadable expected order",
       [](DockProfileDraft& d) {
         // Two bytes are too few for a property list. The answer has to be false, since an
         // exception would fail the test.
         d.proposal.expectedReturnedOrder = {0x62, 0x70};
       },
       false},
  };
  const DockProfileDraft encoded = testing::dockOrderDraft();
  for (const Case& c : cases) {
    // A fresh copy for each row keeps one edit from reaching the next.
    DockProfileDraft d = encoded;
    c.edit(d);
    EXPECT_EQ(dockOrderQualifies(d.home.state, d.proposal), c.qualifies) << c.name;
  }
}

// The function takes encoded bytes, so these rows cover decoding, in binary and XML, along with
// the three numbers.
TEST(ReviewedDockGrid, TakesSixRowsFourColumnsAndFourDockSlotsAsWholeNumbers) {
  const auto metrics = [](Value rows, Value columns, Value dock) {
    return Value(Dictionary{{"homeScreenIconRows", std::move(rows)},
                            {"homeScreenIconColumns", std::move(columns)},
                            {"homeScreenIconDockMaxCount", std::move(dock)}});
  };
  const Value six = Value::integer(6);
  const Value four = Value::integer(4);
  // The last two rows are a list whose root is an array and bytes that do not decode; both must
  // come back as false and not as an exception.
  const std::vector<std::tuple<std::string, std::vector<uint8_t>, bool>> cases = {
      {"integers", plist::writeBinary(metrics(six, four, four)), true},
      {"whole reals", plist::writeBinary(metrics(Value::real(6.0), Value::real(4.0), Value::real(4.0))), true},
      {"XML integers", plist::writeXml(metrics(six, four, four)), true},
      {"rows 6.5", plist::writeBinary(metrics(Value::real(6.5), four, four)), false},
      {"rows true", plist::writeBinary(metrics(Value(true), four, four)), false},
      {"rows as text", plist::writeBinary(metrics(Value("6"), four, four)), false},
      {"five rows", plist::writeBinary(metrics(Value::integer(5), four, four)), false},
      {"five columns", plist::writeBinary(metrics(six, Value::integer(5), four)), false},
      {"a Dock of five", plist::writeBinary(metrics(six, four, Value::integer(5))), false},
      {"no Dock maximum",
       plist::writeBinary(Value(Dictionary{{"homeScreenIconRows", six}, {"homeScreenIconColumns", four}})), false},
      {"an array", plist::writeBinary(Value(Array{six, four, four})), false},
      {"not a property list", {'b', 'p', 'l', 'i', 's', 't'}, false},
  };
  for (const auto& [name, bytes, reviewed] : cases) EXPECT_EQ(reviewedDockGrid(bytes), reviewed) << name;
}

TEST(DockOrderProfile, RefusesTheOtherDockDrafts) {
  // These drafts are used unedited, as the encoder proposes them, so the refusal rests on the kind
  // of move and not on a damaged proposal.
  for (const DockProfileDraft& d : {testing::dockExchangeDraft(), testing::dockToHomeDraft(3, {1, 0, 1, 1}),
                                    testing::homeToDockDraft("app.b2", 1)}) {
    EXPECT_FALSE(dockOrderQualifies(d.home.state, d.proposal));
  }
}

}  // namespace
}  // namespace tessaloom::apply
