// The recovery coordinator's records of what an Apply writes, from which Read, what was
// verified afterwards and what is still uncertain.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"

namespace tessaloom::apply {

// What kind of target an Apply writes: a returned-order icon state made from a draft
// (with the draft's kinds of change), the richer payload of a draft, or a bare icon state.
class WriteScope {
 public:
  enum class Kind { returnedDraft, richerDraft, raw };

  static WriteScope returnedDraft(reading::ReturnedOrderDraftOperationSet operations) {
    return WriteScope(std::move(operations));
  }
  static WriteScope richerDraft(encoders::RicherLayoutDraftProposal proposal) {
    return WriteScope(std::move(proposal));
  }
  static WriteScope raw() { return WriteScope(std::monostate{}); }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  // The draft's kinds of change; returnedDraft only.
  const reading::ReturnedOrderDraftOperationSet* operations() const {
    return std::get_if<reading::ReturnedOrderDraftOperationSet>(&payload_);
  }
  // The richer proposal; richerDraft only.
  const encoders::RicherLayoutDraftProposal* proposal() const {
    return std::get_if<encoders::RicherLayoutDraftProposal>(&payload_);
  }

  // The widget ids of the proposal's fixed widget locations; empty for the other scopes.
  std::set<std::string> fixedWidgetIDs() const;
  // Each fixed folder location's local folder id to its unique identifier; none for the
  // other scopes and for a proposal without fixed folder locations. A local folder id
  // that the proposal binds to two different identifiers is refused with
  // ApplyRecoveryError::invalidState; the same binding repeated counts once.
  std::optional<std::map<std::string, std::string>> folderUUIDBindings() const;

 private:
  using Payload =
      std::variant<reading::ReturnedOrderDraftOperationSet, encoders::RicherLayoutDraftProposal, std::monostate>;
  explicit WriteScope(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

// The session context of an Apply made from a draft, so that a verified write can become
// the base of the next one.
struct PendingDraftContinuation {
  model::Layout source;               // the layout of the Read the draft was made from
  model::DeviceLayoutState original;  // the phone state that Read represents
  model::Layout appliedDraft;         // the draft being written
};

// What the coordinator knows once a write of a draft was verified; later Applies of the
// same session start from it instead of from the Read.
struct VerifiedDraftBaseline {
  model::Layout source;
  model::DeviceLayoutState original;
  model::Layout appliedDraft;
  model::DeviceLayoutState observedState;  // the phone state observed after the write
  std::set<std::string> fixedWidgetIDs;    // WriteScope::fixedWidgetIDs of the write
  std::optional<std::map<std::string, std::string>> richerPageUUIDBindings;
  std::optional<std::map<std::string, std::string>> richerFolderUUIDBindings;
};

// A write whose result is uncertain, kept until it is settled or dropped.
struct UnverifiedApply {
  stores::LayoutRecoverySnapshot snapshot;   // saved before the write
  model::DeviceLayoutState expected;         // the phone before the write: seeing it means nothing landed
  std::vector<model::Bytes> readbackStates;  // icon states that count as landed, tried in order
  std::optional<VerifiedDraftBaseline> priorBaseline;
  std::function<VerifiedDraftBaseline(const model::DeviceLayoutState&)> landedBaseline;
};

}  // namespace tessaloom::apply
