// The recovery coordinator's own state and the operations around a Read: accepting a Read
// and its initial-Read snapshot, the session checks, blank pages, the phone OS check, the
// verified baseline and read-back matching; and building the application's coordinator.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "TessaloomLayout/worker-digests/DedicatedApplyRecoveryCoordinator.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ApplyProposalFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/ScriptedCoordinator.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"

namespace tessaloom::apply {
namespace {

namespace fs = std::filesystem;
using model::ApplyRecoveryError;
using model::Item;
using stores::LayoutRecoverySnapshot;
using stores::LayoutRecoverySnapshotPurpose;
using testing::at;
using testing::CapturedHomeScreen;
using testing::LayoutBuilder;
using testing::ScriptedCoordinator;
using testing::ScriptedRecoveryStore;
using ErrorCase = model::ApplyRecoveryErrorCase;
using StoreCase = stores::RecoverySnapshotStoreErrorCase;

// Answers the case of the apply error a call throws, or nothing when it returns normally, so one
// comparison covers both outcomes.
template <class F>
std::optional<ErrorCase> applyErrorOf(F&& call) {
  return testing::thrownErrorCase<ApplyRecoveryError>(std::forward<F>(call));
}

model::Bytes binaryOf(const plist::Value& value) { return model::Bytes(plist::writeBinary(value)); }
// Reads the bytes and writes them again as XML: the values stay the same while the bytes differ.
// The tests use it to show that states are compared by content.
model::Bytes xmlOf(const model::Bytes& bytes) { return model::Bytes(plist::writeXml(plist::read(bytes))); }
const model::Bytes kNotAPropertyList = model::Bytes::fromString("not a property list");

// --- Accepting a Read ---

struct InitialReadCase {
  std::string name;
  // Spoils one part of a capture that would otherwise be accepted, so the expected error can be
  // put down to that part alone.
  std::function<void(CapturedHomeScreen&)> edit;
  ErrorCase expected;
};

TEST(ApplyRecoveryCoordinatorTest, RecordInitialReadRefusesAStateTheReadDidNotCapture) {
  const auto metadata = [](plist::Value value) {
    // The value is captured by copy because the returned edit runs after the local value in
    // metadataWithID is gone.
    return [value](CapturedHomeScreen& home) { home.read.acquisition->captureMetadata = binaryOf(value); };
  };
  const auto metadataWithID = [&](plist::Value id) {
    plist::Value value = testing::makeCaptureMetadata();
    value.asDictionary()->set("UniqueDeviceID", std::move(id));
    return metadata(value);
  };
  // The cases fall into three groups. A capture that disagrees with the state is stale, metadata
  // that does not name this very phone is the wrong device, and bytes that cannot be parsed are an
  // invalid state. The identifier is compared with its letter case, so 1a2b does not equal 1A2B.
  const std::vector<InitialReadCase> cases = {
      {"no acquisition", [](auto& home) { home.read.acquisition.reset(); }, ErrorCase::staleState},
      {"format version 1", [](auto& home) { home.read.acquisition->formatVersion = "1"; }, ErrorCase::staleState},
      {"another source", [](auto& home) { home.read.acquisition->source = "Finder"; }, ErrorCase::staleState},
      {"another icon state", [](auto& home) { home.state.iconState = binaryOf(testing::smallIconState()); },
       ErrorCase::staleState},
      {"other metrics",
       [](auto& home) { home.state.metrics = binaryOf(plist::Value(testing::springboard::metrics(4, 5, 4))); },
       ErrorCase::staleState},
      {"no model", [](auto& home) { home.read.acquisition->deviceModel.reset(); }, ErrorCase::staleState},
      {"another build", [](auto& home) { home.state.identity.osBuild = "21F80"; }, ErrorCase::staleState},
      {"another iOS version", [](auto& home) { home.state.identity.osVersion = "17.6"; }, ErrorCase::staleState},
      {"identifier in other letter case", metadataWithID(plist::Value("00008110-001a2b3c4d5e801e")),
       ErrorCase::wrongDevice},
      {"identifier a number", metadataWithID(plist::Value::integer(8110)), ErrorCase::wrongDevice},
      {"metadata not a dictionary", metadata(plist::Value(plist::Array{})), ErrorCase::wrongDevice},
      {"metadata without identifier", metadata(plist::Value(plist::Dictionary{})), ErrorCase::wrongDevice},
      // A parse failure ends the check as itself, never as another phone.
      {"metadata not a property list", [](auto& home) { home.read.acquisition->captureMetadata = kNotAPropertyList; },
       ErrorCase::invalidState},
      {"icon state not a property list", [](auto& home) { home.state.iconState = kNotAPropertyList; },
       ErrorCase::invalidState},
  };
  for (const InitialReadCase& c : cases) {
    // A fresh coordinator and capture for every case keep one edit from leaking into the next.
    ScriptedCoordinator harness;
    CapturedHomeScreen home = testing::applyCapture();
    c.edit(home);
    EXPECT_EQ(applyErrorOf([&] { harness.coordinator.recordInitialRead(home.state, home.read); }), c.expected)
        << c.name;
    // The checks come before any store access, so a refused Read leaves no snapshot behind.
    EXPECT_TRUE(harness.store.calls.empty()) << c.name;
  }
}

TEST(ApplyRecoveryCoordinatorTest, RecordInitialReadRetainsTheCapturesSnapshotOnce) {
  ScriptedCoordinator harness;
  CapturedHomeScreen home = testing::applyCapture();
  // The inventory is optional in a capture. It is set here to show that it travels into the
  // snapshot.
  home.read.acquisition->installedAppInventory = binaryOf(plist::Value(plist::Array{}));
  // The same property lists in another encoding are the same capture.
  model::DeviceLayoutState state = home.state;
  // Only the state handed in becomes XML; the acquisition keeps its own encoding. A bytewise check
  // would refuse this pair as stale.
  state.iconState = xmlOf(state.iconState);

  const LayoutRecoverySnapshot first = harness.coordinator.recordInitialRead(state, home.read);
  EXPECT_EQ(first.purpose, LayoutRecoverySnapshotPurpose::initialRead);
  EXPECT_EQ(first.captureID, home.read.acquisition->captureID);
  EXPECT_EQ(first.installedAppInventory, home.read.acquisition->installedAppInventory);
  EXPECT_EQ(first.original, state);
  // Recording the same capture again is harmless and answers the same snapshot, so a caller may
  // repeat the call.
  EXPECT_EQ(harness.coordinator.recordInitialRead(state, home.read), first);
  EXPECT_EQ(harness.coordinator.initialReadSnapshot(state.identity, first.captureID.value()), first);
  const std::string saved = "saveInitialRead " + *first.captureID;
  // The save reaches the store both times. The coordinator does not remember the first answer; it
  // is the store that keeps one snapshot per capture.
  EXPECT_EQ(harness.store.calls, (std::vector<std::string>{saved, saved, "initialReadSnapshot " + *first.captureID}));
}

// Builds a baseline in which nothing was edited: the Read serves as both source and draft, and the
// state as both original and observation. The raw scope pins no widgets, pages or folders.
VerifiedDraftBaseline baselineOf(const CapturedHomeScreen& home) {
  return ApplyRecoveryCoordinator::makeVerifiedDraftBaseline({home.read, home.state, home.read}, home.state,
                                                             WriteScope::raw());
}

// Stands for an apply whose outcome is still open. The reset test only looks at whether it is
// present, so the remaining parts stay empty.
UnverifiedApply unverifiedOf(const CapturedHomeScreen& home) {
  return {testing::recoverySnapshot(home.state), home.state, {}, std::nullopt, {}};
}

struct ResetCase {
  std::string name;
  // Runs after the session state is filled in, so it can change both that state and the capture
  // about to be recorded.
  std::function<void(ScriptedCoordinator&, CapturedHomeScreen&)> arrange;
  // At most one of the two errors is set. With neither, the Read is expected to be accepted.
  std::optional<ErrorCase> applyError;
  std::optional<StoreCase> storeError;
};

// The session may be forgotten only after the new snapshot is saved. Were it cleared first, a
// failing store would leave neither the old baseline nor a new recovery point.
TEST(ApplyRecoveryCoordinatorTest, ResetForNewReadForgetsTheSessionOnlyWhenTheReadIsRecorded) {
  const std::vector<ResetCase> cases = {
      {"accepted", [](auto&, auto&) {}, std::nullopt, std::nullopt},
      {"busy", [](auto& harness, auto&) { harness.coordinator.stateForTesting().running = true; }, ErrorCase::busy,
       std::nullopt},
      {"not the capture", [](auto&, auto& home) { home.state.identity.osBuild = "x"; }, ErrorCase::staleState,
       std::nullopt},
      {"store failure",
       [](auto& harness, auto&) {
         harness.store.failOn(ScriptedRecoveryStore::Operation::saveInitialRead, StoreCase::ioFailure);
       },
       std::nullopt, StoreCase::ioFailure},
  };
  for (const ResetCase& c : cases) {
    ScriptedCoordinator harness;
    CapturedHomeScreen home = testing::applyCapture();
    // A reference into the coordinator, so the expectations below read the state as the call left
    // it.
    ApplyRecoveryCoordinatorState& state = harness.coordinator.stateForTesting();
    state.verifiedDraftBaseline = baselineOf(home);
    state.unverifiedApply = unverifiedOf(home);
    state.lastVerifiedState = home.state;
    state.lastWriteCheck = LayoutWriteCheck::started(crypto::Uuid::random());
    // Copied before the call, because the test compares it with the live value afterwards.
    const LayoutWriteCheck check = *state.lastWriteCheck;
    c.arrange(harness, home);
    // Taken after the arrangement, since the busy case sets the flag to true and the refusal must
    // leave it true.
    const bool running = state.running;

    std::optional<LayoutRecoverySnapshot> snapshot;
    std::optional<ErrorCase> applyError;
    std::optional<StoreCase> storeError;
    // The two error types are caught apart to show that a store failure arrives unchanged and is
    // not turned into an apply error.
    try {
      snapshot = harness.coordinator.resetForNewRead(home.state, home.read);
    } catch (const ApplyRecoveryError& error) {
      applyError = error.errorCase();
    } catch (const stores::RecoverySnapshotStoreError& error) {
      storeError = error.errorCase();
    }
    EXPECT_EQ(applyError, c.applyError) << c.name;
    EXPECT_EQ(storeError, c.storeError) << c.name;
    const bool accepted = snapshot.has_value();
    // Baseline, unverified apply and last verified state go together or stay together: all three
    // are cleared on acceptance and all three survive a refusal.
    EXPECT_EQ(state.verifiedDraftBaseline.has_value(), !accepted) << c.name;
    EXPECT_EQ(state.unverifiedApply.has_value(), !accepted) << c.name;
    EXPECT_EQ(state.lastVerifiedState.has_value(), !accepted) << c.name;
    // The record of the last write check survives even an accepted Read, unlike the three values
    // above.
    EXPECT_EQ(state.lastWriteCheck, check) << c.name;
    EXPECT_EQ(state.running, running) << c.name;
    // The busy check comes before the save, so a Read refused during a running operation never
    // reaches the store.
    if (c.applyError == ErrorCase::busy) {
      EXPECT_TRUE(harness.store.calls.empty());
    }
  }
}

// --- The retained initial Read and the session's receipts ---

struct SnapshotSinceCase {
  std::string name;
  std::optional<LayoutRecoverySnapshotPurpose> purpose;
  // Offset of the other snapshot from the initial Read's creation time; a negative value makes it
  // older.
  double secondsAfterInitialRead;
  bool expected;
};

TEST(ApplyRecoveryCoordinatorTest, HasSnapshotSinceInitialReadComparesCreationTimes) {
  const std::vector<SnapshotSinceCase> cases = {
      {"before-Apply at the same instant", LayoutRecoverySnapshotPurpose::beforeApply, 0, true},
      {"before-Restore later", LayoutRecoverySnapshotPurpose::beforeRestore, 5, true},
      {"without purpose later", std::nullopt, 5, true},
      {"before-Apply earlier", LayoutRecoverySnapshotPurpose::beforeApply, -0.5, false},
      {"another initial Read later", LayoutRecoverySnapshotPurpose::initialRead, 5, false},
  };
  for (const SnapshotSinceCase& c : cases) {
    ScriptedCoordinator harness;
    const CapturedHomeScreen home = testing::applyCapture();
    const model::DeviceLayoutState state = testing::deviceStateOf(home.read);
    // Going through the inner store skips the scripted failures and the call log, so setup does
    // not show up among the calls under test.
    const LayoutRecoverySnapshot initial = harness.store.inner().saveInitialRead(state, "capture-1", std::nullopt);
    LayoutRecoverySnapshot other =
        testing::recoverySnapshot(state, c.purpose, initial.createdAt + c.secondsAfterInitialRead);
    // An initial-Read snapshot belongs to a capture; a second identifier keeps it apart from the
    // retained one.
    if (c.purpose == LayoutRecoverySnapshotPurpose::initialRead) other.captureID = "capture-2";
    harness.store.inner().save(other);

    model::Layout source = home.read;
    // The retained Read is looked up by capture, so the source has to name the capture saved
    // above.
    source.acquisition->captureID = "capture-1";
    EXPECT_EQ(harness.coordinator.hasSnapshotSinceInitialRead(source), c.expected) << c.name;
  }
}

TEST(ApplyRecoveryCoordinatorTest, HasSnapshotSinceInitialReadWithoutAnInitialReadOrCapture) {
  ScriptedCoordinator harness;
  const CapturedHomeScreen home = testing::applyCapture();
  // A snapshot alone is not enough: with no initial Read retained there is no time to compare
  // with, and the answer is false.
  harness.store.inner().save(testing::recoverySnapshot(testing::deviceStateOf(home.read)));
  EXPECT_FALSE(harness.coordinator.hasSnapshotSinceInitialRead(home.read));
  // A layout without an acquisition does not say which phone it came from, so this is an error and
  // not a plain false.
  EXPECT_EQ(applyErrorOf([&] { harness.coordinator.hasSnapshotSinceInitialRead(LayoutBuilder().build()); }),
            ErrorCase::wrongDevice);
}

struct VerifyCase {
  std::string name;
  // Answers the snapshot to verify, given the retained one.
  std::function<LayoutRecoverySnapshot(ScriptedCoordinator&, const LayoutRecoverySnapshot&)> arrange;
  // Empty when the snapshot passes the verification.
  std::optional<ErrorCase> expected;
};

// Passing takes three things: the snapshot is the retained initial Read of its capture, the store
// can be read, and no write made since that Read is still open.
TEST(ApplyRecoveryCoordinatorTest, VerifyInitialReadProvesTheSessionRecoverable) {
  using Operation = ScriptedRecoveryStore::Operation;
  // Answers the genuine retained snapshot but makes one store operation fail, so the failure can
  // only come from reading the store.
  const auto failing = [](Operation operation) {
    return [operation](ScriptedCoordinator& harness, const LayoutRecoverySnapshot& retained) {
      harness.store.failOn(operation, StoreCase::corruptSnapshot);
      return retained;
    };
  };
  // Takes the snapshot by value, so the edit touches a copy while the store keeps the original to
  // compare against.
  const auto edited = [](std::function<void(LayoutRecoverySnapshot&)> edit) {
    return [edit](ScriptedCoordinator&, LayoutRecoverySnapshot snapshot) {
      edit(snapshot);
      return snapshot;
    };
  };
  // A changed purpose, capture or creation time all mean the same to the caller: this initial Read
  // is not retained. The purpose and time cases show that finding the capture in the store is not
  // sufficient. The store's corruptSnapshot is reported as recoveryNotDurable, whereas recording
  // and pruning let store errors through.
  const std::vector<VerifyCase> cases = {
      {"the retained Read", edited([](auto&) {}), std::nullopt},
      {"a before-Apply snapshot", edited([](auto& s) { s.purpose = LayoutRecoverySnapshotPurpose::beforeApply; }),
       ErrorCase::initialReadMissing},
      {"no capture", edited([](auto& s) { s.captureID.reset(); }), ErrorCase::initialReadMissing},
      {"another creation time", edited([](auto& s) { s.createdAt += 1; }), ErrorCase::initialReadMissing},
      {"a capture never retained", edited([](auto& s) { s.captureID = "capture-9"; }), ErrorCase::initialReadMissing},
      {"a write of the session unresolved",
       [](ScriptedCoordinator& harness, const LayoutRecoverySnapshot& retained) {
         // The snapshot is saved before its receipt because the receipt refers to it. Both come
         // after the initial Read, which makes the write part of the current session.
         const LayoutRecoverySnapshot before = testing::recoverySnapshot(retained.original);
         harness.store.inner().save(before);
         harness.store.inner().recordWriteReceipt(before);
         return retained;
       },
       ErrorCase::currentSessionUnresolved},
      {"the retained Read unreadable", failing(Operation::initialReadSnapshot), ErrorCase::recoveryNotDurable},
      {"the receipts unreadable", failing(Operation::unsupersededWriteReceipts), ErrorCase::recoveryNotDurable},
  };
  for (const VerifyCase& c : cases) {
    ScriptedCoordinator harness;
    // The retained snapshot is created before the arrangement runs, so any receipt a case adds is
    // younger than the Read.
    const LayoutRecoverySnapshot retained =
        harness.store.inner().saveInitialRead(testing::applyCapture().state, "capture-1", std::nullopt);
    const LayoutRecoverySnapshot given = c.arrange(harness, retained);
    EXPECT_EQ(applyErrorOf([&] { harness.coordinator.verifyInitialRead(given); }), c.expected) << c.name;
  }
}

// The order of the steps decides the outcome here: the receipt is recorded first and the initial
// Read second, the reverse of the unresolved case above.
TEST(ApplyRecoveryCoordinatorTest, ReceiptsOfAnEarlierSessionDoNotBlockANewOne) {
  ScriptedCoordinator harness;
  const model::DeviceLayoutState state = testing::applyCapture().state;
  const LayoutRecoverySnapshot before = testing::recoverySnapshot(state);
  harness.store.inner().save(before);
  harness.store.inner().recordWriteReceipt(before);
  const LayoutRecoverySnapshot initial = harness.store.inner().saveInitialRead(state, "capture-2", std::nullopt);

  // Returning without an error is the expectation; a throw would fail the test.
  harness.coordinator.verifyInitialRead(initial);
  // The workspace still sees the open receipt.
  ASSERT_EQ(harness.coordinator.pendingWriteReceipts().size(), 1u);
  // The old receipt does not block the new session, but it is not dropped either and still leads
  // to its snapshot.
  EXPECT_EQ(harness.coordinator.pendingWriteReceipts().front().snapshotID, before.id);
}

TEST(ApplyRecoveryCoordinatorTest, PruneInitialReadsRefusesWhileRunningAndPassesStoreErrorsOn) {
  ScriptedCoordinator harness;
  const model::DeviceLayoutState state = testing::applyCapture().state;
  harness.store.inner().saveInitialRead(state, "capture-1", std::nullopt);
  harness.store.inner().saveInitialRead(state, "capture-2", std::nullopt);

  harness.coordinator.stateForTesting().running = true;
  EXPECT_EQ(applyErrorOf([&] { harness.coordinator.pruneInitialReads(state.identity, {}); }), ErrorCase::busy);
  // The two saves above went through the inner store, so an empty log shows that the refused call
  // did not touch the store.
  EXPECT_TRUE(harness.store.calls.empty());

  harness.coordinator.stateForTesting().running = false;
  // The set names the captures to keep. Everything else retained for this phone goes, here
  // capture-1.
  harness.coordinator.pruneInitialReads(state.identity, {"capture-2"});
  EXPECT_EQ(harness.coordinator.initialReadSnapshot(state.identity, "capture-1"), std::nullopt);
  EXPECT_NE(harness.coordinator.initialReadSnapshot(state.identity, "capture-2"), std::nullopt);

  // Set after the successful run so that only the next prune fails. The store's error type and
  // case reach the caller as they are.
  harness.store.failOn(ScriptedRecoveryStore::Operation::pruneInitialReads, StoreCase::ioFailure);
  EXPECT_EQ(testing::thrownErrorCase<stores::RecoverySnapshotStoreError>(
                [&] { harness.coordinator.pruneInitialReads(state.identity, {}); }),
            StoreCase::ioFailure);
}

// --- Blank pages ---

struct BlankPageCase {
  std::string name;
  model::Layout layout;
  bool blank;
};

// A page is blank when it has neither a placement nor an unresolved item. Hidden pages are judged
// like visible ones, and one blank page between full ones is enough. A layout with an empty list
// of pages has no blank page.
TEST(ApplyRecoveryCoordinatorTest, APageIsBlankWithoutPlacementsAndUnresolvedItems) {
  // Answers a new builder on each call, since the cases add different pages.
  const auto builder = [] { return LayoutBuilder().apps({"a", "b"}); };
  const std::vector<BlankPageCase> cases = {
      {"no pages", builder().build(), false},
      {"placed apps", builder().page("p0", {at(Item::app("a"), 0, 0)}).build(), false},
      {"one unresolved item only", builder().page("p0", {}, {Item::app("a")}).build(), false},
      {"an empty page", builder().page("p0", {}).build(), true},
      {"a hidden empty page",
       builder().page("p0", {at(Item::app("a"), 0, 0)}).page("p1", {}, {}, model::PageVisibility::hidden).build(),
       true},
      {"an empty page after a full one",
       builder().page("p0", {at(Item::app("a"), 0, 0)}).page("p1", {}).page("p2", {at(Item::app("b"), 0, 0)}).build(),
       true},
  };
  for (const BlankPageCase& c : cases) {
    // The predicate and the throwing check have to agree on every layout; only the way they report
    // differs.
    EXPECT_EQ(ApplyRecoveryCoordinator::hasNoBlankHomePages(*c.layout.pages), !c.blank) << c.name;
    EXPECT_EQ(applyErrorOf([&] { ApplyRecoveryCoordinator::rejectBlankHomePages(c.layout); }),
              c.blank ? std::optional(ErrorCase::blankHomePageTarget) : std::nullopt)
        << c.name;
  }
}

// --- The phone's iOS version ---

struct OSVersionCase {
  std::string version;
  OrderRecoveryConsent consent;
  std::optional<ApplyRecoveryError> expected;
};

// The outcomes split by version. On 26.4 and 17.5 no consent helps, 27.0.1 and 27.4 pass even
// without consent, and 28.0 passes only with the consent that names untested iOS; the ordinary
// consent is not enough there.
TEST(ApplyRecoveryCoordinatorTest, CheckPhoneOSVersionWantsConsentForAnUntestedVersion) {
  using Consent = OrderRecoveryConsent;
  const std::vector<OSVersionCase> cases = {
      {"26.4", Consent::acceptedLimitationsOnUntestedIOS, ApplyRecoveryError::iOSVersionNotSupported("26.4")},
      {"26.4", Consent::acceptedLimitations, ApplyRecoveryError::iOSVersionNotSupported("26.4")},
      {"17.5", Consent::notAccepted, ApplyRecoveryError::iOSVersionNotSupported("17.5")},
      {"27.0.1", Consent::acceptedLimitations, std::nullopt},
      {"27.4", Consent::notAccepted, std::nullopt},
      {"28.0", Consent::acceptedLimitations, ApplyRecoveryError::untestedIOSNotAcknowledged("28.0")},
      {"28.0", Consent::notAccepted, ApplyRecoveryError::untestedIOSNotAcknowledged("28.0")},
      {"28.0", Consent::acceptedLimitationsOnUntestedIOS, std::nullopt},
  };
  for (const OSVersionCase& c : cases) {
    model::DeviceLayoutState phone = testing::applyCapture().state;
    phone.identity.osVersion = c.version;
    // The whole error is compared, not just its case, so the version it carries for the message is
    // checked as well.
    EXPECT_EQ(testing::thrownError<ApplyRecoveryError>(
                  [&] { ApplyRecoveryCoordinator::checkPhoneOSVersion(phone, c.consent); }),
              c.expected)
        << c.version << " consent " << static_cast<int>(c.consent);
  }
}

// --- The verified baseline ---

encoders::RicherLayoutDraftProposal pinnedProposal() {
  // Pins one page, one widget and one folder, so that each of the three results drawn from a
  // proposal has exactly one entry.
  encoders::RicherLayoutDraftProposal proposal;
  proposal.trialPageUUIDBindings = {{"page0", "00000000-0000-4000-8000-000000000001"}};
  proposal.fixedWidgetLocations = {{"widget.clock", "com.example.clock", "page0", {2, 0, 1, 1}, 2}};
  encoders::RicherLayoutFixedFolderLocation folder;
  // The baseline maps this local identifier to the unique one below; the other folder fields play
  // no part in the expectations.
  folder.localFolderID = "folder.games";
  folder.uniqueIdentifier = "F0000000-0000-4000-8000-000000000001";
  proposal.fixedFolderLocations = {folder};
  return proposal;
}

struct BaselineScopeCase {
  std::string name;
  WriteScope scope;
  std::set<std::string> widgetIDs;
  // No map and an empty map are different results: the first means the scope has no page bindings
  // at all, the second that a richer draft had none to give.
  std::optional<std::map<std::string, std::string>> pageBindings;
  std::optional<std::map<std::string, std::string>> folderBindings;
};

TEST(ApplyRecoveryCoordinatorTest, VerifiedBaselineTakesTheContinuationAndWhatTheScopePinned) {
  const encoders::RicherLayoutDraftProposal proposal = pinnedProposal();
  // Only a richer draft contributes pins. An empty one still yields an empty page map, but no
  // folder map. Returned-order and raw scopes yield neither map and no widgets.
  const std::vector<BaselineScopeCase> cases = {
      {"richer",
       WriteScope::richerDraft(proposal),
       {"widget.clock"},
       proposal.trialPageUUIDBindings,
       std::map<std::string, std::string>{{"folder.games", "F0000000-0000-4000-8000-000000000001"}}},
      {"richer without pins", WriteScope::richerDraft({}), {}, std::map<std::string, std::string>{}, std::nullopt},
      {"returned order",
       WriteScope::returnedDraft({reading::ReturnedOrderDraftOperation::dockOrder}),
       {},
       std::nullopt,
       std::nullopt},
      {"raw", WriteScope::raw(), {}, std::nullopt, std::nullopt},
  };
  const testing::ApplyProposal move = testing::applyProposal("app move");
  const PendingDraftContinuation continuation{move.home.read, move.home.state, move.draft};
  model::DeviceLayoutState observed = move.home.state;
  // Moves the observation 30 seconds past the original, so swapping the original and observed
  // states would be noticed.
  observed.observedAt += 30;

  // Without a continuation there is no draft to build a baseline from, so the answer is an empty
  // function. Callers have to test it before calling.
  EXPECT_FALSE(ApplyRecoveryCoordinator::landedBaselineBuilder(std::nullopt, WriteScope::raw()));
  for (const BaselineScopeCase& c : cases) {
    const auto builder = ApplyRecoveryCoordinator::landedBaselineBuilder(continuation, c.scope);
    ASSERT_TRUE(builder) << c.name;
    // The direct call and the prepared builder must give the same baseline. The builder only
    // delays the work until the observed state is known.
    for (const VerifiedDraftBaseline& baseline :
         {ApplyRecoveryCoordinator::makeVerifiedDraftBaseline(continuation, observed, c.scope), builder(observed)}) {
      EXPECT_EQ(baseline.source, move.home.read) << c.name;
      EXPECT_EQ(baseline.original, move.home.state) << c.name;
      EXPECT_EQ(baseline.appliedDraft, move.draft) << c.name;
      EXPECT_EQ(baseline.observedState, observed) << c.name;
      EXPECT_EQ(baseline.fixedWidgetIDs, c.widgetIDs) << c.name;
      EXPECT_EQ(baseline.richerPageUUIDBindings, c.pageBindings) << c.name;
      EXPECT_EQ(baseline.richerFolderUUIDBindings, c.folderBindings) << c.name;
    }
  }
}

struct MatchCase {
  std::string name;
  // Edits the state and the layout offered for matching. The stored baseline stays as it was.
  std::function<void(model::DeviceLayoutState&, model::Layout&)> edit;
  bool matches;
};

TEST(ApplyRecoveryCoordinatorTest, MatchingVerifiedBaselineDropsABaselineThatNoLongerFits) {
  // Times and encoding do not count: a later capture or observation time, or the icon state
  // rewritten as XML, still fits. The capture identifier, layout, phone build, icon state and
  // metrics must all agree.
  const std::vector<MatchCase> cases = {
      {"the same session", [](auto&, auto&) {}, true},
      {"another capture time", [](auto&, auto& source) { source.acquisition->capturedAt = 1.0; }, true},
      {"another observation time", [](auto& state, auto&) { state.observedAt += 100; }, true},
      {"the icon state as XML", [](auto& state, auto&) { state.iconState = xmlOf(state.iconState); }, true},
      {"another capture", [](auto&, auto& source) { source.acquisition->captureID = "capture-9"; }, false},
      {"no acquisition", [](auto&, auto& source) { source.acquisition.reset(); }, false},
      {"another layout", [](auto&, auto& source) { source = testing::applyProposal("app move").draft; }, false},
      {"another build", [](auto& state, auto&) { state.identity.osBuild = "21F80"; }, false},
      {"another icon state", [](auto& state, auto&) { state.iconState = binaryOf(testing::smallIconState()); }, false},
      {"other metrics",
       [](auto& state, auto&) { state.metrics = binaryOf(plist::Value(testing::springboard::metrics(4, 5, 4))); },
       false},
  };
  for (const MatchCase& c : cases) {
    ScriptedCoordinator harness;
    const CapturedHomeScreen home = testing::applyCapture();
    const VerifiedDraftBaseline baseline = baselineOf(home);
    harness.coordinator.stateForTesting().verifiedDraftBaseline = baseline;
    model::DeviceLayoutState current = home.state;
    model::Layout source = home.read;
    c.edit(current, source);

    // The call changes the coordinator as well as answering: on a mismatch it also discards the
    // stored baseline, so a later call with the right state would find nothing.
    const std::optional<VerifiedDraftBaseline> matched = harness.coordinator.matchingVerifiedBaseline(current, source);
    EXPECT_EQ(matched.has_value(), c.matches) << c.name;
    EXPECT_EQ(harness.coordinator.verifiedDraftBaseline().has_value(), c.matches) << c.name;
    if (matched) {
      // The answer carries the observation stored with the baseline, not the current one. In the
      // case moved by 100 seconds the older time is kept.
      EXPECT_EQ(matched->observedState, baseline.observedState) << c.name;
    }
  }
}

TEST(ApplyRecoveryCoordinatorTest, MatchingVerifiedBaselineKeepsTheBaselineWhenAStateIsUnreadable) {
  ScriptedCoordinator harness;
  const CapturedHomeScreen home = testing::applyCapture();
  // Having no baseline yet is an ordinary answer and not an error.
  EXPECT_EQ(harness.coordinator.matchingVerifiedBaseline(home.state, home.read), std::nullopt);

  harness.coordinator.stateForTesting().verifiedDraftBaseline = baselineOf(home);
  model::DeviceLayoutState unreadable = home.state;
  unreadable.metrics = kNotAPropertyList;
  // An unreadable state proves neither a match nor a mismatch. The call throws before it drops
  // anything, so the baseline can still be used once the state reads properly.
  EXPECT_EQ(applyErrorOf([&] { harness.coordinator.matchingVerifiedBaseline(unreadable, home.read); }),
            ErrorCase::invalidState);
  EXPECT_TRUE(harness.coordinator.verifiedDraftBaseline().has_value());
}

// --- Read-back matching ---

TEST(ApplyRecoveryCoordinatorTest, FirstAcceptableReadbackTriesTheStatesInOrder) {
  ScriptedCoordinator harness;
  std::vector<std::pair<std::string, std::string>> asked;
  // Replaces the transport's comparison with one on plain text: a candidate starting with "landed"
  // matches, and "broken" throws. It also logs both arguments, which reveals their order and when
  // the search stops.
  harness.transport.iconStatesMatchFunction = [&](const auto& observed, const auto& candidate) {
    asked.emplace_back(std::string(observed.begin(), observed.end()), std::string(candidate.begin(), candidate.end()));
    const std::string text(candidate.begin(), candidate.end());
    if (text == "broken") throw ApplyRecoveryError::invalidState();
    return text.starts_with("landed");
  };
  model::DeviceLayoutState observed = testing::applyCapture().state;
  // The bytes need not be a property list here, since the scripted comparison is the only one to
  // look at them.
  observed.iconState = model::Bytes::fromString("phone");
  const auto bytes = [](std::vector<std::string> texts) {
    std::vector<model::Bytes> list;
    for (const std::string& text : texts) list.push_back(model::Bytes::fromString(text));
    return list;
  };

  // Two candidates would match and the earlier one wins, so the caller's order is an order of
  // preference.
  EXPECT_EQ(harness.coordinator.firstAcceptableReadback(bytes({"other", "landed 1", "landed 2"}), observed),
            model::Bytes::fromString("landed 1"));
  // The observed state first, the candidate second; nothing after the first match.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"phone", "other"}, {"phone", "landed 1"}}));
  EXPECT_EQ(harness.coordinator.firstAcceptableReadback(bytes({"other"}), observed), std::nullopt);
  EXPECT_EQ(harness.coordinator.firstAcceptableReadback({}, observed), std::nullopt);
  EXPECT_EQ(applyErrorOf([&] {
              // The error ends the search although the next candidate would match; a failed
              // comparison is not treated as a plain no.
              harness.coordinator.firstAcceptableReadback(bytes({"broken", "landed"}), observed);
            }),
            ErrorCase::invalidState);
}

// --- The application's coordinator ---

reading::LiveCustomizationReaderConfiguration developmentConfiguration(const fs::path& helpers) {
  const model::DeviceLayoutIdentity phone = testing::applyCapture().state.identity;
  // The paths under /nonexistent only fill required fields; building the coordinator must not
  // depend on them being there. Identifier, model and version come from the fixture phone, while
  // the build is left open.
  return reading::LiveCustomizationReaderConfiguration::validating(
      {.readerRoot = "/nonexistent/reader",
       .deviceIdentifier = phone.identifier,
       .toolchainRecord = "/nonexistent/toolchain.txt",
       .toolchainRecordSHA256 = std::nullopt,
       .libraries = {{"imobiledevice", "/lib/a.so.6"}, {"usbmuxd", "/lib/b.so.6"}, {"plist", "/lib/c.so.3"}},
       .python = std::nullopt,
       .helperDirectory = helpers,
       .expectedDeviceModel = phone.model,
       .expectedOSVersion = phone.osVersion,
       .expectedOSBuild = std::nullopt,
       .isCustomerRuntime = false});
}

TEST(DedicatedApplyRecoveryCoordinatorTest, BuildsOverTheDevelopmentWorkersAndTheRecoveryFolder) {
  // The build supplies this folder with the real worker scripts, which the transport needs to find
  // when it is constructed.
  const fs::path workers = TESSALOOM_TEST_WORKER_DIR;
  const fs::path script = reading::helperModuleURL(reading::WorkerModule::gridcommit, workers);
  testing::TempDir data;
  const std::unique_ptr<ApplyRecoveryCoordinator> coordinator =
      makeDedicatedApplyRecoveryCoordinator(script, developmentConfiguration(workers), data / "Recovery");

  ASSERT_NE(coordinator, nullptr);
  // The coordinator exposes its parts through base types, so the casts show which store and
  // transport were chosen.
  const auto* store = dynamic_cast<const stores::FileRecoverySnapshotStore*>(&coordinator->store());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->root(), data / "Recovery");
  EXPECT_NE(dynamic_cast<const DedicatedModernApplyTransport*>(&coordinator->transport()), nullptr);
  // A new coordinator is idle and reports no progress until a caller installs a handler.
  EXPECT_FALSE(coordinator->onProgress());
  EXPECT_FALSE(coordinator->running());
  // Building the coordinator only notes the path. The recovery folder does not appear on disk just
  // because the application started.
  EXPECT_FALSE(fs::exists(data / "Recovery"));
}

TEST(DedicatedApplyRecoveryCoordinatorTest, PassesATransportRefusalOn) {
  testing::TempDir data;
  const fs::path helpers = data / "helpers";
  // The folder exists but holds no worker, so what is refused is the missing script and not a
  // missing folder.
  fs::create_directory(helpers);
  const auto refusal = testing::thrownErrorCase<reading::DedicatedLayoutBridgeError>([&] {
    (void)makeDedicatedApplyRecoveryCoordinator(helpers / "gridcommit.py", developmentConfiguration(helpers),
                                                data / "Recovery");
  });
  // The refusal keeps the bridge's error type and is not wrapped in an apply error.
  EXPECT_EQ(refusal, reading::DedicatedLayoutBridgeErrorCase::invalidSetup);
}

}  // namespace
}  // namespace tessaloom::apply
