// The folder intake profile: one app moved between the end of a Home page and a folder on
// it, read from the raw icon states, with every other app, page and Dock entry pinned in
// the proposal's modern payload. Every refusal is the one collateralChange value.
#include <gtest/gtest.h>

#include <limits>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderIntakeFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;
namespace {

namespace Intake = FolderIntakeOnlyProjection;
namespace Encoder = encoders::RicherLayoutDraftEncoder;
namespace sb = testing::springboard;
using encoders::RicherLayoutDraftProposal;
using Intake::Direction;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
using Op = ReturnedOrderDraftOperation;

// A raw state holds the Dock in list 0 and these pages in lists 1 to 3, so page n is list n + 1.
const std::vector<std::string> kPageIDs{"page.0", "page.1", "page.2"};

// The whole error value is compared, not just its type. A call that throws nothing gives false, so
// a missing refusal fails the expectation.
bool refusesWithCollateralChange(const std::function<void()>& call) {
  const std::optional<DedicatedLayoutBridgeError> error = testing::thrownError<DedicatedLayoutBridgeError>(call);
  return error && *error == DedicatedLayoutBridgeError(DedicatedLayoutBridgeError::Case::collateralChange);
}

// The defaults describe a plain folder move with no changed app positions. Both page lists are the
// same here; the test that needs them to differ calls Intake::rawProfile itself.
Intake::RawProfile rawProfile(const Value& base, const Value& expected,
                              const ReturnedOrderDraftOperationSet& operations = {Op::folderMembership},
                              const std::set<std::string>& changed = {}) {
  return Intake::rawProfile(plist::writeBinary(base), plist::writeBinary(expected), kPageIDs, kPageIDs, operations,
                            changed);
}

// The state is taken by value, so base and filed can be reused for many cases without one edit
// reaching the next.
Value edited(Value state, const std::function<void(Array&)>& edit) {
  edit(*state.asArray());
  return state;
}

// Casts away the const of a found value for the fixtures' edits.
Value& at(Dictionary& d, std::string_view key) { return const_cast<Value&>(*d.find(key)); }

// Index 0 is the Dock, and 1 to 3 are the pages.
Array& listOf(Array& lists, size_t i) { return *lists[i].asArray(); }
// The fixture's folder stands in slot 1 of page 1, which is list 2.
Dictionary& folderOf(Array& lists) { return *listOf(lists, 2)[1].asDictionary(); }
// Only the folder's first inner page is reached; the fixture has one unless a case adds another.
Array& childrenOf(Array& lists) { return *(*at(folderOf(lists), "iconLists").asArray())[0].asArray(); }

TEST(FolderIntakeRawProfile, AnAppMovesIntoAFolderOfEightAndOutOfAFolderOfNine) {
  // The expected values read: page 1, the app's slot 3 at the end of that page, folder slot 1,
  // child slot 8. Eight children fill slots 0 to 7, so the ninth goes into slot 8.
  const Intake::RawProfile in =
      rawProfile(testing::folderIntakeIconState(8, false), testing::folderIntakeIconState(8, true));
  EXPECT_EQ(in, (Intake::RawProfile{Direction::homeToFolder, 1, 3, "app.x", 1, 8, "Tools"}));
  // Swapping the two states turns the direction round and leaves every other value the same.
  const Intake::RawProfile out =
      rawProfile(testing::folderIntakeIconState(8, true), testing::folderIntakeIconState(8, false));
  EXPECT_EQ(out, (Intake::RawProfile{Direction::folderToHome, 1, 3, "app.x", 1, 8, "Tools"}));
  // A folder of one is enough for an intake; the app follows the only child, in child slot 1.
  const Intake::RawProfile small =
      rawProfile(testing::folderIntakeIconState(1, false), testing::folderIntakeIconState(1, true));
  EXPECT_EQ(small.childSlotIndex, 1);
  // Out of the folder, the move may also be declared as the app's own placement.
  EXPECT_EQ(rawProfile(testing::folderIntakeIconState(2, true), testing::folderIntakeIconState(2, false),
                       {Op::folderMembership, Op::appPlacement}, {"app.x"})
                .direction,
            Direction::folderToHome);
}

// The spaces around the name must survive into the profile, since it carries the folder's name as
// recorded. A name made up of white space alone is refused.
TEST(FolderIntakeRawProfile, AFolderNameIsCarriedUntrimmed) {
  // The same name goes into the state before and the state after, so no rename is involved.
  const auto named = [](const char* name, bool inFolder) {
    return edited(testing::folderIntakeIconState(3, inFolder),
                  [&](Array& lists) { folderOf(lists).set("displayName", Value(name)); });
  };
  EXPECT_EQ(rawProfile(named(" Tools ", false), named(" Tools ", true)).folderDisplayName, " Tools ");
  EXPECT_TRUE(refusesWithCollateralChange([&] { rawProfile(named(" \n ", false), named(" \n ", true)); }));
}

TEST(FolderIntakeRawProfile, EverythingButOneAppMovedBetweenAPageEndAndAFolderIsRefused) {
  using testing::folderIntakeIconState;
  // The folder holds three children in base and four in filed. The pair is an accepted move, and
  // most cases below spoil it in one place.
  const Value base = folderIntakeIconState(3, false);
  const Value filed = folderIntakeIconState(3, true);
  // A second record of the moved app. Put into both states at the same place, it leaves the
  // difference between them a valid move and makes only the app's uniqueness fail.
  const Dictionary stranger = testing::intakeApp("app.x");
  // A case that names no operations or changed apps gets the declaration of a plain folder move,
  // so its refusal stems from the two states.
  struct Case {
    const char* name;
    Value base;
    Value expected;
    ReturnedOrderDraftOperationSet operations = {Op::folderMembership};
    std::set<std::string> changed = {};
  };
  // The first two cases are the size limits: a folder of nine may not grow to ten, and a folder
  // may not be emptied by the move. The later ones vary the states first and the declared
  // operations last. A placement may be declared on the way out of a folder, for the moved app
  // alone, and not on the way in.
  const std::vector<Case> cases = {
      {"a folder of nine takes a tenth app", folderIntakeIconState(9, false), folderIntakeIconState(9, true)},
      {"a folder of one gives up its last app", folderIntakeIconState(0, true), folderIntakeIconState(0, false)},
      {"nothing changed", base, base},
      {"the folder is renamed too", base,
       edited(filed, [](Array& l) { folderOf(l).set("displayName", Value("Utilities")); })},
      {"the folder's children are reordered too", base,
       edited(filed, [](Array& l) { std::swap(childrenOf(l)[0], childrenOf(l)[1]); })},
      {"the app moves to another page", base,
       edited(base,
              [](Array& l) {
                // The record is copied to the other page before pop_back removes the original; the
                // other order would copy a neighbour.
                listOf(l, 3).push_back(listOf(l, 2).back());
                listOf(l, 2).pop_back();
              })},
      {"the app moves into a folder on another page", base,
       edited(base,
              [](Array& l) {
                // The folder in slot 1 of page 2 receives the app. An intake is accepted only when
                // the folder stands on the page the app leaves.
                Dictionary& games = *listOf(l, 3)[1].asDictionary();
                (*(*at(games, "iconLists").asArray())[0].asArray()).push_back(listOf(l, 2).back());
                listOf(l, 2).pop_back();
              })},
      {"the app is not the page's last entry",
       edited(base, [](Array& l) { std::swap(listOf(l, 2)[2], listOf(l, 2)[3]); }), edited(filed, [](Array&) {})},
      {"the moved record changes", base,
       edited(filed, [](Array& l) { at(*childrenOf(l).back().asDictionary(), "bundleVersion") = Value("2.0"); })},
      {"a neighbour on the page changes", base,
       edited(filed, [](Array& l) { listOf(l, 2)[0] = Value(testing::intakeApp("app.b9")); })},
      {"the Dock changes", base, edited(filed, [](Array& l) { std::swap(listOf(l, 0)[0], listOf(l, 0)[1]); })},
      {"a folder with two pages",
       edited(base, [](Array& l) { at(folderOf(l), "iconLists").asArray()->emplace_back(Array{}); }),
       edited(filed, [](Array& l) { at(folderOf(l), "iconLists").asArray()->emplace_back(Array{}); })},
      {"a folder record with more keys",
       edited(base, [](Array& l) { folderOf(l).set("uniqueIdentifier", Value("F-1")); }),
       edited(filed, [](Array& l) { folderOf(l).set("uniqueIdentifier", Value("F-1")); })},
      {"the folder's record stands on another page too",
       edited(base, [](Array& l) { listOf(l, 1).push_back(listOf(l, 2)[1]); }),
       edited(filed, [&](Array& l) { listOf(l, 1).push_back((*base.asArray())[2].asArray()->at(1)); })},
      {"the app is in the Dock too", edited(base, [&](Array& l) { listOf(l, 0)[3] = Value(stranger); }),
       edited(filed, [&](Array& l) { listOf(l, 0)[3] = Value(stranger); })},
      {"the app is in a folder of another page too",
       edited(base, [&](Array& l) { listOf(l, 3).emplace_back(sb::folder({Array{Value(stranger)}}, "Other")); }),
       edited(filed, [&](Array& l) { listOf(l, 3).emplace_back(sb::folder({Array{Value(stranger)}}, "Other")); })},
      {"other kinds of change", base, filed, {Op::folderName}},
      {"into a folder declared as a placement", base, filed, {Op::folderMembership, Op::appPlacement}, {"app.x"}},
      {"out of a folder with a placement of another app",
       filed,
       base,
       {Op::folderMembership, Op::appPlacement},
       {"app.b1"}},
      {"out of a folder with changed apps but no placement kind", filed, base, {Op::folderMembership}, {"app.x"}},
  };
  for (const Case& c : cases) {
    // The case name is printed on failure, since all refusals carry the same error value and could
    // not be told apart.
    EXPECT_TRUE(refusesWithCollateralChange([&] { rawProfile(c.base, c.expected, c.operations, c.changed); }))
        << c.name;
  }
  // Two folders that could both have taken the app in.
  const Value twin = edited(base, [](Array& l) { listOf(l, 2).insert(listOf(l, 2).begin() + 2, listOf(l, 2)[1]); });
  // The folder is copied with the app already inside, so both copies gained it and neither can be
  // picked as the target.
  const Value twinFiled =
      edited(filed, [](Array& l) { listOf(l, 2).insert(listOf(l, 2).begin() + 2, listOf(l, 2)[1]); });
  EXPECT_TRUE(refusesWithCollateralChange([&] { rawProfile(twin, twinFiled); }));
  // The page lists must name the same pages.
  EXPECT_TRUE(refusesWithCollateralChange([&] {
    // The same three identifiers in another order are refused too: the lists are matched by
    // position, not as sets.
    Intake::rawProfile(plist::writeBinary(base), plist::writeBinary(filed), kPageIDs, {"page.0", "page.2", "page.1"},
                       {Op::folderMembership}, {});
  }));
}

// Two kinds of bad input are kept apart here. Bytes that cannot be parsed raise the reader's
// error, while a readable property list of the wrong shape is a collateral change.
TEST(FolderIntakeRawProfile, AnUnreadableStatePassesTheReadersErrorOn) {
  const std::vector<uint8_t> garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'};
  EXPECT_THROW(Intake::rawProfile(garbage, plist::writeBinary(testing::folderIntakeIconState(1, true)), kPageIDs,
                                  kPageIDs, {Op::folderMembership}, {}),
               plist::PlistError);
  EXPECT_TRUE(refusesWithCollateralChange([&] {
    // An empty dictionary is a valid property list, but its root is not the array of lists that a
    // raw state needs.
    Intake::rawProfile(plist::writeBinary(Value(Dictionary{})),
                       plist::writeBinary(testing::folderIntakeIconState(1, true)), kPageIDs, kPageIDs,
                       {Op::folderMembership}, {});
  }));
}

// The count covers Dock, pages, folders and records of unknown shape, which is how a second copy
// of the moved app can be noticed wherever it stands.
TEST(FolderIntakeRawProfile, AppRecordsAreCountedAtAnyDepth) {
  const Value state = testing::folderIntakeIconState(2, true);
  EXPECT_EQ(Intake::countAppRecords("app.x", state), 1);
  EXPECT_EQ(Intake::countAppRecords("app.t2", state), 1);
  EXPECT_EQ(Intake::countAppRecords("app.none", state), 0);
  // The second copy sits in an array under a key that means nothing to the profile. With the one
  // already in the folder the count is 2.
  const Value doubled = edited(state, [](Array& l) {
    listOf(l, 3).emplace_back(Dictionary{{"nested", Value(Array{Value(testing::intakeApp("app.x"))})}});
  });
  EXPECT_EQ(Intake::countAppRecords("app.x", doubled), 2);
}

// --- The whole profile, on proposals of the richer encoder ---

class FolderIntakeProfile : public ::testing::Test {
 public:
  // The capture's Read also serves as the baseline, and the intake mode is always on, so the draft
  // alone decides what the proposal asks for.
  static RicherLayoutDraftProposal encode(const testing::CapturedHomeScreen& home, const model::Layout& draft) {
    return Encoder::encode(home.state, home.read, draft, home.read, {}, std::nullopt, home.state,
                           testing::trialPageBindings({&home.read, &draft}), testing::homeAppIDs(draft),
                           {.folderIntakeMode = true});
  }

