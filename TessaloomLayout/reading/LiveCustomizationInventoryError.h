// The refusals of an installed-app inventory request made through the live read
// coordinator. `what()` is the sentence shown to the owner.
#pragma once

#include "platform/errors/DomainError.h"

namespace tessaloom::reading {

enum class LiveCustomizationInventoryErrorCase { unsupported, busy };

class LiveCustomizationInventoryError : public DomainError<LiveCustomizationInventoryErrorCase> {
 public:
  explicit LiveCustomizationInventoryError(Case errorCase) noexcept : DomainError(errorCase) {}

  const char* what() const noexcept override;

  bool operator==(const LiveCustomizationInventoryError& other) const noexcept {
    return errorCase() == other.errorCase();
  }
};

}  // namespace tessaloom::reading
