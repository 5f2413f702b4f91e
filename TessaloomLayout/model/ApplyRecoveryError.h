// The refusals and failures of the Apply path that are not a transport or store error
// of their own. The cases carry no user-facing sentence: the workspace chooses what to
// show for each. `what()` names the case for logs only.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/DomainError.h"

namespace tessaloom::model {

// The first two cases carry the phone's iOS version string.
enum class ApplyRecoveryErrorCase {
  iOSVersionNotSupported,
  untestedIOSNotAcknowledged,
  busy,
  unsupportedTransport,
  recoveryLimitationsNotAccepted,
  invalidState,
  contentChanged,
  wrongDevice,
  staleState,
  recoveryNotDurable,
  currentSessionUnresolved,
  noChanges,
  unsupportedDraftOperation,
  blankHomePageTarget,
  initialReadMissing,
  initialReadInventoryUnavailable,
  unanchoredCapturedWidgets,
  // The change cannot be planned from what the session knows of the phone (an App Bank that
  // a verified write put on the phone, beside a Read that saw no app only in the App
  // Library): a new Read lets it be.
  freshReadRequired,
};

class ApplyRecoveryError : public DomainError<ApplyRecoveryErrorCase> {
 public:
  static ApplyRecoveryError iOSVersionNotSupported(std::string osVersion);
  static ApplyRecoveryError untestedIOSNotAcknowledged(std::string osVersion);
  static ApplyRecoveryError busy() { return ApplyRecoveryError(Case::busy); }
  static ApplyRecoveryError unsupportedTransport() { return ApplyRecoveryError(Case::unsupportedTransport); }
  static ApplyRecoveryError recoveryLimitationsNotAccepted() {
    return ApplyRecoveryError(Case::recoveryLimitationsNotAccepted);
  }
  static ApplyRecoveryError invalidState() { return ApplyRecoveryError(Case::invalidState); }
  static ApplyRecoveryError contentChanged() { return ApplyRecoveryError(Case::contentChanged); }
  static ApplyRecoveryError wrongDevice() { return ApplyRecoveryError(Case::wrongDevice); }
  static ApplyRecoveryError staleState() { return ApplyRecoveryError(Case::staleState); }
  static ApplyRecoveryError recoveryNotDurable() { return ApplyRecoveryError(Case::recoveryNotDurable); }
  static ApplyRecoveryError currentSessionUnresolved() { return ApplyRecoveryError(Case::currentSessionUnresolved); }
  static ApplyRecoveryError noChanges() { return ApplyRecoveryError(Case::noChanges); }
  static ApplyRecoveryError unsupportedDraftOperation() { return ApplyRecoveryError(Case::unsupportedDraftOperation); }
  static ApplyRecoveryError blankHomePageTarget() { return ApplyRecoveryError(Case::blankHomePageTarget); }
  static ApplyRecoveryError initialReadMissing() { return ApplyRecoveryError(Case::initialReadMissing); }
  static ApplyRecoveryError initialReadInventoryUnavailable() {
    return ApplyRecoveryError(Case::initialReadInventoryUnavailable);
  }
  static ApplyRecoveryError unanchoredCapturedWidgets() { return ApplyRecoveryError(Case::unanchoredCapturedWidgets); }
  static ApplyRecoveryError freshReadRequired() { return ApplyRecoveryError(Case::freshReadRequired); }

  // A case without payload. For the two payload cases use the named factories; here
  // they get an empty version string.
  explicit ApplyRecoveryError(Case errorCase);

  // The iOS version of `iOSVersionNotSupported` and `untestedIOSNotAcknowledged`;
  // empty for every other case.
  const std::string& osVersion() const noexcept { return osVersion_; }

  // The case name, e.g. "invalidState"; not meant for the owner.
  const char* what() const noexcept override;

  // Same case and, for the two payload cases, the same version string.
  bool operator==(const ApplyRecoveryError& other) const noexcept;

 private:
  ApplyRecoveryError(Case errorCase, std::string osVersion);

  std::string osVersion_;
};

// The case's name as written above, e.g. "iOSVersionNotSupported".
std::string_view caseName(ApplyRecoveryError::Case errorCase) noexcept;

}  // namespace tessaloom::model
