/*
 * Runs Apply writes and settles through a WorkspaceModel on a test executor and checks what they
 * leave behind: the sentence shown, the presentation, the agent's record, the session revision,
 * the cached review and the analytics signals. A scripted write stays in flight while the executor
 * runs until idle and ends when the clock is advanced by a second, so state that exists during a
 * write has to be read between those two steps. An unconfirmed write that the coordinator holds is
 * the starting point for a settle, which takes queued phone reads and decides whether the Apply
 * goes on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"
#include "test-support/WorkspaceApplyFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using namespace std::chrono_literals;
using apply::ApplyRecoveryOutcome;
using apply::LayoutWritePhase;
using Result = WorkspaceWritePresentation::Result;

// The expected sentences are spelled out here instead of being taken from the model, so a change
// of wording fails these tests.
const std::string kVerified =
    "Your iPhone accepted the change and reported its apps in the expected order. Your draft and Undo history were "
    "kept. Review another edit to Apply it.";
const std::string kVerifiedSummary = "Applied successfully. Device readback matched the expected state.";
const std::string kFolderNameVerified =
    "Returned folder name verified on iPhone. Original positions are not verified by returned order. Your draft and "
    "Undo history were kept. Review another edit to Apply it.";
// Expected when the coordinator's write check has writeInvoked set: this text states the send as a
// fact.
const std::string kUnconfirmed =
    "Tessaloom sent the change to your iPhone but couldn\u2019t confirm whether it was applied. Nothing more was "
    "written, and nothing was retried. A copy of the layout from just before this change is saved. When you choose "
    "Apply again, Tessaloom first checks your iPhone and continues only if it shows this change or the layout from "
    "before it.";
// No word from the worker that its setter ran: the send itself is not asserted.
const std::string kMaybeSent =
    "Tessaloom may have sent the change to your iPhone but couldn\u2019t confirm whether it was applied. Nothing "
    "more was written, and nothing was retried. A copy of the layout from just before this change is saved. When you "
    "choose Apply again, Tessaloom first checks your iPhone and continues only if it shows this change or the layout "
    "from before it.";
const std::string kReached = "Tessaloom checked your iPhone: your last change reached it and is now confirmed.";
const std::string kNotReached =
    "Tessaloom checked your iPhone: your last change didn\u2019t reach it, and it still has the layout from before "
    "that change. Nothing more was written.";
// Expected in two situations: a write refused as stale before dispatch, and a settle whose reads
// show neither the old nor the new layout. The second keeps an unverified result, since the
// earlier write stays unresolved.
const std::string kStale =
    "Your iPhone\u2019s layout changed since this draft was read. Read your iPhone again before you Apply. No iPhone "
    "write was made.";
// The earlier write is still unconfirmed, so nothing denies a change it may have made.
const std::string kNoAnswer =
    "Your iPhone didn\u2019t answer in time. Keep it connected and unlocked, then choose Apply again. Your draft is "
    "kept. Nothing more was written to your iPhone, and your last change is still unconfirmed.";

// Passed to startWriteTask and also built into the expected applyVerified signals, so a match
// shows that the provenance given at the start comes out at the end.
const DraftAnalyticsProvenance kProvenance{AnalyticsOptimizationMode::efficiency, true};

// Gives nullopt both for a missing record and for an entry that is not a string, so an expected
// nullopt does not tell those apart. The text is copied out of the record, so the result stays
// valid if the record is replaced.
std::optional<std::string> member(const std::optional<agent::JSONValue>& record, const char* key) {
  if (!record) return std::nullopt;
  const std::string* text = record->member(key).stringValue();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}
// Keeps an absent flag distinct from false: the settle test expects nullopt, not false, for a
// write that is still unsettled.
std::optional<bool> flag(const std::optional<agent::JSONValue>& record, const char* key) {
  return record ? record->member(key).boolValue() : std::nullopt;
}

// A model with an Apply coordinator and a loaded Read, analytics consenting unless told.
struct ApplyRun {
  // The body runs after harness, setup and model are built, so consent is in place before a test
  // can start a write.
  explicit ApplyRun(bool consent = true) {
    harness.analytics->consent = consent;
    harness.analytics->configured = true;
  }
  // Declaration order matters: setup is built from harness and model refers to an object setup
  // owns. Reordering these would use a member before it exists, and destruction in reverse order
  // keeps harness alive longest.
  tt::WorkspaceHarness harness;
  tt::WorkspaceApplySetup setup{harness};
  WorkspaceModel& model = *setup.model;

  // Starts the write and runs what is ready without moving the clock, so the write is still in
  // flight on return. Use this one to look at isApplying or the analytics context; use write()
  // when the finished state is enough.
  void start(tt::ScriptedWriteEnd end, std::function<void()> before = {}, bool folderNameOnly = false) {
    model.apply().startWriteTask(kProvenance, folderNameOnly, tt::scriptedWrite(std::move(end), std::move(before)));
    harness.executor.runUntilIdle();
  }
  // Starts a write ending as `end` and runs it to its end.
  void write(tt::ScriptedWriteEnd end, std::function<void()> before = {}, bool folderNameOnly = false) {
    start(std::move(end), std::move(before), folderNameOnly);
    harness.executor.advance(1s);
  }
  // A write the phone did not confirm and the coordinator keeps for the next Apply to settle.
  void writeUnconfirmed() {
    // The hold is what makes the write settleable. The same outcome with nothing held demands a
    // fresh Read instead, as the cases of the first test show.
    write(ApplyRecoveryOutcome::recoveryRequired(crypto::Uuid::random()), [this] { setup.holdUnconfirmedWrite(); });
  }
};

TEST(WorkspaceApplyWrite, EachEndPublishesItsSentencesRecordAndNextStep) {
  // Planted as the coordinator's last verified state in each case, the refused and cancelled ones
  // included, so those show that the model leaves it alone when no write was made.
  const model::DeviceLayoutState verifiedState = tt::ApplyPhone().landed(2000);
  struct Case {
    const char* name;
    tt::ScriptedWriteEnd end;
    bool folderNameOnly;
    bool holdsWrite;  // the coordinator keeps the write as unconfirmed
    std::string message;
    std::optional<std::string> summary;
    Result result;
    bool requiresFreshRead;
    bool revisionAdvanced;
    std::string outcome;
    // A function of the id, because the signals carry the analytics id that exists once the write
    // has started.
    std::function<std::vector<ProductAnalyticsSignal>(const crypto::Uuid&)> signals;
  };
  const crypto::Uuid snapshot = crypto::Uuid::random();
  const std::vector<Case> cases = {
      {"verified", ApplyRecoveryOutcome::returnedStateVerified(snapshot), false, false, kVerified, kVerifiedSummary,
       Result::verified(), false, true, "verified",
       [](const crypto::Uuid& id) { return std::vector{ProductAnalyticsSignal::applyVerified(id, kProvenance)}; }},
      {"verified, a folder name only", ApplyRecoveryOutcome::returnedStateVerified(snapshot), true, false,
       kFolderNameVerified, "Folder name verified on iPhone.", Result::verified(), false, true, "verified",
       [](const crypto::Uuid& id) { return std::vector{ProductAnalyticsSignal::applyVerified(id, kProvenance)}; }},
      // The worker said its setter ran.
      {"unconfirmed, kept for a settle", ApplyRecoveryOutcome::recoveryRequired(snapshot), false, true, kUnconfirmed,
       std::nullopt, Result::unverified(), false, false, "recoveryRequired",
       [](const crypto::Uuid& id) {
         // An unconfirmed end counts as a failure of the verification stage, and the signal is the
         // same whether or not the coordinator holds the write.
         return std::vector{ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::apply,
                                                                   AnalyticsFailureStage::verification,
                                                                   AnalyticsFailureCode::resultUnverified, id)};
       }},
      {"unconfirmed, nothing kept, the send not known", ApplyRecoveryOutcome::recoveryRequired(snapshot), false, false,
       kMaybeSent, std::nullopt, Result::unverified(kMaybeSent), true, false, "recoveryRequired",
       [](const crypto::Uuid& id) {
         return std::vector{ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::apply,
                                                                   AnalyticsFailureStage::verification,
                                                                   AnalyticsFailureCode::resultUnverified, id)};
       }},
      {"refused before writing", std::make_exception_ptr(model::ApplyRecoveryError::staleState()), false, false, kStale,
       std::nullopt, Result::noWrite(kStale), true, false, "noWrite",
       [](const crypto::Uuid& id) {
         // A refusal is filed under preDispatch with its own code, unlike the unconfirmed ends.
         // The cancelled case below expects no signal at all.
         return std::vector{ProductAnalyticsSignal::workflowFailed(
             AnalyticsOperation::apply, AnalyticsFailureStage::preDispatch, AnalyticsFailureCode::staleState, id)};
       }},
      {"cancelled", std::make_exception_ptr(exec::Cancelled()), false, false,
       "The change was cancelled before writing.", std::nullopt,
       Result::noWrite("The change was cancelled before writing."), true, false, "noWrite",
       [](const crypto::Uuid&) { return std::vector<ProductAnalyticsSignal>{}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRun run;
    WorkspaceModel& model = run.model;
    // A fresh Read was demanded and a review cached; a failure keeps both.
    model.apply().requiresFreshReadAfterWrite.set(true);
    // Makes the cached review current for this session revision. A verified end advances the
    // revision by one and drops the review; the other ends leave both as they were.
    model.apply().applyAssessmentRevision = model.sessionRevision();
    const uint64_t revision = model.sessionRevision();
    const std::optional<model::DeviceLayoutState> verifiedBefore = model.apply().verifiedPhoneState;

    run.start(
        c.end,
        [&] {
          run.setup.coordinator().stateForTesting().lastVerifiedState = verifiedState;
          // Two separate effects are set up here. Holding the write lets the next Apply settle it,
          // so the demand for a fresh Read goes from true to false; writeInvoked in the check
          // turns the message from "may have sent" into "sent". The case that holds nothing gets
          // neither: kMaybeSent, and the demand stays true.
          if (c.holdsWrite) {
            run.setup.holdUnconfirmedWrite();
            apply::LayoutWriteCheck check = apply::LayoutWriteCheck::started(snapshot);
            check.transportReturned = true;
            check.writeInvoked = true;
            run.setup.coordinator().stateForTesting().lastWriteCheck = check;
          }
        },
        c.folderNameOnly);
    EXPECT_TRUE(model.apply().isApplying.get());
    // The presentation starts at checkingPhone with an empty result, before any progress report
    // arrives.
    EXPECT_EQ(model.apply().writePresentation.get(), (WorkspaceWritePresentation{LayoutWritePhase::checkingPhone, {}}));
    EXPECT_EQ(member(model.agentBridge().agentWriteOutcome, "outcome"), "inProgress");
    // Read while the write is in flight, because the context is cleared at its end, as checked
    // below.
    const crypto::Uuid id = model.apply().writeAnalyticsContext->id;
    run.harness.executor.advance(1s);

    // True for the refused and cancelled cases. The unconfirmed ones do not count as failed here:
    // they too take over the coordinator's last verified state, so verifiedPhoneState is expected
    // to change for them.
    const bool failed = c.outcome == "noWrite";
    EXPECT_FALSE(model.apply().isApplying.get());
    EXPECT_FALSE(model.apply().hasWriteTask());
    EXPECT_FALSE(model.apply().writeAnalyticsContext);
    EXPECT_EQ(model.writeMessage().get(), c.message);
    EXPECT_EQ(model.apply().writeResultSummary.get(), c.summary);
    // No progress is reported in this test, so the phase is still checkingPhone and the result
    // alone has changed.
    EXPECT_EQ(model.apply().writePresentation.get(),
              (WorkspaceWritePresentation{LayoutWritePhase::checkingPhone, c.result}));
    EXPECT_EQ(model.apply().requiresFreshReadAfterWrite.get(), c.requiresFreshRead);
    EXPECT_EQ(model.sessionRevision(), revision + (c.revisionAdvanced ? 1 : 0));
    EXPECT_EQ(model.apply().applyAssessmentRevision.has_value(), !c.revisionAdvanced);
    EXPECT_EQ(model.apply().verifiedPhoneState, failed ? verifiedBefore : std::optional(verifiedState));
    EXPECT_EQ(member(model.agentBridge().agentWriteOutcome, "outcome"), c.outcome);
    EXPECT_EQ(flag(model.agentBridge().agentWriteOutcome, "requiresFreshRead"), c.requiresFreshRead);
    // Compares the whole list, so an extra or repeated signal fails too. No applyStarted is
    // expected, since the applying phase is never reported here.
    EXPECT_EQ(run.harness.analytics->recorded, c.signals(id));
  }
}

// A refused start gives no error to check. It shows in what stays the same: the operation id, the
// presentation and a run count of zero.
TEST(WorkspaceApplyWrite, AWriteDoesNotStartDuringAnUpdateWhileQuittingOrBesideAnotherWrite) {
  struct Case {
    const char* name;
    std::function<void(WorkspaceModel&)> arrange;
  };
  const std::vector<Case> cases = {
      {"an update session", [](WorkspaceModel& m) { m.updateSessionActive.set(true); }},
      {"quitting", [](WorkspaceModel& m) { m.quitRequested = true; }},
      {"a write running",
       [](WorkspaceModel& m) {
         // Started but not yet run when the second start is asked for, so being scheduled is
         // already enough to block another write.
         m.apply().startWriteTask(
             kProvenance, false,
             tt::scriptedWrite(ApplyRecoveryOutcome::returnedStateVerified(crypto::Uuid::random())));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRun run;
    WorkspaceModel& model = run.model;
    c.arrange(model);
    // Taken after arrange, because the case with a running write already has an operation id and a
    // presentation of its own.
    const crypto::Uuid operation = model.agentBridge().agentWriteOperationID;
    const std::optional<WorkspaceWritePresentation> presentation = model.apply().writePresentation.get();
    const auto calls = std::make_shared<int>(0);
    model.apply().startWriteTask(
        kProvenance, false,
        tt::scriptedWrite(ApplyRecoveryOutcome::returnedStateVerified(crypto::Uuid::random()), {}, calls));
    // Gives a wrongly accepted write the chance to run before the count is checked.
    run.harness.executor.runUntilIdle();
    EXPECT_EQ(model.agentBridge().agentWriteOperationID, operation);
    EXPECT_EQ(model.apply().writePresentation.get(), presentation);
    EXPECT_EQ(*calls, 0);
    // Lets the write started by arrange finish before the run is destroyed.
    run.harness.executor.advance(1s);
  }
}

TEST(WorkspaceApplyWrite, AFailedWriteLeavesTheNextApplyFreeToStart) {
  ApplyRun run;
  run.write(std::make_exception_ptr(model::ApplyRecoveryError::busy()));
  EXPECT_EQ(run.model.writeMessage().get(),
            "The iPhone Apply service is busy. Wait for the current operation to finish before trying again.");
  const crypto::Uuid first = run.model.agentBridge().agentWriteOperationID;
  run.write(ApplyRecoveryOutcome::returnedStateVerified(crypto::Uuid::random()));
  // A start that is turned away leaves the operation id alone, so a new id shows that the second
  // write was accepted.
  EXPECT_NE(run.model.agentBridge().agentWriteOperationID, first);
  EXPECT_EQ(run.model.writeMessage().get(), kVerified);
}

// An Apply stopped because the phone no longer shows the draft's Read (found by the
// application's fresh reads, by a worker's read or by the apply worker's own checks) would
// stop so every time: the next Apply waits for a new Read, and the record says so. Any
// other failure leaves the next Apply free.
TEST(WorkspaceApplyWrite, AFailureThatFindsThePhoneChangedAsksForANewRead) {
  using reading::DedicatedApplyPreflightCategory;
  using reading::LiveCustomizationReadStage;
  // Used in two wrappings below, once as the apply worker's own failure and once inside a bridge
  // error from a read. Both must demand a new Read.
  const reading::DedicatedApplyPreflightDiagnostic changed{DedicatedApplyPreflightCategory::stateChanged,
                                                           LiveCustomizationReadStage::layoutConsistency, std::nullopt};
  // Travels in the same failure type as the changed state but expects no new Read, so the decision
  // has to come from the category and not from the exception type.
  const reading::DedicatedApplyPreflightDiagnostic locked{DedicatedApplyPreflightCategory::deviceLocked,
                                                          LiveCustomizationReadStage::lockdownConnection, -17};
  const struct {
    const char* name;
    std::exception_ptr error;
    bool requiresFreshRead;
  } cases[] = {
      {"stale state", std::make_exception_ptr(model::ApplyRecoveryError::staleState()), true},
      {"a fresh read of another Home Screen",
       std::make_exception_ptr(
           reading::DedicatedLayoutBridgeError::stateMismatch(reading::ApplyStateMismatchReason::homeScreen)),
       true},
      {"the apply worker found it changed", std::make_exception_ptr(reading::DedicatedApplyPreflightFailure(changed)),
       true},
      {"a worker's read found it changed",
       std::make_exception_ptr(reading::DedicatedLayoutBridgeError::processFailed(changed)), true},
      {"a locked phone", std::make_exception_ptr(reading::DedicatedApplyPreflightFailure(locked)), false},
      {"a worker out of time",
       std::make_exception_ptr(reading::DedicatedLayoutBridgeError(reading::DedicatedLayoutBridgeErrorCase::timedOut)),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRun run;
    run.write(c.error);
    // The model's flag and the agent's record are checked against the same value, because the two
    // must not disagree about whether a new Read is needed.
    EXPECT_EQ(run.model.apply().requiresFreshReadAfterWrite.get(), c.requiresFreshRead);
    EXPECT_EQ(flag(run.model.agentBridge().agentWriteOutcome, "requiresFreshRead"), c.requiresFreshRead);
  }
}

TEST(WorkspaceApplyWrite, PhasesFollowTheCoordinatorAndTheDispatchIsCountedOncePerWrite) {
  struct Case {
    const char* name;
    bool consentAtStart;
    bool generationChanges;
    bool recorded;
  };
  const std::vector<Case> cases = {
      {"consent throughout", true, false, true},
      {"no consent at the start", false, false, false},
      {"consent withdrawn and given again", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRun run(c.consentAtStart);
    WorkspaceModel& model = run.model;
    tt::FakeProductAnalytics& analytics = *run.harness.analytics;
    // The stale error is not thrown until the clock moves, so the phases below are reported to a
    // write that is still running.
    run.start(std::make_exception_ptr(model::ApplyRecoveryError::staleState()));
    const crypto::Uuid id = model.apply().writeAnalyticsContext->id;
    // Consent is on in all cases by the time the phases arrive. The case that started without it
    // still records nothing, so consent at the start counts as well.
    analytics.consent = true;
    // Consent withdrawn and given again looks the same as consent throughout if just the flag is
    // read; the changed generation is what tells them apart.
    if (c.generationChanges) analytics.generation += 1;
    // The applying phase is reported twice on purpose, while the list below expects a single
    // applyStarted.
    for (LayoutWritePhase phase : {LayoutWritePhase::savingPreviousLayout, LayoutWritePhase::applying,
                                   LayoutWritePhase::applying, LayoutWritePhase::verifying}) {
      model.applyProgressDidChange(phase);
      EXPECT_EQ(model.apply().writePresentation.get()->phase, phase);
    }
    const std::vector<ProductAnalyticsSignal> started = {ProductAnalyticsSignal::applyStarted(id)};
    // Checked before the clock moves, since the stale end may add a failure signal of its own.
    EXPECT_EQ(analytics.recorded, c.recorded ? started : std::vector<ProductAnalyticsSignal>{});

    // Once the write has ended, a late report changes nothing.
    run.harness.executor.advance(1s);
    const std::optional<WorkspaceWritePresentation> ended = model.apply().writePresentation.get();
    model.applyProgressDidChange(LayoutWritePhase::applying);
    EXPECT_EQ(model.apply().writePresentation.get(), ended);
  }
}

// Each case begins with a held, unconfirmed write and differs in what the phone answers. Landed or
// unchanged reads settle it and the completion runs; a timeout or an unknown layout stops the
// Apply with the record still at recoveryRequired.
TEST(WorkspaceApplyWrite, ASettleReportsWhetherTheEarlierWriteReachedThePhoneBeforeTheApplyGoesOn) {
  using ReadAnswer = tt::ScriptedWriteTransport::ReadAnswer;
  auto answer = [](model::DeviceLayoutState state) { return ReadAnswer{std::move(state), nullptr, {}, {}}; };
  struct Case {
    const char* name;
    // Takes the phone as an argument because the answers must be built from the layouts of that
    // case's own run.
    std::function<std::vector<ReadAnswer>(const tt::ApplyPhone&)> reads;
    std::string message;
    Result result;
    std::optional<std::string> outcome;  // the record's "outcome" afterwards
    bool continues;                      // the completion ran
    bool requiresFreshRead;
  };
  const std::vector<Case> cases = {
      {"reached",
       [&](const tt::ApplyPhone& p) {
         return std::vector{answer(p.landed(3000)), answer(p.landed(3001))};
       },
       kReached, Result::verified(), "verified", true, false},
      {"not reached",
       [&](const tt::ApplyPhone& p) {
         return std::vector{answer(p.unchanged(3000)), answer(p.unchanged(3001))};
       },
       kNotReached, Result::noWrite(kNotReached), "notApplied", true, false},
      {"the phone did not answer: the write is still held",
       [](const tt::ApplyPhone&) {
         return std::vector{ReadAnswer{std::nullopt,
                                       std::make_exception_ptr(reading::DedicatedLayoutBridgeError(
                                           reading::DedicatedLayoutBridgeErrorCase::timedOut)),
                                       {},
                                       {}}};
       },
       kNoAnswer, Result::unverified(), "recoveryRequired", false, false},
      {"the phone shows neither layout: only a new Read can tell",
       [&](const tt::ApplyPhone& p) {
         return std::vector{answer(p.elsewhere(3000)), answer(p.elsewhere(3001))};
       },
       kStale, Result::unverified(), "recoveryRequired", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRun run;
    WorkspaceModel& model = run.model;
    run.writeUnconfirmed();
    // Establishes that the demand for a new Read seen at the end of the last case comes from the
    // settle and not from the write before it.
    ASSERT_FALSE(model.apply().requiresFreshReadAfterWrite.get());
    // Queued before the settle is scheduled, so the answers are waiting when the executor runs it.
    for (ReadAnswer& read : c.reads(run.setup.phone)) run.setup.transport->queueRead(std::move(read));
    model.apply().applyAssessmentRevision = model.sessionRevision();
    const uint64_t revision = model.sessionRevision();

    int completions = 0;
    model.apply().scheduleApplySettle([&] {
      ++completions;
      // A settle asked for while this one ends is ignored.
      model.apply().scheduleApplySettle([&] { ++completions; });
    });
    EXPECT_TRUE(model.apply().hasSettleTask());
    // A Read could replace the coordinator the settle waits on: none starts meanwhile.
    EXPECT_FALSE(model.canStartDeviceOperation());
    run.harness.executor.runUntilIdle();

    EXPECT_FALSE(model.apply().hasSettleTask());
    // Stays at one where the Apply goes on, although the completion asks for another settle: that
    // inner request is dropped and its callback never adds to the count.
    EXPECT_EQ(completions, c.continues ? 1 : 0);
    EXPECT_EQ(model.writeMessage().get(), c.message);
    // The message is set either way, but it is repeated as Apply feedback just when the settle
    // stops the Apply.
    EXPECT_EQ(model.apply().applyFeedback.get(), c.continues ? std::nullopt : std::optional(c.message));
    EXPECT_EQ(model.apply().writePresentation.get()->result, c.result);
    EXPECT_EQ(member(model.agentBridge().agentWriteOutcome, "outcome"), c.outcome);
    // The entry is added to the record once the write is settled. Until then it is absent, not
    // false.
    EXPECT_EQ(flag(model.agentBridge().agentWriteOutcome, "settledByLaterReads"),
              c.continues ? std::optional(true) : std::nullopt);
    EXPECT_EQ(model.apply().requiresFreshReadAfterWrite.get(), c.requiresFreshRead);
    // Both settled answers advance the revision and drop the cached review, even "not reached".
    // That differs from a write refused at once, which leaves the two untouched.
    EXPECT_EQ(model.sessionRevision(), revision + (c.continues ? 1 : 0));
    EXPECT_EQ(model.apply().applyAssessmentRevision.has_value(), !c.continues);
    if (c.continues) {
      EXPECT_EQ(model.apply().verifiedPhoneState, run.setup.coordinator().lastVerifiedState());
    }
  }
}

TEST(WorkspaceApplyWrite, ASettleWithNothingHeldContinuesAtOnceAndNoneStartsWithoutACoordinator) {
  ApplyRun run;
  int completions = 0;
  run.model.apply().scheduleApplySettle([&] { ++completions; });
  run.harness.executor.runUntilIdle();
  EXPECT_EQ(completions, 1);
  // With nothing to settle the user is told nothing; the Apply just goes on.
  EXPECT_FALSE(run.model.writeMessage().get());

  // A harness used without WorkspaceApplySetup yields a model that has no coordinator.
  tt::WorkspaceHarness bare;
  auto withoutCoordinator = bare.make();
  withoutCoordinator->apply().scheduleApplySettle([&] { ++completions; });
  bare.executor.runUntilIdle();
  EXPECT_FALSE(withoutCoordinator->apply().hasSettleTask());
  // Still the one completion from the first half: without a coordinator the callback is dropped,
  // not run at once.
  EXPECT_EQ(completions, 1);
}

// The message and the stored result follow different rules. The sentence is set to kReached and
// the summary cleared in all these cases, while the presentation and the record stay as they were
// because none of them is unconfirmed.
TEST(WorkspaceApplyWrite, ALateConfirmationRewritesOnlyAnUnconfirmedResultAndRecord) {
  struct Case {
    const char* name;
    std::function<void(ApplyRun&)> arrange;
  };
  const std::vector<Case> cases = {
      {"a verified write", [](ApplyRun& r) { r.write(ApplyRecoveryOutcome::returnedStateVerified({})); }},
      {"a refused write",
       [](ApplyRun& r) { r.write(std::make_exception_ptr(model::ApplyRecoveryError::staleState())); }},
      {"no write at all", [](ApplyRun&) {}},
      {"an empty record",
       [](ApplyRun& r) { r.model.agentBridge().agentWriteOutcome = agent::JSONValue(agent::JSONObject{}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplyRun run;
    WorkspaceModel& model = run.model;
    c.arrange(run);
    // Captured after arrange, so the comparison is with whatever that case left, including no
    // presentation or record at all.
    const std::optional<WorkspaceWritePresentation> presentation = model.apply().writePresentation.get();
    const std::optional<agent::JSONValue> record = model.agentBridge().agentWriteOutcome;
    model.apply().applyLateConfirmation(true);
    EXPECT_EQ(model.apply().writePresentation.get(), presentation);
    EXPECT_EQ(model.agentBridge().agentWriteOutcome, record);
    EXPECT_EQ(model.writeMessage().get(), kReached);
    // The verified write had set a summary, so its case shows that the late confirmation clears
    // it.
    EXPECT_FALSE(model.apply().writeResultSummary.get());
  }
}

TEST(WorkspaceApplyWrite, AnUnconfirmedWriteSettledByTheNextApplyRewritesTheRecordAndKeepsItsOtherEntries) {
  ApplyRun run;
  run.writeUnconfirmed();
  // A copy, because applyLateConfirmation changes the record that the pointer leads into.
  const agent::JSONObject before = *run.model.agentBridge().agentWriteOutcome->objectValue();
  run.model.apply().applyLateConfirmation(false);
  // Starting from the earlier record and replacing three entries makes the final comparison cover
  // the untouched ones too: the outcome goes from recoveryRequired to notApplied, and losing any
  // other entry fails the test.
  agent::JSONObject expected = before;
  expected["outcome"] = agent::JSONValue("notApplied");
  expected["settledByLaterReads"] = agent::JSONValue(true);
  expected["requiresFreshRead"] = agent::JSONValue(false);
  EXPECT_EQ(run.model.agentBridge().agentWriteOutcome, agent::JSONValue(expected));
}

TEST(WorkspaceApplyWrite, WithoutACoordinatorTheWriteIsRefusedAsOutsideTheValidatedProfile) {
  tt::WorkspaceHarness bare;
  auto withoutCoordinator = bare.make();
  const tt::ApplyPhone phone;
  const WorkspaceApplyPreview preview{phone.before, phone.read, phone.read, {}};
  // A plain pointer is enough, since the model lives until the end of the test and the write runs
  // inside runUntilIdle below. The preview is captured by copy.
  WorkspaceModel* const target = withoutCoordinator.get();
  // The task body is performApplyWrite itself, not a scripted end, so this exercises the real path
  // and needs no clock advance to finish.
  withoutCoordinator->apply().startWriteTask(kProvenance, false,
                                             [target, preview] { return target->apply().performApplyWrite(preview); });
  bare.executor.runUntilIdle();
  EXPECT_EQ(withoutCoordinator->writeMessage().get(),
            "This draft is outside the validated Apply profile for this iPhone. No iPhone write was made.");
  // The refusal must also release the applying state, not just set the message.
  EXPECT_FALSE(withoutCoordinator->apply().isApplying.get());
}

}  // namespace
}  // namespace tessaloom::workspace
