// A write transport for the recovery coordinator's tests that answers from a script: each
// fresh read and each write takes the next queued answer, optionally after a wait on the
// executor's clock (so a test can hold an Apply suspended on the manual executor's virtual
// clock), and every call that reaches the phone is logged with what it was given. The
// queries answer what the test set. Running out of answers throws ScriptExhausted.
//
// Also: phone states made from a layout or from icon-state lists, for scripting reads.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/DeviceLayoutWriteTransport.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/exec/Clock.h"
#include "platform/exec/Task.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// A call the script has no answer for; the test wrote too short a script or the code
// under test called more often than it should.
struct ScriptExhausted : std::logic_error {
  using std::logic_error::logic_error;
};

class ScriptedWriteTransport final : public apply::DeviceLayoutWriteTransport {
 public:
  using IconStateBytes = apply::IconStateBytes;
  using Delay = exec::Clock::duration;

  // --- The script ---

  struct ReadAnswer {
    std::optional<model::DeviceLayoutState> state;  // answered when there is no error
    std::exception_ptr error;                       // thrown instead
    std::optional<Delay> delay;                     // a cancellable wait before answering
    std::function<void()> before;                   // runs when the read starts
  };
  struct WriteAnswer {
    std::exception_ptr error;                 // thrown instead of returning
    std::optional<bool> confirmedInvocation;  // what confirmedWriteInvocation answers from then on
    std::optional<Delay> delay;               // a cancellable wait before ending
    std::function<void()> before;             // runs when the write starts
  };

  // Queues a read answering `state`, or throwing `error`.
  ScriptedWriteTransport& answerRead(model::DeviceLayoutState state, std::optional<Delay> delay = std::nullopt);
  ScriptedWriteTransport& failRead(std::exception_ptr error, std::optional<Delay> delay = std::nullopt);
  template <class E>
  ScriptedWriteTransport& failRead(E error, std::optional<Delay> delay = std::nullopt) {
    return failRead(std::make_exception_ptr(std::move(error)), delay);
  }
  ScriptedWriteTransport& queueRead(ReadAnswer answer);

  // Queues a write that returns, or throws `error`; either way confirmedWriteInvocation
  // answers `confirmedInvocation` from the start of that write on.
  ScriptedWriteTransport& answerWrite(std::optional<bool> confirmedInvocation = true,
                                      std::optional<Delay> delay = std::nullopt);
  ScriptedWriteTransport& failWrite(std::exception_ptr error, std::optional<bool> confirmedInvocation,
                                    std::optional<Delay> delay = std::nullopt);
  template <class E>
  ScriptedWriteTransport& failWrite(E error, std::optional<bool> confirmedInvocation,
                                    std::optional<Delay> delay = std::nullopt) {
    return failWrite(std::make_exception_ptr(std::move(error)), confirmedInvocation, delay);
  }
  ScriptedWriteTransport& queueWrite(WriteAnswer answer);

  size_t readsLeft() const { return reads_.size(); }
  size_t writesLeft() const { return writes_.size(); }

  // --- What the queries answer ---

  bool rawWriteSupported = true;
  bool returnedOrderWriteSupported = true;
  bool approval = true;
  // None: the target icon state alone.
  std::optional<std::vector<IconStateBytes>> expectedReturned;
  // None: the proposal's expected returned order alone.
  std::optional<std::vector<IconStateBytes>> acceptableReadback;
  // None: canonical equality (model::canonicalizePropertyListData of both, which throws on
  // a property list that cannot be read).
  std::function<bool(const IconStateBytes&, const IconStateBytes&)> iconStatesMatchFunction;
  // Before any write: none.
  std::optional<bool> confirmedInvocation;

  // --- The log ---

  // "approve", "freshRead" and "write", in call order (the queries are not logged).
  std::vector<std::string> calls;
  std::vector<model::DeviceLayoutIdentity> readIdentities;
  std::vector<model::DeviceLayoutIdentity> writeIdentities;
  std::vector<IconStateBytes> writtenPayloads;
  std::vector<model::DeviceLayoutState> approvedOriginals;
  std::vector<encoders::RicherLayoutDraftProposal> approvedProposals;

  // --- DeviceLayoutWriteTransport ---

  bool supportsRawWrite(const model::DeviceLayoutState& original, const IconStateBytes& targetIconState) const override;
  bool supportsReturnedOrderWrite(const model::DeviceLayoutState& original, const IconStateBytes& targetIconState,
                                  const reading::ReturnedOrderDraftOperationSet& operations) const override;
  bool approve(const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal) override;
  std::vector<IconStateBytes> expectedReturnedStates(
      const model::DeviceLayoutState& original, const IconStateBytes& targetIconState,
      const std::optional<reading::ReturnedOrderDraftOperationSet>& operations) const override;
  std::vector<IconStateBytes> acceptableReadbackStates(
      const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal) const override;
  exec::Task<model::DeviceLayoutState> freshRead(model::DeviceLayoutIdentity identity) override;
  bool iconStatesMatch(const IconStateBytes& first, const IconStateBytes& second) const override;
  exec::Task<void> write(IconStateBytes payload, model::DeviceLayoutIdentity identity) override;
  std::optional<bool> confirmedWriteInvocation() const override { return confirmedInvocation; }

 private:
  std::deque<ReadAnswer> reads_;
  std::deque<WriteAnswer> writes_;
};

// --- Phone states for the script ---

// The state a Read of `captured` recorded (model::capturedDeviceLayoutState): of
// CapturedHomeScreen::read, makeCapturedLayout(), or a LayoutBuilder layout with
// `.captured()` once it has an icon state as its opaque state.
model::DeviceLayoutState deviceStateOf(const model::Layout& captured);
// `state` with its icon state replaced by `iconState` written as a binary property list
// (see SpringBoardFixtures.h for building one from lists).
model::DeviceLayoutState withIconState(model::DeviceLayoutState state, const plist::Value& iconState);
// `state` observed `seconds` later: the same phone and Home Screen, read again.
model::DeviceLayoutState readAgain(model::DeviceLayoutState state, double seconds = 1);

}  // namespace tessaloom::testing