  // Members are initialised in the order of their declaration, so the scene has to stand above the
  // proposal that is encoded from it.
  testing::FolderIntakeScene scene = testing::folderIntakeScene(8);
  RicherLayoutDraftProposal proposal = encode(scene.home, scene.intoFolder);
};

// The profile joins the positions found in the raw states with the page's identifier. The second
// call shows that the same inputs give an equal result.
TEST_F(FolderIntakeProfile, TheEncodersIntakeIsAcceptedWithItsExactProfile) {
  const Intake::Profile profile = Intake::profile(scene.home.state, proposal);
  const Intake::Profile expected{Direction::homeToFolder, scene.home.read.pages[1].id, 2, 3, "app.x", 1, 0, 8, "Tools"};
  EXPECT_EQ(profile, expected);
  EXPECT_EQ(Intake::profile(scene.home.state, proposal), profile);
}

// The profile depends on what the icon state says and not on its bytes, nor on the capture time or
// the two flags changed below.
TEST_F(FolderIntakeProfile, FieldsTheProfileDoesNotReadChangeNothing) {
  const Intake::Profile profile = Intake::profile(scene.home.state, proposal);
  model::DeviceLayoutState later = scene.home.state;
  later.observedAt += 60;
  // The state is parsed and written again as XML, so its bytes differ while its content stays the
  // same.
  later.iconState = model::Bytes(plist::writeXml(plist::read(scene.home.state.iconState.span())));
  RicherLayoutDraftProposal other = proposal;
  other.exactRecoveryAvailable = !other.exactRecoveryAvailable;
  other.geometryReadbackAvailable = !other.geometryReadbackAvailable;
  EXPECT_EQ(Intake::profile(later, other), profile);
}

// Each entry changes one field of a proposal that is accepted as it stands. Many of these fields
// repeat a fact found elsewhere in the proposal, and the entry makes the two disagree.
TEST_F(FolderIntakeProfile, AProposalAskingForAnythingElseIsRefused) {
  using P = RicherLayoutDraftProposal;
  // The reference stays valid during the loop because every change is applied to a copy, not to
  // the fixture's own proposal.
  const std::string& page0 = proposal.baselinePageIDs[0];
  // In the overflow case the row is half the largest 64-bit value. Multiplied by the four columns
  // it no longer fits into int64_t, and the expected outcome is the ordinary refusal.
  const std::vector<std::pair<const char*, std::function<void(P&)>>> changes = {
      {"operations", [](P& p) { p.operations.insert(Op::appPlacement); }},
      {"native geometry witness", [](P& p) { p.nativeGeometryWitness.emplace(); }},
      {"changed app positions", [](P& p) { p.changedPositionAppIDs.insert("app.a1"); }},
      {"changed widget positions", [](P& p) { p.changedPositionWidgetIDs.insert("widget.w"); }},
      {"a widget scope without widgets",
       [](P& p) { p.widgetPlacementScope = encoders::RicherWidgetPlacementScope::observedSmallSamePage; }},
      {"larger host widgets",
       [](P& p) { p.widgetPlacementScope = encoders::RicherWidgetPlacementScope::hostOnlyLargerWidgets; }},
      {"draft pages reordered", [](P& p) { std::swap(p.draftPageIDs[0], p.draftPageIDs[1]); }},
      {"a removed page", [](P& p) { p.removedPageIDs.push_back("page.gone"); }},
      {"a binding for no page",
       [](P& p) { p.trialPageUUIDBindings["page.gone"] = "00000000-0000-4000-8000-0000000000FF"; }},
      {"another changed page", [&](P& p) { p.changedPageIDs = {page0}; }},
      {"the expected order of another draft",
       [](P& p) { p.expectedReturnedOrder = plist::writeBinary(testing::folderIntakeIconState(7, true)); }},
      {"an unbound page", [&](P& p) { p.trialPageUUIDBindings.erase(page0); }},
      {"another capture's pages", [](P& p) { p.sourceCaptureID = "fedcba9876543210fedcba9876543210"; }},
      {"a fixed location off its cell index", [](P& p) { p.fixedLocations[0].cellIndex += 1; }},
      {"a fixed location on a row whose cell index overflows",
       [](P& p) { p.fixedLocations[0].row = std::numeric_limits<int64_t>::max() / 2; }},
      {"a fixed location of a pinned app dropped", [](P& p) { p.fixedLocations.pop_back(); }},
      {"the moved app pinned", [](P& p) { p.fixedAppIDs.insert("app.x"); }},
  };
  for (const auto& [name, change] : changes) {
    // A fresh copy for every entry keeps the changes from adding up.
    P other = proposal;
    change(other);
    EXPECT_TRUE(refusesWithCollateralChange([&] { Intake::profile(scene.home.state, other); })) << name;
  }
}

// The proposal with its modern payload edited.
RicherLayoutDraftProposal withPayload(RicherLayoutDraftProposal proposal,
                                      const std::function<void(Dictionary&)>& edit) {
  // The payload is bytes, so an edit means parsing it, changing the tree and writing it back. The
  // proposal is a copy, and the caller's stays as it was.
  Value payload = plist::read(proposal.modernWirePayload);
  edit(*payload.asDictionary());
  proposal.modernWirePayload = plist::writeBinary(payload);
  return proposal;
}

// Page `page` bound to `uuid` in the bindings and under that text in the payload.
RicherLayoutDraftProposal rebound(RicherLayoutDraftProposal proposal, size_t page, const std::string& uuid,
                                  const std::string& payloadText) {
  // The old identifier has to be read before the next statement overwrites it, because it is also
  // the key under which the page's metadata is found.
  const std::string old = proposal.trialPageUUIDBindings.at(proposal.baselinePageIDs[page]);
  proposal.trialPageUUIDBindings[proposal.baselinePageIDs[page]] = uuid;
  // A page's identifier occurs in three places: the binding, the list of identifiers and the
  // metadata key. All three are changed together, so a refusal concerns the identifier itself and
  // not a mismatch between them.
  return withPayload(proposal, [&](Dictionary& payload) {
    (*at(payload, "listUniqueIdentifiers").asArray())[page] = Value(payloadText);
    // The dictionary is rebuilt to rename one key; the other pages keep their keys and values.
    Dictionary metadata;
    for (const auto& [key, value] : *payload.find("listMetadata")->asDictionary()) {
      metadata.set(key == old ? payloadText : key, value);
    }
    payload.set("listMetadata", Value(metadata));
  });
}

TEST_F(FolderIntakeProfile, ThePayloadMustPinEveryPageAppAndDockEntryAsTheRawStatesSay) {
  // The binding is in upper case and the payload in lower case, and the proposal is still
  // accepted: the two are compared without regard to letter case.
  EXPECT_EQ(Intake::profile(scene.home.state, rebound(proposal, 0, "ABCDEF00-0000-4000-8000-000000000001",
                                                      "abcdef00-0000-4000-8000-000000000001"))
                .appBundleIdentifier,
            "app.x");
  // Giving page 0 the identifier of page 1 produces two pages under one UUID.
  const std::string secondUUID = proposal.trialPageUUIDBindings.at(proposal.baselinePageIDs[1]);
  using P = RicherLayoutDraftProposal;
  // A payload has four keys: buttonBar, iconLists, listUniqueIdentifiers and listMetadata. The
  // cases add one, drop one, or break the content behind one of them.
  const std::vector<std::pair<const char*, P>> cases = {
      {"a binding that is no UUID", rebound(proposal, 0, "page-zero", "page-zero")},
      {"two pages bound to one UUID", rebound(proposal, 0, secondUUID, secondUUID)},
      {"a fifth payload key", withPayload(proposal, [](Dictionary& d) { d.set("extra", Value(true)); })},
      {"no page metadata", withPayload(proposal,
                                       [](Dictionary& d) {
                                         // The entry is left out by copying all the others into a
                                         // new dictionary.
                                         Dictionary copy;
                                         for (const auto& [k, v] : d) {
                                           if (k != "listMetadata") copy.set(k, v);
                                         }
                                         d = copy;
                                       })},
      {"a page's metadata missing", withPayload(proposal,
                                                [](Dictionary& d) {
                                                  // The identifier of page 0 is also its metadata key,
                                                  // so leaving that key out removes the metadata of
                                                  // this page only.
                                                  const std::string first =
                                                      *(*d.find("listUniqueIdentifiers")->asArray())[0].asString();
                                                  Dictionary metadata;
                                                  for (const auto& [k, v] : *d.find("listMetadata")->asDictionary()) {
                                                    if (k != first) metadata.set(k, v);
                                                  }
                                                  d.set("listMetadata", Value(metadata));
                                                })},
      {"a Dock entry still a full record", withPayload(proposal,
                                                       [](Dictionary& d) {
                                                         (*at(d, "buttonBar").asArray())[0] =
                                                             Value(testing::intakeApp("app.dock.a"));
                                                       })},
      {"a page's apps reordered on the wire", withPayload(proposal,
                                                          [](Dictionary& d) {
                                                            Array& page = *(*at(d, "iconLists").asArray())[0].asArray();
                                                            // The apps on the page stay the same and only the
                                                            // first two trade places, so this checks the order
                                                            // on the wire against the raw state.
                                                            std::swap(page[0], page[1]);
                                                          })},
  };
  for (const auto& [name, other] : cases) {
    // A plain reference is captured by the lambda below; a structured binding could not be
    // captured before C++20.
    const RicherLayoutDraftProposal& refused = other;
    EXPECT_TRUE(refusesWithCollateralChange([&] { Intake::profile(scene.home.state, refused); })) << name;
  }
}

// The widget is described three times: by its rectangle, by its cell index and by the entry in the
// payload. The cases show that these must agree with each other and with where the widget really
// stands.
TEST_F(FolderIntakeProfile, APinnedWidgetMustBeTheSmallWidgetWhereItStands) {
  const std::string& page0 = proposal.baselinePageIDs[0];
  // The same cell index goes into the payload and into the proposal, so the two never contradict
  // each other in these cases.
  const auto pinned = [&](model::CellRect cells, int64_t cellIndex) {
    RicherLayoutDraftProposal p = withPayload(proposal, [&](Dictionary& payload) {
      const std::string uuid = *(*payload.find("listUniqueIdentifiers")->asArray())[0].asString();
      Dictionary& metadata = *at(payload, "listMetadata").asDictionary();
      Dictionary& page = *at(metadata, uuid).asDictionary();
      at(page, "fixedLocations").asDictionary()->set("widget.clock", Value::integer(cellIndex));
    });
    p.fixedWidgetLocations = {{scene.home.read.widgets[0].id, "widget.clock", page0, cells, cellIndex}};
    // The scope has to be set together with the pinned widget; a scope without widgets is refused
    // in a test above.
    p.widgetPlacementScope = encoders::RicherWidgetPlacementScope::observedSmallSamePage;
    return p;
  };
  // Column 2 on row 0 of a grid four wide gives 0 * 4 + 2 = 2. This is the widget's true place,
  // and pinning it leaves the profile as it was.
  EXPECT_EQ(Intake::profile(scene.home.state, pinned({2, 0, 2, 2}, 2)), Intake::profile(scene.home.state, proposal));
  // The index is right for the rectangle, 1 * 4 + 2 = 6, but the widget stands one row higher.
  EXPECT_TRUE(refusesWithCollateralChange([&] { Intake::profile(scene.home.state, pinned({2, 1, 2, 2}, 6)); }));
  // A widget two cells wide that starts in column 3 would need column 4, and the last column is 3.
  EXPECT_TRUE(refusesWithCollateralChange([&] { Intake::profile(scene.home.state, pinned({3, 0, 2, 2}, 3)); }));
  // The rectangle is the true one, but index 3 belongs to the cell beside it.
  EXPECT_TRUE(refusesWithCollateralChange([&] { Intake::profile(scene.home.state, pinned({2, 0, 2, 2}, 3)); }));
}

// Errors from the importer and from the property list reader reach the caller with their own
// types. A caller that handles only the collateral change would miss them.
TEST_F(FolderIntakeProfile, TheImportersAndReadersErrorsPassThrough) {
  RicherLayoutDraftProposal blankCapture = proposal;
  blankCapture.sourceCaptureID = " ";
  EXPECT_EQ(
      testing::thrownErrorCase<model::SpringBoardImportError>([&] { Intake::profile(scene.home.state, blankCapture); }),
      model::SpringBoardImportErrorCase::invalidContext);
  RicherLayoutDraftProposal unreadablePayload = proposal;
  // These six bytes are the start of a binary property list with nothing behind them, so parsing
  // fails.
  unreadablePayload.modernWirePayload = {'b', 'p', 'l', 'i', 's', 't'};
  EXPECT_THROW(Intake::profile(scene.home.state, unreadablePayload), plist::PlistError);
}

TEST_F(FolderIntakeProfile, OnlyTheStandardGridAndDockAreServed) {
  // Each triple differs from 4, 6, 4 in a single number, so each of the three measures is tested
  // alone.
  for (const auto& metrics : {sb::metrics(4, 5, 4), sb::metrics(4, 6, 5), sb::metrics(5, 6, 4)}) {
    model::DeviceLayoutState state = scene.home.state;
    // Only the metrics are replaced; the icon state and the proposal still fit together.
    state.metrics = model::Bytes(plist::writeBinary(Value(metrics)));
    EXPECT_TRUE(refusesWithCollateralChange([&] { Intake::profile(state, proposal); }));
  }
}

// Pins are read from a layout, where positions are cells, and come out as a page identifier with a
// cell index counted row by row.
TEST(FolderIntakePins, AppPinsAreCellIndexesAndWidgetsMustFitTheirSize) {
  const testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::richerIconState());
  const Intake::AppPins pins = Intake::appPins(home.read);
  // Index 4 is the first cell of the second row, since a row has the indexes 0 to 3.
  EXPECT_EQ(pins.at("app.a3"), (Intake::Pin{home.read.pages[0].id, 4}));
  EXPECT_EQ(pins.at("app.c2"), (Intake::Pin{home.read.pages[2].id, 2}));
  const Intake::WidgetPins widgets = Intake::widgetPins(home.read);
  ASSERT_EQ(widgets.size(), 2u);
  EXPECT_EQ(widgets.at("widget.clock").cells, (model::CellRect{2, 0, 2, 2}));

