// The richer write plan: the path each kind of draft takes and the profile it then travels
// under, the refusals before and after the path (none of which leaves anything behind),
// the plan on a verified earlier write, and that every run starts from scratch.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/apply/GeneralFolderRemovalPayload.h"
#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderBindingFixtures.h"
#include "test-support/FolderIntakeFixtures.h"
#include "test-support/NarrowProfileFixtures.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/RicherAcceptanceFixtures.h"
#include "test-support/ScriptedCoordinator.h"
#include "test-support/ThrownError.h"
#include "test-support/WritePlanFixtures.h"

namespace tessaloom::apply {
namespace {

namespace Encoder = encoders::RicherLayoutDraftEncoder;
using encoders::RicherLayoutDraftProposal;
using model::ApplyRecoveryError;
using model::DeviceLayoutState;
using model::Item;
using model::Layout;
using EncoderCase = editor::RicherLayoutDraftEncoderErrorCase;
using ReturnedOrderCase = reading::ReturnedOrderDraftEncoderErrorCase;

// A Read and a draft of it on the iOS version Apply takes, with the plan's options.
struct PlanScene {
  testing::CapturedHomeScreen home;
  Layout draft;
  // The apps pinned to their place in the draft. planScene pins all Home apps; a test removes or
  // adds one to provoke a refusal.
  std::set<std::string> fixedAppIDs;
  // Maps a folder id to the UUID it is bound to. Only the authored target scenes fill it, and that
  // path refuses a draft in which a folder is left out.
  std::map<std::string, std::string> folderBindings;

  // Builds new inputs on each call, so a test can alter what it gets without touching the scene.
  RicherWritePlanInputs inputs() const { return testing::richerPlanInputs(home, draft, fixedAppIDs, folderBindings); }

