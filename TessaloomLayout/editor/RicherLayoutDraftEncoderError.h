// The refusals of the richer draft encoder and of the passes it runs. Each case carries
// the sentence shown to the owner; `what()` returns it.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/errors/DomainError.h"

namespace tessaloom::editor {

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

}  // namespace tessaloom::editor

template <>
struct std::hash<tessaloom::editor::RicherLayoutDraftEncoderError> {
  size_t operator()(const tessaloom::editor::RicherLayoutDraftEncoderError& error) const noexcept {
    return std::hash<tessaloom::editor::RicherLayoutDraftEncoderError::Case>{}(error.errorCase());
  }
};
