// One Apply from its first check to its outcome. The coordinator refuses an Apply on an
// unsupported phone or while another operation runs; everything after that belongs to one
// ApplyOperation, which holds what both halves of the Apply share: the inputs, the
// acceptable read-back states, the before-Apply snapshot, the confirmed-state slot and the
// read-back loop's state.
//
// Before the write: the target and the consent are checked, the initial Read of a draft's
// session is recorded and verified, the phone is read twice (the first read against the
// approved state, the second against the first), the before-Apply snapshot is saved and
// read back, and the write receipt is recorded. Any failure there leaves the phone
// untouched and is thrown.
//
// After the write, `lastWriteCheck` records what happened: up to three read-backs 200 ms
// apart, a confirming read, and when the phone still showed the old layout (or the write
// ended without a clear answer) one late confirmation after a pause. The Apply ends with
// `returnedStateVerified` once the receipt is resolved, else with `recoveryRequired`; the
// only error thrown after the write is the write's own, when it certainly never reached the
// phone and its receipt could be resolved.
//
// The stop token is tested before the first check, after the first fresh read, after the
// second, right after the receipt, before each read-back and before the receipt is
// resolved; the sleeps end early on a stop.
#include <exception>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/IconStateRecordTransfers.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::apply {

using model::ApplyRecoveryError;
using reading::DedicatedLayoutBridgeError;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;
using Reason = LayoutWriteCheck::Reason;
using PackedResult = LayoutWriteCheck::PackedResult;
using Stage = LayoutWriteCheck::Stage;

namespace {

// The capture id of the import that checks a bare icon state before it is written.
constexpr const char* kTargetValidationCaptureID = "apply-target-validation";

std::optional<DedicatedLayoutBridgeError> bridgeErrorOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DedicatedLayoutBridgeError& bridgeError) {
    return bridgeError;
  } catch (...) {
  }
  return std::nullopt;
}

// Reasons that leave an Apply of a draft open to being settled later.
bool leavesApplyUnverified(Reason reason) {
  switch (reason) {
    case Reason::dispatchUncertain:
    case Reason::readbackFailed:
    case Reason::confirmationFailed:
    case Reason::originalStatePersisted:
    case Reason::receiptResolutionFailed:
    case Reason::interruptedAfterConfirmation: return true;
    default: return false;
  }
}

}  // namespace

// One running Apply.
class ApplyOperation {
 public:
  ApplyOperation(ApplyRecoveryCoordinator& coordinator, model::DeviceLayoutState original, model::Bytes targetPayload,
                 WriteScope scope, OrderRecoveryConsent consent,
                 std::optional<std::vector<model::Bytes>> suppliedReadbackStates,
                 std::optional<PendingDraftContinuation> continuation)
      : coordinator_(coordinator),
        original_(std::move(original)),
        target_(std::move(targetPayload)),
        scope_(std::move(scope)),
        consent_(consent),
        suppliedReadbackStates_(std::move(suppliedReadbackStates)),
        continuation_(std::move(continuation)) {}

  // Everything from taking the coordinator's `running` flag to the outcome; the flag is
  // cleared on every way out.
  exec::Task<ApplyRecoveryOutcome> run();

 private:
  ApplyRecoveryCoordinator::State& state() { return coordinator_.state_; }
  DeviceLayoutWriteTransport& transport() { return *coordinator_.transport_; }
  stores::RecoverySnapshotStore& store() { return *coordinator_.store_; }

  void report(LayoutWritePhase phase) {
    if (coordinator_.onProgress_) coordinator_.onProgress_(phase);
  }
  void throwIfStopped() const {
    if (stop_.stop_requested()) throw exec::Cancelled();
  }
  // Changes the coordinator's write check in place; nothing when there is none.
  template <class Change>
  void updateCheck(Change&& change) {
    if (state().lastWriteCheck) change(*state().lastWriteCheck);
  }
  void resolveReceiptIgnoringErrors() {
    try {
      store().resolveWriteReceipt(*snapshot_);
    } catch (...) {
    }
  }

  // Before the write.
  exec::Task<void> prepareWrite();
  void checkRawTarget() const;
  void settleReadbackStates();
  void recordInitialRead();
  // A fresh read of the phone the Apply started from.
  exec::Task<model::DeviceLayoutState> freshRead();
  void saveSnapshot(const model::DeviceLayoutState& firstRead);
  void recordReceipt();

