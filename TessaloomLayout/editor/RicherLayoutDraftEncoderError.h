// The refusals of the richer draft encoder and of the passes it runs. Each case carries
// the sentence shown to the owner; `what()` returns it.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/errors/DomainError.h"

namespace tessaloom::encoders {

enum class RicherLayoutDraftEncoderErrorCase {
  pageTopologyChanged,
  pageUUIDBindingMismatch,
  invalidPageUUID,
  duplicatePageUUID,
  fixedAppUnavailable,
  unfixedAppPlacement,
  unsupportedWidgetPlacement,
  unsupportedLeafRecord,
  invalidArchive,
  invalidNativeGeometry,
  folderWirePlacementUnavailable,
  invalidFolderIdentityBinding,
  unsupportedSparseFolderSlots,
  unsupportedAuthoredTargetSource,
};

struct RicherLayoutDraftEncoderError : DomainError<RicherLayoutDraftEncoderErrorCase> {
  explicit RicherLayoutDraftEncoderError(Case errorCase) : DomainError(errorCase) {}

  // The owner-facing sentence of the case.
  static const char* description(Case errorCase) noexcept;
  const char* what() const noexcept override { return description(errorCase()); }

  bool operator==(const RicherLayoutDraftEncoderError& o) const noexcept { return errorCase() == o.errorCase(); }
};

}  // namespace tessaloom::encoders

template <>
struct std::hash<tessaloom::encoders::RicherLayoutDraftEncoderError> {
  size_t operator()(const tessaloom::encoders::RicherLayoutDraftEncoderError& error) const noexcept {
    return std::hash<tessaloom::encoders::RicherLayoutDraftEncoderError::Case>{}(error.errorCase());
  }
};
