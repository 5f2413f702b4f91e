// One Apply through the coordinator, on a scripted transport and a logging recovery store
// over a real file store, run on the manual executor's virtual clock: the refusals before
// anything is written, the write check after it in every state it can end in, and the
// timing of the read-backs and the late confirmation.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/IconStateRecordTransfers.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::apply {
namespace {

using namespace std::chrono_literals;
namespace sb = testing::springboard;
using model::ApplyRecoveryError;
using model::DeviceLayoutState;
using plist::Array;
using plist::Value;
using reading::ApplyStateMismatchReason;
using reading::DedicatedLayoutBridgeError;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;
using StoreCase = stores::RecoverySnapshotStoreErrorCase;
using StoreOperation = testing::ScriptedRecoveryStore::Operation;
using testing::ScriptedRecoveryStore;
using testing::ScriptedWriteTransport;
using Check = LayoutWriteCheck;
using Result = Check::PackedResult;
using Stage = Check::Stage;
using Reason = Check::Reason;
using Phase = LayoutWritePhase;

// The coordinator gets this ID in place of a random one, so snapshots, receipt calls and outcomes
// can be compared exactly. An outcome that names a different snapshot is marked as such by endOf.
const crypto::Uuid kSnapshotID = *crypto::Uuid::parse("7D444840-9DC0-41D1-B245-5FFDCE74FAD2");
// The wall clock is pinned to this value, and the half second is exact in binary floating point. A
// stored snapshot can therefore be compared for equality, with no tolerance.
constexpr double kCreatedAt = 760000000.5;
const std::vector<Phase> kAllPhases{Phase::checkingPhone, Phase::savingPreviousLayout, Phase::applying,
                                    Phase::verifying};
// An Apply whose write threw stops reporting phases here, even if it still reads the phone once
// more for the late confirmation. The verifying phase is reported once the write has returned.
const std::vector<Phase> kPhasesBeforeVerifying{Phase::checkingPhone, Phase::savingPreviousLayout, Phase::applying};

// --- Phones and icon states ---

// smallIconState() with two records of one list swapped.
Value swapped(size_t list, size_t first, size_t second) {
  // List 0 is the Dock, so page 1 is list 2 and page 2 is list 3. The indices are used as given,
  // so the list and both records must exist in the small icon state.
  Value iconState = testing::smallIconState();
  Array& records = *(*iconState.asArray())[list].asArray();
  std::swap(records[first], records[second]);
  return iconState;
}

// The small Home Screen as a Read of a phone on `osVersion` leaves it.
testing::CapturedHomeScreen homeOn(const std::string& osVersion) {
  // The version is written in three places: the phone's identity, the Read's acquisition and the
  // captured metadata. All of them must agree, or an Apply would be refused over a mismatched Read
  // and not for the version under test.
  testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::smallIconState());
  testing::CapturedDeviceFacts facts;
  facts.productVersion = osVersion;
  home.state.identity.osVersion = osVersion;
  home.read.acquisition->osVersion = osVersion;
  home.read.acquisition->captureMetadata = model::Bytes(plist::writeBinary(testing::makeCaptureMetadata(facts)));
  return home;
}

const testing::CapturedHomeScreen& home() {
  // The capture is built once and shared by all the tests, and it is handed out as const. The
  // functions below return references into it, and each ApplyCall takes its own copies, so a test
  // can change its call without affecting another.
  static const testing::CapturedHomeScreen captured = homeOn("27.0.1");
  return captured;
}
const DeviceLayoutState& phone() { return home().state; }
// What the Apply writes: page 2's two apps change places.
const model::Bytes& written() {
  static const model::Bytes bytes = testing::withIconState(phone(), swapped(3, 0, 1)).iconState;
  return bytes;
}
// Some other Home Screen: page 1's first two apps change places.
const model::Bytes& elsewhere() {
  static const model::Bytes bytes = testing::withIconState(phone(), swapped(2, 0, 1)).iconState;
  return bytes;
}

// The phone read again `seconds` later showing `iconState`.
DeviceLayoutState showing(const model::Bytes& iconState, double seconds) {
  // The seconds move only the time of the read. Two reads of the same layout thus stay
  // distinguishable, which lets a test prove which read became the snapshot or the verified state.
  // In these tests 1 and 2 are the fresh reads before the write, 10 and up come after it, and
  // negative values lie in the past.
  DeviceLayoutState state = testing::readAgain(phone(), seconds);
  state.iconState = iconState;
  return state;
}
DeviceLayoutState oldLayout(double seconds) { return showing(phone().iconState, seconds); }
DeviceLayoutState newLayout(double seconds) { return showing(written(), seconds); }
DeviceLayoutState otherLayout(double seconds) { return showing(elsewhere(), seconds); }
DeviceLayoutState withBuild(DeviceLayoutState state, std::string build) {
  // Only the build differs, so the layout would still match; a read-back changed this way has to
  // fail on identity alone.
  state.identity.osBuild = std::move(build);
  return state;
}
DeviceLayoutState withMetrics(DeviceLayoutState state, const plist::Dictionary& metrics) {
  state.metrics = model::Bytes(sb::binary(Value(metrics)));
  return state;
}

// A Home Screen of a Dock of four apps and the given pages of app records.
model::Bytes homeScreenOf(const std::vector<std::vector<std::string>>& pages) {
  Array dock;
  // The Dock adds one list to the pages, which matters for the limit on lists: 64 pages make 65
  // lists. Its app names do not collide with those of appPages.
  for (int d = 0; d < 4; ++d) dock.push_back(Value(sb::app("app.dock." + std::to_string(d))));
  std::vector<Array> lists;
  for (const auto& page : pages) {
    Array records;
    for (const std::string& id : page) records.push_back(Value(sb::app(id)));
    lists.push_back(std::move(records));
  }
  return model::Bytes(sb::binary(sb::iconState(dock, lists)));
}
// The apps "app.0" onwards, `perPage` to a page.
std::vector<std::vector<std::string>> appPages(int apps, int perPage) {
  std::vector<std::vector<std::string>> pages;
  for (int i = 0; i < apps; ++i) {
    // A page is opened just before its first app, so no empty page trails the last one: 64 apps at
    // 24 each give pages of 24, 24 and 16. No apps give no pages, and perPage must not be zero
    // because it is a divisor.
    if (i % perPage == 0) pages.emplace_back();
    pages.back().push_back("app." + std::to_string(i));
  }
  return pages;
}

// --- The Apply and its rig ---

// The arguments of performApply; by default a returned-order draft of home() writing
// written(), with that as the one acceptable read-back state and the Read as continuation.
struct ApplyCall {
  // The defaults form an Apply that succeeds once the transport is scripted to match. A test then
  // changes a single field, so that its result can be traced to that field.
  DeviceLayoutState original = phone();
  model::Bytes target = written();
  WriteScope scope = WriteScope::returnedDraft({reading::ReturnedOrderDraftOperation::withinPageAppOrder});
  OrderRecoveryConsent consent = OrderRecoveryConsent::acceptedLimitations;
  // These are the states accepted as proof that the write landed. They are separate from the
  // target because the phone may report something other than the bytes it was sent, as the widget
  // selection test relies on.
  std::optional<std::vector<model::Bytes>> readbackStates = std::vector<model::Bytes>{written()};
  // The Read, the phone's state at that Read and the layout being applied. With it a verified
  // Apply can leave a baseline for the next draft, and an unproven one can be recorded for later;
  // without it neither record is made.
  std::optional<PendingDraftContinuation> continuation =
      PendingDraftContinuation{home().read, phone(), testing::captureHomeScreen(swapped(3, 0, 1)).read};
};