  // The richer encoder called as the plan's rows call it, on the Read.
  RicherLayoutDraftProposal encoded(const Encoder::Options& options, const std::set<std::string>& movable = {}) const {
    // The Read serves as source and as baseline here, and its state as both original and base,
    // because nothing has been written before. VerifiedSession::encodedSecond makes the same call
    // with the first draft and the observed phone in the baseline places.
    return Encoder::encode(home.state, home.read, draft, home.read, movable, std::nullopt, home.state,
                           testing::trialPageBindings({&home.read, &draft}), fixedAppIDs, options);
  }
};

// `draft` of `home` on the Apply iOS, every Home app of the draft pinned. Unless
// `reviewed`, the Read's installed-app evidence cannot be reviewed, which keeps the plan
// off the authored target.
PlanScene planScene(testing::CapturedHomeScreen home, Layout draft, bool reviewed,
                    std::map<std::string, std::string> folderBindings = {}) {
  // Home and draft go through the same conversions, so the edit under test remains the only
  // difference between them.
  home = testing::onApplyIOS(std::move(home));
  draft = testing::onApplyIOS(std::move(draft));
  if (!reviewed) {
    home = testing::unreviewed(std::move(home));
    draft = testing::unreviewed(std::move(draft));
  }
  // The pins are taken from the converted draft before it is moved into the result; afterwards
  // there would be nothing left to read.
  std::set<std::string> fixed = testing::homeAppIDs(draft);
  return {std::move(home), std::move(draft), std::move(fixed), std::move(folderBindings)};
}

// A draft of the narrow profile fixtures ("folder name", "dock order", ...).
PlanScene narrowScene(const std::string& name, bool reviewed) {
  // Home and draft are moved out of the matching entry. This needs narrowProfileProposals to build
  // a new list for each call, since some names, such as "dock order", are asked for more than
  // once.
  for (testing::NarrowProposal& p : testing::narrowProfileProposals()) {
    if (p.name == name) return planScene(std::move(p.home), std::move(p.draft), reviewed);
  }
  // A misspelt name ends the test here and cannot pass as an empty scene.
  throw std::invalid_argument(name);
}

// The authored target of ApplyApprovalTests: "Games" moves down its page and app.b1
// crosses to page 0, both folders bound.
PlanScene authoredScene(bool allFoldersBound = true) {
  // With `allFoldersBound` false the folder "Games" has no binding, which gives the refusal tests
  // a draft that is complete except for that.
  testing::CapturedHomeScreen home = testing::authoredAcceptanceHome();
  const std::string work = testing::folderIDNamed(home.read, "Work");
  const std::string games = testing::folderIDNamed(home.read, "Games");
  Layout draft = testing::movedTo(home.read, Item::folder(games), 1, {0, 2, 1, 1});
  // Starts from the draft and not from the Read, so both moves end up in the result.
  draft = testing::movedTo(draft, Item::app("app.b1"), 0, {0, 2, 1, 1});
  std::map<std::string, std::string> bindings{{work, testing::kAcceptanceWorkUUID}};
  if (allFoldersBound) bindings[games] = testing::uuidText(42);
  // Reviewed evidence is needed for this scene, since without it the plan does not consider the
  // authored target.
  return planScene(std::move(home), std::move(draft), true, std::move(bindings));
}

// The folder intake Home Screen: page 0 holds app.a1, app.a2 and the small widget
// "widget.clock", page 2 app.c1 and the folder "Games"; no App Bank. `bank` puts two
// installed apps in the App Bank.
testing::CapturedHomeScreen intakeHome(bool bank = false) {
  // The App Bank decides which row takes a Dock transfer: the same move goes through F when the
  // bank holds apps and through G when it is empty.
  const testing::CapturedHomeScreen home = testing::folderIntakeScene(8).home;
  return bank ? testing::withInstalledApps(home, 2) : home;
}

// app.dock.d taken from the Dock to `cells` of page `page`.
Layout dockAppToPage(Layout read, size_t page, model::CellRect cells) {
  // The app is removed from the Dock before it is placed, so the draft holds it once.
  std::erase(read.dock.edit(), Item::app("app.dock.d"));
  read.pages.edit()[page].placements.edit().push_back(
      {Item::app("app.dock.d"), cells, model::PlacementOrigin::manualDraft});
  return read;
}

// app.b2 moved to the free cell (3,0) of page 2.
Layout appMoved(const Layout& read) { return testing::movedTo(read, Item::app("app.b2"), 2, {3, 0, 1, 1}); }

// The id of the widget on page 0.
std::string pageZeroWidget(const Layout& layout) {
  // Returns the first widget it meets. The Dock transfer cases pass this id as the widget allowed
  // to move when they build the proposal they expect.
  for (const model::Placement& p : layout.pages[0].placements) {
    if (p.item.kind == Item::Kind::widget) return p.item.id;
  }
  throw std::logic_error("no widget on page 0");
}

// The read-back after a write may match one state only, the expected order of the proposal; the
// plan offers no alternatives.
std::vector<model::Bytes> expectedOrderAlone(const RicherLayoutDraftProposal& proposal) {
  return {model::Bytes(proposal.expectedReturnedOrder)};
}

// --- The path each draft takes ---

TEST(RicherWritePlanTest, EachKindOfDraftTakesItsPathAndTravelsUnderItsProfile) {
  // Each case gives a scene, a check of the resulting proposal and the approval flag the dedicated
  // transport should set for it.
  struct Case {
    const char* name;
    PlanScene scene;
    std::function<void(const RicherWritePlan&, const PlanScene&)> check;
    // The approval of the dedicated transport; empty: a scripted transport approves,
    // where the dedicated one has no profile for the draft.
    std::function<bool(const Approval&)> travelsAs;
  };
  // The proposal is what that encoding gives.
  const auto sameAs = [](std::function<RicherLayoutDraftProposal(const PlanScene&)> expected) {
    // The inner function captures `expected` by value because it is stored in the table and runs
    // long after the parameter is gone. The comparison covers the whole proposal, so a path that
    // gave the right order with other facts would still fail.
    return [expected](const RicherWritePlan& plan, const PlanScene& s) { EXPECT_EQ(plan.proposal, expected(s)); };
  };
  // Rebuilt on the phone's own records: exactly the phone after the move.
  const auto intakeOrderAfterMove = [](const RicherWritePlan& plan, const PlanScene&) {
    // Both sides are brought into canonical form, so the order of keys or the encoding of the
    // bytes makes no difference.
    EXPECT_EQ(model::canonicalizePropertyListData(plan.proposal.expectedReturnedOrder),
              model::encodeCanonicalPropertyList(testing::folderIntakeIconState(8, true)));
  };
  // The letters follow the order in which the plan tries its paths. Within F three Dock encodings
  // are tried in turn: exchange, transfer, order. A plain reordering of the Dock is refused by the
  // first two and taken by the third. Most scenes pass `reviewed` as false, so that row A does not
  // claim them; the folder intake is reviewed and still takes C.
  const std::vector<Case> cases = {
      {"A authored target", authoredScene(), sameAs([](const PlanScene& s) {
         return Encoder::encodeAuthoredTarget(s.home.state, s.home.read, s.draft, s.home.read, s.home.state,
                                              testing::trialPageBindings({&s.home.read, &s.draft}), s.fixedAppIDs,
                                              s.folderBindings);
       }),
       [](const Approval& a) { return a.ordinaryAuthoredTargetApply; }},
      {"B general folder removal", narrowScene("general folder removal", false), sameAs([](const PlanScene& s) {
         // Folder removal has its own builder and does not go through the encoder with a mode, so
         // the expected value is made by calling that builder on the same arguments.
         return generalFolderRemovalProposal(s.home.state, s.home.read, s.draft, s.home.read,
                                             testing::trialPageBindings({&s.home.read, &s.draft}), s.fixedAppIDs);
       }),
       [](const Approval& a) { return a.folderRemovalGeneralProfile.has_value(); }},
      {"C folder intake", narrowScene("folder intake", true), intakeOrderAfterMove,
       [](const Approval& a) { return a.ordinaryFolderIntakeApply; }},
      {"D page topology beside the App Bank",
       narrowScene("page topology", false),
       sameAs([](const PlanScene& s) { return s.encoded({.pageTopologyMode = true}); }),
       {}},
      {"E folder name beside the App Bank", narrowScene("folder name", false),
       sameAs([](const PlanScene& s) { return s.encoded({.folderNameMode = true}); }),
       [](const Approval& a) { return a.ordinaryFolderNameApply; }},
      {"F Dock exchange, the first attempt", narrowScene("dock exchange", false),
       sameAs([](const PlanScene& s) { return s.encoded({.dockExchangeMode = true}); }),
       [](const Approval& a) { return a.ordinaryDockExchange; }},
      {"F Dock transfer with its page's widget, the second attempt",
       planScene(intakeHome(true), dockAppToPage(intakeHome(true).read, 0, {0, 1, 1, 1}), false),
       sameAs([](const PlanScene& s) { return s.encoded({.dockTransferMode = true}, {pageZeroWidget(s.home.read)}); }),
       [](const Approval& a) { return a.ordinaryDockTransfer; }},
      {"F Dock order after two refused attempts", narrowScene("dock order", false),
       sameAs([](const PlanScene& s) { return s.encoded({.dockOrderMode = true}); }),
       [](const Approval& a) { return a.ordinaryDockOrder; }},
      {"G Dock transfer without an App Bank",
       planScene(intakeHome(), dockAppToPage(intakeHome().read, 0, {0, 1, 1, 1}), false),
       sameAs([](const PlanScene& s) { return s.encoded({}, {pageZeroWidget(s.home.read)}); }),
       [](const Approval& a) { return a.ordinaryDockTransfer; }},
      {"G falls back to H when no widget may move",
       planScene(intakeHome(), dockAppToPage(intakeHome().read, 2, {2, 0, 1, 1}), false),
       sameAs([](const PlanScene& s) { return s.encoded({}); }),
       {}},
      {"H the ordinary richer encoding", planScene(intakeHome(), appMoved(intakeHome().read), false),
       sameAs([](const PlanScene& s) { return s.encoded({}); }),
       [](const Approval& a) {
         // The ordinary encoding travels under none of the special profiles, so all of these flags
         // must be off.
         return !a.ordinaryAuthoredTargetApply && !a.ordinaryDockOrder && !a.ordinaryDockExchange &&
                !a.ordinaryDockTransfer && !a.ordinaryFolderNameApply && !a.ordinaryFolderIntakeApply &&
                !a.ordinaryFolderRemovalApply;
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlanScene& s = c.scene;
    // Declared outside the branches because each coordinator lives only within its own, while the
    // checks at the end apply to both.
    std::optional<RicherWritePlan> plan;
    if (c.travelsAs) {
      // The coordinator is made for the identity of the scene's phone, the same one the Read
      // carries.
      testing::DedicatedPlanCoordinator h(s.home.state.identity);
      plan = h.coordinator.planRicherWrite(s.inputs());
      const std::optional<Approval>& approval = h.transport.state().approval;
      ASSERT_TRUE(approval.has_value());
      // The approval must hold the very state and proposal that the plan returns; otherwise the
      // write would be approved for something else.
      EXPECT_EQ(approval->original, s.home.state);
      EXPECT_EQ(approval->proposal, plan->proposal);
      EXPECT_TRUE(c.travelsAs(*approval));
    } else {
      testing::ScriptedCoordinator h;
      plan = h.coordinator.planRicherWrite(s.inputs());
      // The list has exactly one entry, so an attempt that was refused on the way never reached
      // the transport. For the row that falls back from G to H, only the final proposal is
      // approved.
      EXPECT_EQ(h.transport.approvedProposals, std::vector<RicherLayoutDraftProposal>{plan->proposal});
    }
    c.check(*plan, s);
    // No earlier write is verified in these scenes, so the plan builds on the state of the Read.
    EXPECT_EQ(plan->baseState, s.home.state);
    EXPECT_EQ(plan->acceptableReadbackStates, expectedOrderAlone(plan->proposal));
  }
}

// --- Refusals ---

// Whether an error is the one expected.
using ErrorMatch = std::function<bool(const std::exception_ptr&)>;

// Compares the whole error, so for an unsupported iOS version the reported "17.5" has to match
// too. An exception_ptr can only be inspected by throwing it again; an error of another type
// counts as no match and does not escape.
ErrorMatch is(const ApplyRecoveryError& expected) {
  return [expected](const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const ApplyRecoveryError& e) {
      return e == expected;
    } catch (...) {
      return false;
    }
  };
}

// For error types where the case alone matters. Other details of the error are not compared.
template <class E>
ErrorMatch isCase(typename E::Case expected) {
  return [expected](const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const E& e) {
      return e.errorCase() == expected;
    } catch (...) {
      return false;
    }
  };
}

// Gives the text for a failed match. Only errors derived from std::exception are handled; any
// other type would pass on to the caller.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The scene with `edit` applied to the draft, every Home app of it pinned.
PlanScene withDraft(PlanScene scene, const std::function<void(Layout&)>& edit) {
  // The pins are computed after the edit. When a case empties a page, its apps must also leave the
  // pins, or the encoder could refuse a stale pin before the rule under test is reached.
  edit(scene.draft);
  scene.fixedAppIDs = testing::homeAppIDs(scene.draft);
  return scene;
}

// Each case runs on a new scripted coordinator and expects one particular error, with no call to
// the transport or the store.
TEST(RicherWritePlanTest, RefusalsLeaveNothingBehind) {
  // A draft that plans without trouble as it stands. The cases built on it differ by one edit or
  // one arranged condition, which is then the cause of the refusal.
  const PlanScene moved = planScene(intakeHome(), appMoved(intakeHome().read), false);
  struct Case {
    const char* name;
    PlanScene scene;
    ErrorMatch error;
    // Runs last, on the coordinator's state and the finished inputs, for conditions that a scene
    // cannot express, such as another operation in progress. Left empty, the scene alone must
    // cause the refusal.
    std::function<void(ApplyRecoveryCoordinator::State&, RicherWritePlanInputs&)> arrange = {};
  };
  const std::vector<Case> cases = {
      {"another operation runs", moved, is(ApplyRecoveryError::busy()),
       [](auto& state, auto&) { state.running = true; }},
      {"an earlier write is uncertain", moved, is(ApplyRecoveryError::currentSessionUnresolved()),
       [](auto& state, auto&) {
         state.unverifiedApply = UnverifiedApply{testing::recoverySnapshot(), testing::recoveryState(), {}, {}, {}};
       }},
      {"the phone's iOS is below the Apply minimum", moved, is(ApplyRecoveryError::iOSVersionNotSupported("17.5")),
       [](auto&, auto& in) { in.original.identity.osVersion = "17.5"; }},
      {"the Read could not anchor its widgets", moved, is(ApplyRecoveryError::unanchoredCapturedWidgets()),
       [](auto&, auto& in) { in.source.acquisition->widgetAnchorsUnavailable = true; }},
      {"the draft has no page", withDraft(moved, [](Layout& d) { d.pages = std::vector<model::Page>{}; }),
       is(ApplyRecoveryError::blankHomePageTarget())},
      {"the draft has a blank page",
       withDraft(moved, [](Layout& d) { d.pages.edit()[2].placements = std::vector<model::Placement>{}; }),
       is(ApplyRecoveryError::blankHomePageTarget())},
      {"a page of unresolved items alone is not blank: the encoder decides",
       withDraft(moved,
                 [](Layout& d) {
                   // The new page has no placements, but it lists app.zz as unresolved, so the
                   // blank page rule lets it through. The refusal then comes from the encoder, as
                   // a changed page topology.
                   d.pages.edit().push_back(
                       model::Page("page.unresolved", model::PageVisibility::visible, {}, {Item::app("app.zz")}, {}));
                 }),
       isCase<editor::RicherLayoutDraftEncoderError>(EncoderCase::pageTopologyChanged)},
      {"the draft is what the verified write left, before any encoding", moved, is(ApplyRecoveryError::noChanges()),
       [&moved](auto& state, auto& in) {
         // The baseline's draft equals the draft being planned, so there is nothing left to write.
         state.verifiedDraftBaseline =
             VerifiedDraftBaseline{moved.home.read, moved.home.state, moved.draft, moved.home.state, {}, {}, {}};
         in.fixedAppIDs.insert("app.nowhere");  // the encoder would refuse this pin
       }},
      {"the Read has no capture facts", moved, is(ApplyRecoveryError::wrongDevice()),
       [](auto&, auto& in) { in.source.acquisition.reset(); }},
      {"the Read is of another phone", moved, is(ApplyRecoveryError::wrongDevice()),
       [](auto&, auto& in) { in.original.identity.identifier = "00008110-0000000000000000"; }},
      {"a reviewed Read sends a Dock change to the authored target, which needs folder bindings",
       narrowScene("dock order", true), is(ApplyRecoveryError::unsupportedDraftOperation())},
      {"authored bindings that leave a folder out", authoredScene(false),
       is(ApplyRecoveryError::unsupportedDraftOperation())},
      {"page topology beside the App Bank with a Home app unpinned",
       [] {
         PlanScene s = narrowScene("page topology", false);
         // One missing pin among the Home apps is enough for the page topology encoding to refuse
         // the draft.
         s.fixedAppIDs.erase("app.a1");
         return s;
       }(),
       isCase<editor::RicherLayoutDraftEncoderError>(EncoderCase::unfixedAppPlacement)},
      {"the last Dock attempt's refusal", narrowScene("dock transfer", false),
       isCase<reading::ReturnedOrderDraftEncoderError>(ReturnedOrderCase::bankNotEmpty)},
      {"a created folder is outside the admitted kinds",
       withDraft(
           moved,
           [](Layout& d) {
             // The folder list is copied, extended and put back as a new shared list.
             std::vector<model::Folder> folders(d.folders.begin(), d.folders.end());
             folders.push_back({"folder.new", "New", {{"app.a1", "app.a2"}}, {}});
             d.folders = model::SharedList<model::Folder>(std::move(folders));
             auto& placements = d.pages.edit()[0].placements.edit();
             std::erase_if(placements, [](const model::Placement& p) {
               return p.item == Item::app("app.a1") || p.item == Item::app("app.a2");
             });
             // The two apps have just been taken off the page, so they exist only inside the
             // folder, which takes the cell at column 0, row 0.
             placements.push_back({Item::folder("folder.new"), {0, 0, 1, 1}, model::PlacementOrigin::manualDraft});
           }),
       is(ApplyRecoveryError::unsupportedDraftOperation())},
      {"a first Apply of an unchanged draft", withDraft(moved, [&moved](Layout& d) { d = moved.home.read; }),
       is(ApplyRecoveryError::noChanges())},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedCoordinator h;
    // The inputs are this case's own copy, so what `arrange` changes in them does not reach the
    // scene.
    RicherWritePlanInputs inputs = c.scene.inputs();
    if (c.arrange) c.arrange(h.coordinator.stateForTesting(), inputs);
    // The error is kept as a pointer of no particular type, because the cases expect several
    // unrelated error classes.
    std::exception_ptr error;
    try {
      h.coordinator.planRicherWrite(inputs);
    } catch (...) {
      error = std::current_exception();
    }
    // If the plan went through, the pointer is null, and throwing a null pointer again is
    // undefined. The test therefore stops here before the matcher runs.
    ASSERT_TRUE(error);
    EXPECT_TRUE(c.error(error)) << describe(error);
    // A refused draft must not have been offered for approval or recorded in the store, whichever
    // step refused it.
    EXPECT_TRUE(h.transport.calls.empty());
    EXPECT_TRUE(h.store.calls.empty());
  }
}

// --- On a verified earlier write ---

constexpr double kReadDate = 700000000;
// Later than kReadDate, so a test can tell whether a date came from the Read or from the phone.
constexpr double kPhoneDate = 710000000;

// A first write of app.b2's move, verified: the phone then showed its expected order, with
// app.c1's icon date moved on to kPhoneDate. The second draft also moves app.a2.
struct VerifiedSession {
  // Declared before the other two because the constructor first builds this scene and then derives
  // `observed` and `second` from it.
  PlanScene first;
  DeviceLayoutState observed;
  Layout second;

