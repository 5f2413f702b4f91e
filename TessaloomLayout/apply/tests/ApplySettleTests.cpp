// Settling a write whose result stayed uncertain: two fresh reads decide whether it landed,
// did not land, or left the phone in a state only a new Read can explain; what the
// coordinator keeps afterwards, and what happens to the write's receipt.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/IconStateRecordTransfers.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ApplyProposalFixtures.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/RicherAcceptanceFixtures.h"
#include "test-support/ScriptedCoordinator.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::apply {
namespace {

namespace sb = testing::springboard;
using model::ApplyRecoveryError;
using model::DeviceLayoutState;
using plist::Array;
using plist::Value;
using reading::DedicatedLayoutBridgeError;
using testing::ScriptedCoordinator;
using testing::ScriptedRecoveryStore;
using testing::ScriptedWriteTransport;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;
using Check = LayoutWriteCheck;

// --- Phone states ---

Value clockWidget(const std::string& selection) {
  // Two widgets from this function differ in nothing but the selected element, so "morning" and
  // "evening" give states whose bytes differ while matchIgnoringWidgetSelections still treats them
  // as equal.
  plist::Dictionary widget = testing::identifiedWidget("small", "widget.clock");
  widget.set("userSelectedElementIdentifier", Value(selection));
  return Value(std::move(widget));
}

// One Home page holding the three items in order, beside a Dock of one app.
Value homeOf(Value first, Value second, Value third) {
  // The Dock is the same in all states built here, so two of them can differ only in the order of
  // the Home items or in the widget's selection.
  return sb::iconState(Array{Value(sb::app("app.dock.a"))},
                       {Array{std::move(first), std::move(second), std::move(third)}});
}

Value app(const std::string& id) { return Value(sb::app(id)); }

// The phone before the uncertain write, the icon states the write may land as, and
// states the phone may show instead.
struct Phone {
  // The arrangement before the write is a1, a2, widget. The landing under test is a2, a1, widget,
  // and the draft is a read of that same arrangement, so a baseline built for the landing can be
  // compared with it. The other acceptable landing is widget, a1, a2.
  Phone() {
    const testing::CapturedHomeScreen home =
        testing::captureHomeScreen(homeOf(app("a1"), app("a2"), clockWidget("morning")));
    before = home.state;
    // The fixtures tell states apart by time. The phone is recorded at 1000, the reads of a settle
    // come at 1001 and 1002, and the baselines and last verified state use 500, 700 and 800, so an
    // assertion can tell which of them the coordinator kept.
    before.observedAt = 1000;
    beforeRead = home.read;
    landed = model::Bytes(plist::writeBinary(homeOf(app("a2"), app("a1"), clockWidget("morning"))));
    otherLanding = model::Bytes(plist::writeBinary(homeOf(clockWidget("morning"), app("a1"), app("a2"))));
    draft = testing::captureHomeScreen(homeOf(app("a2"), app("a1"), clockWidget("morning"))).read;
  }

  // A read of the phone at `observedAt` showing `iconState`, the phone's metrics written as
  // XML (the same metrics in other bytes).
  DeviceLayoutState showing(const Value& iconState, double observedAt) const {
    // Starting from the recorded phone keeps its identity, which the reads must share to be
    // comparable. The metrics are decoded and written again as XML, so a settle that compared
    // metrics byte for byte would refuse these reads as stale, although the phone's metrics are
    // the same.
    DeviceLayoutState state = testing::withIconState(before, iconState);
    state.metrics = model::Bytes(plist::writeXml(plist::read(before.metrics)));
    state.observedAt = observedAt;
    return state;
  }
  // The write landed; the phone has since moved the widget stack to another element.
  DeviceLayoutState landedRead(double observedAt) const {
    // Same order as the recorded landing, but with "evening" where the record has "morning". The
    // read therefore counts as landed only if the comparison goes through the transport's matching
    // function and not through equal bytes.
    return showing(homeOf(app("a2"), app("a1"), clockWidget("evening")), observedAt);
  }
  DeviceLayoutState unchangedRead(double observedAt) const {
    // The order from before the write, again with the other selection, so recognising "not landed"
    // also depends on leaving selections out.
    return showing(homeOf(app("a1"), app("a2"), clockWidget("evening")), observedAt);
  }
  DeviceLayoutState elsewhereRead(double observedAt) const {
    // With the widget in the middle, the order a1, widget, a2 equals neither the one before (a1,
    // a2, widget) nor either landing (a2, a1, widget and widget, a1, a2).
    return showing(homeOf(app("a1"), clockWidget("morning"), app("a2")), observedAt);
  }

