// The Dock exchange profile takes the encoder's proposal for a Dock app and a Home app
// trading places on a 4 x 6 capture, and refuses it once anything else moves or changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/DockExchangeProfile.h"
#include "test-support/DockProfileFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::apply {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::DockProfileDraft;
using testing::listAt;
using testing::recordAt;

// An edit turns the accepted exchange into one variation of it, and qualifies is the verdict
// expected afterwards. The unedited case is the one that must pass; without it, a profile that
// refused everything would satisfy the whole table.
struct Case {
  std::string name;
  std::function<void(DockProfileDraft&)> edit;
  bool qualifies;
};

// Both the read state and the expected order edited the same way.
void onBothStates(DockProfileDraft& d, const std::function<void(Array&)>& edit) {
  // Because both sides receive the same edit, the exchange remains the difference between them,
  // and a refusal comes from the layout itself. Removing the last Dock entry, for example, leaves
  // three apps before and three after. Cases that call withExpectedLists directly change the
  // proposed order alone.
  d.home.state = testing::withIconStateLists(d.home.state, edit);
  d.proposal = testing::withExpectedLists(d.proposal, edit);
}

Value app(const std::string& id) { return Value(testing::springboard::app(id)); }

// In the encoded draft app.dock.c (Dock slot 2) and app.b2 (page 1, position 1, cell 1)
// trade places.
TEST(DockExchangeProfile, TakesOneDockAndHomeExchangeAndNothingElse) {
  // In the edits, root index 0 is the Dock and page n sits at index n + 1, so listAt(root, 2)[1]
  // is page 1, position 1. In the expected lists that place already holds app.dock.c, and Dock
  // slot 2 already holds app.b2.
  const std::vector<Case> cases = {
      {"Dock slot 2 and page 1 position 1 exchanged", [](DockProfileDraft&) {}, true},
      {"the app from the Dock lands at another position of the page",
       [](DockProfileDraft& d) {
         d.proposal = testing::withExpectedLists(d.proposal, [](Array& root) {
           Array& page = listAt(root, 2);
           // Moves the entry at position 1 to the end and shifts the later ones forward: a, D, b,
           // c becomes a, b, c, D. Position 0 stays put.
           std::rotate(page.begin() + 1, page.begin() + 2, page.end());
         });
       },
       false},
      {"the app from the Dock lands on another page",
       [](DockProfileDraft& d) {
         d.proposal = testing::withExpectedLists(d.proposal, [](Array& root) {
           // Copied before the erase, which destroys the entry and shifts those behind it. The
           // copy then goes to the end of page 3.
           Value moved = listAt(root, 2)[1];
           listAt(root, 2).erase(listAt(root, 2).begin() + 1);
           listAt(root, 4).push_back(moved);
         });
       },
       false},
      {"the Home app enters the Dock with a new stored date",
       [](DockProfileDraft& d) {
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { recordAt(listAt(root, 0), 2).set("lastUsed", Value::date(1000)); });
       },
       false},
      {"the Dock app reaches the Home page with another display name",
       [](DockProfileDraft& d) {
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { recordAt(listAt(root, 2), 1).set("displayName", Value("Other")); });
       },
       false},
      {"changed position apps name the app that went to the Dock",
       [](DockProfileDraft& d) { d.proposal.changedPositionAppIDs = {"app.b2"}; }, false},
      {"changed pages name another page",
       [](DockProfileDraft& d) { d.proposal.changedPageIDs = {d.proposal.baselinePageIDs[0]}; }, false},
      {"changed pages name two pages",
       [](DockProfileDraft& d) { d.proposal.changedPageIDs.push_back(d.proposal.baselinePageIDs[0]); }, false},
      {"a Dock with a padding entry",
       [](DockProfileDraft& d) { onBothStates(d, [](Array& root) { listAt(root, 0)[3] = Value(false); }); }, false},
      {"a Dock with a folder",
       [](DockProfileDraft& d) {
         // The folder replaces the app in slot 3 on both sides, so the Dock still has four entries
         // and differs from an accepted one only in kind.
         onBothStates(d, [](Array& root) {
           listAt(root, 0)[3] = Value(testing::springboard::folder({Array{app("app.x1")}}, "Tools"));
         });
       },
       false},
      {"a Dock of three apps",
       [](DockProfileDraft& d) { onBothStates(d, [](Array& root) { listAt(root, 0).pop_back(); }); }, false},
      {"the app from the Dock also sits on a Home page",
       [](DockProfileDraft& d) { onBothStates(d, [](Array& root) { listAt(root, 4).push_back(app("app.dock.c")); }); },
       false},
      {"two Dock slots differ",
       [](DockProfileDraft& d) {
         // This swap comes on top of the exchange at slot 2. The Dock keeps the same apps, so
         // comparing its members without their order would miss it.
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { std::swap(listAt(root, 0)[0], listAt(root, 0)[1]); });
       },
       false},
      {"a padding entry added to an unchanged page",
       [](DockProfileDraft& d) {
         d.proposal =
             testing::withExpectedLists(d.proposal, [](Array& root) { listAt(root, 4).push_back(Value(false)); });
       },
       false},
      {"a folder on another page renamed",
       [](DockProfileDraft& d) {
         d.proposal = testing::withExpectedLists(
             d.proposal, [](Array& root) { recordAt(listAt(root, 3), 1).set("displayName", Value("Play")); });
       },
       false},
      {"the Dock app pinned at another cell than the Home app had",
       [](DockProfileDraft& d) {
         // Cell 3 in a grid four columns wide is row 0, column 3, and cell 1 was in row 0 already.
         // Row, column and index therefore still agree, and only the place is wrong.
         for (auto& location : d.proposal.fixedLocations) {
           if (location.appID == "app.dock.c") {
             location.column = 3;
             location.cellIndex = 3;
           }
         }
       },
       false},
      {"a fixed location whose row and column miss its cell index",
       [](DockProfileDraft& d) { d.proposal.fixedLocations[0].row = 1; }, false},
      {"fixed app ids still naming the app that went to the Dock",
       [](DockProfileDraft& d) { d.proposal.fixedAppIDs.insert("app.b2"); }, false},
      {"page metadata without the app from the Dock",
       [](DockProfileDraft& d) {
         // Changes the encoded payload and leaves the proposal's own fixedLocations alone, so the
         // two disagree about app.dock.c.
         d.proposal = testing::withPayload(d.proposal, [](Dictionary& payload) {
           Dictionary metadata = *payload.find("listMetadata")->asDictionary();
           // This list has no entry for the Dock, so page 1 is at index 1 here, not at index 2 as
           // in the icon lists.
           const std::string page = *payload.find("listUniqueIdentifiers")->asArray()->at(1).asString();
           Dictionary pageMetadata = *metadata.find(page)->asDictionary();
           Dictionary kept;
           for (const auto& [key, value] : *pageMetadata.find("fixedLocations")->asDictionary()) {
             if (key != "app.dock.c") kept.set(key, value);
           }
           // The dictionaries above are copies, so each must be stored back in its parent, from
           // the innermost outwards. Leaving out one step would lose the edit and the case would
           // test an unchanged payload.
           pageMetadata.set("fixedLocations", Value(std::move(kept)));
           metadata.set(page, Value(std::move(pageMetadata)));
           payload.set("listMetadata", Value(std::move(metadata)));
         });
       },
       false},
      {"grid of five rows",
       [](DockProfileDraft& d) {
         // Only the metrics of the read state change, here the row count from six to five; the
         // lists and the proposal stay as encoded.
         d.home.state = testing::withMetrics(d.home.state, Value(testing::springboard::metrics(4, 5, 4)));
       },
       false},
      {"a Dock maximum of five",
       [](DockProfileDraft& d) {
         d.home.state = testing::withMetrics(d.home.state, Value(testing::springboard::metrics(4, 6, 5)));
       },
       false},
      {"a removed page", [](DockProfileDraft& d) { d.proposal.removedPageIDs = {d.proposal.baselinePageIDs[3]}; },
       false},
  };
  const DockProfileDraft encoded = testing::dockExchangeDraft();
  for (const Case& c : cases) {
    // Each case edits its own copy, so the draft is encoded once and no edit carries over to the
    // next case.
    DockProfileDraft d = encoded;
    c.edit(d);
    EXPECT_EQ(dockExchangeQualifies(d.home.state, d.proposal), c.qualifies) << c.name;
  }
}

TEST(DockExchangeProfile, RefusesTheOtherDockDrafts) {
  // These drafts are used just as they were made, with no edit. Their refusal shows that the
  // profile tells an exchange from a reordered Dock and from a move in one direction.
  for (const DockProfileDraft& d :
       {testing::dockOrderDraft(), testing::dockToHomeDraft(3, {1, 0, 1, 1}), testing::homeToDockDraft("app.b2", 1)}) {
    EXPECT_FALSE(dockExchangeQualifies(d.home.state, d.proposal));
  }
}

}  // namespace
}  // namespace tessaloom::apply