  // The write and what follows it.
  exec::Task<ApplyRecoveryOutcome> writeAndVerify();
  exec::Task<void> readBack();
  void concludeReadback(PackedResult result, Reason reason);
  void absorbFailure(const std::exception_ptr& error);
  ApplyRecoveryOutcome conclude();

  ApplyRecoveryCoordinator& coordinator_;
  std::stop_token stop_;

  // Inputs.
  model::DeviceLayoutState original_;
  model::Bytes target_;
  WriteScope scope_;
  OrderRecoveryConsent consent_;
  std::optional<std::vector<model::Bytes>> suppliedReadbackStates_;
  std::optional<PendingDraftContinuation> continuation_;

  // Shared by both halves.
  std::vector<model::Bytes> readbackStates_;
  std::optional<stores::LayoutRecoverySnapshot> initialRead_;
  std::optional<stores::LayoutRecoverySnapshot> snapshot_;
  std::optional<model::DeviceLayoutState> confirmed_;

  // Read-back loop.
  int64_t attempt_ = 0;
  bool writeReturned_ = false;
  bool lateConfirmationWanted_ = false;
};

exec::Task<ApplyRecoveryOutcome> ApplyOperation::run() {
  stop_ = co_await exec::currentStopToken();
  ApplyRecoveryCoordinator::State& fields = state();
  fields.running = true;
  fields.lastVerifiedState.reset();
  fields.lastWriteCheck.reset();
  fields.unverifiedApply.reset();
  try {
    exec::Task<void> prepared = prepareWrite();
    co_await std::move(prepared);
    exec::Task<ApplyRecoveryOutcome> written = writeAndVerify();
    co_return co_await std::move(written);
  } catch (...) {
    state().running = false;
    throw;
  }
}

// --- Before the write ---------------------------------------------------------------

exec::Task<void> ApplyOperation::prepareWrite() {
  throwIfStopped();
  if (consent_ == OrderRecoveryConsent::notAccepted) throw ApplyRecoveryError::recoveryLimitationsNotAccepted();
  if (scope_.kind() == WriteScope::Kind::raw) checkRawTarget();
  settleReadbackStates();
  recordInitialRead();
  report(LayoutWritePhase::checkingPhone);

  exec::Task<model::DeviceLayoutState> firstRead = freshRead();
  const model::DeviceLayoutState first = co_await std::move(firstRead);
  coordinator_.requireSameState(original_, first);
  throwIfStopped();

  saveSnapshot(first);

  exec::Task<model::DeviceLayoutState> secondRead = freshRead();
  const model::DeviceLayoutState second = co_await std::move(secondRead);
  coordinator_.requireSameState(first, second);
  throwIfStopped();

  if (initialRead_) coordinator_.verifyInitialRead(*initialRead_);
  recordReceipt();
  if (stop_.stop_requested()) {
    resolveReceiptIgnoringErrors();
    throw exec::Cancelled();
  }
  if (scope_.kind() == WriteScope::Kind::raw) state().verifiedDraftBaseline.reset();
  state().lastWriteCheck = LayoutWriteCheck::started(snapshot_->id);
  confirmed_.reset();
  report(LayoutWritePhase::applying);
}

// A bare icon state must import as a Home Screen of the phone's metrics, with the Dock
// and 1 to 64 pages, none of them blank.
void ApplyOperation::checkRawTarget() const {
  model::Layout target;
  try {
    model::SpringBoardImportContext context;
    context.captureID = kTargetValidationCaptureID;
    target = model::SpringBoardImporter::importLayout(target_, original_.metrics, context, false);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    throw ApplyRecoveryError::invalidState();
  }
  if (target.pages.empty() || !ApplyRecoveryCoordinator::hasNoBlankHomePages(target.pages.get())) {
    throw ApplyRecoveryError::blankHomePageTarget();
  }
}

// The read-back states the caller gave, or those the scope's validation derives; then a
// target that would change nothing is refused.
void ApplyOperation::settleReadbackStates() {
  if (suppliedReadbackStates_) {
    readbackStates_ = *suppliedReadbackStates_;
  } else if (const encoders::RicherLayoutDraftProposal* proposal = scope_.proposal()) {
    readbackStates_ = coordinator_.validateRicherScope(original_, *proposal, false, false);
  } else {
    readbackStates_ = coordinator_.validateReturnedOrderScope(original_, target_, scope_);
  }
  switch (scope_.kind()) {
    case WriteScope::Kind::richerDraft:
      if (scope_.proposal()->operations.empty()) throw ApplyRecoveryError::noChanges();
      return;
    case WriteScope::Kind::raw: ApplyRecoveryCoordinator::validateRawTarget(original_, target_); [[fallthrough]];
    case WriteScope::Kind::returnedDraft:
      if (model::canonicalPropertyListDataEqual(original_.iconState, target_)) throw ApplyRecoveryError::noChanges();
      return;
  }
}