  model::Layout shifted = home.read;
  for (model::Placement& p : shifted.pages.edit()[0].placements.edit()) {
    // The clock widget is two cells wide, so from column 3 it would reach past the fourth column.
    // The expected outcome is a refusal, not a pin cut to size.
    if (p.item.kind == model::Item::Kind::widget) p.cells.column = 3;
  }
  EXPECT_TRUE(refusesWithCollateralChange([&] { Intake::widgetPins(shifted); }));
}

// A whole number may be stored as a real, so 6.0 is read as 6, while 6.5 is not rounded. A boolean
// and the text "6" give nullopt, and so does a null pointer, which lets the result of a failed
// lookup be passed straight in.
TEST(FolderIntakePins, NumbersAreWholeValuesThatAreNoBooleans) {
  const Value whole = Value::integer(6);
  const Value real = Value::real(6.0);
  const Value fraction = Value::real(6.5);
  const Value flag(true);
  const Value text("6");
  EXPECT_EQ(Intake::integerValue(&whole), 6);
  EXPECT_EQ(Intake::integerValue(&real), 6);
  EXPECT_EQ(Intake::integerValue(&fraction), std::nullopt);
  EXPECT_EQ(Intake::integerValue(&flag), std::nullopt);
  EXPECT_EQ(Intake::integerValue(&text), std::nullopt);
  EXPECT_EQ(Intake::integerValue(nullptr), std::nullopt);
}

