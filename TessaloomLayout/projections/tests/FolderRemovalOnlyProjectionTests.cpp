// The single folder removal profile: an encoded removal of one two-app folder gives its
// exact profile, and every way a proposal can say more than that is refused.
#include "TessaloomLayout/projections/FolderRemovalOnlyProjection.h"

#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderRemovalOnlyFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;
namespace {

namespace Removal = FolderRemovalOnlyProjection;
namespace sb = testing::springboard;
using encoders::RicherLayoutDraftProposal;
using encoders::RicherLayoutFixedLocation;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftOperation;
using ErrorCase = DedicatedLayoutBridgeErrorCase;

// Gives back the error case that profile raised. An empty optional equals no case, so a test that
// expects collateralChange also fails when no case comes back.
std::optional<ErrorCase> refusal(const model::DeviceLayoutState& state, const RicherLayoutDraftProposal& proposal) {
  return testing::thrownErrorCase<DedicatedLayoutBridgeError>([&] { Removal::profile(state, proposal); });
}

// List 0 is the Dock and page n is list n + 1, so page 1 is read with list 2. Neither the array
// type nor the index is checked, so the bytes must hold that list. The result is a copy, and
// editing it leaves the source bytes alone.
Array pageOf(const std::vector<uint8_t>& iconState, size_t list) {
  return *(*plist::read(iconState).asArray())[list].asArray();
}

// Swaps one whole list and writes the state out again with the other lists as they were. It uses
// the same numbering as pageOf, and the list must already exist because indexing does not grow the
// array; tests that add or drop a page edit the outer array themselves.
std::vector<uint8_t> withList(const std::vector<uint8_t>& iconState, size_t list, Array entries) {
  Array lists = *plist::read(iconState).asArray();
  lists[list] = Value(std::move(entries));
  return plist::writeBinary(Value(std::move(lists)));
}

Dictionary folderRecord(const std::vector<Array>& pages, const std::string& name) { return sb::folder(pages, name); }

// Page 1 of folderRemovalIconState() with `games` in the place of its "Games" folder.
Array gamesPage(const Value& games) {
  // The raw indices here are app.b1 at 0, the folder under test at 1, app.b2 at 2 and "Tools" at
  // 3. Tests rely on these positions.
  return Array{Value(sb::app("app.b1")), games, Value(sb::app("app.b2")),
               Value(sb::folder({Array{Value(sb::app("app.t1")), Value(sb::app("app.t2")), Value(sb::app("app.t3"))}},
                                "Tools"))};
}

// "Games" [app.g1, app.g2] leaves page 1; page 0, with its widget, stays as it is.
class SingleFolderRemoval : public ::testing::Test {
 public:
  // Must stay declared before the two references below, since members are initialised in
  // declaration order and both bind into this object. The references are const, so a test copies
  // the state or proposal before changing it.
  testing::EncodedFolderRemoval removal = testing::encodeGamesRemoval();
  const model::DeviceLayoutState& state = removal.home.state;
  const RicherLayoutDraftProposal& proposal = removal.proposal;
  const std::string& pageID(size_t i) const { return proposal.baselinePageIDs[i]; }
};

TEST_F(SingleFolderRemoval, TheEncodedRemovalOfATwoAppFolderGivesItsProfile) {
  // Stops the test early if the encoder's set of operations is not the permitted one, since the
  // profile values below would then say little.
  ASSERT_EQ(proposal.operations, Removal::permittedOperations());
  const Removal::Profile profile = Removal::profile(state, proposal);
  EXPECT_EQ(profile.homePageID, pageID(1));
  // A raw index counts entries on the page from 0: app.b1 is 0, so "Games" is 1.
  EXPECT_EQ(profile.sourceFolderRawIndex, 1);
  EXPECT_EQ(profile.folderDisplayName, "Games");
  EXPECT_EQ(profile.childBundleIdentifiers, (std::vector<std::string>{"app.g1", "app.g2"}));
  // A pin is a cell index, row * 4 + column: app.g1 at row 0, column 1 gives 1, and app.g2 at row
  // 1, column 0 gives 4.
  EXPECT_EQ(profile.childTargetPins, (std::map<std::string, int64_t>{{"app.g1", 1}, {"app.g2", 4}}));

  // The same inputs give the same profile, and so do inputs that differ only where the
  // profile does not look.
  EXPECT_EQ(Removal::profile(state, proposal), profile);
  model::DeviceLayoutState later = state;
  later.observedAt += 60;
  RicherLayoutDraftProposal unrelated = proposal;
  unrelated.exactRecoveryAvailable = !unrelated.exactRecoveryAvailable;
  unrelated.librarySourceIconState = state.iconState.vector();
  unrelated.fixedFolderLocations.push_back(
      {"folder.x", "00000000-0000-4000-8000-0000000000AA", pageID(2), 0, 1, 1, {}});
  EXPECT_EQ(Removal::profile(later, unrelated), profile);

  // The children set on each other's cells: the pins follow, the folder order stays.
  const testing::EncodedFolderRemoval swapped =
      testing::encodeFolderRemoval(testing::folderRemovalIconState(), 1, {{0, 1, 1, 1}, {1, 0, 1, 1}});
  Removal::Profile expected = profile;
  // CellRect puts the column before the row, so app.g1's {0, 1, 1, 1} is column 0, row 1 and gives
  // 1 * 4 + 0 = 4, while app.g2's {1, 0, 1, 1} gives 1.
  expected.childTargetPins = {{"app.g1", 4}, {"app.g2", 1}};
  EXPECT_EQ(Removal::profile(swapped.home.state, swapped.proposal), expected);
}

TEST_F(SingleFolderRemoval, OnlyThisOneNarrowProposalShapeIsAccepted) {
  using enum ReturnedOrderDraftOperation;
  // Each edit breaks one aspect of a proposal that is otherwise accepted, so the refusal can be
  // traced to that aspect. The page cases differ on purpose: one replaces the changed page, the
  // other adds a second to the right one.
  const std::vector<std::pair<const char*, std::function<void(RicherLayoutDraftProposal&)>>> cases = {
      {"a further kind of change", [](auto& p) { p.operations.insert(withinPageAppOrder); }},
      {"a kind of change missing", [](auto& p) { p.operations.erase(appPlacement); }},
      {"a native geometry witness", [](auto& p) { p.nativeGeometryWitness.emplace(); }},
      {"other draft pages", [](auto& p) { std::swap(p.draftPageIDs[0], p.draftPageIDs[1]); }},
      {"no pages", [](auto& p) { p.baselinePageIDs.clear(), p.draftPageIDs.clear(); }},
      {"a removed page", [](auto& p) { p.removedPageIDs.push_back(p.baselinePageIDs[2]); }},
      {"a pinned widget", [](auto& p) { p.fixedWidgetLocations.push_back({}); }},
      {"a moved widget", [](auto& p) { p.changedPositionWidgetIDs.insert("widget.clock"); }},
      {"a widget scope",
       [](auto& p) { p.widgetPlacementScope = encoders::RicherWidgetPlacementScope::hostOnlySmallWidgets; }},
      {"another changed page", [](auto& p) { p.changedPageIDs = {p.baselinePageIDs[2]}; }},
      {"two changed pages", [](auto& p) { p.changedPageIDs.push_back(p.baselinePageIDs[2]); }},
      {"an app not pinned", [](auto& p) { p.fixedAppIDs.erase("app.c1"); }},
      {"a staying app among the moved", [](auto& p) { p.changedPositionAppIDs.insert("app.b1"); }},
      {"a child not among the moved", [](auto& p) { p.changedPositionAppIDs.erase("app.g2"); }},
  };
  for (const auto& [name, edit] : cases) {
    // Every case expects the same error, so only this name tells which one failed.
    SCOPED_TRACE(name);
    // A fresh copy for each case keeps one edit from leaking into the next.
    RicherLayoutDraftProposal changed = proposal;
    edit(changed);
    EXPECT_EQ(refusal(state, changed), ErrorCase::collateralChange);
  }
}

TEST_F(SingleFolderRemoval, FixedLocationsMustBeOnTheGridOncePerAppAndKeepEveryStayingApp) {
  // Finds the index in the unedited proposal. It also fits the copy an edit receives, because each
  // edit starts from a fresh copy in the same order. An app that is not listed gives size(), which
  // is not a valid index.
  const auto at = [&](const std::string& appID) {
    for (size_t i = 0; i < proposal.fixedLocations.size(); ++i) {
      if (proposal.fixedLocations[i].appID == appID) return i;
    }
    return proposal.fixedLocations.size();
  };
  // The initialisers give row, column and cell index in that order, unlike CellRect, which starts
  // with the column. The grid has rows 0 to 5 and columns 0 to 3, so its cells run from 0 to 23.
  const std::vector<std::pair<const char*, std::function<void(std::vector<RicherLayoutFixedLocation>&)>>> cases = {
      {"row 6",
       [&](auto& l) {
         // The index agrees with the formula, 6 * 4 + 0 = 24, so a check of the formula alone
         // would let this row through.
         l[at("app.c1")] = {"app.c1", pageID(2), 6, 0, 24};
       }},
      {"column 4",
       [&](auto& l) {
         // Here too the formula holds, 0 * 4 + 4 = 4, and 4 is also the index of row 1, column 0.
         // The column therefore needs a range check of its own.
         l[at("app.c1")] = {"app.c1", pageID(2), 0, 4, 4};
       }},
      {"a cell index off the grid formula", [&](auto& l) { l[at("app.c1")].cellIndex = 1; }},
      {"an app listed twice", [&](auto& l) { l.push_back(l[at("app.c1")]); }},
      {"a staying app moved",
       [&](auto& l) {
         l[at("app.c1")] = {"app.c1", pageID(2), 0, 1, 1};
       }},
      {"a staying app on another page",
       [&](auto& l) {
         // Row 5, column 3 is the last cell, 5 * 4 + 3 = 23. The cell itself is valid; the page is
         // what is wrong.
         l[at("app.c1")] = {"app.c1", pageID(1), 5, 3, 23};
       }},
      {"two children on one cell",
       [&](auto& l) {
         // Cell 1 is already app.g1's pin.
         l[at("app.g2")] = {"app.g2", pageID(1), 0, 1, 1};
       }},
      {"a child on another page",
       [&](auto& l) {
         // Keeps app.g2's proper cell, 4, and changes only the page.
         l[at("app.g2")] = {"app.g2", pageID(2), 1, 0, 4};
       }},
      {"a child on another cell",
       [&](auto& l) {
         // Cell 5 is on the grid and its index is consistent, but the encoded removal puts app.g2
         // on cell 4. A pin has to match the expected state as well as be well formed.
         l[at("app.g2")] = {"app.g2", pageID(1), 1, 1, 5};
       }},
      {"a location missing", [&](auto& l) { l.erase(l.begin() + static_cast<ptrdiff_t>(at("app.c1"))); }},
  };
  // Guards the edits that index with at("app.g2"), which would run past the end if the encoder had
  // listed no location for it.
  ASSERT_LT(at("app.g2"), proposal.fixedLocations.size());
  for (const auto& [name, edit] : cases) {
    SCOPED_TRACE(name);
    RicherLayoutDraftProposal changed = proposal;
    edit(changed.fixedLocations);
    EXPECT_EQ(refusal(state, changed), ErrorCase::collateralChange);
  }
}

TEST_F(SingleFolderRemoval, TheExpectedStateMayChangeNothingButTheFolderAndItsApps) {
  const std::vector<uint8_t>& expected = proposal.expectedReturnedOrder;
  // List 2 is page 1 after the removal: app.b1, app.g1, app.b2, "Tools", app.g2. Each variant
  // below starts from its own copy, so it carries a single deviation.
  Array page1 = pageOf(expected, 2);
  Array movedApp = page1;
  std::swap(movedApp[0], movedApp[2]);  // app.b1 and app.b2 change places
  Array keyGained = page1;
  // The record is copied out, edited and stored back, because changing the copy alone would not
  // reach the page.
  Dictionary b1 = *keyGained[0].asDictionary();
  b1.set("extra", Value(true));
  keyGained[0] = Value(b1);
  Array childChanged = page1;
  // Index 1 is app.g1, which has taken the slot "Games" held.
  Dictionary g1 = *childChanged[1].asDictionary();
  g1.set("displayName", Value("Renamed"));
  childChanged[1] = Value(g1);
  Array folderKept = page1;
  // Takes "Games" from raw index 1 of the baseline page, so its two apps are then present both
  // loose and inside the folder.
  folderKept.push_back(pageOf(state.iconState.vector(), 2)[1]);
  Array dock = pageOf(expected, 0);
  std::swap(dock[0], dock[1]);
  Array lists = *plist::read(expected).asArray();
  Array onePageMore = lists;
  // The added page is empty, which shows that even a page without entries counts as a change.
  onePageMore.push_back(Value(Array{}));
  Array onePageLess = lists;
  onePageLess.pop_back();

  // In the last case the expected state is the baseline itself: "Games" is still there, so the
  // proposal's claim to remove it has nothing behind it.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"a staying app moved on the page", withList(expected, 2, movedApp)},
      {"a staying app's record changed", withList(expected, 2, keyGained)},
      {"a child's record changed", withList(expected, 2, childChanged)},
      {"the folder kept as well", withList(expected, 2, folderKept)},
      {"the Dock reordered", withList(expected, 0, dock)},
      {"a second page changed", withList(expected, 3, Array{})},
      {"a page more", plist::writeBinary(Value(onePageMore))},
      {"a page fewer", plist::writeBinary(Value(onePageLess))},
      {"nothing changed", state.iconState.vector()},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    RicherLayoutDraftProposal changed = proposal;
    changed.expectedReturnedOrder = bytes;
    EXPECT_EQ(refusal(state, changed), ErrorCase::collateralChange);
  }

