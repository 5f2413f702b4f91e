// The refusals of the returned-order draft encoder and of every step it runs. Each case
// carries the sentence shown to the owner; `what()` returns it. The capture inventory
// review throws two of its cases, so the type lives here, below the encoders.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors/DomainError.h"

namespace tessaloom::reading {

enum class ReturnedOrderDraftEncoderErrorCase {
  folderPageLimitExceeded,
  staleSource,
  invalidDraft,
  bankNotEmpty,
  inventoryRequiresValidation,
  unresolvedPageChanged,
  unknownPageChanged,
  unsupportedDefinition,
  newFolderOpaqueState,
  sparsePlacement,
  noDeviceChanges,
};

class ReturnedOrderDraftEncoderError : public DomainError<ReturnedOrderDraftEncoderErrorCase> {
 public:
  // Any case but folderPageLimitExceeded, which carries values; that one is
  // std::invalid_argument here.
  explicit ReturnedOrderDraftEncoderError(Case errorCase);
  static ReturnedOrderDraftEncoderError folderPageLimitExceeded(std::string folderID, int64_t maximum);

  // The folder and the page limit of folderPageLimitExceeded; empty and 0 otherwise.
  const std::string& folderID() const noexcept { return folderID_; }
  int64_t maximum() const noexcept { return maximum_; }

  // The owner-facing sentence; for folderPageLimitExceeded it names the limit, not the folder.
  const char* what() const noexcept override { return description_.c_str(); }

  // Same case, and for folderPageLimitExceeded the same folder and limit.
  bool operator==(const ReturnedOrderDraftEncoderError& other) const noexcept;

 private:
  ReturnedOrderDraftEncoderError(Case errorCase, std::string folderID, int64_t maximum);

  std::string folderID_;
  int64_t maximum_ = 0;
  std::string description_;
};

}  // namespace tessaloom::reading
