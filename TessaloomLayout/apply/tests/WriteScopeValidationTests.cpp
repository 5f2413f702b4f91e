// The decisions around a write: the two scope validations and the read-back states they
// accept, the returned-order plan (which the dedicated transport never takes), the
// raw-target check, the state check, and the binding of a Read's installed apps to its
// retained initial Read.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ApplyProposalFixtures.h"
#include "test-support/DockProfileFixtures.h"
#include "test-support/FolderBindingFixtures.h"
#include "test-support/FolderIntakeFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/RicherAcceptanceFixtures.h"
#include "test-support/ScriptedCoordinator.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"
#include "test-support/WritePlanFixtures.h"

namespace tessaloom::apply {
namespace {

using encoders::RicherLayoutDraftProposal;
using model::ApplyRecoveryError;
using model::DeviceLayoutState;
using model::Item;
using model::Layout;
using reading::ReturnedOrderDraftOperationSet;
using ErrorCase = model::ApplyRecoveryErrorCase;
using IconStates = std::vector<IconStateBytes>;
using enum reading::ReturnedOrderDraftOperation;

// An empty result means the call finished without throwing, so one comparison against the expected
// case covers accepted and refused rows alike.
std::optional<ErrorCase> refusal(const std::function<void()>& call) {
  return testing::thrownErrorCase<ApplyRecoveryError>(call);
}

// The coordinator answers with model::Bytes while the fixtures hold IconStateBytes. Comparing the
// converted lists is a comparison of exact bytes and order, so a state rewritten as XML counts as
// a different element here even though it is the same property list.
std::vector<model::Bytes> asBytes(const IconStates& states) { return {states.begin(), states.end()}; }

// Another icon state of the phone: the Dock's first two apps trade places.
IconStateBytes dockSwapped(const DeviceLayoutState& state) {
  // List 0 of the icon state is the Dock and the lists after it are the pages. A swap changes the
  // order without adding or losing an item, which keeps the result a valid arrangement of the same
  // phone.
  return testing::withIconStateLists(
             state, [](plist::Array& root) { std::swap(testing::listAt(root, 0)[0], testing::listAt(root, 0)[1]); })
      .iconState.vector();
}

// The same icon state written as XML: other bytes, the same property list.
IconStateBytes asXml(const model::Bytes& iconState) { return plist::writeXml(plist::read(iconState.span())); }

// --- The richer scope ---

// What a validation ends with: a refusal, or the read-back states it accepts.
struct Outcome {
  // Empty for an accepted validation. When it is set, `states` stays empty, because a call that
  // throws returns nothing to compare.
  std::optional<ErrorCase> error;
  IconStates states;
};
// The empty list matches the loops' local `states`, which a throwing call never assigns.
Outcome refused(ErrorCase error) { return {error, {}}; }
Outcome accepted(IconStates states) { return {std::nullopt, std::move(states)}; }

// The two path flags of a richer proposal.
struct PathFlags {
  // Passed as the third argument of validateRicherScope, with `generalRemoval` as the fourth. Both
  // off is the strictest combination in the tables below.
  bool authored = false;
  bool generalRemoval = false;
};
constexpr PathFlags kPlain{};
constexpr PathFlags kAuthored{true, false};
constexpr PathFlags kGeneralRemoval{false, true};

// What the scripted transport is made to answer.
using Script = std::function<void(testing::ScriptedWriteTransport&)>;
// The states a richer write may be read back as.
Script readbackStates(IconStates states) {
  // The list is captured by value because the script runs later, from the case table, when the
  // argument of this function is long gone.
  return [states](testing::ScriptedWriteTransport& t) { t.acceptableReadback = states; };
}
// The states a returned-order or raw write may come back as.
Script returnedStates(IconStates states) {
  // Sets `expectedReturned`, which is separate from the `acceptableReadback` of richer writes, so
  // a script built for one scope has no bearing on the other's list.
  return [states](testing::ScriptedWriteTransport& t) { t.expectedReturned = states; };
}

TEST(WriteScopeValidationTest, RicherScopeAdmitsKindsPinsAndReadbackStates) {
  // One valid proposal serves all rows. Each row edits its own copy in a single respect, so a
  // refusal can be traced to that edit. The references below point into this object, which
  // therefore has to outlive the table.
  const testing::ApplyProposal move = testing::applyProposal("app move");
  const DeviceLayoutState& start = move.home.state;
  const IconStateBytes& expected = move.proposal.expectedReturnedOrder;
  const IconStateBytes& unchanged = start.iconState.vector();
  const IconStateBytes other = dockSwapped(start);

  using Edit = std::function<void(RicherLayoutDraftProposal&)>;
  // Leaves the proposal as the fixture built it, for the rows in which only the transport's answer
  // varies.
  const Edit asEncoded = [](auto&) {};
  // The phone's own order, moving only the widget "w" by its pin.
  const Edit unchangedOrder = [&](auto& p) {
    // With the expected order equal to the phone's own, the order itself shows no change, and the
    // validation has to find one in the moved IDs or the pins.
    p.expectedReturnedOrder = unchanged;
    p.operations = {widgetPlacement};
    // The fixture moves an app. Were its ID left here, the proposal would still count as a change,
    // as the row with an app moved by its pin shows.
    p.changedPositionAppIDs.clear();
    p.fixedWidgetLocations = {{"w", "widget.w", "page", {0, 0, 2, 2}, 0}};
  };
  // Adds just the moved widget's ID to the previous edit. The pin alone ends in noChanges and the
  // pin with this ID is accepted, so it is the ID that marks the move.
  const Edit widgetMoved = [&](auto& p) {
    unchangedOrder(p);
    p.changedPositionWidgetIDs = {"w"};
  };
  // The phone's own order, with an existing folder pinned as an authored target pins it.
  const Edit folderPinned = [&](auto& p) {
    unchangedOrder(p);
    // Replaces the widget kind set by the previous edit, whose widget pin stays in place. Two rows
    // use this edit and differ only in the authored flag: with it the folder pin counts as a
    // change, without it the result is noChanges.
    p.operations = {existingFolderPlacement};
    p.fixedFolderLocations = {{"folder", testing::uuidText(7), "page", 0, 1, 1, {}}};
    p.authoredTargetSourceFolderBindings = std::vector<encoders::RicherLayoutDraftSourceFolderRecordBinding>{};
  };
  struct Case {
    const char* name;
    Edit edit;
    PathFlags flags;
    Script transport;
    Outcome outcome;
  };
  // An empty script leaves the transport at its defaults. The read-back rows fix these rules: one
  // or two states pass, none or three do not; the first must be the expected order as a property
  // list, so its XML form passes; and the caller gets the states back in the bytes and order
  // given. The phone's earlier state is refused when the order changes, since reading it back
  // could not tell a finished write from none, but it is accepted when the expected order is that
  // very state.
  const std::vector<Case> cases = {
      {"as encoded", asEncoded, kPlain, {}, accepted({expected})},
      {"no kind of change",
       [](auto& p) { p.operations.clear(); },
       kPlain,
       {},
       refused(ErrorCase::unsupportedDraftOperation)},
      {"a folder created outside the general removal",
       [](auto& p) { p.operations.insert(folderCreationOrRemoval); },
       kPlain,
       {},
       refused(ErrorCase::unsupportedDraftOperation)},
      {"a folder created by the general removal",
       [](auto& p) { p.operations.insert(folderCreationOrRemoval); },
       kGeneralRemoval,
       {},
       accepted({expected})},
      {"an installed app added, even to an authored target",
       [](auto& p) { p.operations.insert(inventoryAppAddition); },
       {true, true},
       {},
       refused(ErrorCase::unsupportedDraftOperation)},
      {"a moved app left unpinned",
       [](auto& p) { p.fixedAppIDs.erase(*p.changedPositionAppIDs.begin()); },
       kPlain,
       {},
       refused(ErrorCase::unsupportedDraftOperation)},
      {"a moved widget left unpinned",
       [](auto& p) { p.changedPositionWidgetIDs.insert("widget.unpinned"); },
       kPlain,
       {},
       refused(ErrorCase::unsupportedDraftOperation)},
      {"a payload that is no property list",
       [](auto& p) {
         // The kinds and pins remain valid, so the payload alone causes this refusal, and it is
         // reported as invalidState rather than as an unsupported operation.
         p.modernWirePayload = {'n', 'o'};
       },
       kPlain,
       {},
       refused(ErrorCase::invalidState)},
      {"the transport declines", asEncoded, kPlain, [](auto& t) { t.approval = false; },
       refused(ErrorCase::unsupportedTransport)},
      {"no read-back state", asEncoded, kPlain, readbackStates({}), refused(ErrorCase::invalidState)},
      {"three read-back states", asEncoded, kPlain, readbackStates({expected, other, other}),
       refused(ErrorCase::invalidState)},
      {"the first state is not the expected order", asEncoded, kPlain, readbackStates({other, expected}),
       refused(ErrorCase::invalidState)},
      {"a state that is the phone before the write", asEncoded, kPlain,
       readbackStates({expected, asXml(start.iconState)}), refused(ErrorCase::invalidState)},
      {"two states in the order given", asEncoded, kPlain, readbackStates({asXml(model::Bytes(expected)), other}),
       accepted({asXml(model::Bytes(expected)), other})},
      {"the phone's own order and no widget moved", unchangedOrder, kPlain, {}, refused(ErrorCase::noChanges)},
      {"the phone's own order and a pinned widget moved", widgetMoved, kPlain, {}, accepted({unchanged})},
      {"the phone's own order and an app moved by its pin",
       [&](auto& p) { p.expectedReturnedOrder = unchanged; },
       kPlain,
       {},
       accepted({unchanged})},
      {"the phone's own order and an authored target's existing folder pinned",
       folderPinned,
       kAuthored,
       {},
       accepted({unchanged})},
      {"the same folder pin without the authored target", folderPinned, kPlain, {}, refused(ErrorCase::noChanges)},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new coordinator for each row keeps one row's script and recorded approvals from reaching
    // the next.
    testing::ScriptedCoordinator h;
    // Calling an empty std::function throws std::bad_function_call, so rows without a script have
    // to skip this.
    if (c.transport) c.transport(h.transport);
    RicherLayoutDraftProposal proposal = move.proposal;
    c.edit(proposal);
    std::vector<model::Bytes> states;
    EXPECT_EQ(refusal([&] {
                states = h.coordinator.validateRicherScope(start, proposal, c.flags.authored, c.flags.generalRemoval);
              }),
              c.outcome.error);
    // Checked for refused rows too, where it confirms that nothing was assigned before the throw.
    EXPECT_EQ(states, asBytes(c.outcome.states));
    // A proposal refused on its own never reaches the transport.
    if (c.outcome.error == ErrorCase::unsupportedDraftOperation || c.outcome.error == ErrorCase::noChanges) {
      // Limited to these two cases because other refusals, such as a declined approval or a wrong
      // read-back list, can only arise once the transport has been asked.
      EXPECT_TRUE(h.transport.approvedProposals.empty());
    }
  }
}

TEST(WriteScopeValidationTest, TheDedicatedTransportAcceptsOnlyTheProposalItApproved) {
  const testing::ApplyProposal move = testing::applyProposal("app move");
  // Built with the identity of the phone that the proposal was made for, so the device is no
  // reason for a refusal here.
  testing::DedicatedPlanCoordinator h(move.home.state.identity);
  EXPECT_EQ(h.coordinator.validateRicherScope(move.home.state, move.proposal, false, false),
            asBytes({move.proposal.expectedReturnedOrder}));

  // Larger widgets moved outside an authored target: the transport refuses and keeps the
  // earlier approval.
  RicherLayoutDraftProposal moved = move.proposal;
  // The only difference from the approved proposal. Together with the authored flag being false it
  // produces the refusal below.
  moved.widgetPlacementScope = encoders::RicherWidgetPlacementScope::hostOnlyLargerWidgets;
  EXPECT_EQ(refusal([&] { h.coordinator.validateRicherScope(move.home.state, moved, false, false); }),
            ErrorCase::unsupportedTransport);
  // The approval is compared with the first proposal, not with `moved`. A refused proposal that
  // replaced or cleared it would change what the transport is prepared to write.
  EXPECT_EQ(h.transport.state().approval->proposal, move.proposal);
}

// --- The returned-order scope ---

TEST(WriteScopeValidationTest, ReturnedOrderScopeTakesOnlyWhatTheTransportWrites) {
  const testing::ApplyProposal move = testing::applyProposal("app move");
  const DeviceLayoutState& start = move.home.state;
  const IconStateBytes target = dockSwapped(start);
  // The app move's expected order serves here merely as a second valid state that differs from the
  // target. No row writes it.
  const IconStateBytes other = move.proposal.expectedReturnedOrder;
  // Rows that take this scope ask for a single kind which the returned order can carry, so their
  // outcome depends on the target and the transport.
  const WriteScope dockOrderOnly = WriteScope::returnedDraft({dockOrder});

  struct Case {
    const char* name;
    WriteScope scope;
    IconStateBytes target;
    Script transport;
    Outcome outcome;
  };
  // Returned drafts and raw states each need their own support flag on the transport. The state
  // rules match those of the richer scope: one or two states, the target first, compared as
  // property lists, and not the phone's earlier state. A target equal to the phone's state is
  // noChanges even when its bytes differ, as the XML row shows.
  const std::vector<Case> cases = {
      {"a returned draft", dockOrderOnly, target, {}, accepted({target})},
      {"a raw icon state", WriteScope::raw(), target, {}, accepted({target})},
      {"no kind of change", WriteScope::returnedDraft({}), target, {}, refused(ErrorCase::unsupportedDraftOperation)},
      {"a kind the returned order cannot carry",
       WriteScope::returnedDraft({dockOrder, appPlacement}),
       target,
       {},
       refused(ErrorCase::unsupportedDraftOperation)},
      {"a richer proposal",
       WriteScope::richerDraft(move.proposal),
       target,
       {},
       refused(ErrorCase::unsupportedDraftOperation)},
      {"the transport writes no returned order", dockOrderOnly, target,
       [](auto& t) { t.returnedOrderWriteSupported = false; }, refused(ErrorCase::unsupportedTransport)},
      {"the transport writes no raw state", WriteScope::raw(), target, [](auto& t) { t.rawWriteSupported = false; },
       refused(ErrorCase::unsupportedTransport)},
      {"the phone's own state in other bytes",
       WriteScope::raw(),
       asXml(start.iconState),
       {},
       refused(ErrorCase::noChanges)},
      {"no state to expect back", WriteScope::raw(), target, returnedStates({}), refused(ErrorCase::invalidState)},
      {"three states", WriteScope::raw(), target, returnedStates({target, other, other}),
       refused(ErrorCase::invalidState)},
      {"the first state is not the target", WriteScope::raw(), target, returnedStates({other, target}),
       refused(ErrorCase::invalidState)},
      {"a state that is the phone before the write", dockOrderOnly, target,
       returnedStates({target, start.iconState.vector()}), refused(ErrorCase::invalidState)},
      {"two states in the order given", dockOrderOnly, target, returnedStates({asXml(model::Bytes(target)), other}),
       accepted({asXml(model::Bytes(target)), other})},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As in the richer test, the transport is scripted afresh for each row, so a support flag
    // switched off in one row is on again in the next.
    testing::ScriptedCoordinator h;
    if (c.transport) c.transport(h.transport);
    std::vector<model::Bytes> states;
    EXPECT_EQ(
        refusal([&] { states = h.coordinator.validateReturnedOrderScope(start, model::Bytes(c.target), c.scope); }),
        c.outcome.error);
    EXPECT_EQ(states, asBytes(c.outcome.states));
  }
}

// --- The returned-order plan ---

struct ReturnedOrderScene {
  // Holds the captured device state and the Read made from the same Home Screen. Planning takes
  // both and compares the draft with them.
  testing::CapturedHomeScreen home;
  Layout draft;
};

// On the folder intake Home Screen (no App Bank), on the Apply iOS.
ReturnedOrderScene returnedOrderScene(const std::function<void(Layout&)>& edit) {
  ReturnedOrderScene s{testing::onApplyIOS(testing::folderIntakeScene(8).home), {}};
  // The draft begins as a copy of the Read, so `edit` is the whole difference between them. Lists
  // are changed through edit(), which leaves the Read's shared lists as they were.
  s.draft = s.home.read;
  edit(s.draft);
  return s;
}

// The Dock's first two apps trade places.
void swapDockApps(Layout& draft) { std::swap(draft.dock.edit()[0], draft.dock.edit()[1]); }

TEST(WriteScopeValidationTest, ReturnedOrderPlan) {
  const ReturnedOrderScene swapped = returnedOrderScene(swapDockApps);
  {
    SCOPED_TRACE("a transport that writes returned orders");
    testing::ScriptedCoordinator h;
    const ReturnedOrderWritePlan plan =
        h.coordinator.planReturnedOrderWrite(swapped.home.state, swapped.home.read, swapped.draft);
    // The kinds are derived from the difference between Read and draft. Two Dock apps trading
    // places has to yield dockOrder and nothing else, or the scope check would judge the wrong
    // set.
    EXPECT_EQ(plan.proposal.profile.operations, ReturnedOrderDraftOperationSet{dockOrder});
    EXPECT_EQ(plan.baseState, swapped.home.state);
    // With the transport's default answer the plan accepts one read-back state, the icon state it
    // is about to write.
    EXPECT_EQ(plan.acceptableReadbackStates, std::vector<model::Bytes>{model::Bytes(plan.proposal.iconState)});
    // Asking for the proposal alone has to give the same result as the full plan, so that what is
    // shown and what is written cannot drift apart.
    EXPECT_EQ(h.coordinator.returnedOrderApplyProposal(swapped.home.state, swapped.home.read, swapped.draft),
              plan.proposal);
  }

  const ReturnedOrderScene pagesSwapped =
      returnedOrderScene([](Layout& d) { std::swap(d.pages.edit()[0], d.pages.edit()[1]); });
  struct Case {
    const char* name;
    ReturnedOrderScene scene;
    // Chooses the coordinator for the row. `arrange` is called only in the scripted branch, so a
    // row that sets this flag must not rely on it.
    bool dedicated;
    ErrorCase error;
    // Runs just before the call and may change the coordinator's state or the original device
    // state. The default is empty, which the loop tests for.
    std::function<void(ApplyRecoveryCoordinator::State&, DeviceLayoutState&)> arrange = {};
  };
  const std::vector<Case> cases = {
      {"the dedicated transport", swapped, true, ErrorCase::unsupportedTransport},
      {"a page moved, which the returned order cannot carry", pagesSwapped, false,
       ErrorCase::unsupportedDraftOperation},
      {"another operation runs", swapped, false, ErrorCase::busy, [](auto& state, auto&) { state.running = true; }},
      {"the Read of another phone", swapped, false, ErrorCase::wrongDevice,
       [](auto&, auto& original) { original.identity.identifier = "00008110-0000000000000000"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since `arrange` may rewrite the identity. The Read and the draft keep the scene's
    // own, which is how the row with another phone gets its mismatch.
    DeviceLayoutState original = c.scene.home.state;
    std::optional<ErrorCase> error;
    if (c.dedicated) {
      // The identity matches the original state, so the unsupportedTransport result comes from the
      // kind of transport and not from a wrong device.
      testing::DedicatedPlanCoordinator h(original.identity);
      error = refusal([&] { h.coordinator.returnedOrderApplyProposal(original, c.scene.home.read, c.scene.draft); });
    } else {
      testing::ScriptedCoordinator h;
      // Has to come before the call: it sets up the running operation or the foreign identity that
      // the refusal depends on.
      if (c.arrange) c.arrange(h.coordinator.stateForTesting(), original);
      error = refusal([&] { h.coordinator.returnedOrderApplyProposal(original, c.scene.home.read, c.scene.draft); });
    }
    EXPECT_EQ(error, c.error);
  }
}

// --- The raw target ---

TEST(WriteScopeValidationTest, ARawTargetMayOnlyRearrangeWhatThePhoneHas) {
  const DeviceLayoutState start = testing::folderIntakeScene(8).home.state;
  using Edit = std::function<void(plist::Array&)>;
  // Page 0 holds app.a1, app.a2 and the widget; page 1 app.b1, "Tools", app.b2, app.x.
  struct Case {
    const char* name;
    // A function rather than a value, so each target is built while its own row runs, under that
    // row's trace.
    std::function<IconStateBytes()> target;
    std::optional<ErrorCase> error;
  };
  const auto edited = [&](Edit edit) {
    // Every call starts again from `start`, so edits do not pile up. `edit` is copied into the
    // lambda because the parameter ends with this helper, while `start` outlives the table and is
    // held by reference.
    return [&start, edit] { return testing::withIconStateLists(start, edit).iconState.vector(); };
  };
  // Root list 0 is the Dock, so page n is list n + 1: list 1 is page 0 and list 2 is page 1. Order
  // and folder names may change. Dropping an item or renaming an app is contentChanged, whereas a
  // duplicate, a missing page list or unreadable bytes is invalidState.
  const std::vector<Case> cases = {
      {"a folder renamed", edited([](plist::Array& root) {
         // Entry 1 of list 2 is the folder "Tools", the second item of page 1.
         testing::recordAt(testing::listAt(root, 2), 1).set("displayName", plist::Value("Kit"));
       }),
       std::nullopt},
      {"apps reordered",
       edited([](plist::Array& root) { std::swap(testing::listAt(root, 1)[0], testing::listAt(root, 1)[1]); }),
       std::nullopt},
      {"a widget dropped", edited([](plist::Array& root) { testing::listAt(root, 1).pop_back(); }),
       ErrorCase::contentChanged},
      {"an app renamed", edited([](plist::Array& root) {
         // The same field as in the folder row, but on app.a1. The name of an app counts as
         // content, so changing it is refused.
         testing::recordAt(testing::listAt(root, 1), 0).set("displayName", plist::Value("Other"));
       }),
       ErrorCase::contentChanged},
      {"an app twice",
       edited([](plist::Array& root) { testing::listAt(root, 3).push_back(testing::listAt(root, 1)[0]); }),
       ErrorCase::invalidState},
      {"the Dock alone", edited([](plist::Array& root) { root.resize(1); }), ErrorCase::invalidState},
      {"no property list",
       [] {
         return IconStateBytes{'n', 'o'};
       },
       ErrorCase::invalidState},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal([&] { ApplyRecoveryCoordinator::validateRawTarget(start, model::Bytes(c.target())); }), c.error);
  }

  DeviceLayoutState unnamed = start;
  // The identifier stays, and the target is the phone's own icon state. The missing build is
  // enough to end in wrongDevice.
  unnamed.identity.osBuild.clear();
  EXPECT_EQ(refusal([&] { ApplyRecoveryCoordinator::validateRawTarget(unnamed, start.iconState); }),
            ErrorCase::wrongDevice);
}

// --- The state check ---

TEST(WriteScopeValidationTest, AFreshReadMustShowTheSamePhoneAndHomeScreen) {
  const DeviceLayoutState expected = testing::folderIntakeScene(8).home.state;
  struct Case {
    const char* name;
    std::function<void(DeviceLayoutState&)> edit;
    std::optional<ErrorCase> error;
  };
  // A different identity, even in the build alone, is wrongDevice. The same phone with another
  // order or other metrics is staleState. An icon state that cannot be read is invalidState, so it
  // is not mistaken for a changed Home Screen.
  const std::vector<Case> cases = {
      {"read again later, in other bytes",
       [](auto& s) {
         // Replaces the whole state, so the rewriting as XML has to follow it. The row shows that
         // neither the time of the Read nor the encoding of the icon state takes part in the
         // comparison.
         s = testing::readAgain(s, 30);
         s.iconState = model::Bytes(asXml(s.iconState));
       },
       std::nullopt},
      {"another build with the same Home Screen", [](auto& s) { s.identity.osBuild = "21F90"; },
       ErrorCase::wrongDevice},
      {"another phone", [](auto& s) { s.identity.identifier = "00008110-0000000000000000"; }, ErrorCase::wrongDevice},
      {"another Home Screen", [](auto& s) { s.iconState = model::Bytes(dockSwapped(s)); }, ErrorCase::staleState},
      {"other metrics", [](auto& s) { s = testing::withMetrics(s, testing::springboard::metrics(4, 5, 4)); },
       ErrorCase::staleState},
      {"an icon state the transport cannot read", [](auto& s) { s.iconState = model::Bytes::fromString("no"); },
       ErrorCase::invalidState},
  };
  // Shared by all rows, as no row scripts the transport or changes the coordinator's state; they
  // vary only the observed state passed in.
  testing::ScriptedCoordinator h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceLayoutState observed = expected;
    c.edit(observed);
    EXPECT_EQ(refusal([&] { h.coordinator.requireSameState(expected, observed); }), c.error);
  }
}

// --- The Read's installed apps and its initial Read ---

TEST(WriteScopeValidationTest, AReadsInstalledAppsJoinItsRetainedInitialRead) {
  const Layout read = testing::folderIntakeScene(8).home.read;  // with an installed-app inventory
  // Derived from the same Read that is passed in later, so the retained record and the Read agree
  // until a row edits the Read.
  const DeviceLayoutState state = model::capturedDeviceLayoutState(read);
  const std::string& captureID = read.acquisition->captureID;

  struct Case {
    const char* name;
    std::function<void(model::AcquisitionProvenance&)> edit;
    ErrorCase error;
  };
  const std::vector<Case> cases = {
      {"no capture ID", [](auto& a) { a.captureID.clear(); }, ErrorCase::initialReadInventoryUnavailable},
      {"no installed-app inventory", [](auto& a) { a.installedAppInventory.reset(); },
       ErrorCase::initialReadInventoryUnavailable},
      {"a build other than the capture metadata's", [](auto& a) { a.osBuild = "21F90"; }, ErrorCase::wrongDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedCoordinator h;
    // Saved without an inventory, so there is something left to join. Going through inner() keeps
    // this setup out of `calls`, which the checks below read.
    h.store.inner().saveInitialRead(state, captureID, std::nullopt);
    Layout changed = read;
    // Edits only the copy. The store still holds the initial Read under the original capture ID,
    // so a missing record cannot be the cause of the refusal.
    c.edit(*changed.acquisition);
    EXPECT_EQ(refusal([&] { h.coordinator.deviceLayoutStateOfCapture(changed); }), c.error);
    // The Read is checked before the store is used, so a refused one leaves the retained record
    // untouched.
    EXPECT_TRUE(h.store.calls.empty());
  }

  testing::ScriptedCoordinator h;
  h.store.inner().saveInitialRead(state, captureID, std::nullopt);
  const stores::LayoutRecoverySnapshot snapshot = h.coordinator.deviceLayoutStateOfCapture(read);
  EXPECT_EQ(snapshot.original, state);
  EXPECT_EQ(snapshot.purpose, stores::LayoutRecoverySnapshotPurpose::initialRead);
  EXPECT_EQ(snapshot.captureID, captureID);
  // The record was saved with no inventory, so this value can only have come from the Read passed
  // in.
  EXPECT_EQ(snapshot.installedAppInventory, read.acquisition->installedAppInventory);
  // A single store call is expected. The join extends the retained record in one step instead of
  // loading it and saving it again.
  EXPECT_EQ(h.store.calls, std::vector<std::string>{"augmentInitialRead " + captureID});
  // Reading the record back shows that the joined inventory was stored and not merely returned.
  EXPECT_EQ(h.store.inner().initialReadSnapshot(state.identity, captureID), snapshot);

  // Without a retained initial Read the store's refusal passes unchanged.
  testing::ScriptedCoordinator unretained;
  // Looks for the store's own error type. The `refusal` helper expects ApplyRecoveryError and does
  // not fit here.
  EXPECT_EQ(testing::thrownErrorCase<stores::RecoverySnapshotStoreError>(
                [&] { unretained.coordinator.deviceLayoutStateOfCapture(read); }),
            stores::RecoverySnapshotStoreErrorCase::initialReadUnavailableForAugmentation);
}

}  // namespace
}  // namespace tessaloom::apply