  PendingDraftContinuation continuation() const { return {beforeRead, before, draft}; }
  // Builds a verified baseline that observed the recorded phone at the given time. Everything else
  // in it is the same for each call, so the prior baseline (500) and the current one (700) are
  // told apart by observedAt alone.
  VerifiedDraftBaseline baselineObserving(double observedAt) const {
    DeviceLayoutState observed = before;
    observed.observedAt = observedAt;
    return ApplyRecoveryCoordinator::makeVerifiedDraftBaseline(continuation(), observed, WriteScope::raw());
  }

  DeviceLayoutState before;
  model::Layout beforeRead;
  model::Layout draft;
  model::Bytes landed;
  model::Bytes otherLanding;
};

// Widget selections change on the phone by themselves; the comparison leaves them out.
bool matchIgnoringWidgetSelections(const apply::IconStateBytes& first, const apply::IconStateBytes& second) {
  // Selections are removed from both sides before the canonical forms are compared. Dropping them
  // from one side only would make a state differ from itself whenever it holds a widget with a
  // selection.
  return model::canonicalizePropertyListData(model::iconStateRemovingWidgetSelections(first)) ==
         model::canonicalizePropertyListData(model::iconStateRemovingWidgetSelections(second));
}

// --- One settle ---

// A coordinator that holds an uncertain write of `phone` whose receipt is open, beside a
// verified baseline, a last verified state and the write's check, as another operation
// could have left them.
struct UncertainWrite {
  explicit UncertainWrite(const Phone& phone) {
    // Installs the comparison the coordinator asks its transport for. A row may replace it before
    // the settle starts, as the one whose transport cannot compare does.
    harness.transport.iconStatesMatchFunction = matchIgnoringWidgetSelections;
    snapshot = testing::recoverySnapshot(phone.before);
    // The snapshot is saved and its receipt opened under the same id, which is what receiptOpen
    // looks for and what a settle with an answer is expected to resolve.
    harness.store.inner().save(snapshot);
    harness.store.inner().recordWriteReceipt(snapshot);
    // Two landings are acceptable and the one the reads show is second, so a settle that looked at
    // the first entry alone would miss it. The prior baseline is the one to return to when the
    // write did not land, and the builder makes the new one when it did.
    unverified =
        UnverifiedApply{snapshot,
                        phone.before,
                        {phone.otherLanding, phone.landed},
                        phone.baselineObserving(500),
                        ApplyRecoveryCoordinator::landedBaselineBuilder(phone.continuation(), WriteScope::raw())};
    // The check names its write by the snapshot id. A settle that finds the write landed completes
    // the check only while the ids agree, which the row with a random id covers. The remaining
    // values describe a write that was invoked but whose readback failed after three attempts.
    check = Check{.recoverySnapshotID = snapshot.id,
                  .packedResult = Check::PackedResult::failed,
                  .stage = Check::Stage::readback,
                  .reason = Check::Reason::readbackFailed,
                  .readbackAttempts = 3,
                  .transportReturned = true,
                  .writeInvoked = true,
                  .lateConfirmation = true};
    // Both values deliberately differ from the prior baseline's observation at 500. Were they
    // equal, "left unchanged" and "put back to the prior one" would look the same after the
    // settle.
    currentBaseline = phone.baselineObserving(700);
    lastVerified = phone.before;
    lastVerified.observedAt = 800;
  }

  // Puts the situation into the coordinator.
  void record() {
    // Copies the members into the coordinator, so changes to them must be made before this call.
    // The originals stay as they were and serve as expected values once the settle has altered the
    // coordinator.
    ApplyRecoveryCoordinatorState& state = harness.coordinator.stateForTesting();
    state.unverifiedApply = unverified;
    state.verifiedDraftBaseline = currentBaseline;
    state.lastVerifiedState = lastVerified;
    state.lastWriteCheck = check;
  }

  // Asks the store and not the coordinator, because the receipt can stay open after the
  // coordinator has dropped its record, as in the stale rows.
  bool receiptOpen() {
    for (const auto& receipt : harness.store.inner().unresolvedWriteReceipts()) {
      if (receipt.snapshotID == snapshot.id) return true;
    }
    return false;
  }