  RicherLayoutDraftProposal unreadable = proposal;
  // Bytes that do not parse surface as the codec's PlistError and are not turned into
  // collateralChange, so a caller has to expect both kinds of error.
  unreadable.expectedReturnedOrder = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'};
  EXPECT_TRUE(testing::thrownError<plist::PlistError>([&] { Removal::profile(state, unreadable); }));
}

TEST_F(SingleFolderRemoval, TheBaselineIsReimportedUnderTheProposalsCapture) {
  // Another capture names the pages differently.
  RicherLayoutDraftProposal otherCapture = proposal;
  // Only the capture ID changes. The proposal keeps its old baseline page IDs, which no longer
  // match those the new import gives.
  otherCapture.sourceCaptureID = "fedcba9876543210fedcba9876543210";
  EXPECT_EQ(refusal(state, otherCapture), ErrorCase::collateralChange);

  // The importer's own error passes through.
  model::DeviceLayoutState unreadableMetrics = state;
  // An empty array is a well-formed plist but not usable metrics, so the failure comes from the
  // importer and not from the codec.
  unreadableMetrics.metrics = plist::writeBinary(Value(Array{}));
  EXPECT_TRUE(
      testing::thrownError<model::SpringBoardImportError>([&] { Removal::profile(unreadableMetrics, proposal); }));
}