TEST(FolderIntakeWireForm, RawEntriesProjectToTheirWireForm) {
  // An app record is shortened only when its identifier is in this set; app.two below is refused
  // for that reason.
  const std::set<std::string> apps{"app.one"};
  const Dictionary app = testing::intakeApp("app.one");
  const Dictionary stack{{"listType", Value("stack")}};
  // A record of an unknown kind is let through by its exact canonical bytes, not by its type.
  Intake::CanonicalRecordSet kept{model::encodeCanonicalPropertyList(Value(stack))};
  EXPECT_EQ(Intake::projectRawItem(Value(false), apps, {}), Value(false));
  // A plain app record shrinks to its bare identifier on the wire.
  EXPECT_EQ(Intake::projectRawItem(Value(app), apps, {}), Value("app.one"));
  Dictionary typed = app;
  // With an explicit iconType the same record is kept whole and is not shortened.
  typed.set("iconType", Value("app"));
  EXPECT_EQ(Intake::projectRawItem(Value(typed), apps, {}), Value(typed));
  EXPECT_EQ(Intake::projectRawItem(Value(sb::widget("small")), apps, {}), Value(sb::widget("small")));
  EXPECT_EQ(Intake::projectRawItem(Value(stack), apps, kept), Value(stack));
  // The folder's record stays, but its children are projected in turn, so the app inside becomes a
  // bare identifier.
  EXPECT_EQ(Intake::projectRawItem(Value(sb::folder({Array{Value(app)}}, "F")), apps, {}),
            Value(sb::folder({Array{Value("app.one")}}, "F")));
  // The stack that passed above is refused here because the set of kept records is empty. The bare
  // text "app.one" is refused too: it is the wire form, and the input has to be raw.
  for (const Value& refused : {Value(stack), Value(testing::intakeApp("app.two")), Value(true), Value("app.one"),
                               Value(Dictionary{{"iconType", Value("other")}})}) {
    EXPECT_TRUE(refusesWithCollateralChange([&] { Intake::projectRawItem(refused, apps, {}); }));
  }
}

}  // namespace
}  // namespace tessaloom::projections