  explicit VerifiedSession(const plist::Value& readIconState)
      : first(planScene(testing::captureHomeScreen(readIconState),
                        appMoved(testing::captureHomeScreen(readIconState).read), false)) {
    // The first write is planned on a coordinator of its own, which is then dropped. The one under
    // test knows about the write only through verifyOn.
    testing::ScriptedCoordinator firstRun;
    const RicherWritePlan plan = firstRun.coordinator.planRicherWrite(first.inputs());
    // What the phone shows after the write: the order the plan expected, except for the date of
    // app.c1. This difference is what lets the tests see whether the second plan follows the phone
    // or its own earlier expectation.
    observed = testing::withIconState(
        testing::readAgain(first.home.state, 60),
        testing::withIconModDate(plist::read(plan.proposal.expectedReturnedOrder), "app.c1", kPhoneDate));
    // Built on the first draft, so it still contains the move of app.b2 and adds that of app.a2.
    second = testing::movedTo(first.draft, Item::app("app.a2"), 2, {0, 1, 1, 1});
  }

  // Puts the baseline directly into the state, as if a write had just been verified. It ties
  // together the Read, the draft that was written and the phone as observed afterwards.
  void verifyOn(ApplyRecoveryCoordinator& coordinator) const {
    coordinator.stateForTesting().verifiedDraftBaseline =
        VerifiedDraftBaseline{first.home.read, first.home.state, first.draft, observed, {}, {}, {}};
  }
  // The inputs still name the original Read and say nothing of the observed state. The coordinator
  // has to find that through its baseline, which must belong to the same capture.
  RicherWritePlanInputs secondInputs() const {
    return testing::richerPlanInputs(first.home, second, testing::homeAppIDs(second));
  }
  // The ordinary richer encoding of the second draft on the verified write.
  RicherLayoutDraftProposal encodedSecond() const {
    // Unlike PlanScene::encoded, this compares the second draft with the first one and builds on
    // the observed state, so only the move of app.a2 counts as new.
    return Encoder::encode(first.home.state, first.home.read, second, first.draft, {}, std::nullopt, observed,
                           testing::trialPageBindings({&first.home.read, &second}), testing::homeAppIDs(second));
  }
};

TEST(RicherWritePlanTest, ASecondApplyStartsFromTheVerifiedPhoneAndTakesItsIconDates) {
  const VerifiedSession session(testing::folderIntakeIconState(8, false));
  testing::ScriptedCoordinator h;
  session.verifyOn(h.coordinator);
  const RicherWritePlan plan = h.coordinator.planRicherWrite(session.secondInputs());

  // The plan builds on the observed phone, and the transport is asked to approve against that same
  // state. With the Read in either place, the write would start from an order the phone no longer
  // has.
  EXPECT_EQ(plan.baseState, session.observed);
  EXPECT_EQ(h.transport.approvedOriginals, std::vector<DeviceLayoutState>{session.observed});
  // The plain encoding serves as reference. The plan's expected order must equal it once app.c1
  // carries kPhoneDate, because the read-back after the write is compared with that order.
  const RicherLayoutDraftProposal encoded = session.encodedSecond();
  EXPECT_EQ(model::canonicalizePropertyListData(plan.proposal.expectedReturnedOrder),
            model::encodeCanonicalPropertyList(
                testing::withIconModDate(plist::read(encoded.expectedReturnedOrder), "app.c1", kPhoneDate)));
  // Everything else as encoded, but the read-back no longer proves the geometry.
  EXPECT_EQ(plan.proposal, encoded.replacingPayloads(encoded.modernWirePayload, plan.proposal.expectedReturnedOrder));
  // Replacing the expected order gives up all three claims that rest on the encoded geometry; the
  // plan must ask for validation on the device in their place.
  EXPECT_FALSE(plan.proposal.geometryReadbackAvailable || plan.proposal.wholeGeometryExact ||
               plan.proposal.exactRecoveryAvailable);
  EXPECT_TRUE(plan.proposal.needsDeviceValidation);
  // Planning only reads the baseline. It has to remain for the write's own run, which plans again.
  EXPECT_TRUE(h.coordinator.verifiedDraftBaseline().has_value());
}

TEST(RicherWritePlanTest, APayloadThatCarriesIconDatesIsKeptAsEncoded) {
  // app.c1's record is a modern one the payload carries whole, with its date.
  plist::Value iconState = testing::folderIntakeIconState(8, false);
  // Entry 0 of the icon state is the Dock, so page 2 is entry 3, and app.c1 is the first record on
  // it. The record is changed in place, before the session captures the state.
  plist::Dictionary& c1 = *(*(*iconState.asArray())[3].asArray())[0].asDictionary();
  c1.set("iconType", plist::Value("app"));
  // The payload now sends this date itself, so the expected order has to keep it and may not take
  // a later one from the phone.
  c1.set("iconModDate", plist::Value::date(kReadDate));
  VerifiedSession session(iconState);
  // The phone moved another app's date on; carrying it over would change the order.
  session.observed = testing::withIconState(
      session.observed, testing::withIconModDate(plist::read(session.observed.iconState.span()), "app.a1", kPhoneDate));
  testing::ScriptedCoordinator h;
  session.verifyOn(h.coordinator);

  const RicherWritePlan plan = h.coordinator.planRicherWrite(session.secondInputs());
  // The comparison covers the expected order too, so the later date of app.a1 on the phone was not
  // carried over either: the step is skipped for the whole payload and not for one record.
  EXPECT_EQ(plan.proposal, session.encodedSecond());
  // Only the dates are left as encoded. The plan still starts from the verified phone.
  EXPECT_EQ(plan.baseState, session.observed);
}

TEST(RicherWritePlanTest, ABaselineOfAnotherReadIsDroppedAndThePlanStartsFromTheRead) {
  const VerifiedSession session(testing::folderIntakeIconState(8, false));
  testing::ScriptedCoordinator h;
  session.verifyOn(h.coordinator);
  // Only the capture id in the stored baseline changes. That is enough to make it belong to
  // another Read, although layout and state still fit.
  h.coordinator.stateForTesting().verifiedDraftBaseline->source.acquisition->captureID = "another-capture";

  const RicherWritePlan plan = h.coordinator.planRicherWrite(session.secondInputs());
  // Both moves of the second draft are now planned against the Read, as for a first Apply.
  EXPECT_EQ(plan.baseState, session.first.home.state);
  // A baseline that does not match is removed from the state and not merely passed over, so later
  // plans cannot pick it up.
  EXPECT_FALSE(h.coordinator.verifiedDraftBaseline().has_value());
}

// --- From scratch ---

TEST(RicherWritePlanTest, EveryRunStartsFromScratch) {
  const PlanScene moved = planScene(intakeHome(), appMoved(intakeHome().read), false);
  const PlanScene transfer = planScene(intakeHome(), dockAppToPage(intakeHome().read, 0, {0, 1, 1, 1}), false);
  // Both scenes come from the same Home Screen, so one coordinator with one identity can plan them
  // in turn.
  testing::DedicatedPlanCoordinator h(moved.home.state.identity);

  // The same draft is planned before and after a different one. Anything the middle run left
  // behind would show as a difference between `preview` and `write`.
  const RicherWritePlan preview = h.coordinator.planRicherWrite(moved.inputs());
  const RicherWritePlan other = h.coordinator.planRicherWrite(transfer.inputs());
  const RicherWritePlan write = h.coordinator.planRicherWrite(moved.inputs());

  // The write's run equals the preview's and is approved afresh.
  EXPECT_EQ(write.proposal, preview.proposal);
  EXPECT_EQ(write.baseState, preview.baseState);
  EXPECT_EQ(write.acceptableReadbackStates, preview.acceptableReadbackStates);
  // The transport holds one approval at a time. After three runs it must be that of the last, and
  // not the transfer's.
  EXPECT_EQ(h.transport.state().approval->proposal, write.proposal);
  // Asking for the proposal alone goes through the same planning and gives the same result.
  EXPECT_EQ(h.coordinator.richerApplyProposal(moved.inputs()), preview.proposal);
  // The run between owes nothing to the one before.
  testing::DedicatedPlanCoordinator fresh(moved.home.state.identity);
  // The transfer planned on an unused coordinator equals the one planned in between, so the first
  // run had no influence on it.
  EXPECT_EQ(fresh.coordinator.planRicherWrite(transfer.inputs()).proposal, other.proposal);
  // Guards the comparisons above: if both drafts gave the same proposal, their equality would show
  // nothing about leftovers.
  EXPECT_NE(other.proposal, preview.proposal);
  // A plan changes no state of the coordinator and stores nothing.
  EXPECT_FALSE(h.coordinator.running() || h.coordinator.verifiedDraftBaseline() || h.coordinator.unverifiedApply() ||
               h.coordinator.lastVerifiedState() || h.coordinator.lastWriteCheck());
  EXPECT_TRUE(h.store.calls.empty());
}

// The transport never sends the same approval twice: a plan of a draft whose approval was
// spent on a write is refused as such, not as a draft outside the profiles, and another
// draft of the same Read is approved.
TEST(RicherWritePlanTest, AnApprovalSpentOnAWriteIsRefusedAsAlreadySent) {
  const PlanScene moved = planScene(intakeHome(), appMoved(intakeHome().read), false);
  const PlanScene transfer = planScene(intakeHome(), dockAppToPage(intakeHome().read, 0, {0, 1, 1, 1}), false);
  // Both plans below use this one coordinator, so the second shows that a spent approval does not
  // close the session for other drafts.
  testing::DedicatedPlanCoordinator h(moved.home.state.identity);
  (void)h.coordinator.planRicherWrite(moved.inputs());
  // Marks the approval just given as used, without sending a write. The same draft planned again
  // would need that very approval.
  h.transport.stateForTesting().writeAttempted = true;

  const auto refusal = testing::thrownError<reading::DedicatedLayoutBridgeError>(
      [&] { (void)h.coordinator.planRicherWrite(moved.inputs()); });
  // The error is read on the next line, so the test must stop here if the plan was not refused.
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->errorCase(), reading::DedicatedLayoutBridgeErrorCase::approvalAlreadySpent);
  // The transfer gives another proposal and so gets a new approval, although the spent mark was
  // not reset by hand.
  EXPECT_NO_THROW((void)h.coordinator.planRicherWrite(transfer.inputs()));
}

}  // namespace
}  // namespace tessaloom::apply
