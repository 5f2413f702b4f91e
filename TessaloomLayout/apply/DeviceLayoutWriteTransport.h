// The recovery coordinator's only way to the phone: approve a proposal against the phone
// state it was planned on, read the phone afresh, write once, and answer questions about
// what a read-back may show. Everything runs on the main executor; the asynchronous
// operations are tasks whose stop token cancels them (they then end with exec::Cancelled).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/exec/Task.h"

namespace tessaloom::apply {

// An icon-state property list, as read from or written to the phone.
using IconStateBytes = std::vector<uint8_t>;

class DeviceLayoutWriteTransport {
 public:
  virtual ~DeviceLayoutWriteTransport() = default;

  // Whether a raw icon state can be written as it stands.
  virtual bool supportsRawWrite(const model::DeviceLayoutState& original,
                                const IconStateBytes& targetIconState) const = 0;
  // Whether a returned-order write of these kinds of change can be made.
  virtual bool supportsReturnedOrderWrite(const model::DeviceLayoutState& original,
                                          const IconStateBytes& targetIconState,
                                          const reading::ReturnedOrderDraftOperationSet& operations) const = 0;
  // Whether the proposal may be written to the phone in `original`; records the approval.
  virtual bool approve(const model::DeviceLayoutState& original,
                       const encoders::RicherLayoutDraftProposal& proposal) = 0;
  // Whether the approval of exactly this original and proposal was already spent on a
  // write that may have reached the phone, so that `approve` refuses them for that alone.
  virtual bool approvalAlreadySpent(const model::DeviceLayoutState& /*original*/,
                                    const encoders::RicherLayoutDraftProposal& /*proposal*/) const {
    return false;
  }
  // The icon states a returned-order write may come back as.
  virtual std::vector<IconStateBytes> expectedReturnedStates(
      const model::DeviceLayoutState& original, const IconStateBytes& targetIconState,
      const std::optional<reading::ReturnedOrderDraftOperationSet>& operations) const = 0;
  // The icon states that count as a landed write of the approved proposal.
  virtual std::vector<IconStateBytes> acceptableReadbackStates(
      const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal) const = 0;
  // Reads the phone afresh.
  virtual exec::Task<model::DeviceLayoutState> freshRead(model::DeviceLayoutIdentity identity) = 0;
  // Whether two icon states describe the same Home Screen. Throws on a property list that
  // cannot be read.
  virtual bool iconStatesMatch(const IconStateBytes& first, const IconStateBytes& second) const = 0;
  // Writes the approved payload to the phone once.
  virtual exec::Task<void> write(IconStateBytes payload, model::DeviceLayoutIdentity identity) = 0;
  // After a write: true when it certainly reached the phone's setter, false when it
  // certainly did not, none when that cannot be told.
  virtual std::optional<bool> confirmedWriteInvocation() const = 0;
};

}  // namespace tessaloom::apply
