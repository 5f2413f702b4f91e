/*
 * Starts the three kinds of apply and later settles a write whose result could not be confirmed.
 * Each apply entry turns its input into a base state, a payload, a scope and optional readback
 * states, then hands them to performApply. Settling reads the phone twice and compares the reads
 * with the stored record of the uncertain write. It first decides between landed, not landed and
 * unexplained without touching shared state, and only then updates the receipt, the record and the
 * verified baseline.
 */
#include <exception>
#include <utility>
#include <variant>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/IconStateRecordTransfers.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::apply {

using model::ApplyRecoveryError;

namespace {

// Clears `running` when the operation ends, however it ends.
class RunningFlag {
 public:
  // Sets the flag without looking at it, so the caller must have refused a busy state beforehand.
  explicit RunningFlag(bool& running) : running_(running) { running_ = true; }
  ~RunningFlag() { running_ = false; }
  // A copy would clear the flag when it was destroyed, while the operation was still running.
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  bool& running_;
};

// A read failure after which the uncertain write may still be settled by trying again:
// the worker did not answer clearly, or the task was cancelled.
bool isTransientReadFailure(const std::exception_ptr& error) {
  return exec::isCancellation(error) || reading::isWriteUncertainBridgeError(error);
}

// What the two reads say about the uncertain write.
struct Landed {
  model::DeviceLayoutState verified;
  // Empty when the record has no way to make a baseline; the stored draft baseline is then
  // cleared, not kept.
  std::optional<VerifiedDraftBaseline> baseline;
};
// The phone still shows the icon state from before the write.
struct NotLanded {};
// The reads disagree with each other or with the device and metrics on record, or they show an
// icon state that is neither the old one nor an acceptable new one.
struct Unexplained {};
using SettleFinding = std::variant<Landed, NotLanded, Unexplained>;

}  // namespace

// --- Apply entries ---

exec::Task<ApplyRecoveryOutcome> ApplyRecoveryCoordinator::applyRicherDraft(RicherWritePlanInputs inputs,
                                                                            OrderRecoveryConsent consent) {
  // The plan has to be made first, because the next statement moves the parts of `inputs` away.
  RicherWritePlan plan = planRicherWrite(inputs);
  PendingDraftContinuation continuation{.source = std::move(inputs.source),
                                        .original = std::move(inputs.original),
                                        .appliedDraft = std::move(inputs.draft)};
  // Copied out before the proposal is moved into the scope on the next line; in the other order
  // the payload would be read from a moved-from object.
  model::Bytes payload(plan.proposal.modernWirePayload);
  WriteScope scope = WriteScope::richerDraft(std::move(plan.proposal));
  co_return co_await performApply(std::move(plan.baseState), std::move(payload), std::move(scope), consent,
                                  std::move(plan.acceptableReadbackStates), std::move(continuation));
}

exec::Task<ApplyRecoveryOutcome> ApplyRecoveryCoordinator::applyReturnedOrderDraft(model::DeviceLayoutState original,
                                                                                   model::Layout source,
                                                                                   model::Layout draft,
                                                                                   OrderRecoveryConsent consent) {
  // Planned while all three arguments are still whole; the continuation then takes them over.
  ReturnedOrderWritePlan plan = planReturnedOrderWrite(original, source, draft);
  PendingDraftContinuation continuation{
      .source = std::move(source), .original = std::move(original), .appliedDraft = std::move(draft)};
  model::Bytes target(plan.proposal.iconState);
  WriteScope scope = WriteScope::returnedDraft(plan.proposal.profile.operations);
  co_return co_await performApply(std::move(plan.baseState), std::move(target), std::move(scope), consent,
                                  std::move(plan.acceptableReadbackStates), std::move(continuation));
}

// Writes the given bytes as they are, with no plan. It therefore has no list of acceptable
// readback states and no draft to continue from, and passes both as empty optionals.
exec::Task<ApplyRecoveryOutcome> ApplyRecoveryCoordinator::applyRawIconState(model::DeviceLayoutState original,
                                                                             model::Bytes targetIconState,
                                                                             OrderRecoveryConsent consent) {
  WriteScope scope = WriteScope::raw();
  std::optional<std::vector<model::Bytes>> noReadbackStates;
  std::optional<PendingDraftContinuation> noContinuation;
  co_return co_await performApply(std::move(original), std::move(targetIconState), std::move(scope), consent,
                                  std::move(noReadbackStates), std::move(noContinuation));
}

// --- Settling an uncertain write ---