// A draft's Apply starts only from its session's retained initial Read with no write of
// that session left open. Another phone and a changed layout keep their own errors; any
// other failure means the recovery bookkeeping cannot be relied on.
void ApplyOperation::recordInitialRead() {
  if (!continuation_) return;
  try {
    stores::LayoutRecoverySnapshot snapshot =
        coordinator_.recordInitialRead(continuation_->original, continuation_->source);
    coordinator_.verifyInitialRead(snapshot);
    initialRead_ = std::move(snapshot);
  } catch (const ApplyRecoveryError& error) {
    switch (error.errorCase()) {
      case ApplyRecoveryError::Case::wrongDevice:
      case ApplyRecoveryError::Case::staleState:
      case ApplyRecoveryError::Case::currentSessionUnresolved: throw;
      default: throw ApplyRecoveryError::recoveryNotDurable();
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    throw ApplyRecoveryError::recoveryNotDurable();
  }
}

exec::Task<model::DeviceLayoutState> ApplyOperation::freshRead() { return transport().freshRead(original_.identity); }

// The before-Apply snapshot of the first fresh read, saved and read back unchanged.
void ApplyOperation::saveSnapshot(const model::DeviceLayoutState& firstRead) {
  stores::LayoutRecoverySnapshot snapshot;
  snapshot.id = coordinator_.snapshotIDSource_();
  snapshot.createdAt = coordinator_.wallClock_();
  snapshot.original = firstRead;
  snapshot.purpose = stores::LayoutRecoverySnapshotPurpose::beforeApply;
  snapshot_ = snapshot;
  report(LayoutWritePhase::savingPreviousLayout);

  std::optional<stores::LayoutRecoverySnapshot> loaded;
  try {
    store().save(snapshot);
    loaded = store().load(firstRead.identity, snapshot.id);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    throw ApplyRecoveryError::recoveryNotDurable();
  }
  if (!(*loaded == snapshot)) throw ApplyRecoveryError::recoveryNotDurable();
}

// A receipt that cannot be recorded is resolved again at once, so no open write is left
// behind for a write that never happens.
void ApplyOperation::recordReceipt() {
  try {
    store().recordWriteReceipt(*snapshot_);
  } catch (const std::bad_alloc&) {
    resolveReceiptIgnoringErrors();
    throw;
  } catch (...) {
    resolveReceiptIgnoringErrors();
    throw ApplyRecoveryError::recoveryNotDurable();
  }
}

// --- The write and its verification ------------------------------------------------

exec::Task<ApplyRecoveryOutcome> ApplyOperation::writeAndVerify() {
  std::exception_ptr failure;
  try {
    exec::Task<void> write = transport().write(target_.vector(), original_.identity);
    co_await std::move(write);
    writeReturned_ = true;
    exec::Task<void> verified = readBack();
    co_await std::move(verified);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) absorbFailure(failure);

  if (!confirmed_ && lateConfirmationWanted_) {
    exec::Task<std::optional<model::DeviceLayoutState>> late =
        coordinator_.awaitLateConfirmation(original_, readbackStates_);
    confirmed_ = co_await std::move(late);
  }
  co_return conclude();
}

// Reads the phone back until it shows an acceptable result (then confirms it with one more
// read), something else, or the old layout three times. Every decision is recorded in the
// write check; reads, comparisons, the sleep and a stop throw to absorbFailure.
exec::Task<void> ApplyOperation::readBack() {
  const std::optional<bool> invoked = transport().confirmedWriteInvocation();
  updateCheck([&](LayoutWriteCheck& check) {
    check.transportReturned = true;
    check.writeInvoked = invoked;
    check.stage = Stage::readback;
  });
  report(LayoutWritePhase::verifying);

  for (attempt_ = 0;; ++attempt_) {
    throwIfStopped();
    updateCheck([&](LayoutWriteCheck& check) { check.readbackAttempts = attempt_ + 1; });
    exec::Task<model::DeviceLayoutState> readback = freshRead();
    const model::DeviceLayoutState observed = co_await std::move(readback);
    if (observed.identity != original_.identity ||
        !model::canonicalPropertyListDataEqual(observed.metrics, original_.metrics)) {
      concludeReadback(PackedResult::failed, Reason::identityOrMetricsChanged);
      co_return;
    }
    if (coordinator_.firstAcceptableReadback(readbackStates_, observed)) {
      updateCheck([](LayoutWriteCheck& check) {
        check.packedResult = PackedResult::matched;
        check.stage = Stage::confirmation;
      });
      exec::Task<model::DeviceLayoutState> confirmationRead = freshRead();
      const model::DeviceLayoutState confirmation = co_await std::move(confirmationRead);
      if (confirmation.identity != original_.identity ||
          !model::canonicalPropertyListDataEqual(confirmation.metrics, observed.metrics)) {
        concludeReadback(PackedResult::failed, Reason::identityOrMetricsChanged);
      } else if (transport().iconStatesMatch(confirmation.iconState.vector(), observed.iconState.vector())) {
        confirmed_ = confirmation;
      } else {
        concludeReadback(PackedResult::mismatched, Reason::confirmationChanged);
      }
      co_return;
    }
    if (!transport().iconStatesMatch(observed.iconState.vector(), original_.iconState.vector())) {
      concludeReadback(PackedResult::mismatched, Reason::unexpectedState);
      co_return;
    }
    if (attempt_ + 1 == ApplyRecoveryCoordinator::kReadbackAttempts) {
      updateCheck([](LayoutWriteCheck& check) {
        check.packedResult = PackedResult::mismatched;
        check.reason = Reason::originalStatePersisted;
      });
      lateConfirmationWanted_ = true;
      co_return;
    }
    co_await exec::sleepFor(ApplyRecoveryCoordinator::kReadbackSpacing);
  }
}

void ApplyOperation::concludeReadback(PackedResult result, Reason reason) {
  const std::optional<bool> invoked = transport().confirmedWriteInvocation();
  updateCheck([&](LayoutWriteCheck& check) {
    check.packedResult = result;
    check.reason = reason;
    check.writeInvoked = invoked;
  });
}

// A failed write, read, comparison, sleep or stop after the write becomes the write
// check's reason. Only a write that certainly never reached the phone, with its receipt
// resolved, ends the Apply with its own error.
void ApplyOperation::absorbFailure(const std::exception_ptr& error) {
  if (!writeReturned_ && transport().confirmedWriteInvocation() == std::optional<bool>(false)) {
    bool resolved = false;
    try {
      store().resolveWriteReceipt(*snapshot_);
      resolved = true;
    } catch (...) {
    }
    if (resolved) {
      state().lastWriteCheck.reset();
      state().running = false;
      std::rethrow_exception(error);
    }
  }

  const std::optional<DedicatedLayoutBridgeError> bridgeError = bridgeErrorOf(error);
  const std::optional<bool> invoked = transport().confirmedWriteInvocation();
  updateCheck([&](LayoutWriteCheck& check) {
    if (check.reason == Reason::pending && check.stage != Stage::dispatch && bridgeError &&
        bridgeError->errorCase() == BridgeCase::stateMismatch) {
      check.packedResult = PackedResult::mismatched;
      check.reason = bridgeError->reason() == reading::ApplyStateMismatchReason::screenGeometry
                         ? Reason::identityOrMetricsChanged
                         : Reason::unexpectedState;
    }
    if (check.reason == Reason::pending) {
      switch (check.stage) {
        case Stage::dispatch: check.reason = Reason::dispatchUncertain; break;
        case Stage::confirmation: check.reason = Reason::confirmationFailed; break;
        default: check.reason = Reason::readbackFailed; break;
      }
      if (check.stage != Stage::dispatch) check.packedResult = PackedResult::failed;
      lateConfirmationWanted_ = reading::isWriteUncertainBridgeError(error);
    }
    check.writeInvoked = invoked;
  });
}

// The receipt of a confirmed write is resolved and the Apply verified; any other ending
// requires recovery, and a draft's uncertain write is kept to be settled later.
ApplyRecoveryOutcome ApplyOperation::conclude() {
  ApplyRecoveryCoordinator::State& fields = state();
  const ApplyRecoveryCoordinator::LandedBaselineBuilder landedBaseline =
      ApplyRecoveryCoordinator::landedBaselineBuilder(continuation_, scope_);

  if (confirmed_) {
    try {
      if (const std::optional<model::Bytes> match =
              coordinator_.firstAcceptableReadback(readbackStates_, *confirmed_)) {
        confirmed_->iconState = model::Bytes(model::restoreWidgetSelections(confirmed_->iconState, *match));
      }
    } catch (...) {
      // The confirmed state stays as read.
    }
    updateCheck([](LayoutWriteCheck& check) { check.stage = Stage::receipt; });
    std::optional<Reason> failure;
    if (stop_.stop_requested()) {
      failure = Reason::interruptedAfterConfirmation;
    } else {
      try {
        store().resolveWriteReceipt(*snapshot_);
      } catch (...) {
        failure = Reason::receiptResolutionFailed;
      }
    }
    if (!failure) {
      updateCheck([](LayoutWriteCheck& check) {
        check.stage = Stage::complete;
        check.reason = Reason::verified;
      });
      fields.lastVerifiedState = *confirmed_;
      fields.verifiedDraftBaseline.reset();
      // The write is verified and its receipt resolved: a baseline that cannot be built
      // only means the next Apply starts from a Read again.
      try {
        if (landedBaseline) fields.verifiedDraftBaseline = landedBaseline(*confirmed_);
      } catch (...) {
      }
      fields.running = false;
      return ApplyRecoveryOutcome::returnedStateVerified(snapshot_->id);
    }
    updateCheck([&](LayoutWriteCheck& check) { check.reason = *failure; });
  }

  if (continuation_ && fields.lastWriteCheck && leavesApplyUnverified(fields.lastWriteCheck->reason)) {
    fields.unverifiedApply =
        UnverifiedApply{*snapshot_, original_, readbackStates_, fields.verifiedDraftBaseline, landedBaseline};
  }
  fields.verifiedDraftBaseline.reset();
  fields.running = false;
  return ApplyRecoveryOutcome::recoveryRequired(snapshot_->id);
}

// --- The coordinator's entries -------------------------------------------------------

exec::Task<ApplyRecoveryOutcome> ApplyRecoveryCoordinator::performApply(
    model::DeviceLayoutState original, model::Bytes targetPayload, WriteScope scope, OrderRecoveryConsent consent,
    std::optional<std::vector<model::Bytes>> acceptableReadbackStates,
    std::optional<PendingDraftContinuation> continuation) {
  checkPhoneOSVersion(original, consent);
  if (state_.running) throw model::ApplyRecoveryError::busy();
  ApplyOperation operation(*this, std::move(original), std::move(targetPayload), std::move(scope), consent,
                           std::move(acceptableReadbackStates), std::move(continuation));
  exec::Task<ApplyRecoveryOutcome> run = operation.run();
  co_return co_await std::move(run);
}

exec::Task<std::optional<model::DeviceLayoutState>> ApplyRecoveryCoordinator::awaitLateConfirmation(
    model::DeviceLayoutState original, std::vector<model::Bytes> acceptableReadbackStates) {
  std::optional<model::DeviceLayoutState> confirmed;
  try {
    co_await exec::sleepFor(lateConfirmationDelay_);
    if (state_.lastWriteCheck) ++state_.lastWriteCheck->readbackAttempts;
    exec::Task<model::DeviceLayoutState> firstRead = transport_->freshRead(original.identity);
    const model::DeviceLayoutState first = co_await std::move(firstRead);
    if (first.identity != original.identity ||
        !model::canonicalPropertyListDataEqual(first.metrics, original.metrics) ||
        !firstAcceptableReadback(acceptableReadbackStates, first)) {
      co_return std::nullopt;
    }
    exec::Task<model::DeviceLayoutState> secondRead = transport_->freshRead(original.identity);
    model::DeviceLayoutState second = co_await std::move(secondRead);
    if (second.identity == original.identity && model::canonicalPropertyListDataEqual(second.metrics, first.metrics) &&
        transport_->iconStatesMatch(second.iconState.vector(), first.iconState.vector())) {
      confirmed = std::move(second);
    }
  } catch (...) {
    confirmed.reset();
  }
  if (confirmed && state_.lastWriteCheck) {
    state_.lastWriteCheck->packedResult = LayoutWriteCheck::PackedResult::matched;
    state_.lastWriteCheck->lateConfirmation = true;
  }
  co_return confirmed;
}

}  // namespace tessaloom::apply