// The scripted store behind a hook that runs right after a write receipt was recorded.
class ReceiptHookStore final : public stores::RecoverySnapshotStore {
 public:
  ScriptedRecoveryStore scripted;
  // Without this hook a test could not stop the Apply between recording the receipt and starting
  // the write, because no transport call falls between those two steps.
  std::function<void()> afterReceipt;

  void save(const stores::LayoutRecoverySnapshot& s) override { scripted.save(s); }
  stores::LayoutRecoverySnapshot load(const model::DeviceLayoutIdentity& i, const crypto::Uuid& id) override {
    return scripted.load(i, id);
  }
  std::vector<stores::LayoutRecoverySnapshot> snapshots(const model::DeviceLayoutIdentity& i) override {
    return scripted.snapshots(i);
  }
  stores::LayoutRecoverySnapshot saveInitialRead(const DeviceLayoutState& s, const std::string& c,
                                                 const std::optional<model::Bytes>& inventory) override {
    return scripted.saveInitialRead(s, c, inventory);
  }
  std::optional<stores::LayoutRecoverySnapshot> initialReadSnapshot(const model::DeviceLayoutIdentity& i,
                                                                    const std::string& c) override {
    return scripted.initialReadSnapshot(i, c);
  }
  stores::LayoutRecoverySnapshot augmentInitialRead(const DeviceLayoutState& s, const std::string& c,
                                                    const model::Bytes& inventory) override {
    return scripted.augmentInitialRead(s, c, inventory);
  }
  void pruneInitialReads(const model::DeviceLayoutIdentity& i, const std::set<std::string>& kept) override {
    scripted.pruneInitialReads(i, kept);
  }
  void recordWriteReceipt(const stores::LayoutRecoverySnapshot& s) override {
    // The receipt is recorded first and the hook runs afterwards, so when recording throws the
    // hook does not run and the failure reaches the coordinator unchanged.
    scripted.recordWriteReceipt(s);
    if (afterReceipt) afterReceipt();
  }
  void resolveWriteReceipt(const stores::LayoutRecoverySnapshot& s) override { scripted.resolveWriteReceipt(s); }
  std::vector<stores::LayoutWriteOperationReceipt> unresolvedWriteReceipts() override {
    return scripted.unresolvedWriteReceipts();
  }
  std::vector<stores::LayoutWriteOperationReceipt> unsupersededWriteReceipts(
      const stores::LayoutRecoverySnapshot& initialRead) override {
    return scripted.unsupersededWriteReceipts(initialRead);
  }
};

struct Rig {
  Rig() {
    auto ownTransport = std::make_unique<ScriptedWriteTransport>();
    auto ownStore = std::make_unique<ReceiptHookStore>();
    // The raw pointers are taken before ownership passes to the coordinator, as the unique
    // pointers are empty afterwards. They stay usable for as long as the coordinator lives. Its
    // phase callback also holds the address of this rig, so a rig must not be moved or copied.
    transport = ownTransport.get();
    hooked = ownStore.get();
    coordinator = std::make_unique<ApplyRecoveryCoordinator>(std::move(ownTransport), std::move(ownStore),
                                                             [this](Phase phase) { phases.push_back(phase); });
    coordinator->setWallClockForTesting([] { return kCreatedAt; });
    coordinator->setSnapshotIDSourceForTesting([] { return kSnapshotID; });
  }

  ScriptedRecoveryStore& store() { return hooked->scripted; }

  // A read answering `state` (running `before` first) and noting when it started.
  void read(DeviceLayoutState state, std::function<void()> before = {}) {
    // The closure must copy the state before the queueRead call below moves it away. Noting the
    // state before running the hook means that a read which also requests a stop still counts as
    // the last one answered.
    std::function<void()> answering = [this, state, before = std::move(before)] {
      lastAnswered = state;
      if (before) before();
    };
    transport->queueRead(
        {.state = std::move(state), .error = nullptr, .delay = std::nullopt, .before = noting(std::move(answering))});
  }
  // A failed read leaves lastAnswered alone but is still timed. The verified state can then be
  // compared with the last read that truly showed a layout.
  void failRead(std::exception_ptr error, std::function<void()> before = {}) {
    transport->queueRead(
        {.state = std::nullopt, .error = std::move(error), .delay = std::nullopt, .before = noting(before)});
  }
  // The two fresh reads before the write, of an unchanged phone.
  void unchangedPhone() {
    // Two separate reads are needed: the first is compared with the approved state and becomes the
    // snapshot, and the second catches a change made while that snapshot was being saved. The
    // different times show which of them was stored.
    read(oldLayout(1));
    read(oldLayout(2));
  }
  std::function<void()> requestStop() {
    return [this] { stop.request_stop(); };
  }

  // Starts the Apply and runs what is due now.
  void start(ApplyCall call, std::optional<exec::Result<ApplyRecoveryOutcome>>& into) {
    // This returns as soon as nothing more is due, so the result may still be empty. That is how a
    // test can look at an Apply suspended in its write. All Applies of one rig share one stop
    // token.
    testing::startTask(
        executor,
        coordinator->performApply(std::move(call.original), std::move(call.target), std::move(call.scope), call.consent,
                                  std::move(call.readbackStates), std::move(call.continuation)),
        into, stop.get_token());
  }
  // Moves the virtual clock on until the Apply ended.
  exec::Result<ApplyRecoveryOutcome> finish(std::optional<exec::Result<ApplyRecoveryOutcome>>& result) {
    while (!result && executor.hasPendingWork()) executor.advance(100ms);
    // When no work is pending and there is still no result, time alone cannot end the Apply.
    // Throwing makes such a hang fail the test at once, where waiting on would loop forever.
    if (!result) throw std::logic_error("the Apply did not end");
    return std::move(*result);
  }
  exec::Result<ApplyRecoveryOutcome> apply(ApplyCall call = {}) {
    std::optional<exec::Result<ApplyRecoveryOutcome>> result;
    start(std::move(call), result);
    return finish(result);
  }

  bool snapshotStored(const model::DeviceLayoutIdentity& identity) {
    try {
      // The file store is asked directly, beneath the scripted layer, so a scripted failure or
      // altered load cannot colour the answer and the lookup adds nothing to the recorded calls.
      // Only a store error is read as absence; any other exception leaves this method and fails
      // the test.
      store().inner().load(identity, kSnapshotID);
      return true;
    } catch (const stores::RecoverySnapshotStoreError&) {
      return false;
    }
  }
  bool receiptOpen() {
    // Receipts of other snapshots are passed over, because a test may leave an earlier write open
    // on purpose.
    for (const auto& receipt : store().inner().unresolvedWriteReceipts()) {
      if (receipt.snapshotID == kSnapshotID) return true;
    }
    return false;
  }

  std::stop_source stop;
  ScriptedWriteTransport* transport = nullptr;
  ReceiptHookStore* hooked = nullptr;
  std::unique_ptr<ApplyRecoveryCoordinator> coordinator;
  std::vector<Phase> phases;
  std::vector<exec::Clock::duration> readTimes;   // since the clock's epoch
  // The whole state is kept, including its time, so equality with lastVerifiedState shows that the
  // confirming read was used and not the equal-looking read-back before it.
  std::optional<DeviceLayoutState> lastAnswered;  // the state of the last read that answered one
  // Declared last so that it goes first: suspended tasks it drops still reach the coordinator.
  exec::ManualExecutor executor;

 private:
  std::function<void()> noting(std::function<void()> before) {
    return [this, before = std::move(before)] {
      // The time is noted before the hook runs, so it marks the start of the read whatever the
      // hook then does.
      readTimes.push_back(executor.now().time_since_epoch());
      if (before) before();
    };
  }
};

