// The approval: the profile each encoder-made proposal travels under, the refusals that
// leave the transport as it was, the replay guard, the candidate pins and what a new
// capture drops.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/ApplyApproval.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/apply/NarrowApplyProfileChecks.h"
#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "test-support/ApplyProposalFixtures.h"
#include "test-support/DockProfileFixtures.h"
#include "test-support/FolderBindingFixtures.h"
#include "test-support/FreshReadFixtures.h"
#include "test-support/NarrowProfileFixtures.h"
#include "test-support/RicherAcceptanceFixtures.h"

namespace tessaloom::apply {
namespace {

using encoders::RicherLayoutDraftProposal;
using reading::ReturnedOrderDraftOperationSet;
using enum reading::ReturnedOrderDraftOperation;

// Wraps a transport driven by a scripted worker with an empty script. Tests make a new harness for
// each table row, so an approval from one row cannot affect the next.
struct ApprovalHarness {
  explicit ApprovalHarness(const model::DeviceLayoutIdentity& identity, bool authoredProfile = true)
      : transport(std::make_unique<testing::ScriptedApplyWorker>(std::make_shared<testing::ApplyWorkerScript>()),
                  testing::applyReaderConfiguration(identity), authoredProfile) {}
  DedicatedModernApplyTransport transport;
  // Returns the live state and not a copy: tests write through it to set up a cycle in progress,
  // and must copy it when they need a snapshot.
  DedicatedModernApplyTransport::State& state() { return transport.stateForTesting(); }
};

// Answers whether `proposal` is approved; a refusal must leave the transport's state as it
// was (set up as a transport in the middle of an earlier cycle).
bool approveOrLeaveUnchanged(ApprovalHarness& h, const model::DeviceLayoutState& original,
                             const RicherLayoutDraftProposal& proposal, const std::string& name) {
  // These three values differ from those of a fresh transport, so a refusal that reset any of them
  // would show up in the comparison below.
  h.state().inventorySignatureCaptureID = "capture-earlier";
  h.state().baselineReadCount = 3;
  h.state().inventoryRaw = std::vector<uint8_t>{1, 2};
  // Copied after the values above are set and before the call; a reference would follow the live
  // state and always compare equal.
  const DedicatedModernApplyTransport::State before = h.state();
  const bool approved = h.transport.approve(original, proposal);
  if (!approved) {
    // Compares the whole state, so a field changed before the refusal is caught even if no test
    // names it.
    EXPECT_EQ(h.state(), before) << name;
  }
  return approved;
}

// An authored target the encoder makes: "Games" moves down its page and app.b1 crosses to
// page 0, every folder bound, every Home app pinned.
struct AuthoredProposal {
  // The home is kept beside the proposal because callers need its state as the original to approve
  // against, and its read to build a witness.
  testing::CapturedHomeScreen home;
  RicherLayoutDraftProposal proposal;
};

AuthoredProposal authoredTargetProposal() {
  testing::CapturedHomeScreen home = testing::authoredAcceptanceHome();
  const std::string work = testing::folderIDNamed(home.read, "Work");
  const std::string games = testing::folderIDNamed(home.read, "Games");
  // The two moves build on each other: the second starts from the draft the first returned, so the
  // final draft holds both.
  model::Layout draft = testing::movedTo(home.read, model::Item::folder(games), 1, {0, 2, 1, 1});
  draft = testing::movedTo(draft, model::Item::app("app.b1"), 0, {0, 2, 1, 1});
  // The same read and the same state are each passed twice, so the proposal comes from a phone
  // that has not changed since its capture. "Work" does not move but is still bound, next to
  // "Games".
  RicherLayoutDraftProposal proposal = encoders::RicherLayoutDraftEncoder::encodeAuthoredTarget(
      home.state, home.read, draft, home.read, home.state, testing::trialPageBindings({&home.read, &draft}),
      testing::homeAppIDs(draft), {{work, testing::kAcceptanceWorkUUID}, {games, testing::uuidText(42)}});
  return {std::move(home), std::move(proposal)};
}

TEST(ApplyApprovalTest, AuthoredTargetOperations) {
  // `library` says whether the proposal gets a library source icon state, `qualifies` what the
  // check must answer.
  struct Case {
    ReturnedOrderDraftOperationSet ops;
    bool library;
    bool qualifies;
  };
  // App-only kinds need the library source: {appPlacement} passes with it, while {appPlacement,
  // crossPageAppMove} fails without. Dock order, page topology or folder placement passes without
  // it. An installed-app addition fails even with it. Folder creation or removal needs
  // folderMembership beside it, as neither passes alone.
  const std::vector<Case> cases = {
      {{}, true, false},
      {{appPlacement, inventoryAppAddition}, true, false},
      {{appPlacement}, true, true},  // a library source state vouches for app-only kinds
      {{appPlacement, crossPageAppMove}, false, false},
      {{dockOrder}, false, true},
      {{pageTopology, appPlacement}, false, true},
      {{existingFolderPlacement}, false, true},
      {{folderName}, false, false},
      {{folderMembership}, false, false},
      {{folderName, folderMembership}, false, false},
      {{folderCreationOrRemoval}, false, false},
      {{folderCreationOrRemoval, folderMembership}, false, true},
  };
  for (const Case& c : cases) {
    RicherLayoutDraftProposal proposal;
    proposal.operations = c.ops;
    // One byte is enough, as the table varies whether the source state is set and not what it
    // contains.
    if (c.library) proposal.librarySourceIconState = std::vector<uint8_t>{1};
    EXPECT_EQ(authoredTargetOperationsQualify(proposal), c.qualifies) << c.ops.size() << " kinds";
  }
}

TEST(ApplyApprovalTest, DockProposalsTravelUnderTheirProfile) {
  struct Case {
    const char* name;
    testing::DockProfileDraft draft;
    // Exactly one of the three is true in each row, so the assertions below also show that the
    // other two Dock routes stay off.
    bool dockOrder, exchange, transfer;
  };
  const std::vector<Case> cases = {
      {"dock order", testing::dockOrderDraft(), true, false, false},
      {"dock exchange", testing::dockExchangeDraft(), false, true, false},
      {"dock to home", testing::dockToHomeDraft(3, {1, 0, 1, 1}), false, false, true},
  };
  for (const Case& c : cases) {
    // The harness takes its identity from the draft's own home, since a proposal for another phone
    // would be refused.
    ApprovalHarness h(c.draft.home.state.identity);
    ASSERT_TRUE(h.transport.approve(c.draft.home.state, c.draft.proposal)) << c.name;
    // Reached only after a successful approval: the ASSERT above leaves the test otherwise, so the
    // optional is set when it is dereferenced.
    const Approval& approval = *h.state().approval;
    EXPECT_EQ(approval.original, c.draft.home.state) << c.name;
    EXPECT_EQ(approval.proposal, c.draft.proposal) << c.name;
    EXPECT_EQ(approval.ordinaryDockOrder, c.dockOrder) << c.name;
    EXPECT_EQ(approval.ordinaryDockExchange, c.exchange) << c.name;
    EXPECT_EQ(approval.ordinaryDockTransfer, c.transfer) << c.name;
    // Of the three Dock routes, only the transfer carries a profile object; order and exchange are
    // marked by their flags alone.
    EXPECT_EQ(approval.dockTransferProfile.has_value(), c.transfer) << c.name;
    EXPECT_FALSE(approval.ordinaryAuthoredTargetApply || approval.ordinaryFolderNameApply ||
                 approval.ordinaryFolderIntakeApply || approval.ordinaryFolderRemovalApply)
        << c.name;
    // Candidate pins: the proposal's fixed locations, bound to its capture.
    EXPECT_EQ(h.state().candidateHomePins, normalizedHomePins(c.draft.proposal.fixedLocations)) << c.name;
    EXPECT_EQ(h.state().candidateHomePinsCaptureID, c.draft.proposal.sourceCaptureID) << c.name;
    // The inventory signature is tied to the same capture as the candidate pins, so evidence from
    // another capture cannot be taken for this one's.
    EXPECT_EQ(h.state().inventorySignatureCaptureID, c.draft.proposal.sourceCaptureID) << c.name;
  }
}

// The folder profiles and the authored target, each on a proposal the encoder makes: the
// one route it travels under, and the refusals only that route's operation set or proof
// catches.
TEST(ApplyApprovalTest, FolderAndAuthoredProposalsTravelUnderTheirRoute) {
  // Removal has two routes because a single flag marks both; which of the two profiles is set
  // tells them apart.
  enum class Route { folderName, intake, removalOnly, removalGeneral, authored };
  struct Draft {
    Route route;
    model::DeviceLayoutState original;
    RicherLayoutDraftProposal proposal;
  };
  std::map<std::string, testing::NarrowProposal> narrow;
  // The name is copied into the key before the proposal is moved into the value, because a pair
  // builds its first member first. A name absent from the fixtures makes the `at` calls below
  // throw and fails the test.
  for (testing::NarrowProposal& p : testing::narrowProfileProposals()) narrow.emplace(p.name, std::move(p));
  const testing::ApplyProposal renamed = testing::applyProposal("folder name");
  const AuthoredProposal authored = authoredTargetProposal();
  const std::map<std::string, Draft> drafts = {
      {"folder name", {Route::folderName, renamed.home.state, renamed.proposal}},
      {"folder intake", {Route::intake, narrow.at("folder intake").home.state, narrow.at("folder intake").proposal}},
      {"single folder removal",
       {Route::removalOnly, narrow.at("single folder removal").home.state,
        narrow.at("single folder removal").proposal}},
      {"general folder removal",
       {Route::removalGeneral, narrow.at("general folder removal").home.state,
        narrow.at("general folder removal").proposal}},
      {"authored target", {Route::authored, authored.home.state, authored.proposal}},
  };

  for (const auto& [name, d] : drafts) {
    ApprovalHarness h(d.original.identity);
    // The helper puts the transport in the middle of an earlier cycle first, so each route is
    // shown to be approved over leftover state and not just on a fresh transport.
    ASSERT_TRUE(approveOrLeaveUnchanged(h, d.original, d.proposal, name)) << name;
    const Approval& a = *h.state().approval;
    EXPECT_EQ(a.proposal, d.proposal) << name;
    // From here on, each flag or profile is compared with the route, so a proposal that also
    // switched on a second route would fail.
    EXPECT_EQ(a.ordinaryFolderNameApply, d.route == Route::folderName) << name;
    EXPECT_EQ(a.ordinaryFolderIntakeApply, d.route == Route::intake) << name;
    EXPECT_EQ(a.folderIntakeApplyProfile.has_value(), d.route == Route::intake) << name;
    // True for both kinds of removal. The next two lines separate them: the single-folder route
    // holds folderRemovalProfile, the general one folderRemovalGeneralProfile.
    EXPECT_EQ(a.ordinaryFolderRemovalApply, d.route == Route::removalOnly || d.route == Route::removalGeneral) << name;
    EXPECT_EQ(a.folderRemovalProfile.has_value(), d.route == Route::removalOnly) << name;
    EXPECT_EQ(a.folderRemovalGeneralProfile.has_value(), d.route == Route::removalGeneral) << name;
    EXPECT_EQ(a.ordinaryAuthoredTargetApply, d.route == Route::authored) << name;
    EXPECT_FALSE(a.ordinaryDockOrder || a.ordinaryDockExchange || a.ordinaryDockTransfer || a.dockTransferProfile)
        << name;
  }

  // The general removal proposal's operations are those of the single-folder removal:
  // only the single-folder projection failing sends it down the general route.
  EXPECT_EQ(drafts.at("general folder removal").proposal.operations,
            (ReturnedOrderDraftOperationSet{appPlacement, folderCreationOrRemoval, folderMembership}));

  // Each refusal names an approved draft from above and one change to it, or turns off the
  // authored profile. As the unchanged draft was approved, the refusal can be put down to that
  // change.
  struct Refusal {
    const char* name;
    const char* draft;
    std::function<void(RicherLayoutDraftProposal&)> change;
    bool authoredProfile = true;
  };
  // The inner lambda captures `op` by value because it is called later, after `add` has returned
  // and its parameter is gone.
  const auto add = [](reading::ReturnedOrderDraftOperation op) {
    return [op](RicherLayoutDraftProposal& p) { p.operations.insert(op); };
  };
  const std::vector<Refusal> refusals = {
      {"folder name beside an app move", "folder name", add(appPlacement)},
      {"folder name claiming a page the baseline lacks", "folder name",
       [](RicherLayoutDraftProposal& p) { p.changedPageIDs.push_back("page-unknown"); }},
      {"folder intake beside an app move", "folder intake", add(appPlacement)},
      {"single removal beside a rename", "single folder removal", add(folderName)},
      {"general removal beside a Dock order", "general folder removal", add(dockOrder)},
      {"authored target without the profile", "authored target", [](auto&) {}, false},
      {"authored target without source-folder bindings", "authored target",
       [](RicherLayoutDraftProposal& p) {
         // Both sets of bindings are reset, the source-folder bindings and the captured ones, so
         // the proposal cannot pass on the one left behind.
         p.authoredTargetSourceFolderBindings.reset();
         p.authoredTargetCapturedSourceFolderBindings.reset();
       }},
      {"authored target adding an installed app", "authored target", add(inventoryAppAddition)},
      {"authored target with a witness", "authored target",
       [&](RicherLayoutDraftProposal& p) { p.nativeGeometryWitness = testing::nativeWitness(authored.home); }},
  };
  for (const Refusal& r : refusals) {
    const Draft& d = drafts.at(r.draft);
    // Works on a copy, since several refusals start from the same draft and one's change must not
    // carry over into the next.
    RicherLayoutDraftProposal proposal = d.proposal;
    r.change(proposal);
    ApprovalHarness h(d.original.identity, r.authoredProfile);
    EXPECT_FALSE(approveOrLeaveUnchanged(h, d.original, proposal, r.name)) << r.name;
  }
}

TEST(ApplyApprovalTest, RefusalsLeaveTheTransportAsItWas) {
  const testing::DockProfileDraft draft = testing::dockOrderDraft();
  const model::DeviceLayoutState& original = draft.home.state;
  // Each call starts again from the untouched Dock-order proposal, so the rows of the table are
  // independent of each other.
  auto changed = [&](const std::function<void(RicherLayoutDraftProposal&)>& change) {
    RicherLayoutDraftProposal proposal = draft.proposal;
    change(proposal);
    return proposal;
  };
  // Each row has its own `original`, which lets one case present a state from another phone while
  // the proposal stays the same.
  struct Case {
    const char* name;
    RicherLayoutDraftProposal proposal;
    model::DeviceLayoutState original;
    bool authoredProfile = true;
  };
  model::DeviceLayoutState otherPhone = original;
  // A single identity field differs. The harness below is still built with the unchanged identity,
  // so the mismatch lies between the transport and the state handed to it.
  otherPhone.identity.osVersion = "17.6";
  const std::vector<Case> cases = {
      {"source-folder bindings without the authored profile", changed([](auto& p) {
         // Bindings and proposal profile are set together so the proposal presents itself as an
         // authored target; the false at the end of the row turns that profile off in the harness.
         p.authoredTargetSourceFolderBindings.emplace();
         p.authoredTargetProposalProfile = encoders::RicherAuthoredTargetProposalProfile::ordinaryApply;
       }),
       original, false},
      {"page topology without the authored target", changed([](auto& p) { p.operations.insert(pageTopology); }),
       original},
      {"no kinds of change", changed([](auto& p) { p.operations.clear(); }), original},
      {"larger widgets moved by the host",
       changed([](auto& p) { p.widgetPlacementScope = encoders::RicherWidgetPlacementScope::hostOnlyLargerWidgets; }),
       original},
      {"a moved app that is not pinned", changed([](auto& p) { p.changedPositionAppIDs.insert("app.b1"); }), original},
      {"another phone", draft.proposal, otherPhone},
      {"a folder change beside the Dock order", changed([](auto& p) { p.operations.insert(folderName); }), original},
      {"app-only kinds without a pin", changed([](auto& p) {
         // Leaves appPlacement as the sole kind and clears all three kinds of pin: locations,
         // widget locations and app IDs. Had one stayed, the proposal would still have a pin.
         p.operations = {appPlacement};
         p.fixedLocations.clear();
         p.fixedWidgetLocations.clear();
         p.fixedAppIDs.clear();
       }),
       original},
  };
  for (const Case& c : cases) {
    ApprovalHarness h(original.identity, c.authoredProfile);
    // Filled with values a fresh transport does not have, so that a reset on the way to a refusal
    // would be visible.
    h.state().inventorySignatureCaptureID = "capture-earlier";
    h.state().baselineReadCount = 3;
    h.state().inventoryRaw = std::vector<uint8_t>{1, 2};
    const DedicatedModernApplyTransport::State before = h.state();
    EXPECT_FALSE(h.transport.approve(c.original, c.proposal)) << c.name;
    // Equality of the whole state also proves that no approval, candidate pin or new capture ID
    // was recorded along the way.
    EXPECT_EQ(h.state(), before) << c.name;
  }
}

TEST(ApplyApprovalTest, AnApprovalSpentOnAWriteIsNotGivenAgain) {
  const testing::DockProfileDraft draft = testing::dockOrderDraft();
  ApprovalHarness h(draft.home.state.identity);
  ASSERT_TRUE(h.transport.approve(draft.home.state, draft.proposal));
  // Both counters are set above zero so that the second approval can be seen to restart them; on
  // zeros the checks below would prove nothing.
  h.state().baselineReadCount = 2;
  h.state().expectedPostWriteReadbackCount = 1;
  ASSERT_TRUE(h.transport.approve(draft.home.state, draft.proposal));  // before a write: restarts the counters
  EXPECT_EQ(h.state().baselineReadCount, 0);
  EXPECT_EQ(h.state().expectedPostWriteReadbackCount, 0);

  // This flag makes the difference. The same state and proposal were approved twice above, and
  // with the flag set the third request is refused.
  h.state().writeAttempted = true;
  h.state().baselineReadCount = 2;
  // Taken after the flag and the counter are set. The refusal must leave the count at 2, where an
  // approval would have set it to 0.
  const DedicatedModernApplyTransport::State spent = h.state();
  EXPECT_FALSE(h.transport.approve(draft.home.state, draft.proposal));
  EXPECT_EQ(h.state(), spent);

  // Another proposal starts a new cycle.
  const testing::DockProfileDraft exchange = testing::dockExchangeDraft();
  // The harness was built with the first draft's identity, so this works only because both
  // fixtures describe the same phone.
  ASSERT_TRUE(h.transport.approve(exchange.home.state, exchange.proposal));
  // The test did not clear the flag itself, so the approval of a different proposal must have done
  // so.
  EXPECT_FALSE(h.state().writeAttempted);
}

TEST(ApplyApprovalTest, ACaptureKeepsItsEvidenceAndAnotherDropsIt) {
  const testing::DockProfileDraft draft = testing::dockOrderDraft();
  const std::string capture = draft.proposal.sourceCaptureID;
  struct Case {
    const char* name;
    // The capture that the held evidence is filed under. It is the one thing that varies between
    // the rows; `kept` says whether the evidence must survive approval.
    std::string heldCapture;
    bool kept;
  };
  const std::vector<Case> cases = {{"same capture", capture, true}, {"another capture", "capture-earlier", false}};
  for (const Case& c : cases) {
    ApprovalHarness h(draft.home.state.identity);
    InventorySignature signature;
    // Gives the signature some content of its own, so it is not just a default value.
    signature.metadata = {1};
    h.state().inventorySignature = signature;
    // Evidence is keyed by the icon state's bytes together with an optional second part, left
    // empty here. One entry is enough to tell kept from dropped by the size of the map.
    h.state().homeScreenEvidence[{draft.home.state.iconState.vector(), std::nullopt}] = signature.homeScreen;
    h.state().inventorySignatureCaptureID = c.heldCapture;
    h.state().inventoryRaw = std::vector<uint8_t>{1};
    // The verified pins are set with their capture ID and the icon state they were verified on,
    // for apps and for widgets, so the test can see whether each group is dropped along with its
    // capture.
    h.state().lastVerifiedHomePins = NormalizedPinMap{{"app.a1", {"page", 0}}};
    h.state().lastVerifiedHomePinsCaptureID = c.heldCapture;
    h.state().lastVerifiedHomePinsState = draft.home.state.iconState.vector();
    h.state().lastVerifiedWidgetPins = NormalizedPinMap{{"widget.clock", {"page", 2}}};
    h.state().lastVerifiedWidgetPinsCaptureID = c.heldCapture;
    h.state().lastVerifiedWidgetPinsState = draft.home.state.iconState.vector();

    ASSERT_TRUE(h.transport.approve(draft.home.state, draft.proposal)) << c.name;
    // The raw inventory goes in both cases, even when the capture is the same; the signature and
    // the verified pins follow `kept`.
    EXPECT_FALSE(h.state().inventoryRaw) << c.name;
    // Both rows end with the proposal's capture: the first had it already, the second moves on
    // from "capture-earlier".
    EXPECT_EQ(h.state().inventorySignatureCaptureID, capture) << c.name;
    EXPECT_EQ(h.state().inventorySignature.has_value(), c.kept) << c.name;
    // With the same capture the one entry put in above remains, giving 1; with another capture the
    // map must be empty.
    EXPECT_EQ(h.state().homeScreenEvidence.size(), c.kept ? 1u : 0u) << c.name;
    EXPECT_EQ(h.state().lastVerifiedHomePins.has_value(), c.kept) << c.name;
    EXPECT_EQ(h.state().lastVerifiedHomePinsState.has_value(), c.kept) << c.name;
    EXPECT_EQ(h.state().lastVerifiedWidgetPins.has_value(), c.kept) << c.name;
    EXPECT_EQ(h.state().lastVerifiedWidgetPinsCaptureID.has_value(), c.kept) << c.name;
  }
}

}  // namespace
}  // namespace tessaloom::apply
