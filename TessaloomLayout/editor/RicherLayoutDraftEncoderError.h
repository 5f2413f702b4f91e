// The refusals of the richer draft encoder and of the passes it runs. Each case carries
// the sentence shown to the owner; `what()` returns it.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace tessaloom::editor {

struct RicherLayoutDraftEncoderError : std::exception {
  enum class Code {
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

  Code code = Code::invalidArchive;

  explicit RicherLayoutDraftEncoderError(Code code) : code(code) {}

  // The owner-facing sentence of the case.
  static const char* description(Code code) noexcept;
  const char* what() const noexcept override { return description(code); }

  bool operator==(const RicherLayoutDraftEncoderError& o) const noexcept { return code == o.code; }
};

}  // namespace tessaloom::editor

template <>
struct std::hash<tessaloom::editor::RicherLayoutDraftEncoderError> {
  size_t operator()(const tessaloom::editor::RicherLayoutDraftEncoderError& error) const noexcept {
    return std::hash<tessaloom::editor::RicherLayoutDraftEncoderError::Code>{}(error.code);
  }
};
