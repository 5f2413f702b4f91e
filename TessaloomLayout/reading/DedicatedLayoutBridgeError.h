// The failures of the apply transport: one case per way a guarded write can be stopped.
// Each case carries the sentence shown to the owner; `what()` returns it.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::reading {

// Why a fresh read of the phone no longer fits the approved draft.
enum class ApplyStateMismatchReason {
  homeScreen,
  screenGeometry,
  installedApps,
  inventoryEvidence,
  captureBinding,
};

// The case name, e.g. "screenGeometry".
const char* rawValue(ApplyStateMismatchReason reason);
// Exact, case-sensitive match of a case name; none for anything else.
std::optional<ApplyStateMismatchReason> applyStateMismatchReasonFromRaw(std::string_view raw);

enum class DedicatedLayoutBridgeErrorCase {
  stateMismatch,  // carries an ApplyStateMismatchReason
  invalidSetup,
  busy,
  processFailed,  // may carry the worker's own account of a read that stopped
  timedOut,
  invalidResponse,
  collateralChange,
  setterResultUncertainAfterInvocation,
  folderIdentityUnresolved,
  // A worker file that is copied for a run no longer has the digest it was pinned with:
  // Tessaloom's own files changed since it checked them, and nothing was started.
  pinnedSourceChanged,
  // The approval of this very proposal was already spent on a write that may have reached
  // the phone's setter; the transport never sends it a second time.
  approvalAlreadySpent,
};

class DedicatedLayoutBridgeError : public DomainError<DedicatedLayoutBridgeErrorCase> {
 public:
  static DedicatedLayoutBridgeError stateMismatch(ApplyStateMismatchReason reason) {
    return DedicatedLayoutBridgeError(Case::stateMismatch, reason);
  }
  // A worker read that stopped before answering and said why (its failure response's
  // classification): processFailed with that account.
  static DedicatedLayoutBridgeError processFailed(const DedicatedApplyPreflightDiagnostic& diagnostic) {
    DedicatedLayoutBridgeError error(Case::processFailed);
    error.diagnostic_ = diagnostic;
    return error;
  }
  // A case without payload. Case::stateMismatch is std::invalid_argument: use
  // stateMismatch(reason).
  explicit DedicatedLayoutBridgeError(Case errorCase);

  // The reason of stateMismatch; none for every other case.
  std::optional<ApplyStateMismatchReason> reason() const noexcept {
    if (errorCase() != Case::stateMismatch) return std::nullopt;
    return reason_;
  }
  // The worker's account of a processFailed read; none for every other error.
  const std::optional<DedicatedApplyPreflightDiagnostic>& diagnostic() const noexcept { return diagnostic_; }

  // The owner-facing sentence.
  const char* errorDescription() const noexcept;
  const char* what() const noexcept override { return errorDescription(); }

  // Same case and, for stateMismatch, the same reason (the worker's account does not count).
  bool operator==(const DedicatedLayoutBridgeError& other) const noexcept {
    return errorCase() == other.errorCase() && (errorCase() != Case::stateMismatch || reason_ == other.reason_);
  }

 private:
  DedicatedLayoutBridgeError(Case errorCase, ApplyStateMismatchReason reason)
      : DomainError(errorCase), reason_(reason) {}

  ApplyStateMismatchReason reason_ = ApplyStateMismatchReason::homeScreen;
  std::optional<DedicatedApplyPreflightDiagnostic> diagnostic_;
};

// The case's name as declared, e.g. "setterResultUncertainAfterInvocation".
const char* caseName(DedicatedLayoutBridgeError::Case errorCase) noexcept;

}  // namespace tessaloom::reading

template <>
struct std::hash<tessaloom::reading::DedicatedLayoutBridgeError> {
  size_t operator()(const tessaloom::reading::DedicatedLayoutBridgeError& error) const noexcept {
    size_t value = std::hash<int>{}(static_cast<int>(error.errorCase()));
    if (auto reason = error.reason()) value = value * 31 + static_cast<size_t>(*reason) + 1;
    return value;
  }
};