// How an Apply ended: "returnedStateVerified" or "recoveryRequired" (of the snapshot made
// here, else "...(other snapshot)"), or the error's case name ("cancelled" for a stop).
std::string endOf(const exec::Result<ApplyRecoveryOutcome>& result) {
  if (result.ok()) {
    const ApplyRecoveryOutcome& outcome = result.value();
    std::string name = outcome.kind == ApplyRecoveryOutcome::Kind::returnedStateVerified ? "returnedStateVerified"
                                                                                         : "recoveryRequired";
    return outcome.recoverySnapshotID == kSnapshotID ? name : name + "(other snapshot)";
  }
  try {
    // Rethrowing is the way to learn the type behind the exception pointer. The specific handlers
    // come first, and what is left, if it derives from std::exception, is given by its message, so
    // an unexpected error still shows up readably in a failed comparison.
    std::rethrow_exception(result.error());
  } catch (const ApplyRecoveryError& error) {
    const std::string name(model::caseName(error.errorCase()));
    // Errors about the iOS version carry it, and it is added to the name. A test can thus tell
    // "iOSVersionNotSupported(26.4)" from the same refusal for another version.
    return error.osVersion().empty() ? name : name + "(" + error.osVersion() + ")";
  } catch (const DedicatedLayoutBridgeError& error) {
    return reading::caseName(error.errorCase());
  } catch (const exec::Cancelled&) {
    return "cancelled";
  } catch (const std::exception& error) {
    return error.what();
  }
}

// Every field of a write check, for readable comparisons.
std::string describe(const std::optional<Check>& check) {
  if (!check) return "none";
  std::ostringstream out;
  // All fields go into one line, so a failed comparison shows the whole check. The invocation has
  // three states, true, false and unknown, and unknown must not be folded into false: false means
  // the write certainly was not made, while unknown means it may have been.
  out << check->recoverySnapshotID.text() << " " << Check::rawValue(check->packedResult) << " "
      << Check::rawValue(check->stage) << " " << Check::rawValue(check->reason) << " attempts "
      << check->readbackAttempts << " returned " << check->transportReturned << " invoked "
      << (check->writeInvoked ? (*check->writeInvoked ? "true" : "false") : "unknown") << " late "
      << check->lateConfirmation;
  return out.str();
}

Check check(Result result, Stage stage, Reason reason, int64_t attempts, bool returned, std::optional<bool> invoked,
            bool late) {
  // Starting from the coordinator's own initial check keeps the snapshot ID and any default in
  // step with it; the seven arguments then replace the remaining fields.
  Check made = Check::started(kSnapshotID);
  made.packedResult = result;
  made.stage = stage;
  made.reason = reason;
  made.readbackAttempts = attempts;
  made.transportReturned = returned;
  made.writeInvoked = invoked;
  made.lateConfirmation = late;
  return made;
}

// The baseline verified by an earlier Apply of the session.
VerifiedDraftBaseline priorBaseline() {
  // The observed state lies 60 seconds in the past, a time that no scripted read uses. A baseline
  // left untouched can therefore be told from one made by the Apply under test.
  return {home().read, phone(), home().read, oldLayout(-60), {}, std::nullopt, std::nullopt};
}

std::vector<std::string> storeCalls(const std::string& operation, int times) {
  // The text has the form in which the scripted store logs its calls, the operation followed by
  // the snapshot ID. Zero times gives an empty list, which asserts that there was no such call.
  return std::vector<std::string>(static_cast<size_t>(times), operation + " " + kSnapshotID.text());
}

// --- After the write ---

enum class BaselineAfter { prior, landed, none };

// One read after the write: a state, or an error; either may stop the Apply as it starts.
struct ReadStep {
  // The helpers below set either the state or the error, not both. The loop that queues the steps
  // tests the two separately and would queue two reads if both were set.
  std::optional<DeviceLayoutState> state;
  std::exception_ptr error;
  bool stops = false;
};
ReadStep shows(DeviceLayoutState state, bool stops = false) { return {std::move(state), nullptr, stops}; }
ReadStep fails(BridgeCase errorCase) {
  return {std::nullopt, std::make_exception_ptr(DedicatedLayoutBridgeError(errorCase))};
}
ReadStep mismatches(ApplyStateMismatchReason reason) {
  return {std::nullopt, std::make_exception_ptr(DedicatedLayoutBridgeError::stateMismatch(reason))};
}

// The write: it returns, confirmed invoked; or it throws `errorCase` with the invocation
// confirmed as given, optionally stopping the Apply as it starts.
using WriteStep = std::function<void(Rig&)>;
WriteStep returns(bool stops = false) {
  // The step is a function because the table is built before any rig exists, and the stop request
  // needs the rig of the row being run.
  return [stops](Rig& r) {
    r.transport->queueWrite({.error = nullptr,
                             .confirmedInvocation = true,
                             .delay = std::nullopt,
                             .before = stops ? r.requestStop() : nullptr});
  };
}
WriteStep throws(BridgeCase errorCase, std::optional<bool> invoked, bool stops = false) {
  // The invocation is passed on apart from the error, since the error alone does not tell whether
  // the phone was reached. False lets the Apply end with that error as if nothing had happened,
  // whereas true or unknown leaves the write open and demands recovery.
  return [=](Rig& r) {
    r.transport->queueWrite({.error = std::make_exception_ptr(DedicatedLayoutBridgeError(errorCase)),
                             .confirmedInvocation = invoked,
                             .delay = std::nullopt,
                             .before = stops ? r.requestStop() : nullptr});
  };
}

struct WriteRow {
  std::string name;
  WriteStep write = returns();
  std::vector<ReadStep> reads;  // after the write
  // The receipt is then still open after the attempt, so a row with this flag expects one resolve
  // call together with an open receipt.
  bool resolveFails = false;    // the store cannot resolve the receipt
  std::optional<Check> check;
  std::string end;
  // True where the fate of the write is still undecided, such as a failed read, a persisting old
  // layout or an unresolved receipt. A read that showed some other layout, identity or metrics has
  // decided it, and then nothing is recorded for a later check.
  bool recordsUnverified = false;
  // None is the default because an invoked write makes the earlier baseline obsolete: unless the
  // new layout is verified, the next draft has nothing proven to build on.
  BaselineAfter baseline = BaselineAfter::none;
  int resolveCalls = 0;
  bool receiptOpen = false;
  // This default suits a write that returned. Rows whose write throws give the shorter list
  // instead.
  std::vector<Phase> phases = kAllPhases;
  bool continuation = true;
};

