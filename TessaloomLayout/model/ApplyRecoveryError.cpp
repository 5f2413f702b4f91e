/*
 * Builds, compares and names the errors of the Apply path. The two factories here attach an iOS
 * version string to their case through the private constructor, while the factories in the header
 * pass a case alone and leave that string empty. Equality and what() both start from the case held
 * by the DomainError base, and what() takes its text from the switch in caseName.
 */
#include "TessaloomLayout/model/ApplyRecoveryError.h"

#include <utility>

namespace tessaloom::model {

namespace {

// Decides whether equality looks at the version string. A new case that carries a version has to
// be added here, or two errors with different versions would compare equal.
bool hasVersionPayload(ApplyRecoveryError::Case errorCase) {
  return errorCase == ApplyRecoveryError::Case::iOSVersionNotSupported ||
         errorCase == ApplyRecoveryError::Case::untestedIOSNotAcknowledged;
}

}  // namespace

ApplyRecoveryError::ApplyRecoveryError(Case errorCase) : DomainError(errorCase) {}

ApplyRecoveryError::ApplyRecoveryError(Case errorCase, std::string osVersion)
    : DomainError(errorCase), osVersion_(std::move(osVersion)) {}

ApplyRecoveryError ApplyRecoveryError::iOSVersionNotSupported(std::string osVersion) {
  return ApplyRecoveryError(Case::iOSVersionNotSupported, std::move(osVersion));
}

ApplyRecoveryError ApplyRecoveryError::untestedIOSNotAcknowledged(std::string osVersion) {
  return ApplyRecoveryError(Case::untestedIOSNotAcknowledged, std::move(osVersion));
}

const char* ApplyRecoveryError::what() const noexcept {
  // Every name is a string literal, so the view is null-terminated.
  return caseName(errorCase()).data();
}

bool ApplyRecoveryError::operator==(const ApplyRecoveryError& other) const noexcept {
  if (errorCase() != other.errorCase()) return false;
  // Two untestedIOSNotAcknowledged errors with "18.0" and "18.1" differ; two busy errors are equal
  // without a look at their strings.
  return !hasVersionPayload(errorCase()) || osVersion_ == other.osVersion_;
}

std::string_view caseName(ApplyRecoveryError::Case errorCase) noexcept {
  using C = ApplyRecoveryError::Case;
  // Without a default label, a compiler that warns about unhandled enumerators can point out a
  // case added without a name.
  switch (errorCase) {
    case C::iOSVersionNotSupported: return "iOSVersionNotSupported";
    case C::untestedIOSNotAcknowledged: return "untestedIOSNotAcknowledged";
    case C::busy: return "busy";
    case C::unsupportedTransport: return "unsupportedTransport";
    case C::recoveryLimitationsNotAccepted: return "recoveryLimitationsNotAccepted";
    case C::invalidState: return "invalidState";
    case C::contentChanged: return "contentChanged";
    case C::wrongDevice: return "wrongDevice";
    case C::staleState: return "staleState";
    case C::recoveryNotDurable: return "recoveryNotDurable";
    case C::currentSessionUnresolved: return "currentSessionUnresolved";
    case C::noChanges: return "noChanges";
    case C::unsupportedDraftOperation: return "unsupportedDraftOperation";
    case C::blankHomePageTarget: return "blankHomePageTarget";
    case C::initialReadMissing: return "initialReadMissing";
    case C::initialReadInventoryUnavailable: return "initialReadInventoryUnavailable";
    case C::freshReadRequired: return "freshReadRequired";
    case C::unanchoredCapturedWidgets: return "unanchoredCapturedWidgets";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

}  // namespace tessaloom::model
