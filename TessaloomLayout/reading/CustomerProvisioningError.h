// The failures of finding, choosing and re-confirming the phone to read. Each case carries
// the sentence shown to the owner; `what()` returns it.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/errors/DomainError.h"

namespace tessaloom::reading {

enum class CustomerProvisioningErrorCase {
  noDevice,
  selectionRequired,
  selectedDeviceUnavailable,
  identityChanged,
  unsafeStorage,
  invalidResponse,
};

class CustomerProvisioningError : public DomainError<CustomerProvisioningErrorCase> {
 public:
  explicit CustomerProvisioningError(Case errorCase) noexcept : DomainError(errorCase) {}

  // The owner-facing sentence, e.g. "Choose the iPhone you want to read."
  const char* errorDescription() const noexcept;
  const char* what() const noexcept override { return errorDescription(); }

  bool operator==(const CustomerProvisioningError& other) const noexcept { return errorCase() == other.errorCase(); }
};

// The case's name as declared, e.g. "selectedDeviceUnavailable".
const char* caseName(CustomerProvisioningError::Case errorCase) noexcept;

}  // namespace tessaloom::reading

template <>
struct std::hash<tessaloom::reading::CustomerProvisioningError> {
  size_t operator()(const tessaloom::reading::CustomerProvisioningError& error) const noexcept {
    return std::hash<int>{}(static_cast<int>(error.errorCase()));
  }
};