// Each row scripts the write and the reads after it, then compares the check, the stored receipt,
// the baselines and the record of an unverified Apply. Together the rows follow an Apply through
// dispatch, read-back, confirmation and receipt, and show for each stage which failures end it at
// once and which earn one more look.
TEST(ApplyPipelineTest, EveryEndingOfTheWriteCheck) {
  const BaselineAfter landed = BaselineAfter::landed;
  const std::string verified = "returnedStateVerified";
  const std::string recovery = "recoveryRequired";
  // Three is the full number of ordinary read-backs. While the old layout still shows, the Apply
  // tries again, since the phone may be slow to report the change; a third old answer leads to the
  // late confirmation, one further read after a longer pause.
  const std::vector<ReadStep> oldThrice{shows(oldLayout(10)), shows(oldLayout(11)), shows(oldLayout(12))};
  // The steps are taken by value, so the shared list of three old reads stays as it is for the
  // other rows.
  const auto then = [](std::vector<ReadStep> steps, std::vector<ReadStep> more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  // Attempts count read-backs, including the late one, but not the confirming read. Old, new, new
  // gives 2, and three old reads followed by two new ones give 3 + 1 = 4. A timeout earns the late
  // confirmation, as does the old layout seen three times. A refusal such as invalidSetup or
  // collateralChange does not, and neither does a different layout, build or geometry. A stop cuts
  // the pause short, so no further read is made.
  const std::vector<WriteRow> rows{
      {.name = "confirmed at the first read-back",
       .reads = {shows(newLayout(10)), shows(newLayout(11))},
       .check = check(Result::matched, Stage::complete, Reason::verified, 1, true, true, false),
       .end = verified,
       .baseline = landed,
       .resolveCalls = 1},
      {.name = "old layout first, the new one at the second read-back",
       .reads = {shows(oldLayout(10)), shows(newLayout(11)), shows(newLayout(12))},
       .check = check(Result::matched, Stage::complete, Reason::verified, 2, true, true, false),
       .end = verified,
       .baseline = landed,
       .resolveCalls = 1},
      {.name = "write certainly never reached the phone",
       .write = throws(BridgeCase::processFailed, false),
       .check = std::nullopt,
       .end = "processFailed",
       .baseline = BaselineAfter::prior,
       .resolveCalls = 1,
       .phases = kPhasesBeforeVerifying},
      {.name = "write never reached the phone but its receipt stays open",
       .write = throws(BridgeCase::processFailed, false),
       .reads = {shows(oldLayout(10))},
       .resolveFails = true,
       .check = check(Result::notRun, Stage::dispatch, Reason::dispatchUncertain, 1, false, false, false),
       .end = recovery,
       .recordsUnverified = true,
       .resolveCalls = 1,
       .receiptOpen = true,
       .phases = kPhasesBeforeVerifying},
      {.name = "write timed out, the late confirmation sees the old layout",
       .write = throws(BridgeCase::timedOut, std::nullopt),
       .reads = {shows(oldLayout(10))},
       .check = check(Result::notRun, Stage::dispatch, Reason::dispatchUncertain, 1, false, std::nullopt, false),
       .end = recovery,
       .recordsUnverified = true,
       .receiptOpen = true,
       .phases = kPhasesBeforeVerifying},
      {.name = "write timed out, the late confirmation sees the new layout twice",
       .write = throws(BridgeCase::timedOut, std::nullopt),
       .reads = {shows(newLayout(10)), shows(newLayout(11))},
       .check = check(Result::matched, Stage::complete, Reason::verified, 1, false, std::nullopt, true),
       .end = verified,
       .baseline = landed,
       .resolveCalls = 1,
       .phases = kPhasesBeforeVerifying},
      {.name = "write refused after its invocation, nothing to wait for",
       .write = throws(BridgeCase::collateralChange, true),
       .check = check(Result::notRun, Stage::dispatch, Reason::dispatchUncertain, 0, false, true, false),
       .end = recovery,
       .recordsUnverified = true,
       .receiptOpen = true,
       .phases = kPhasesBeforeVerifying},
      {.name = "stopped while the write ran, the late confirmation's pause ends at once",
       .write = throws(BridgeCase::timedOut, std::nullopt, true),
       .check = check(Result::notRun, Stage::dispatch, Reason::dispatchUncertain, 0, false, std::nullopt, false),
       .end = recovery,
       .recordsUnverified = true,
       .receiptOpen = true,
       .phases = kPhasesBeforeVerifying},
      {.name = "read-back from another build",
       .reads = {shows(withBuild(newLayout(10), "23A1"))},
       .check = check(Result::failed, Stage::readback, Reason::identityOrMetricsChanged, 1, true, true, false),
       .end = recovery,
       .receiptOpen = true},
      {.name = "read-back with other metrics",
       .reads = {shows(withMetrics(newLayout(10), sb::metrics(4, 5, 4)))},
       .check = check(Result::failed, Stage::readback, Reason::identityOrMetricsChanged, 1, true, true, false),
       .end = recovery,
       .receiptOpen = true},
      {.name = "read-back shows some other layout",
       .reads = {shows(otherLayout(10))},
       .check = check(Result::mismatched, Stage::readback, Reason::unexpectedState, 1, true, true, false),
       .end = recovery,
       .receiptOpen = true},
      {.name = "old layout through three read-backs and the late confirmation",
       .reads = then(oldThrice, {shows(oldLayout(13))}),
       .check = check(Result::mismatched, Stage::readback, Reason::originalStatePersisted, 4, true, true, false),
       .end = recovery,
       .recordsUnverified = true,
       .receiptOpen = true},
      {.name = "old layout through three read-backs, the new one after the pause",
       .reads = then(oldThrice, {shows(newLayout(13)), shows(newLayout(14))}),
       .check = check(Result::matched, Stage::complete, Reason::verified, 4, true, true, true),
       .end = verified,
       .baseline = landed,
       .resolveCalls = 1},
      {.name = "old layout persists in an Apply without a draft",
       .reads = then(oldThrice, {shows(oldLayout(13))}),
       .check = check(Result::mismatched, Stage::readback, Reason::originalStatePersisted, 4, true, true, false),
       .end = recovery,
       .receiptOpen = true,
       .continuation = false},
      {.name = "transport reports other screen geometry at the read-back",
       .reads = {mismatches(ApplyStateMismatchReason::screenGeometry)},
       .check = check(Result::mismatched, Stage::readback, Reason::identityOrMetricsChanged, 1, true, true, false),
       .end = recovery,
       .receiptOpen = true},
      {.name = "transport reports another Home Screen at the confirmation",
       .reads = {shows(newLayout(10)), mismatches(ApplyStateMismatchReason::homeScreen)},
       .check = check(Result::mismatched, Stage::confirmation, Reason::unexpectedState, 1, true, true, false),
       .end = recovery,
       .receiptOpen = true},
      {.name = "read-back times out, so does the late confirmation",
       .reads = {fails(BridgeCase::timedOut), fails(BridgeCase::timedOut)},
       .check = check(Result::failed, Stage::readback, Reason::readbackFailed, 2, true, true, false),
       .end = recovery,
       .recordsUnverified = true,
       .receiptOpen = true},
      {.name = "read-back refused, nothing to wait for",
       .reads = {fails(BridgeCase::invalidSetup)},
       .check = check(Result::failed, Stage::readback, Reason::readbackFailed, 1, true, true, false),
       .end = recovery,
       .recordsUnverified = true,
       .receiptOpen = true},
      {.name = "stopped right after the write returned",
       .write = returns(true),
       .check = check(Result::failed, Stage::readback, Reason::readbackFailed, 0, true, true, false),
       .end = recovery,
       .recordsUnverified = true,
       .receiptOpen = true},
      {.name = "confirmation from another build",
       .reads = {shows(newLayout(10)), shows(withBuild(newLayout(11), "23A1"))},
       .check = check(Result::failed, Stage::confirmation, Reason::identityOrMetricsChanged, 1, true, true, false),
       .end = recovery,
       .receiptOpen = true},
      {.name = "confirmation differs from the read-back",
       .reads = {shows(newLayout(10)), shows(otherLayout(11))},
       .check = check(Result::mismatched, Stage::confirmation, Reason::confirmationChanged, 1, true, true, false),
       .end = recovery,
       .receiptOpen = true},
      {.name = "confirmation times out, the late confirmation sees the new layout",
       .reads = {shows(newLayout(10)), fails(BridgeCase::timedOut), shows(newLayout(12)), shows(newLayout(13))},
       .check = check(Result::matched, Stage::complete, Reason::verified, 2, true, true, true),
       .end = verified,
       .baseline = landed,
       .resolveCalls = 1},
      {.name = "confirmation refused, nothing to wait for",
       .reads = {shows(newLayout(10)), fails(BridgeCase::invalidSetup)},
       .check = check(Result::failed, Stage::confirmation, Reason::confirmationFailed, 1, true, true, false),
       .end = recovery,
       .recordsUnverified = true,
       .receiptOpen = true},
      {.name = "confirmed, but the receipt cannot be resolved",
       .reads = {shows(newLayout(10)), shows(newLayout(11))},
       .resolveFails = true,
       .check = check(Result::matched, Stage::receipt, Reason::receiptResolutionFailed, 1, true, true, false),
       .end = recovery,
       .recordsUnverified = true,
       .resolveCalls = 1,
       .receiptOpen = true},
      {.name = "confirmed, then stopped before the receipt",
       .reads = {shows(newLayout(10)), shows(newLayout(11), true)},
       .check = check(Result::matched, Stage::receipt, Reason::interruptedAfterConfirmation, 1, true, true, false),
       .end = recovery,
       .recordsUnverified = true,
       .receiptOpen = true},
  };

  for (const WriteRow& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    // Planting a baseline makes three results distinguishable: it survives a write that was
    // certainly not made, is replaced by a verified one, and is dropped otherwise.
    rig.coordinator->stateForTesting().verifiedDraftBaseline = priorBaseline();
    rig.unchangedPhone();
    row.write(rig);
    for (const ReadStep& step : row.reads) {
      // The stop is requested as the read starts, and the read still answers. This tests that a
      // confirmed layout is reported as matched while the receipt is left open.
      const std::function<void()> stop = step.stops ? rig.requestStop() : nullptr;
      if (step.state) rig.read(*step.state, stop);
      if (step.error) rig.failRead(step.error, stop);
    }
    if (row.resolveFails) rig.store().failOn(StoreOperation::resolveWriteReceipt, StoreCase::ioFailure);
    ApplyCall call;
    // Without a continuation the check and the receipt come out the same as in the matching row
    // with one, but no unverified Apply is recorded.
    if (!row.continuation) call.continuation.reset();

    const exec::Result<ApplyRecoveryOutcome> result = rig.apply(std::move(call));
    const ApplyRecoveryCoordinator::State& state = rig.coordinator->state();

    EXPECT_EQ(endOf(result), row.end);
    EXPECT_EQ(describe(state.lastWriteCheck), describe(row.check));
    EXPECT_FALSE(state.running);
    EXPECT_EQ(rig.phases, row.phases);
    // A count above zero would mean that the Apply gave up earlier than the row claims, which the
    // final check alone might not show.
    EXPECT_EQ(rig.transport->readsLeft(), 0u) << "reads the script expected but the Apply did not make";
    // Exactly one write is allowed, even after a timeout, and its payload must be the target's
    // bytes unchanged. Repeating a write whose fate is unknown could overwrite a change made in
    // between.
    EXPECT_EQ(rig.transport->writtenPayloads, std::vector<IconStateBytes>{written().vector()});
    for (const auto& identity : rig.transport->readIdentities) EXPECT_EQ(identity, phone().identity);
    EXPECT_EQ(rig.transport->writeIdentities, std::vector<model::DeviceLayoutIdentity>{phone().identity});

    // The snapshot of the first fresh read stays stored; the receipt is resolved only
    // when the write was confirmed or certainly never made.
    stores::LayoutRecoverySnapshot snapshot{kSnapshotID,  kCreatedAt,
                                            oldLayout(1), stores::LayoutRecoverySnapshotPurpose::beforeApply,
                                            std::nullopt, std::nullopt};
    // The snapshot must hold the first fresh read, at second 1, and be available whatever the
    // ending, because recovery starts from it. It is loaded from the file store itself, which
    // shows that it was really written.
    EXPECT_EQ(rig.store().inner().load(phone().identity, kSnapshotID), snapshot);
    EXPECT_EQ(rig.store().callsTo("recordWriteReceipt"), storeCalls("recordWriteReceipt", 1));
    EXPECT_EQ(rig.store().callsTo("resolveWriteReceipt"), storeCalls("resolveWriteReceipt", row.resolveCalls));
    EXPECT_EQ(rig.receiptOpen(), row.receiptOpen);

    // The confirming read is the last one answered.
    const bool verified = row.end == "returnedStateVerified";
    // In the verified rows this is the confirming read with its own time: with reads at 10 and 11
    // the state of second 11 is expected. For any other ending it must be empty, even if a
    // read-back had shown the new layout.
    EXPECT_EQ(state.lastVerifiedState, verified ? rig.lastAnswered : std::nullopt);
    switch (row.baseline) {
      case BaselineAfter::prior:
        ASSERT_TRUE(state.verifiedDraftBaseline);
        EXPECT_EQ(state.verifiedDraftBaseline->observedState, priorBaseline().observedState);
        break;
      case BaselineAfter::landed:
        ASSERT_TRUE(state.verifiedDraftBaseline);
        // The new baseline combines what the draft started from with what the phone finally
        // showed, so that the next draft builds on observed facts and not on the intended layout
        // alone.
        EXPECT_EQ(state.verifiedDraftBaseline->observedState, state.lastVerifiedState);
        EXPECT_EQ(state.verifiedDraftBaseline->source, home().read);
        EXPECT_EQ(state.verifiedDraftBaseline->original, phone());
        EXPECT_EQ(state.verifiedDraftBaseline->appliedDraft, ApplyCall().continuation->appliedDraft);
        break;
      case BaselineAfter::none: EXPECT_FALSE(state.verifiedDraftBaseline); break;
    }
    // This is an assertion that ends the test because the block after it dereferences the record.
    ASSERT_EQ(state.unverifiedApply.has_value(), row.recordsUnverified);
    if (row.recordsUnverified) {
      const UnverifiedApply& open = *state.unverifiedApply;
      EXPECT_EQ(open.snapshot, snapshot);
      EXPECT_EQ(open.expected, phone());
      EXPECT_EQ(open.readbackStates, std::vector<model::Bytes>{written()});
      // The record keeps both possible ways forward: the earlier baseline in case the old layout
      // proves to have stayed, and a function that makes the new one in case the write proves to
      // have landed.
      ASSERT_TRUE(open.priorBaseline);
      EXPECT_EQ(open.priorBaseline->observedState, priorBaseline().observedState);
      ASSERT_TRUE(open.landedBaseline);
      // The new baseline cannot be built in advance, as it needs a state that has yet to be read.
      // Passing an arbitrary later read, second 99, shows that the function uses the state it is
      // given.
      EXPECT_EQ(open.landedBaseline(newLayout(99)).observedState, newLayout(99));
    }
  }
}

// --- Before the write ---

struct RefusalRow {
  std::string name;
  std::function<void(Rig&, ApplyCall&)> setup;
  std::string end;
  // The complete list of expected calls. An absent "write" is what shows that a refusal came in
  // time.
  std::vector<std::string> transportCalls;
  std::vector<Phase> phases;
  // Once the snapshot has been saved, a later refusal leaves it in the store. It is false for
  // refusals that come earlier and for a save that failed.
  bool snapshotKept = false;
  std::vector<std::string> receiptCalls;  // the store's receipt calls, in order
  bool clearsState = true;                // the Apply got past the busy check
};

// The Read and the phone of home() on another iOS version.
ApplyCall onIOS(const std::string& osVersion) {
  const testing::CapturedHomeScreen other = homeOn(osVersion);
  ApplyCall call;
  call.original = other.state;
  // Both the Read and the approved state must move to the new version, otherwise the call would
  // fail as a mismatch before its version was judged. The target bytes do not depend on the
  // version and stay as they are.
  call.continuation->source = other.read;
  call.continuation->original = other.state;
  return call;
}
DeviceLayoutState onIOS(DeviceLayoutState state, const std::string& osVersion) {
  state.identity.osVersion = osVersion;
  return state;
}

// A raw Apply of `target` over a phone showing 64 apps packed 24 to a page.
void rawApply(ApplyCall& call, model::Bytes target) {
  // The phone's 64 apps fill pages of 24, 24 and 16. The target is stored before it is copied into
  // the read-back states, because the parameter has been moved from by then.
  call.original.iconState = homeScreenOf(appPages(64, 24));
  call.target = std::move(target);
  call.scope = WriteScope::raw();
  call.readbackStates = std::vector<model::Bytes>{call.target};
  call.continuation.reset();
}

// The rows follow the order in which an Apply can be refused: version, consent, target, first
// read, snapshot, second read, initial Read and receipt. The expected calls, phases and stored
// items show how far it got, and one fully successful row guards against a version rule that
// refuses too much.
TEST(ApplyPipelineTest, RefusalsBeforeTheWrite) {
  const std::vector<std::string> one{"freshRead"};
  const std::vector<std::string> two{"freshRead", "freshRead"};
  const std::vector<Phase> checking{Phase::checkingPhone};
  const std::vector<Phase> saving{Phase::checkingPhone, Phase::savingPreviousLayout};
  // When the Apply fails between receipt and write, the receipt is resolved again, since the write
  // was certainly not made. Left open, it would block the next Apply of the session. This holds
  // even when recording it reported a failure, as it may have been stored all the same.
  const std::vector<std::string> recordedThenResolved{"recordWriteReceipt " + kSnapshotID.text(),
                                                      "resolveWriteReceipt " + kSnapshotID.text()};
  const auto missing = std::make_exception_ptr(ApplyRecoveryError::initialReadMissing());
  const std::vector<RefusalRow> rows{
      {.name = "iOS below the minimum for Apply",
       .setup = [](Rig&, ApplyCall& c) { c = onIOS("26.4"); },
       .end = "iOSVersionNotSupported(26.4)",
       .clearsState = false},
      {.name = "untested iOS with the limitations accepted",
       .setup = [](Rig&, ApplyCall& c) { c = onIOS("28.0"); },
       .end = "untestedIOSNotAcknowledged(28.0)",
       .clearsState = false},
      {.name = "untested iOS with its own consent",
       .setup =
           [](Rig& r, ApplyCall& c) {
             // The call is replaced first and its consent set afterwards, as the other order would
             // lose the consent. Each scripted read must also carry version 28.0, because a read
             // with a different identity would end the Apply.
             c = onIOS("28.0");
             c.consent = OrderRecoveryConsent::acceptedLimitationsOnUntestedIOS;
             r.read(onIOS(oldLayout(1), "28.0"));
             r.read(onIOS(oldLayout(2), "28.0"));
             r.transport->answerWrite(true);
             r.read(onIOS(newLayout(10), "28.0"));
             r.read(onIOS(newLayout(11), "28.0"));
           },
       .end = "returnedStateVerified",
       .transportCalls = {"freshRead", "freshRead", "write", "freshRead", "freshRead"},
       .phases = kAllPhases,
       .snapshotKept = true,
       .receiptCalls = recordedThenResolved},
      {.name = "consent not accepted",
       .setup = [](Rig&, ApplyCall& c) { c.consent = OrderRecoveryConsent::notAccepted; },
       .end = "recoveryLimitationsNotAccepted"},
      {.name = "stopped before the first check",
       .setup = [](Rig& r, ApplyCall&) { r.stop.request_stop(); },
       .end = "cancelled"},
      {.name = "raw target of 65 lists",
       .setup =
           [](Rig& r, ApplyCall& c) {
             // With the Dock, 64 pages make 65 lists, the largest number accepted. The scripted
             // timeout serves as a marker: reaching it proves that the target passed the checks
             // made before the first read.
             rawApply(c, homeScreenOf(appPages(64, 1)));
             r.failRead(fails(BridgeCase::timedOut).error);
           },
       .end = "timedOut",
       .transportCalls = one,
       .phases = checking},
      {.name = "raw target of 66 lists",
       .setup = [](Rig&, ApplyCall& c) { rawApply(c, homeScreenOf(appPages(65, 1))); },
       .end = "invalidState"},
      {.name = "raw target of the Dock alone",
       .setup = [](Rig&, ApplyCall& c) { rawApply(c, homeScreenOf({})); },
       .end = "invalidState"},
      {.name = "raw target with a blank page",
       .setup =
           [](Rig&, ApplyCall& c) {
             // The three filled pages alone would be acceptable, so the added empty page is the
             // sole reason for the refusal.
             std::vector<std::vector<std::string>> pages = appPages(64, 24);
             pages.emplace_back();
             rawApply(c, homeScreenOf(pages));
           },
       .end = "blankHomePageTarget"},
      {.name = "richer proposal without operations",
       .setup = [](Rig&, ApplyCall& c) { c.scope = WriteScope::richerDraft({}); },
       .end = "noChanges"},
      {.name = "returned-order target the phone already shows, as XML",
       .setup = [](Rig&, ApplyCall& c) { c.target = model::Bytes(sb::xml(testing::smallIconState())); },
       .end = "noChanges"},
      {.name = "first fresh read differs from the approved state",
       .setup = [](Rig& r, ApplyCall&) { r.read(otherLayout(1)); },
       .end = "staleState",
       .transportCalls = one,
       .phases = checking},
      {.name = "Home Screen changes between the two fresh reads",
       .setup =
           [](Rig& r, ApplyCall&) {
             // The first read matches, so the snapshot is saved before the second read reveals the
             // change. That is why this row keeps a snapshot and the row with a differing first
             // read does not.
             r.read(oldLayout(1));
             r.read(otherLayout(2));
           },
       .end = "staleState",
       .transportCalls = two,
       .phases = saving,
       .snapshotKept = true},
      {.name = "stopped after the first fresh read",
       .setup = [](Rig& r, ApplyCall&) { r.read(oldLayout(1), r.requestStop()); },
       .end = "cancelled",
       .transportCalls = one,
       .phases = checking},
      {.name = "snapshot cannot be saved",
       .setup =
           [](Rig& r, ApplyCall&) {
             r.read(oldLayout(1));
             r.store().failOn(StoreOperation::save, StoreCase::ioFailure);
           },
       .end = "recoveryNotDurable",
       .transportCalls = one,
       .phases = saving},
      {.name = "snapshot reads back with another createdAt",
       .setup =
           [](Rig& r, ApplyCall&) {
             r.read(oldLayout(1));
             // The file itself is correct and only what is loaded differs, by half a second. This
             // shows that the Apply loads the snapshot again after saving and compares it in full,
             // instead of relying on a save that reported no error.
             r.store().alterLoad = [](stores::LayoutRecoverySnapshot s) {
               s.createdAt += 0.5;
               return s;
             };
           },
       .end = "recoveryNotDurable",
       .transportCalls = one,
       .phases = saving,
       .snapshotKept = true},
      {.name = "stopped after the second fresh read",
       .setup =
           [](Rig& r, ApplyCall&) {
             r.read(oldLayout(1));
             // The read succeeds and shows the right layout, so the Apply must check for the stop
             // after the read and not depend on an error from it.
             r.read(oldLayout(2), r.requestStop());
           },
       .end = "cancelled",
       .transportCalls = two,
       .phases = saving,
       .snapshotKept = true},
      {.name = "initial Read lost before the write",
       .setup =
           [missing](Rig& r, ApplyCall&) {
             r.unchangedPhone();
             // The initial Read is looked up twice: once at the start and again just before the
             // write. The count of 2 lets the first lookup pass. A loss at the second keeps its
             // own error, whereas the same loss at the first lookup ends as recoveryNotDurable.
             r.store().failOn(StoreOperation::initialReadSnapshot, missing, 2);
           },
       .end = "initialReadMissing",
       .transportCalls = two,
       .phases = saving,
       .snapshotKept = true},
      {.name = "receipt cannot be recorded",
       .setup =
           [](Rig& r, ApplyCall&) {
             r.unchangedPhone();
             r.store().failOn(StoreOperation::recordWriteReceipt, StoreCase::ioFailure);
           },
       .end = "recoveryNotDurable",
       .transportCalls = two,
       .phases = saving,
       .snapshotKept = true,
       .receiptCalls = recordedThenResolved},
      {.name = "stopped right after the receipt",
       .setup =
           [](Rig& r, ApplyCall&) {
             r.unchangedPhone();
             // This is the last moment at which a stop can still prevent the write. The receipt
             // already exists, so cancelling has to resolve it.
             r.hooked->afterReceipt = r.requestStop();
           },
       .end = "cancelled",
       .transportCalls = two,
       .phases = saving,
       .snapshotKept = true,
       .receiptCalls = recordedThenResolved},
      // The draft's Read is recorded and verified as the session's initial Read: another
      // phone and a changed layout keep their errors, an open write of the session its
      // own, and every other failure means the recovery cannot be proven.
      {.name = "Read of another phone",
       .setup = [](Rig&, ApplyCall& c) { c.continuation->original.identity.identifier = "00008110-0000000000000000"; },
       .end = "wrongDevice"},
      {.name = "Read whose state is not the one it captured",
       .setup = [](Rig&, ApplyCall& c) { c.continuation->original.iconState = elsewhere(); },
       .end = "staleState"},
      {.name = "earlier write of the session still open",
       .setup =
           [](Rig& r, ApplyCall&) {
             // The earlier write is set up directly in the file store, so it does not appear among
             // the recorded calls of this Apply. The initial Read is saved under the same capture
             // ID first, which makes the open receipt one of the same session.
             stores::FileRecoverySnapshotStore& disk = r.store().inner();
             disk.saveInitialRead(phone(), home().read.acquisition->captureID, std::nullopt);
             const stores::LayoutRecoverySnapshot earlier = testing::recoverySnapshot(phone());
             disk.save(earlier);
             disk.recordWriteReceipt(earlier);
           },
       .end = "currentSessionUnresolved"},
      {.name = "initial Read no longer retained",
       .setup = [missing](Rig& r, ApplyCall&) { r.store().failOn(StoreOperation::initialReadSnapshot, missing); },
       .end = "recoveryNotDurable"},
      {.name = "initial Read cannot be retained",
       .setup = [](Rig& r, ApplyCall&) { r.store().failOn(StoreOperation::saveInitialRead, StoreCase::ioFailure); },
       .end = "recoveryNotDurable"},
  };

  // Leftovers from an earlier Apply are planted with values that a refusal would not produce. The
  // test can then tell whether the new Apply cleared them or left them in place.
  const Check earlierCheck = check(Result::mismatched, Stage::readback, Reason::unexpectedState, 1, true, true, false);
  const DeviceLayoutState earlierVerified = oldLayout(-30);
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    // This is a reference to the coordinator's state, not a copy, so the expectations after the
    // Apply see what it changed.
    ApplyRecoveryCoordinator::State& state = rig.coordinator->stateForTesting();
    state.lastWriteCheck = earlierCheck;
    state.lastVerifiedState = earlierVerified;
    state.unverifiedApply = UnverifiedApply{{}, phone(), {written()}, std::nullopt, {}};
    ApplyCall call;
    row.setup(rig, call);
    // The identity is copied before the call is moved away. It differs between rows, since some
    // use another iOS version, and snapshots are looked up by identity.
    const model::DeviceLayoutIdentity identity = call.original.identity;

    const exec::Result<ApplyRecoveryOutcome> result = rig.apply(std::move(call));

    EXPECT_EQ(endOf(result), row.end);
    EXPECT_FALSE(state.running);
    EXPECT_EQ(rig.transport->calls, row.transportCalls);
    EXPECT_EQ(rig.phases, row.phases);
    EXPECT_EQ(rig.snapshotStored(identity), row.snapshotKept);
    std::vector<std::string> receiptCalls = rig.store().callsTo("recordWriteReceipt");
    for (const std::string& resolve : rig.store().callsTo("resolveWriteReceipt")) receiptCalls.push_back(resolve);
    EXPECT_EQ(receiptCalls, row.receiptCalls);
    // The version refusals come before the state is cleared, so they leave the earlier check,
    // verified state and unverified Apply untouched. A refusal after that point must not leave
    // results that could be mistaken for its own.
    if (row.clearsState) {
      EXPECT_FALSE(state.unverifiedApply);
      // A row that succeeds has a new check and verified state of its own, so emptiness is
      // expected only for the refused ones.
      if (!result.ok()) {
        EXPECT_EQ(describe(state.lastWriteCheck), "none");
        EXPECT_EQ(state.lastVerifiedState, std::nullopt);
      }
    } else {
      EXPECT_EQ(describe(state.lastWriteCheck), describe(earlierCheck));
      EXPECT_EQ(state.lastVerifiedState, earlierVerified);
      EXPECT_TRUE(state.unverifiedApply);
    }
  }
}