exec::Task<std::optional<bool>> ApplyRecoveryCoordinator::settleUnverifiedApply() {
  // An empty result means there was nothing to settle, true that the write landed, false that it
  // did not. Whatever cannot be decided leaves as an exception.
  if (!state_.unverifiedApply) co_return std::nullopt;
  // Must come before the guard: a RunningFlag made while another operation runs would clear that
  // operation's flag on the way out.
  if (state_.running) throw ApplyRecoveryError::busy();
  RunningFlag running(state_.running);

  // The record stays as it is while `running` is set: every operation that changes it
  // refuses to start meanwhile.
  const UnverifiedApply unverified = *state_.unverifiedApply;
  // Refers to the local copy, not to the shared record, which is reset further down while the
  // snapshot and the prior baseline are still needed.
  const model::DeviceLayoutState& expected = unverified.expected;

  model::DeviceLayoutState first;
  model::DeviceLayoutState second;
  std::exception_ptr readFailure;
  try {
    first = co_await transport_->freshRead(expected.identity);
    second = co_await transport_->freshRead(expected.identity);
  } catch (...) {
    readFailure = std::current_exception();
  }
  if (readFailure) {
    // After a transient failure the record stays, so settling can be tried again. Any other
    // failure drops it, and the next call returns empty.
    if (!isTransientReadFailure(readFailure)) state_.unverifiedApply.reset();
    std::rethrow_exception(readFailure);
  }

  // Everything below decides without changing anything, so that an error on the way
  // (an unreadable property list, the transport's comparison, the store) leaves the
  // record in place for another attempt.
  const auto find = [&]() -> SettleFinding {
    // Both reads must come from the expected device, the first must have the expected metrics, and
    // the second must agree with the first in metrics and icon state. A layout that changes
    // between the reads is thus not taken as proof of either outcome.
    const bool consistent = first.identity == expected.identity && second.identity == expected.identity &&
                            model::canonicalPropertyListDataEqual(first.metrics, expected.metrics) &&
                            model::canonicalPropertyListDataEqual(second.metrics, first.metrics) &&
                            transport_->iconStatesMatch(second.iconState.vector(), first.iconState.vector());
    if (!consistent) return Unexplained{};
    // Tried before the comparison with the old state, so a read that would fit both counts as
    // landed.
    if (const auto matched = firstAcceptableReadback(unverified.readbackStates, second)) {
      // The icon state is the second read's, with widget selections restored from the acceptable
      // state it matched. Identity and metrics come from the record, which the reads have just
      // been found to agree with.
      model::DeviceLayoutState verified{
          .identity = expected.identity,
          .iconState = model::Bytes(model::restoreWidgetSelections(second.iconState, *matched)),
          .metrics = expected.metrics,
          .observedAt = second.observedAt};
      std::optional<VerifiedDraftBaseline> baseline;
      if (unverified.landedBaseline) baseline = unverified.landedBaseline(verified);
      return Landed{std::move(verified), std::move(baseline)};
    }
    if (transport_->iconStatesMatch(second.iconState.vector(), expected.iconState.vector())) return NotLanded{};
    return Unexplained{};
  };
  SettleFinding finding = find();

  if (std::holds_alternative<Unexplained>(finding)) {
    // The record goes before the throw, so another call does not settle this write again. The
    // receipt in the store is not resolved on this path.
    state_.unverifiedApply.reset();
    throw ApplyRecoveryError::staleState();
  }
  // Comes before the reset because it may throw; the record is then still there for another
  // attempt.
  store_->resolveWriteReceipt(unverified.snapshot);
  state_.unverifiedApply.reset();

  if (auto* landed = std::get_if<Landed>(&finding)) {
    state_.verifiedDraftBaseline = std::move(landed->baseline);
    state_.lastVerifiedState = std::move(landed->verified);
    // The last check may belong to a different write, so it is marked as verified only if it
    // carries this write's snapshot.
    if (state_.lastWriteCheck && state_.lastWriteCheck->recoverySnapshotID == unverified.snapshot.id) {
      state_.lastWriteCheck->stage = LayoutWriteCheck::Stage::complete;
      state_.lastWriteCheck->reason = LayoutWriteCheck::Reason::verified;
      state_.lastWriteCheck->packedResult = LayoutWriteCheck::PackedResult::matched;
    }
    co_return true;
  }
  // The write did not land, so the baseline from before it holds again and the last verified state
  // follows it. Without a prior baseline both end up empty.
  state_.verifiedDraftBaseline = unverified.priorBaseline;
  state_.lastVerifiedState.reset();
  if (unverified.priorBaseline) state_.lastVerifiedState = unverified.priorBaseline->observedState;
  co_return false;
}

}  // namespace tessaloom::apply
