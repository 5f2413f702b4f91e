/*
 * Exercises the checks that decide whether an encoded layout proposal may travel on one of the
 * narrow Apply routes. The first tests cover the building blocks: pins reduced to a map from
 * identifier to page and cell, and fixed widgets looked up in the icon state. The later ones cover
 * the checks on a whole proposal: its match with the baseline, the proof that only apps moved, the
 * folder name proof and the App Library membership of an authored target. Most tests begin with a
 * proposal that passes and change one thing in a copy, so that a refusal can be traced to that
 * change. The checks answer in different ways: the pin maps with no value, the others with a bool,
 * and the verify functions by throwing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/NarrowApplyProfileChecks.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ApplyProposalFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::apply {
namespace {

namespace sb = testing::springboard;
using encoders::RicherLayoutFixedLocation;
using encoders::RicherLayoutFixedWidgetLocation;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::DedicatedLayoutBridgeError;
using Op = reading::ReturnedOrderDraftOperation;

Value app(const std::string& id) { return Value(sb::app(id)); }

// Returns the case of the bridge error that `call` throws, or no value when it returns normally. A
// single comparison can therefore expect either a refusal or acceptance.
template <class F>
std::optional<DedicatedLayoutBridgeError::Case> refusal(F&& call) {
  return testing::thrownErrorCase<DedicatedLayoutBridgeError>(std::forward<F>(call));
}
// The one refusal case the verify functions are expected to give in these tests.
constexpr auto kCollateral = DedicatedLayoutBridgeError::Case::collateralChange;

// The numbers in a location are row, column and cell index, on a grid of 6 rows and 4 columns
// where the index is row * 4 + column. Row 5, column 3 gives 23, the last cell.
TEST(NarrowApplyProfileChecksTest, HomePinsOnlyFromCellsOfTheGrid) {
  const struct {
    const char* name;
    std::vector<RicherLayoutFixedLocation> locations;
    bool valid;
  } cases[] = {
      {"corners", {{"a", "p", 0, 0, 0}, {"b", "p", 5, 3, 23}}, true},
      {"row 6", {{"a", "p", 6, 0, 24}}, false},
      {"column 4", {{"a", "p", 0, 4, 4}}, false},
      {"cell index off", {{"a", "p", 1, 1, 6}}, false},
      {"negative row", {{"a", "p", -1, 3, -1}}, false},
      {"app twice", {{"a", "p", 0, 0, 0}, {"a", "q", 0, 1, 1}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizedHomePins(c.locations).has_value(), c.valid) << c.name;
  EXPECT_EQ(normalizedHomePins(std::vector<RicherLayoutFixedLocation>{{"b", "p", 5, 3, 23}}),
            (NormalizedPinMap{{"b", {"p", 23}}}));
}

// The rectangle lists column before row, the other way round from an app location. {3, 5, 2, 2} is
// therefore column 3, row 5, with index 5 * 4 + 3 = 23.
TEST(NarrowApplyProfileChecksTest, WidgetPinsAreTwoByTwoOnTheGrid) {
  const struct {
    const char* name;
    std::vector<RicherLayoutFixedWidgetLocation> locations;
    std::optional<NormalizedPinMap> pins;
  } cases[] = {
      // The map does not check that the widget fits the grid.
      {"2 x 2 at row 5, column 3",
       {{"w", "widget.w", "p", {3, 5, 2, 2}, 23}},
       NormalizedPinMap{{"widget.w", {"p", 23}}}},
      {"2 x 1", {{"w", "widget.w", "p", {0, 0, 2, 1}, 0}}, std::nullopt},
      {"cell index off", {{"w", "widget.w", "p", {1, 1, 2, 2}, 6}}, std::nullopt},
      {"identifier twice",
       {{"w", "widget.w", "p", {0, 0, 2, 2}, 0}, {"v", "widget.w", "q", {0, 0, 2, 2}, 0}},
       std::nullopt},
  };
  // The map is keyed by the widget's second text, "widget.w", and not by the first. That is why
  // the entries "w" and "v" collide and the whole map is refused.
  for (const auto& c : cases) EXPECT_EQ(normalizedWidgetPins(c.locations), c.pins) << c.name;
}

// A pin can be verified only if it is 2 x 2 and its identifier leads to exactly one small widget
// record in the icon state. No record, two records or a record of another size all make it
// unverifiable.
TEST(NarrowApplyProfileChecksTest, FixedWidgetsMustNameOneSmallCustomRecord) {
  const testing::CapturedHomeScreen home = testing::applyCapture();
  const Dictionary clockTwin = testing::identifiedWidget("small", "widget.clock");
  // The same clock record on two pages, so the identifier no longer tells which of them the pin
  // means.
  const Value twice = sb::iconState({app("d")}, {{Value(clockTwin)}, {Value(clockTwin)}});
  const struct {
    const char* name;
    std::vector<RicherLayoutFixedWidgetLocation> locations;
    model::Bytes iconState;
    bool unverifiable;
  } cases[] = {
      {"none pinned", {}, home.state.iconState, false},
      {"the small clock", {{"w", "widget.clock", "p", {2, 0, 2, 2}, 2}}, home.state.iconState, false},
      {"the clock as 2 x 1", {{"w", "widget.clock", "p", {2, 0, 2, 1}, 2}}, home.state.iconState, true},
      {"the medium news", {{"w", "widget.news", "p", {0, 1, 2, 2}, 4}}, home.state.iconState, true},
      {"an unknown widget", {{"w", "widget.none", "p", {0, 1, 2, 2}, 4}}, home.state.iconState, true},
      {"two records", {{"w", "widget.clock", "p", {2, 0, 2, 2}, 2}}, sb::binary(twice), true},
      {"unreadable state", {{"w", "widget.clock", "p", {2, 0, 2, 2}, 2}}, model::Bytes::fromString("x"), true},
  };
  // The proposal is otherwise default-built, so the answer rests on the icon state and the widget
  // pins. A state that cannot be read counts as unverifiable and does not throw.
  for (const auto& c : cases) {
    encoders::RicherLayoutDraftProposal proposal;
    proposal.fixedWidgetLocations = c.locations;
    EXPECT_EQ(hasUnverifiableFixedWidgets(c.iconState, proposal), c.unverifiable) << c.name;
  }
}

// The third argument stands for the structural route, and the fourth lets a widget move beside
// other kinds of change. With both false, each fixture proposal must pass against the state it was
// encoded from.
TEST(NarrowApplyProfileChecksTest, EncodedProposalsMatchTheirBaseline) {
  for (const testing::ApplyProposal& p : testing::applyProposals()) {
    EXPECT_TRUE(proposalMatchesBaseline(p.home.state, p.proposal, false, false)) << p.name;
  }
  const testing::ApplyProposal moved = testing::applyProposal("app move");
  // Copies both the proposal and the original state before each change, so one case cannot affect
  // the next. The change may touch either side.
  const auto refuses = [&](const char* name, auto change) {
    encoders::RicherLayoutDraftProposal proposal = moved.proposal;
    model::DeviceLayoutState original = moved.home.state;
    change(proposal, original);
    EXPECT_FALSE(proposalMatchesBaseline(original, proposal, false, false)) << name;
  };
  refuses("no capture id", [](auto& p, auto&) { p.sourceCaptureID.clear(); });
  refuses("no metrics", [](auto&, auto& o) { o.metrics = {}; });
  // The set of pinned apps and the list of their locations must name the same apps; here the set
  // gets one that has no location.
  refuses("a pinned app without location", [](auto& p, auto&) { p.fixedAppIDs.insert("app.x"); });
  // The id is read from the last location before that location is removed. Both halves of the pin
  // go together, so set and list still agree and the only thing left to refuse is a Home app
  // without a pin.
  refuses("a Home app left unpinned", [](auto& p, auto&) {
    p.fixedAppIDs.erase(p.fixedLocations.back().appID);
    p.fixedLocations.pop_back();
  });
  refuses("a moved widget without a pin", [](auto& p, auto&) { p.changedPositionWidgetIDs.insert("w"); });
  refuses("larger host widgets",
          [](auto& p, auto&) { p.widgetPlacementScope = encoders::RicherWidgetPlacementScope::hostOnlyLargerWidgets; });
  // Bytes that are not a property list make the check answer false; the parse error does not reach
  // the caller.
  refuses("an unreadable expected state", [](auto& p, auto&) { p.expectedReturnedOrder = std::vector<uint8_t>{'x'}; });

  // Two fixed widgets are only for the structural route.
  encoders::RicherLayoutDraftProposal twoWidgets = moved.proposal;
  // Both entries name widget.clock at the same cell and still pass with the third argument true.
  // This check does not compare fixed widgets with each other; normalizedWidgetPins is the one
  // that refuses a repeated identifier.
  twoWidgets.fixedWidgetLocations = {{"w1", "widget.clock", "p", {2, 0, 2, 2}, 2},
                                     {"w2", "widget.clock", "p", {2, 0, 2, 2}, 2}};
  EXPECT_FALSE(proposalMatchesBaseline(moved.home.state, twoWidgets, false, false));
  EXPECT_TRUE(proposalMatchesBaseline(moved.home.state, twoWidgets, true, false));

  // A moved widget on the app-only route: only as the one kind of change.
  encoders::RicherLayoutDraftProposal widgetMove = moved.proposal;
  // The moved widget w1 has a pin here, unlike the refused case above, so only the set of
  // operations decides the outcome.
  widgetMove.fixedWidgetLocations = {{"w1", "widget.clock", "p", {2, 0, 2, 2}, 2}};
  widgetMove.changedPositionWidgetIDs = {"w1"};
  widgetMove.operations = {Op::widgetPlacement};
  EXPECT_TRUE(proposalMatchesBaseline(moved.home.state, widgetMove, false, false));
  // An app move beside the widget move is refused until the fourth argument is true.
  widgetMove.operations = {Op::widgetPlacement, Op::crossPageAppMove};
  EXPECT_FALSE(proposalMatchesBaseline(moved.home.state, widgetMove, false, false));
  EXPECT_TRUE(proposalMatchesBaseline(moved.home.state, widgetMove, false, true));
}

// Returns the identifier only for a widget record of a known size whose identifier is in the
// pinned set. The last check uses an app with the very same identifier, so a match of the text
// alone is not enough.
TEST(NarrowApplyProfileChecksTest, PinnedWidgetIdentifiers) {
  const std::set<std::string> pinned{"widget.clock"};
  EXPECT_EQ(pinnedWidgetDisplayIdentifier(Value(testing::identifiedWidget("large", "widget.clock")), pinned),
            "widget.clock");
  EXPECT_EQ(pinnedWidgetDisplayIdentifier(Value(testing::identifiedWidget("huge", "widget.clock")), pinned),
            std::nullopt);
  EXPECT_EQ(pinnedWidgetDisplayIdentifier(Value(testing::identifiedWidget("small", "widget.news")), pinned),
            std::nullopt);
  EXPECT_EQ(pinnedWidgetDisplayIdentifier(app("widget.clock"), pinned), std::nullopt);
}

// The third argument names the pinned widgets, which may change position along with the apps.
TEST(NarrowApplyProfileChecksTest, AppOnlyProofOnEncodedProposals) {
  const testing::ApplyProposal moved = testing::applyProposal("app move");
  EXPECT_TRUE(appOnlyExpectationConsistent(moved.home.state.iconState, moved.proposal.expectedReturnedOrder, {}));
  EXPECT_TRUE(
      appOnlyExpectationConsistent(moved.home.state.iconState, moved.proposal.expectedReturnedOrder, {"widget.clock"}));
  // Each pinned identifier has to be found in the states, so one that is missing there ends the
  // proof even though the app move itself is consistent.
  EXPECT_FALSE(appOnlyExpectationConsistent(moved.home.state.iconState, moved.proposal.expectedReturnedOrder,
                                            {"widget.clock", "widget.gone"}));
  const testing::ApplyProposal swapped = testing::applyProposal("app swap");
  EXPECT_TRUE(appOnlyExpectationConsistent(swapped.home.state.iconState, swapped.proposal.expectedReturnedOrder, {}));
  const testing::ApplyProposal renamed = testing::applyProposal("folder name");
  // A new folder name changes the folder's record, and the app-only proof lets records change
  // places but not content.
  EXPECT_FALSE(appOnlyExpectationConsistent(renamed.home.state.iconState, renamed.proposal.expectedReturnedOrder, {}));
}

// The proof lets apps and pinned widgets change position and holds everything else fixed: the
// order of the folders, padding slots, the Dock's padding, the number of pages and the content of
// each record.
TEST(NarrowApplyProfileChecksTest, AppOnlyProofOnRawStates) {
  const Value work(sb::folder({Array{app("w1")}}, "Work"));
  const Value games(sb::folder({Array{app("g1")}}, "Games"));
  const Value clock(testing::identifiedWidget("small", "widget.clock"));
  // Value(false) is a padding slot. Page 1 holds x, two folders and one such slot; page 2 holds y
  // and the clock, which is the only pinned widget.
  const Value original = sb::iconState({app("d")}, {{app("x"), work, games, Value(false)}, {app("y"), clock}});
  const struct {
    const char* name;
    Value expected;
    bool consistent;
  } cases[] = {
      {"x moves to page 2", sb::iconState({app("d")}, {{work, games, Value(false)}, {app("y"), app("x"), clock}}),
       true},
      {"the pinned widget moves too",
       sb::iconState({app("d")}, {{work, games, clock, Value(false)}, {app("y"), app("x")}}), true},
      {"two folders swapped", sb::iconState({app("d")}, {{games, work, Value(false)}, {app("y"), app("x"), clock}}),
       false},
      {"a padding slot lost", sb::iconState({app("d")}, {{work, games}, {app("y"), app("x"), clock}}), false},
      {"the Dock gains padding",
       sb::iconState({app("d"), Value(false)}, {{app("x"), work, games, Value(false)}, {app("y"), clock}}), false},
      {"an app changes its record",
       sb::iconState({app("d")}, {{Value(sb::app("x", "Renamed")), work, games, Value(false)}, {app("y"), clock}}),
       false},
      {"an app twice", sb::iconState({app("d")}, {{app("x"), work, games, Value(false)}, {app("y"), app("x"), clock}}),
       false},
      {"a page more", sb::iconState({app("d")}, {{app("x"), work, games, Value(false)}, {app("y"), clock}, {}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appOnlyExpectationConsistent(sb::binary(original), sb::binary(c.expected), {"widget.clock"}),
              c.consistent)
        << c.name;
  }
  // An original that cannot be read gives false as well, and no exception.
  EXPECT_FALSE(appOnlyExpectationConsistent(std::vector<uint8_t>{'x'}, sb::binary(original), {"widget.clock"}));
  // A pinned widget identifier that is also an app id.
  const Value clash =
      sb::iconState({app("d")}, {{app("widget.clock")}, {Value(testing::identifiedWidget("small", "widget.clock"))}});
  // Both sides are the same state, so nothing moves at all. The refusal comes from the identifier
  // that an app and a pinned widget share, which leaves it unclear which record is allowed to
  // move.
  EXPECT_FALSE(appOnlyExpectationConsistent(sb::binary(clash), sb::binary(clash), {"widget.clock"}));
}

// Replaces only the two grid sizes and keeps the icon state, so the folder name proof can fail on
// the metrics alone. The sizes are plain values so that a test can pass a real or a Boolean where
// an integer is expected.
model::DeviceLayoutState withMetrics(model::DeviceLayoutState state, Value rows, Value columns) {
  Dictionary metrics = sb::metrics();
  metrics.set("homeScreenIconRows", std::move(rows));
  metrics.set("homeScreenIconColumns", std::move(columns));
  state.metrics = sb::binary(Value(metrics));
  return state;
}

// The proof accepts a proposal whose single kind of change is the folder name, with pages, pins
// and bindings exactly as in the Read.
TEST(NarrowApplyProfileChecksTest, FolderNameProof) {
  const testing::ApplyProposal renamed = testing::applyProposal("folder name");
  const model::DeviceLayoutState& original = renamed.home.state;
  EXPECT_NO_THROW(verifyFolderNameApply(original, renamed.proposal));
  // The rows check takes the real 6.0, but the baseline import reads the grid as integers
  // only, so such metrics still end the proof.
  EXPECT_EQ(refusal([&] {
              verifyFolderNameApply(withMetrics(original, Value::real(6.0), Value::integer(4)), renamed.proposal);
            }),
            kCollateral);
  EXPECT_EQ(refusal([&] {
              verifyFolderNameApply(withMetrics(original, Value::integer(5), Value::integer(4)), renamed.proposal);
            }),
            kCollateral);
  EXPECT_EQ(
      refusal([&] { verifyFolderNameApply(withMetrics(original, Value::integer(6), Value(true)), renamed.proposal); }),
      kCollateral);

  // Each change is made to a copy of the renaming proposal that passed above.
  const auto refused = [&](const char* name, auto change) {
    encoders::RicherLayoutDraftProposal proposal = renamed.proposal;
    change(proposal);
    EXPECT_EQ(refusal([&] { verifyFolderNameApply(original, proposal); }), kCollateral) << name;
  };
  // One more kind of operation is enough to refuse, even with the name change still present.
  refused("another kind too", [](auto& p) { p.operations.insert(Op::folderChildOrder); });
  refused("a moved app", [](auto& p) { p.changedPositionAppIDs.insert("app.c1"); });
  refused("a changed page twice", [](auto& p) { p.changedPageIDs = {p.baselinePageIDs[0], p.baselinePageIDs[0]}; });
  refused("a changed page outside the Read", [](auto& p) { p.changedPageIDs = {"elsewhere"}; });
  refused("a removed page", [](auto& p) { p.removedPageIDs = {p.baselinePageIDs[0]}; });
  refused("pages reordered", [](auto& p) { std::swap(p.draftPageIDs[0], p.draftPageIDs[1]); });
  // Row and column stay as they were, so the new cell index no longer equals row * 4 + column.
  refused("a pin moved", [](auto& p) { p.fixedLocations[0].cellIndex += 1; });
  refused("a binding to another page UUID",
          [](auto& p) { p.trialPageUUIDBindings[p.baselinePageIDs[0]] = "00000000-0000-4000-8000-0000000000ff"; });
  refused("a capture of other pages", [](auto& p) { p.baselinePageIDs.back() = "elsewhere"; });

  encoders::RicherLayoutDraftProposal unreadable = renamed.proposal;
  // An unreadable payload is the exception among these refusals: the PlistError passes through and
  // is not turned into a collateralChange.
  unreadable.modernWirePayload = std::vector<uint8_t>{'x'};
  EXPECT_TRUE(testing::thrownError<plist::PlistError>([&] { verifyFolderNameApply(original, unreadable); }));
  const testing::ApplyProposal moved = testing::applyProposal("app move");
  EXPECT_EQ(refusal([&] { verifyFolderNameApply(moved.home.state, moved.proposal); }), kCollateral);
}

// An authored write from a Home Screen of x, y and the Dock app d, to `expected`, with the
// App Library's hidden apps `ignored` in its payload.
struct AuthoredCase {
  model::DeviceLayoutState original;
  encoders::RicherLayoutDraftProposal proposal;
};
// Without `ignored` the payload has no such key at all, which is different from an empty list. Its
// iconLists is empty in accepted cases too, so the target's apps come from expectedReturnedOrder.
AuthoredCase authored(const Value& expected, std::optional<Value> ignored) {
  AuthoredCase c;
  c.original.iconState = sb::binary(sb::iconState({app("d")}, {{app("x"), app("y")}}));
  c.proposal.expectedReturnedOrder = sb::binary(expected);
  Dictionary payload{{"iconLists", Value(Array{})}};
  if (ignored) payload.set("ignored", *ignored);
  c.proposal.modernWirePayload = sb::binary(Value(payload));
  return c;
}
// Keeps the ids in the order given, which the tests rely on because the check demands a sorted
// list.
Value texts(std::vector<std::string> ids) {
  Array values;
  for (std::string& id : ids) values.emplace_back(std::move(id));
  return Value(values);
}

// Compares the apps before and after the write. An app that leaves the Home pages or joins them
// needs the library membership operation and a library state holding its record, and one that
// leaves must also be listed as hidden.
TEST(NarrowApplyProfileChecksTest, AuthoredLibraryMembership) {
  // x and y change places but the set of apps stays the same, so no membership change is involved.
  const Value unchanged = sb::iconState({app("d")}, {{app("y"), app("x")}});
  const Value withoutY = sb::iconState({app("d")}, {{app("x")}});
  const Value library = sb::iconState({}, {{app("y"), app("z")}});
  const auto check = [](const AuthoredCase& c) {
    return refusal([&] { verifyAuthoredTargetLibraryMembership(c.original, c.proposal); });
  };

  EXPECT_EQ(check(authored(unchanged, std::nullopt)), std::nullopt);
  EXPECT_EQ(check(authored(unchanged, texts({"a", "b"}))), std::nullopt);
  // The hidden apps must be in strictly ascending order. {"b", "a"} breaks the order, and {"a",
  // "a"} fails because equal neighbours do not ascend.
  EXPECT_EQ(check(authored(unchanged, texts({"b", "a"}))), kCollateral);
  EXPECT_EQ(check(authored(unchanged, texts({"a", "a"}))), kCollateral);
  EXPECT_EQ(check(authored(unchanged, Value(Dictionary{}))), kCollateral);
  EXPECT_EQ(check(authored(unchanged, Value(Array{Value::integer(1)}))), kCollateral);
  EXPECT_EQ(check(authored(unchanged, texts({"x"}))), kCollateral);  // a Home app listed as hidden

  std::vector<std::string> many;
  // Starting at 10000 keeps each number at five digits, so the texts ascend as the numbers do.
  // With 9 followed by 10 the order rule would refuse the list and hide the limit of 4096 under
  // test.
  for (int i = 0; i < 4097; ++i) many.push_back("app." + std::to_string(10000 + i));
  EXPECT_EQ(check(authored(unchanged, texts(many))), kCollateral);
  many.pop_back();
  EXPECT_EQ(check(authored(unchanged, texts(many))), std::nullopt);

  // y leaves the Home pages.
  EXPECT_EQ(check(authored(withoutY, texts({}))), kCollateral);
  // The requirements are met one at a time: first the hidden entry, then the operation, then the
  // library state. Only with all three is the write accepted.
  AuthoredCase leaving = authored(withoutY, texts({"y"}));
  EXPECT_EQ(check(leaving), kCollateral);  // no library membership kind, no library state
  leaving.proposal.operations = {Op::appLibraryMembership};
  EXPECT_EQ(check(leaving), kCollateral);
  leaving.proposal.librarySourceIconState = sb::binary(library);
  EXPECT_EQ(check(leaving), std::nullopt);
  // The library does have an app y, but its record carries another name than the one on the Home
  // Screen. Finding the identifier alone is not enough.
  leaving.proposal.librarySourceIconState = sb::binary(sb::iconState({}, {{Value(sb::app("y", "Other"))}}));
  EXPECT_EQ(check(leaving), kCollateral);

  // z joins from the library.
  AuthoredCase joining = authored(sb::iconState({app("d")}, {{app("x"), app("y"), app("z")}}), std::nullopt);
  // A joining app needs no entry among the hidden apps. Its record must be in the library state,
  // so the state without z below is refused.
  joining.proposal.operations = {Op::appLibraryMembership};
  joining.proposal.librarySourceIconState = sb::binary(library);
  EXPECT_EQ(check(joining), std::nullopt);
  joining.proposal.librarySourceIconState = sb::binary(sb::iconState({}, {{app("y")}}));
  EXPECT_EQ(check(joining), kCollateral);

  AuthoredCase repeated = authored(sb::iconState({app("x")}, {{app("x"), app("y")}}), std::nullopt);
  EXPECT_EQ(check(repeated), kCollateral);
}

}  // namespace
}  // namespace tessaloom::apply