// Running out of memory is never turned into a refusal of the Apply: wherever the store
// runs out before the write, the Apply ends with it as it is.
TEST(ApplyPipelineTest, OutOfMemoryBeforeTheWriteEndsTheApplyAsItIs) {
  struct Row {
    std::string name;
    std::function<void(Rig&)> arrange;
    StoreOperation operation;
  };
  // Each row queues just the reads that come before its store call: none for the two steps on the
  // initial Read, one for the snapshot and two for the receipt.
  const std::vector<Row> rows = {
      {"retaining the initial Read", [](Rig&) {}, StoreOperation::saveInitialRead},
      {"proving the initial Read", [](Rig&) {}, StoreOperation::initialReadSnapshot},
      {"saving the snapshot", [](Rig& r) { r.read(oldLayout(1)); }, StoreOperation::save},
      {"recording the receipt", [](Rig& r) { r.unchangedPhone(); }, StoreOperation::recordWriteReceipt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    row.arrange(rig);
    // An ordinary store failure at these points is turned into recoveryNotDurable. A handler that
    // caught too broadly would do the same to bad_alloc, and the expectation on the exact type
    // below would then fail.
    rig.store().failOn(row.operation, std::make_exception_ptr(std::bad_alloc()));

    const exec::Result<ApplyRecoveryOutcome> result = rig.apply(ApplyCall{});

    ASSERT_FALSE(result.ok());
    EXPECT_THROW(std::rethrow_exception(result.error()), std::bad_alloc);
  }
}

TEST(ApplyPipelineTest, SecondApplyWhileOneIsSuspendedIsRefusedAsBusy) {
  Rig rig;
  rig.unchangedPhone();
  // The delay of five virtual seconds holds the first Apply inside its write, after its receipt
  // was recorded and before any read-back.
  rig.transport->answerWrite(true, 5s);
  rig.read(newLayout(10));
  rig.read(newLayout(11));
  std::optional<exec::Result<ApplyRecoveryOutcome>> first;
  rig.start(ApplyCall{}, first);
  ASSERT_FALSE(first);
  const std::string checkWhileWriting = describe(rig.coordinator->lastWriteCheck());
  // The check is published with its initial values before the write returns. If the session ended
  // during the write, there would already be a trace of it.
  ASSERT_EQ(checkWhileWriting, describe(Check::started(kSnapshotID)));
  const std::vector<std::string> callsWhileWriting = rig.transport->calls;
  const std::vector<std::string> storeCallsWhileWriting = rig.store().calls;

  std::optional<exec::Result<ApplyRecoveryOutcome>> second;
  // The second Apply has to end at once, without the clock moving. A refused caller must not touch
  // the running Apply, so the check, transport calls, store calls and phases are compared with the
  // copies taken just before.
  rig.start(ApplyCall{}, second);

  ASSERT_TRUE(second);
  EXPECT_EQ(endOf(*second), "busy");
  EXPECT_TRUE(rig.coordinator->running());
  EXPECT_EQ(describe(rig.coordinator->lastWriteCheck()), checkWhileWriting);
  EXPECT_FALSE(rig.coordinator->unverifiedApply());
  EXPECT_EQ(rig.transport->calls, callsWhileWriting);
  EXPECT_EQ(rig.store().calls, storeCallsWhileWriting);
  EXPECT_EQ(rig.phases, kPhasesBeforeVerifying);
  // The first Apply still finishes as verified, which shows that the refused one did not clear the
  // running state or use up a scripted read.
  EXPECT_EQ(endOf(rig.finish(first)), "returnedStateVerified");
}

// The old layout through three read-backs, then the new one after the pause.
TEST(ApplyPipelineTest, ReadBacksAreSpacedAndTheLateConfirmationWaitsItsDelay) {
  struct Row {
    std::optional<std::chrono::nanoseconds> delay;  // none: the coordinator's own
    std::vector<exec::Clock::duration> readTimes;
  };
  // The first two times are the fresh reads and the third is the first read-back, right after the
  // write. Two more follow 200 ms apart, at 200 and 400. The late read comes at 400 + 2000 = 2400,
  // or at 400 + 5000 = 5400 with the longer delay, so the pause counts from the last read-back.
  // The confirming read follows without a wait.
  const std::vector<Row> rows{
      {std::nullopt, {0ms, 0ms, 0ms, 200ms, 400ms, 2400ms, 2400ms}},
      {5s, {0ms, 0ms, 0ms, 200ms, 400ms, 5400ms, 5400ms}},
  };
  for (const Row& row : rows) {
    Rig rig;
    if (row.delay) rig.coordinator->setLateConfirmationDelay(*row.delay);
    rig.unchangedPhone();
    rig.transport->answerWrite(true);
    for (double t : {10, 11, 12}) rig.read(oldLayout(t));
    rig.read(newLayout(13));
    rig.read(newLayout(14));

    EXPECT_EQ(endOf(rig.apply()), "returnedStateVerified");
    EXPECT_EQ(rig.readTimes, row.readTimes);
    EXPECT_EQ(describe(rig.coordinator->lastWriteCheck()),
              describe(check(Result::matched, Stage::complete, Reason::verified, 4, true, true, true)));
  }
}

// A small Home Screen whose widget stack shows `selection`, when given.
Value widgetHome(const std::optional<std::string>& selection) {
  plist::Dictionary widget = testing::identifiedWidget("small", "widget.clock");
  // Without a selection the key is left out entirely. Two such Home Screens then differ in this
  // one key and in nothing else.
  if (selection) widget.set("userSelectedElementIdentifier", Value(*selection));
  return sb::iconState(Array{Value(sb::app("app.dock.a"))}, {Array{Value(sb::app("app.a1")), Value(widget)}});
}

TEST(ApplyPipelineTest, VerifiedStateKeepsTheWidgetSelectionsOfTheAcceptableState) {
  Rig rig;
  // The transport decides when two icon states match, and here it ignores widget selections.
  // Without this the read-backs would count as some other layout, because the phone reports no
  // selection while the acceptable state has one.
  rig.transport->iconStatesMatchFunction = [](const IconStateBytes& a, const IconStateBytes& b) {
    return model::canonicalizePropertyListData(model::iconStateRemovingWidgetSelections(a)) ==
           model::canonicalizePropertyListData(model::iconStateRemovingWidgetSelections(b));
  };
  const model::Bytes selected(sb::binary(widgetHome("stack.2")));
  const model::Bytes unselected(sb::binary(widgetHome(std::nullopt)));
  rig.unchangedPhone();
  rig.transport->answerWrite(true);
  rig.read(showing(unselected, 10));
  rig.read(showing(unselected, 11));
  ApplyCall call;
  call.target = unselected;
  // The acceptable state has the selection that both the target and the read-backs lack, so
  // finding it in the result proves where it came from.
  call.readbackStates = std::vector<model::Bytes>{selected};

  EXPECT_EQ(endOf(rig.apply(std::move(call))), "returnedStateVerified");

  const std::optional<DeviceLayoutState>& verified = rig.coordinator->lastVerifiedState();
  ASSERT_TRUE(verified);
  // The verified state is a mixture: its layout is the acceptable state with the selection, and
  // its time is that of the confirming read. The next draft would otherwise start from a layout
  // that had lost the selection.
  EXPECT_EQ(model::canonicalizePropertyListData(verified->iconState), model::canonicalizePropertyListData(selected));
  EXPECT_EQ(verified->observedAt, showing(unselected, 11).observedAt);
  ASSERT_TRUE(rig.coordinator->verifiedDraftBaseline());
  EXPECT_EQ(rig.coordinator->verifiedDraftBaseline()->observedState, *verified);
}

// A confirmed write whose receipt was resolved stays verified even when its proposal
// cannot give the next Apply a baseline (one folder bound to two identifiers): the next
// Apply then starts from a Read.
TEST(ApplyPipelineTest, AVerifiedWriteWithoutABaselineStaysVerified) {
  Rig rig;
  encoders::RicherLayoutDraftProposal proposal;
  // The operation is needed to get as far as the write, because a richer proposal without
  // operations is refused as having no changes.
  proposal.operations = {reading::ReturnedOrderDraftOperation::existingFolderPlacement};
  proposal.fixedFolderLocations = {{.localFolderID = "folder-1", .uniqueIdentifier = "A"},
                                   {.localFolderID = "folder-1", .uniqueIdentifier = "B"}};
  rig.unchangedPhone();
  rig.transport->answerWrite(true);
  rig.read(showing(written(), 10));
  rig.read(showing(written(), 11));
  ApplyCall call;
  call.scope = WriteScope::richerDraft(std::move(proposal));

  EXPECT_EQ(endOf(rig.apply(std::move(call))), "returnedStateVerified");
  // The baseline is worked out after the write has been confirmed and its receipt resolved, so
  // failing to make one must not undo either. An unverified record would be wrong here too, as
  // nothing about the write is left open.
  ASSERT_TRUE(rig.coordinator->lastWriteCheck());
  EXPECT_EQ(rig.coordinator->lastWriteCheck()->reason, LayoutWriteCheck::Reason::verified);
  EXPECT_TRUE(rig.coordinator->lastVerifiedState());
  EXPECT_FALSE(rig.coordinator->verifiedDraftBaseline());
  EXPECT_FALSE(rig.coordinator->unverifiedApply());
  EXPECT_FALSE(rig.receiptOpen());
}

}  // namespace
}  // namespace tessaloom::apply