// Each case captures its own Home Screen (page 1 given) and encodes the removal of page
// 1's first folder with the real encoder, so that the case differs from the accepted
// removal in the one fact it shows.
struct FolderCase {
  const char* name;
  Array page1;
  // One rectangle for each child app, in folder order, column first. The defaults are cells 1 and
  // 4, the same as in the accepted removal; a case with three apps must give a third.
  std::vector<model::CellRect> childCells = {{1, 0, 1, 1}, {0, 1, 1, 1}};
};

std::optional<ErrorCase> encodedRefusal(const FolderCase& c) {
  // Encoding happens outside refusal(), so an encoder error is not mistaken for the profile's
  // refusal: it escapes and fails the test.
  const testing::EncodedFolderRemoval removal =
      testing::encodeFolderRemoval(testing::folderRemovalIconState(c.page1), 1, c.childCells);
  return refusal(removal.home.state, removal.proposal);
}

Value app(const std::string& id) { return Value(sb::app(id)); }

TEST(SingleFolderRemovalRecords, OnlyAPlainOnePageFolderOfTwoPlainAppsQualifies) {
  Dictionary extraKey = folderRecord({Array{app("app.g1"), app("app.g2")}}, "Games");
  extraKey.set("listIndex", Value::integer(0));
  Dictionary otherBundle = sb::app("app.g2");
  // The two identifiers now disagree, which is refused. The record below has no bundle identifier
  // at all, and that is accepted.
  otherBundle.set("bundleIdentifier", Value("com.example.other"));
  const Dictionary noBundle{{"displayIdentifier", Value("app.g2")}, {"displayName", Value("App")}};

  // The empty-slot case keeps the default two cells, since a false entry is no app to place. It is
  // refused even so, because the folder's list must hold exactly its two apps.
  const std::vector<FolderCase> refused = {
      {"three apps",
       gamesPage(Value(folderRecord({Array{app("app.g1"), app("app.g2"), app("app.g3")}}, "Games"))),
       {{1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}},
      {"a third entry that is an empty slot",
       gamesPage(Value(folderRecord({Array{app("app.g1"), app("app.g2"), Value(false)}}, "Games")))},
      {"two folder pages", gamesPage(Value(folderRecord({Array{app("app.g1")}, Array{app("app.g2")}}, "Games")))},
      {"a key beyond the three", gamesPage(Value(extraKey))},
      {"a name of spaces and newlines", gamesPage(Value(folderRecord({Array{app("app.g1"), app("app.g2")}}, " \n ")))},
      {"a child whose bundle identifier differs",
       gamesPage(Value(folderRecord({Array{app("app.g1"), Value(otherBundle)}}, "Games")))},
      {"a child of one identifier part", gamesPage(Value(folderRecord({Array{app("app.g1"), app("games")}}, "Games")))},
      {"a child with an underscore", gamesPage(Value(folderRecord({Array{app("app.g1"), app("app.g_2")}}, "Games")))},
      {"a widget on the page",
       Array{app("app.b1"), Value(folderRecord({Array{app("app.g1"), app("app.g2")}}, "Games")), app("app.b2"),
             Value(testing::identifiedWidget("small", "widget.other"))},
       {{1, 0, 1, 1}, {3, 0, 1, 1}}},
  };
  for (const FolderCase& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodedRefusal(c), ErrorCase::collateralChange);
  }

  const testing::EncodedFolderRemoval spaced = testing::encodeFolderRemoval(
      testing::folderRemovalIconState(gamesPage(Value(folderRecord({Array{app("app.g1"), app("app.g2")}}, " Games ")))),
      1, {{1, 0, 1, 1}, {0, 1, 1, 1}});
  // The name is kept as written, with its outer spaces. Only a name with nothing but whitespace is
  // refused, as in the table above.
  EXPECT_EQ(Removal::profile(spaced.home.state, spaced.proposal).folderDisplayName, " Games ");
  const testing::EncodedFolderRemoval bare = testing::encodeFolderRemoval(
      testing::folderRemovalIconState(gamesPage(Value(folderRecord({Array{app("app.g1"), Value(noBundle)}}, "Games")))),
      1, {{1, 0, 1, 1}, {0, 1, 1, 1}});
  // With no bundle identifier in the record, app.g2 comes from its display identifier.
  EXPECT_EQ(Removal::profile(bare.home.state, bare.proposal).childBundleIdentifiers,
            (std::vector<std::string>{"app.g1", "app.g2"}));
}