  ScriptedCoordinator harness;
  stores::LayoutRecoverySnapshot snapshot;
  UnverifiedApply unverified;
  Check check;
  VerifiedDraftBaseline currentBaseline;
  DeviceLayoutState lastVerified;
};

// The error a task ended with, named for comparison.
std::string errorName(const std::exception_ptr& error) {
  // Success gives an empty name, which is also the default of a row's error, so one comparison
  // covers both outcomes. Cancellation is tested before the rethrow to give it a name of its own.
  if (!error) return "";
  if (exec::isCancellation(error)) return "cancelled";
  try {
    std::rethrow_exception(error);
  } catch (const ApplyRecoveryError& e) {
    return std::string("apply ") + e.what();
  } catch (const DedicatedLayoutBridgeError& e) {
    return "bridge " + std::to_string(static_cast<int>(e.errorCase()));
  } catch (const stores::RecoverySnapshotStoreError& e) {
    // The prefix keeps the families apart: a store error and a bridge error whose cases have the
    // same number still give different names. The general std::exception handler stands last
    // because handlers are tried in order.
    return "store " + std::to_string(static_cast<int>(e.errorCase()));
  } catch (const std::exception& e) {
    return std::string("other ") + e.what();
  }
}

// Must produce the same text as the bridge branch of errorName, or the rows that expect a bridge
// error would fail for the wording alone.
std::string bridge(BridgeCase errorCase) { return "bridge " + std::to_string(static_cast<int>(errorCase)); }

std::exception_ptr bridgeError(BridgeCase errorCase) {
  // A state mismatch carries a reason and is made through its own factory; the other cases used
  // here need nothing beyond the case itself.
  if (errorCase == BridgeCase::stateMismatch) {
    return std::make_exception_ptr(DedicatedLayoutBridgeError::stateMismatch(reading::ApplyStateMismatchReason{}));
  }
  return std::make_exception_ptr(DedicatedLayoutBridgeError(errorCase));
}

// What the coordinator holds afterwards.
enum class Baseline { unchanged, landed, prior, absent };
// Here landed means a state put together from the record and the second read, while priorObserved
// means the state the prior baseline had observed, with its own time of 500 and not the time of a
// new read.
enum class LastVerified { unchanged, landed, priorObserved, absent };

// The defaults describe a settle that drops its record and touches nothing else: baseline, last
// verified state and check stay, and the receipt remains open. A row therefore spells out only
// what departs from this, and the stale rows need just their reads and the error.
struct SettleRow {
  std::string name;
  std::vector<ScriptedWriteTransport::ReadAnswer> reads;
  // Compared only when the task ends with a value: true for landed, false for not landed. Rows
  // that expect an error leave it empty.
  std::optional<bool> result;
  std::string error;
  bool recordKept = false;
  Baseline baseline = Baseline::unchanged;
  LastVerified lastVerified = LastVerified::unchanged;
  bool checkCompleted = false;
  bool receiptResolved = false;
  // Runs after the fixture is built and before record(), so it can change the recorded write, the
  // check, the store or the transport.
  std::function<void(UncertainWrite&)> arrange = {};
  bool cancelDuringFirstRead = false;
};

// A read that succeeds at once. Having no delay, it lets the whole settle finish inside start().
ScriptedWriteTransport::ReadAnswer answer(DeviceLayoutState state) {
  return {.state = std::move(state), .error = nullptr, .delay = std::nullopt, .before = {}};
}
ScriptedWriteTransport::ReadAnswer failure(std::exception_ptr error) {
  return {.state = std::nullopt, .error = std::move(error), .delay = std::nullopt, .before = {}};
}

TEST(ApplySettleTest, EveryPathLeavesTheStateItsRowNames) {
  const Phone phone;
  // Icon state and identity match the recorded phone and only the metrics differ in content, so
  // the stale error can come from the metrics alone. This is the counterpart to the XML metrics of
  // the other reads, which differ in bytes but not in content.
  const DeviceLayoutState otherMetrics = [&] {
    DeviceLayoutState state = phone.unchangedRead(1001);
    state.metrics = model::Bytes(plist::writeBinary(Value(sb::metrics(4, 5, 4))));
    return state;
  }();
  // The icon state would count as "not landed" on the recorded phone; the changed build alone must
  // prevent that answer.
  const DeviceLayoutState otherBuild = [&] {
    DeviceLayoutState state = phone.unchangedRead(1001);
    state.identity.osBuild = "21F80";
    return state;
  }();
  const std::string stale = "apply staleState";

  // Three groups of ends. Two agreeing reads that match a landing or the old state give an answer
  // and resolve the receipt. Reads that fit neither, or disagree, give staleState and drop the
  // record. Errors split: a timeout, a failed worker, an invalid response, an uncertain setter, a
  // cancellation, a failed store or a failed comparison keeps the record for another settle, while
  // a state mismatch or a refused setup drops it. The receipt stays open in each error row.
  const std::vector<SettleRow> rows = {
      {.name = "landed",
       .reads = {answer(phone.landedRead(1001)), answer(phone.landedRead(1002))},
       .result = true,
       .baseline = Baseline::landed,
       .lastVerified = LastVerified::landed,
       .checkCompleted = true,
       .receiptResolved = true},
      {.name = "landed, the check of another write left alone",
       .reads = {answer(phone.landedRead(1001)), answer(phone.landedRead(1002))},
       .result = true,
       .baseline = Baseline::landed,
       .lastVerified = LastVerified::landed,
       .receiptResolved = true,
       .arrange = [](UncertainWrite& w) { w.check.recoverySnapshotID = crypto::Uuid::random(); }},
      {.name = "landed wins when the landing is the state from before",
       .reads = {answer(phone.unchangedRead(1001)), answer(phone.unchangedRead(1002))},
       .result = true,
       .baseline = Baseline::landed,
       .lastVerified = LastVerified::landed,
       .checkCompleted = true,
       .receiptResolved = true,
       .arrange = [&](UncertainWrite& w) { w.unverified.readbackStates = {phone.before.iconState}; }},
      {.name = "not landed",
       .reads = {answer(phone.unchangedRead(1001)), answer(phone.unchangedRead(1002))},
       .result = false,
       .baseline = Baseline::prior,
       .lastVerified = LastVerified::priorObserved,
       .receiptResolved = true},
      {.name = "not landed without a prior baseline",
       .reads = {answer(phone.unchangedRead(1001)), answer(phone.unchangedRead(1002))},
       .result = false,
       .baseline = Baseline::absent,
       .lastVerified = LastVerified::absent,
       .receiptResolved = true,
       .arrange = [](UncertainWrite& w) { w.unverified.priorBaseline.reset(); }},
      {.name = "a state neither landed nor from before",
       .reads = {answer(phone.elsewhereRead(1001)), answer(phone.elsewhereRead(1002))},
       .error = stale},
      {.name = "a change between the reads",
       .reads = {answer(phone.unchangedRead(1001)), answer(phone.landedRead(1002))},
       .error = stale},
      {.name = "other metrics", .reads = {answer(otherMetrics), answer(otherMetrics)}, .error = stale},
      {.name = "other metrics on the second read",
       .reads = {answer(phone.unchangedRead(1001)), answer(otherMetrics)},
       .error = stale},
      {.name = "another build", .reads = {answer(otherBuild), answer(otherBuild)}, .error = stale},
      {.name = "another build on the second read",
       .reads = {answer(phone.unchangedRead(1001)), answer(otherBuild)},
       .error = stale},
      {.name = "the first read timed out",
       .reads = {failure(bridgeError(BridgeCase::timedOut))},
       .error = bridge(BridgeCase::timedOut),
       .recordKept = true},
      {.name = "the second read's worker failed",
       .reads = {answer(phone.landedRead(1001)), failure(bridgeError(BridgeCase::processFailed))},
       .error = bridge(BridgeCase::processFailed),
       .recordKept = true},
      {.name = "an invalid response",
       .reads = {failure(bridgeError(BridgeCase::invalidResponse))},
       .error = bridge(BridgeCase::invalidResponse),
       .recordKept = true},
      {.name = "the setter's result uncertain",
       .reads = {failure(bridgeError(BridgeCase::setterResultUncertainAfterInvocation))},
       .error = bridge(BridgeCase::setterResultUncertainAfterInvocation),
       .recordKept = true},
      {.name = "cancelled during the first read",
       .reads = {{.state = phone.landedRead(1001), .error = nullptr, .delay = std::chrono::seconds(1), .before = {}}},
       .error = "cancelled",
       .recordKept = true,
       .cancelDuringFirstRead = true},
      {.name = "the read found another state",
       .reads = {failure(bridgeError(BridgeCase::stateMismatch))},
       .error = bridge(BridgeCase::stateMismatch)},
      {.name = "the worker refused its setup on the second read",
       .reads = {answer(phone.landedRead(1001)), failure(bridgeError(BridgeCase::invalidSetup))},
       .error = bridge(BridgeCase::invalidSetup)},
      {.name = "the receipt cannot be resolved",
       .reads = {answer(phone.landedRead(1001)), answer(phone.landedRead(1002))},
       .error = "store " + std::to_string(static_cast<int>(stores::RecoverySnapshotStoreErrorCase::ioFailure)),
       .recordKept = true,
       .arrange =
           [](UncertainWrite& w) {
             // Both reads show the landing, yet the settle must end with the store's error and
             // leave record, baseline, last verified state and check alone. This holds the
             // coordinator to changing its own state only once the receipt has been resolved.
             w.harness.store.failOn(ScriptedRecoveryStore::Operation::resolveWriteReceipt,
                                    stores::RecoverySnapshotStoreErrorCase::ioFailure);
           }},
      {.name = "the transport cannot compare",
       .reads = {answer(phone.landedRead(1001)), answer(phone.landedRead(1002))},
       .error = "apply invalidState",
       .recordKept = true,
       .arrange =
           [](UncertainWrite& w) {
             // A comparison that throws is no answer of "different": the error passes through and
             // the record is kept, where a plain mismatch would have given staleState and dropped
             // it.
             w.harness.transport.iconStatesMatchFunction = [](const auto&, const auto&) -> bool {
               throw ApplyRecoveryError::invalidState();
             };
           }},
  };

  for (const SettleRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own coordinator, store and transport, so what one settle leaves behind
    // cannot reach the next. The phone is shared because it is const.
    UncertainWrite write(phone);
    // Must precede record(), which copies the members; a change made afterwards would alter the
    // expected values without reaching the coordinator.
    if (row.arrange) row.arrange(write);
    write.record();
    for (const auto& answer : row.reads) write.harness.transport.queueRead(answer);
    ApplyRecoveryCoordinator& coordinator = write.harness.coordinator;

    std::stop_source stop;
    std::optional<exec::Result<std::optional<bool>>> end;
    write.harness.start(coordinator.settleUnverifiedApply(), end, stop.get_token());
    if (row.cancelDuringFirstRead) {
      // The scripted delay of one second keeps the first read pending, so the settle has started,
      // holds the running flag and has no result yet.
      ASSERT_FALSE(end.has_value());
      EXPECT_TRUE(coordinator.running());
      // The clock is not advanced, so the delayed read never delivers its state. What ends the
      // task is the stop request, once the executor has run the work that follows from it.
      stop.request_stop();
      write.harness.executor.runUntilIdle();
    }
    ASSERT_TRUE(end.has_value());

    EXPECT_EQ(errorName(end->error()), row.error);
    if (end->ok()) {
      EXPECT_EQ(end->value(), row.result);
    }
    // Success, error and cancellation must all give the running flag back, or each later operation
    // would be refused as busy.
    EXPECT_FALSE(coordinator.running());
    EXPECT_EQ(coordinator.hasUnverifiedApply(), row.recordKept);

    // The verified state: the record's phone, the second read's time, the landed state's
    // widget selections.
    switch (row.lastVerified) {
      case LastVerified::unchanged: EXPECT_EQ(coordinator.lastVerifiedState(), write.lastVerified); break;
      case LastVerified::absent: EXPECT_EQ(coordinator.lastVerifiedState(), std::nullopt); break;
      case LastVerified::priorObserved:
        EXPECT_EQ(coordinator.lastVerifiedState(), write.unverified.priorBaseline->observedState);
        break;
      case LastVerified::landed: {
        ASSERT_TRUE(coordinator.lastVerifiedState().has_value());
        const DeviceLayoutState& verified = *coordinator.lastVerifiedState();
        // The rows that expect a landed state have two successful answers, so the last one holds a
        // state and can be dereferenced.
        const DeviceLayoutState& second = *row.reads.back().state;
        EXPECT_EQ(verified.identity, phone.before.identity);
        // The bytes of the record are expected, not the XML the reads delivered. The two have the
        // same content, so only a byte comparison shows which was kept.
        EXPECT_EQ(verified.metrics, phone.before.metrics);
        // This is 1002, the time of the second read, and neither 1001 nor the record's 1000.
        EXPECT_EQ(verified.observedAt, second.observedAt);
        // The phone's arrangement with the selections of the state it matched.
        EXPECT_EQ(model::canonicalizePropertyListData(verified.iconState),
                  model::canonicalizePropertyListData(write.unverified.readbackStates.back()));
        break;
      }
    }

    const std::optional<VerifiedDraftBaseline>& baseline = coordinator.verifiedDraftBaseline();
    switch (row.baseline) {
      case Baseline::unchanged:
        ASSERT_TRUE(baseline.has_value());
        // The baseline observed at 700, which shows that the prior one at 500 was not put in its
        // place.
        EXPECT_EQ(baseline->observedState, write.currentBaseline.observedState);
        break;
      case Baseline::absent: EXPECT_EQ(baseline.has_value(), false); break;
      case Baseline::prior:
        ASSERT_TRUE(baseline.has_value());
        // Going back to the prior baseline replaces the current one, so the expected observation
        // time is 500 and not 700.
        EXPECT_EQ(baseline->observedState, write.unverified.priorBaseline->observedState);
        break;
      case Baseline::landed:
        ASSERT_TRUE(baseline.has_value());
        // Baseline and last verified state must describe the same observation. Draft and source
        // come from the continuation the builder was given when the write was recorded.
        EXPECT_EQ(baseline->observedState, coordinator.lastVerifiedState());
        EXPECT_EQ(baseline->appliedDraft, phone.draft);
        EXPECT_EQ(baseline->source, phone.beforeRead);
        break;
    }

    // Starts from the recorded check and changes three fields, so the comparison also proves that
    // the rest, such as the three readback attempts and the late confirmation, survive completion.
    Check expectedCheck = write.check;
    if (row.checkCompleted) {
      expectedCheck.stage = Check::Stage::complete;
      expectedCheck.reason = Check::Reason::verified;
      expectedCheck.packedResult = Check::PackedResult::matched;
    }
    EXPECT_EQ(coordinator.lastWriteCheck(), expectedCheck);

    EXPECT_EQ(write.receiptOpen(), !row.receiptResolved);
    // Two reads of the recorded phone at most, one after the other; nothing written, no
    // progress reported.
    EXPECT_EQ(write.harness.transport.calls, std::vector<std::string>(row.reads.size(), "freshRead"));
    // Also holds in the rows where the phone reports another build: the request names the recorded
    // phone, and the difference has to be found in the answer.
    for (const auto& identity : write.harness.transport.readIdentities) EXPECT_EQ(identity, phone.before.identity);
    EXPECT_TRUE(write.harness.phases.empty());
  }
}

// Having nothing to settle is decided before the busy test. With running set to true the answer is
// still an empty value and not "apply busy".
TEST(ApplySettleTest, WithNothingRecordedTheAnswerIsNoneWithoutReading) {
  for (const bool running : {false, true}) {
    ScriptedCoordinator harness;
    harness.coordinator.stateForTesting().running = running;
    const auto result = harness.run(harness.coordinator.settleUnverifiedApply());
    ASSERT_TRUE(result.ok()) << running;
    EXPECT_EQ(result.value(), std::nullopt) << running;
    // The flag may belong to another operation, so this early return must leave it as it was, set
    // or not.
    EXPECT_EQ(harness.coordinator.running(), running);
    EXPECT_TRUE(harness.transport.calls.empty()) << running;
    EXPECT_TRUE(harness.store.calls.empty()) << running;
  }
}

TEST(ApplySettleTest, RefusesWhileAnotherOperationRuns) {
  const Phone phone;
  UncertainWrite write(phone);
  write.record();
  ApplyRecoveryCoordinator& coordinator = write.harness.coordinator;
  // Stands in for another operation in progress. No read is scripted, since the refusal has to
  // come before the transport is used.
  coordinator.stateForTesting().running = true;

  const auto result = write.harness.run(coordinator.settleUnverifiedApply());
  EXPECT_EQ(errorName(result.error()), "apply busy");
  // The refused call did not set the flag and must not clear it; doing so would let a further
  // operation start beside the one still running.
  EXPECT_TRUE(coordinator.running());
  EXPECT_TRUE(coordinator.hasUnverifiedApply());
  EXPECT_EQ(coordinator.lastWriteCheck(), write.check);
  EXPECT_TRUE(write.harness.transport.calls.empty());
  EXPECT_TRUE(write.receiptOpen());
}

TEST(ApplySettleTest, ASecondSettleWhileOneIsSuspendedIsBusy) {
  const Phone phone;
  UncertainWrite write(phone);
  write.record();
  // The delay on the first read suspends the settle between its start and its first answer, which
  // is the moment the second call has to meet.
  write.harness.transport.answerRead(phone.landedRead(1001), std::chrono::seconds(1))
      .answerRead(phone.landedRead(1002));
  ApplyRecoveryCoordinator& coordinator = write.harness.coordinator;

  std::optional<exec::Result<std::optional<bool>>> first;
  write.harness.start(coordinator.settleUnverifiedApply(), first);
  ASSERT_FALSE(first.has_value());
  // Ends without the clock moving and must consume none of the scripted reads; the first settle
  // still needs both.
  const auto second = write.harness.run(coordinator.settleUnverifiedApply());
  EXPECT_EQ(errorName(second.error()), "apply busy");

  // Delivers the delayed read. The second one has no delay, so the first settle runs to its end
  // within this call, unaffected by the refusal in between.
  write.harness.executor.advance(std::chrono::seconds(1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->value(), true);
  EXPECT_FALSE(coordinator.running());
}

// --- The Apply entries ---

// applyCapture() as a Read of a phone on the tested iOS version.
testing::CapturedHomeScreen testedCapture() {
  testing::CapturedHomeScreen home = testing::applyCapture();
  testing::CapturedDeviceFacts facts;
  // The tested version goes into the state's identity, the read's acquisition and the capture
  // metadata, so the three agree about which phone was read.
  facts.productVersion = std::string(model::PlatformSupport::kReferenceIOSVersion);
  home.state.identity.osVersion = facts.productVersion;
  home.read.acquisition->osVersion = facts.productVersion;
  home.read.acquisition->captureMetadata = model::Bytes(plist::writeBinary(testing::makeCaptureMetadata(facts)));
  return home;
}

// One entry run to a verified end: the payload it must write, the state the phone then
// shows, and whether the write continues a draft session.
struct EntryRow {
  std::string name;
  // Only makes the task for the given coordinator; the harness runs it later, after the transport
  // has been scripted.
  std::function<exec::Task<ApplyRecoveryOutcome>(ApplyRecoveryCoordinator&)> apply;
  // The plan's payload and first acceptable state, made on a coordinator of their own.
  std::function<std::pair<model::Bytes, model::Bytes>(ApplyRecoveryCoordinator&)> plan;
  bool continuesDraft;
  // What the kept baseline must hold as its richer page bindings. Only the richer entry has such
  // bindings; the returned-order entry expects none, and the raw entry keeps no baseline to look
  // at.
  std::optional<std::map<std::string, std::string>> pageBindings;
};

TEST(ApplyEntryTest, EachEntryWritesItsPlanAndKeepsWhatItsScopeCarries) {
  const testing::CapturedHomeScreen home = testedCapture();
  const model::Layout draft = testing::movedTo(home.read, model::Item::app("app.a3"), 3, {1, 0, 1, 1});
  // The same inputs go to the plan and to the entry, so the payload planned here is the one the
  // entry has to write. The page bindings cover the pages of both the read and the draft, and must
  // come back in the baseline.
  const RicherWritePlanInputs richer{.original = home.state,
                                     .source = home.read,
                                     .draft = draft,
                                     .trialPageUUIDBindings = testing::trialPageBindings({&home.read, &draft}),
                                     .fixedAppIDs = testing::homeAppIDs(draft),
                                     .folderUniqueIdentifierBindings = {}};
  // Used by two rows. The raw entry receives this plan's payload as its target, so both must write
  // the same bytes and differ only in whether a draft session continues.
  const auto returnedOrderPlan = [&](ApplyRecoveryCoordinator& coordinator) {
    const ReturnedOrderWritePlan plan = coordinator.planReturnedOrderWrite(home.state, home.read, draft);
    return std::pair(model::Bytes(plan.proposal.iconState), plan.acceptableReadbackStates.front());
  };
  const auto consent = OrderRecoveryConsent::acceptedLimitations;
  const std::vector<EntryRow> rows = {
      {"richer draft", [&](auto& coordinator) { return coordinator.applyRicherDraft(richer, consent); },
       [&](auto& coordinator) {
         const RicherWritePlan plan = coordinator.planRicherWrite(richer);
         return std::pair(model::Bytes(plan.proposal.modernWirePayload), plan.acceptableReadbackStates.front());
       },
       true, richer.trialPageUUIDBindings},
      {"returned-order draft",
       [&](auto& coordinator) { return coordinator.applyReturnedOrderDraft(home.state, home.read, draft, consent); },
       returnedOrderPlan, true, std::nullopt},
      {"raw icon state",
       [&](auto& coordinator) {
         // The target is planned on a separate coordinator, so the one under test sees the raw
         // apply and no planning call before it.
         ScriptedCoordinator other;
         const model::Bytes target = returnedOrderPlan(other.coordinator).first;
         return coordinator.applyRawIconState(home.state, target, consent);
       },
       returnedOrderPlan, false, std::nullopt},
  };

  for (const EntryRow& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedCoordinator planning;
    const auto [payload, landed] = row.plan(planning.coordinator);
    // The phone as it will answer after the write: the recorded state with its icon state replaced
    // by the plan's first acceptable readback.
    const DeviceLayoutState after = testing::withIconState(home.state, plist::read(landed));

    ScriptedCoordinator harness;
    // The script fixes the order of a verified write: two reads of the old state, the write, then
    // two reads of the new state.
    harness.transport.answerRead(testing::readAgain(home.state, 1))
        .answerRead(testing::readAgain(home.state, 2))
        .answerWrite(true)
        .answerRead(testing::readAgain(after, 3))
        .answerRead(testing::readAgain(after, 4));
    const auto outcome = harness.run(row.apply(harness.coordinator));

    ASSERT_TRUE(outcome.ok()) << errorName(outcome.error());
    EXPECT_EQ(outcome.value().kind, ApplyRecoveryOutcome::Kind::returnedStateVerified);
    ASSERT_EQ(harness.transport.writtenPayloads.size(), 1u);
    EXPECT_EQ(model::Bytes(harness.transport.writtenPayloads.front()), payload);
    const std::optional<VerifiedDraftBaseline>& baseline = harness.coordinator.verifiedDraftBaseline();
    // The raw entry is given no draft, so its verified write leaves no baseline to continue from.
    // The loop then moves on, as the remaining checks would dereference an empty optional.
    ASSERT_EQ(baseline.has_value(), row.continuesDraft);
    if (!baseline) continue;
    EXPECT_EQ(baseline->source, home.read);
    EXPECT_EQ(baseline->original, home.state);
    EXPECT_EQ(baseline->appliedDraft, draft);
    EXPECT_EQ(baseline->richerPageUUIDBindings, row.pageBindings);
  }
}

TEST(ApplyEntryTest, APlanRefusalEndsTheEntryBeforeAnyRead) {
  const testing::CapturedHomeScreen home = testedCapture();
  ScriptedCoordinator harness;
  // An uncertain write of this session must be settled first.
  harness.coordinator.stateForTesting().unverifiedApply =
      UnverifiedApply{testing::recoverySnapshot(home.state), home.state, {}, std::nullopt, {}};
  // A real move, the same one the verified entries above write, so the refusal comes from the
  // uncertain write and not from a draft without changes.
  const auto moved = testing::movedTo(home.read, model::Item::app("app.a3"), 3, {1, 0, 1, 1});
  const auto consent = OrderRecoveryConsent::acceptedLimitations;

  // The richer inputs have empty bindings and app ids, yet the error expected is the unresolved
  // session, so that test has to come before any complaint about the inputs.
  EXPECT_EQ(
      errorName(harness.run(harness.coordinator.applyRicherDraft({home.state, home.read, moved, {}, {}, {}}, consent))
                    .error()),
      "apply currentSessionUnresolved");
  EXPECT_EQ(
      errorName(
          harness.run(harness.coordinator.applyReturnedOrderDraft(home.state, home.read, moved, consent)).error()),
      "apply currentSessionUnresolved");
  // No read, no write and no store call: a refused plan leaves neither a recovery snapshot nor a
  // receipt behind.
  EXPECT_TRUE(harness.transport.calls.empty());
  EXPECT_TRUE(harness.store.calls.empty());
}

}  // namespace
}  // namespace tessaloom::apply
