/*
 * Plays back two independent queues, one of reads and one of writes, to the code under test. A
 * call is logged first, then takes the front answer, runs its hook, waits out its delay and
 * finally throws or returns. The queries use no queue: they answer from public fields the test may
 * change at any time, with a default computed from the arguments where a field is empty. The free
 * functions at the end build the phone states that reads answer.
 */
#include "test-support/ScriptedWriteTransport.h"

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {

ScriptedWriteTransport& ScriptedWriteTransport::answerRead(model::DeviceLayoutState state, std::optional<Delay> delay) {
  return queueRead({.state = std::move(state), .error = nullptr, .delay = delay, .before = {}});
}

ScriptedWriteTransport& ScriptedWriteTransport::failRead(std::exception_ptr error, std::optional<Delay> delay) {
  return queueRead({.state = std::nullopt, .error = std::move(error), .delay = delay, .before = {}});
}

ScriptedWriteTransport& ScriptedWriteTransport::queueRead(ReadAnswer answer) {
  // Refused while queueing, so freshRead can rely on a state being there whenever there is no
  // error. An answer with both is accepted, and its error wins.
  if (!answer.state && !answer.error) throw std::logic_error("a scripted read needs a state or an error");
  reads_.push_back(std::move(answer));
  return *this;
}

ScriptedWriteTransport& ScriptedWriteTransport::answerWrite(std::optional<bool> confirmed, std::optional<Delay> delay) {
  return queueWrite({.error = nullptr, .confirmedInvocation = confirmed, .delay = delay, .before = {}});
}

ScriptedWriteTransport& ScriptedWriteTransport::failWrite(std::exception_ptr error, std::optional<bool> confirmed,
                                                          std::optional<Delay> delay) {
  return queueWrite({.error = std::move(error), .confirmedInvocation = confirmed, .delay = delay, .before = {}});
}

ScriptedWriteTransport& ScriptedWriteTransport::queueWrite(WriteAnswer answer) {
  writes_.push_back(std::move(answer));
  return *this;
}

bool ScriptedWriteTransport::supportsRawWrite(const model::DeviceLayoutState&, const IconStateBytes&) const {
  return rawWriteSupported;
}

bool ScriptedWriteTransport::supportsReturnedOrderWrite(const model::DeviceLayoutState&, const IconStateBytes&,
                                                        const reading::ReturnedOrderDraftOperationSet&) const {
  return returnedOrderWriteSupported;
}

bool ScriptedWriteTransport::approve(const model::DeviceLayoutState& original,
                                     const encoders::RicherLayoutDraftProposal& proposal) {
  // Logged whatever the answer, so a refused approval also leaves its original and proposal in the
  // record.
  calls.emplace_back("approve");
  approvedOriginals.push_back(original);
  approvedProposals.push_back(proposal);
  return approval;
}

std::vector<apply::IconStateBytes> ScriptedWriteTransport::expectedReturnedStates(
    const model::DeviceLayoutState&, const IconStateBytes& targetIconState,
    const std::optional<reading::ReturnedOrderDraftOperationSet>&) const {
  if (expectedReturned) return *expectedReturned;
  return {targetIconState};
}

std::vector<apply::IconStateBytes> ScriptedWriteTransport::acceptableReadbackStates(
    const model::DeviceLayoutState&, const encoders::RicherLayoutDraftProposal& proposal) const {
  if (acceptableReadback) return *acceptableReadback;
  return {proposal.expectedReturnedOrder};
}

// The identity is taken by value so that the coroutine owns it across the wait.
exec::Task<model::DeviceLayoutState> ScriptedWriteTransport::freshRead(model::DeviceLayoutIdentity identity) {
  calls.emplace_back("freshRead");
  readIdentities.push_back(identity);
  if (reads_.empty()) {
    // The identity was recorded just above, so the number includes this read: with two answers
    // queued, the third read reports "fresh read 3".
    throw ScriptExhausted("ScriptedWriteTransport: fresh read " + std::to_string(readIdentities.size()) +
                          " has no scripted answer");
  }
  // Taken off the queue before the hook and the wait: a cancelled read has still used up its
  // answer, and the hook may queue more reads without disturbing this one.
  ReadAnswer answer = std::move(reads_.front());
  reads_.pop_front();
  if (answer.before) answer.before();
  if (answer.delay) co_await exec::sleepFor(*answer.delay);
  if (answer.error) std::rethrow_exception(answer.error);
  co_return std::move(*answer.state);
}

bool ScriptedWriteTransport::iconStatesMatch(const IconStateBytes& first, const IconStateBytes& second) const {
  if (iconStatesMatchFunction) return iconStatesMatchFunction(first, second);
  // Compares canonical forms, so two encodings of the same property list can match although their
  // bytes differ.
  return model::canonicalizePropertyListData(first) == model::canonicalizePropertyListData(second);
}

exec::Task<void> ScriptedWriteTransport::write(IconStateBytes payload, model::DeviceLayoutIdentity identity) {
  calls.emplace_back("write");
  writtenPayloads.push_back(std::move(payload));
  writeIdentities.push_back(std::move(identity));
  if (writes_.empty()) {
    throw ScriptExhausted("ScriptedWriteTransport: write " + std::to_string(writtenPayloads.size()) +
                          " has no scripted answer");
  }
  WriteAnswer answer = std::move(writes_.front());
  writes_.pop_front();
  // Set before the hook, the wait and the error, so a write that fails or is cancelled midway
  // still leaves its scripted value behind. An answer of none clears the value of an earlier
  // write, and the hook may overwrite it.
  confirmedInvocation = answer.confirmedInvocation;
  if (answer.before) answer.before();
  if (answer.delay) co_await exec::sleepFor(*answer.delay);
  if (answer.error) std::rethrow_exception(answer.error);
}

model::DeviceLayoutState deviceStateOf(const model::Layout& captured) {
  return model::capturedDeviceLayoutState(captured);
}

model::DeviceLayoutState withIconState(model::DeviceLayoutState state, const plist::Value& iconState) {
  // Only the icon state changes; observedAt stays as it was, so combine this with readAgain when
  // the new state should also be a later one.
  state.iconState = model::Bytes(plist::writeBinary(iconState));
  return state;
}

model::DeviceLayoutState readAgain(model::DeviceLayoutState state, double seconds) {
  state.observedAt += seconds;
  return state;
}

}  // namespace tessaloom::testing