TEST(SingleFolderRemovalRecords, TheFolderMustBeTheOnlyOneLikeItAndOthersStayInTheirSlots) {
  const Value games(folderRecord({Array{app("app.g1"), app("app.g2")}}, "Games"));
  // A second, identical "Games" folder on the unchanged page 2 of both states makes the
  // removal ambiguous. (No Read imports such a state; the raw states are edited.)
  const testing::EncodedFolderRemoval removal = testing::encodeGamesRemoval();
  model::DeviceLayoutState twinState = removal.home.state;
  RicherLayoutDraftProposal twinProposal = removal.proposal;
  // The same edited page goes into both states. If only one had the twin, the refusal could come
  // from a changed second page instead of from the ambiguity.
  Array page2 = pageOf(twinState.iconState.vector(), 3);
  page2.push_back(games);
  twinState.iconState = withList(twinState.iconState.vector(), 3, page2);
  twinProposal.expectedReturnedOrder = withList(twinProposal.expectedReturnedOrder, 3, page2);
  EXPECT_EQ(refusal(twinState, twinProposal), ErrorCase::collateralChange);

  // "Tools" after "Games" moves up a raw index when the children land behind it.
  const FolderCase shifted{"the other folder at another raw index", gamesPage(games), {{0, 1, 1, 1}, {1, 1, 1, 1}}};
  // The children go to cells 4 and 5, so nothing fills the slot "Games" leaves and "Tools" drops
  // from raw index 3 to 2. In the accepted removal app.g1 takes that slot and "Tools" stays at 3.
  EXPECT_EQ(encodedRefusal(shifted), ErrorCase::collateralChange);
}

TEST(SingleFolderRemovalRecords, IdentifiersArePlainDottedNamesOfAtMost255Bytes) {
  // Two parts of 125, two dots and a last part of 3 make 125 + 1 + 125 + 1 + 3 = 255 bytes; one
  // more letter passes the limit.
  const std::string part(125, 'a');
  EXPECT_TRUE(Removal::isValidAppIdentifier(part + "." + part + ".abc"));    // 255 bytes
  EXPECT_FALSE(Removal::isValidAppIdentifier(part + "." + part + ".abcd"));  // 256 bytes
  for (const char* valid : {"com.example", "A-1.b2.C-3"}) EXPECT_TRUE(Removal::isValidAppIdentifier(valid)) << valid;
  // A name needs at least two parts, none of them empty, so a leading, trailing or doubled dot is
  // refused. Underscores, spaces and non-ASCII letters are refused too.
  for (const char* invalid :
       {"", "example", "com..example", ".com.example", "com.example.", "com.ex_ample", "com.ex ample", "com.exämple"}) {
    EXPECT_FALSE(Removal::isValidAppIdentifier(invalid)) << invalid;
  }

  Dictionary typed = sb::app("app.x");
  // An iconType of "app" is tolerated on a plain app, whereas a listType key with the same value,
  // set further down, is not.
  typed.set("iconType", Value("app"));
  Dictionary widget = testing::identifiedWidget("small", "app.x");
  Dictionary otherBundle = sb::app("app.x");
  otherBundle.set("bundleIdentifier", Value("app.y"));
  Dictionary numberBundle = sb::app("app.x");
  // A bundle identifier of the wrong type is not treated as a missing one: it disqualifies the
  // record.
  numberBundle.set("bundleIdentifier", Value::integer(1));
  Dictionary listed = sb::app("app.x");
  listed.set("listType", Value("app"));
  EXPECT_EQ(Removal::appLeafIdentifier(Value(sb::app("app.x"))), "app.x");
  EXPECT_EQ(Removal::appLeafIdentifier(Value(typed)), "app.x");
  // The bare string "app.x" shows that a valid identifier is not enough; the entry has to be an
  // app's dictionary. The folder shows that the search does not descend to the app inside.
  for (const Value& none : {Value(widget), Value(otherBundle), Value(numberBundle), Value(listed), Value(false),
                            Value("app.x"), Value(folderRecord({Array{app("app.x")}}, "F"))}) {
    EXPECT_FALSE(Removal::appLeafIdentifier(none));
  }
}

}  // namespace
}  // namespace tessaloom::projections
