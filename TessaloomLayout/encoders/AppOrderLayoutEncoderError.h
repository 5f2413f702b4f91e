// The refusals of the app-order encoder and of its import checks. Each case carries the
// sentence shown to the owner; `what()` returns it.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/errors/DomainError.h"

namespace tessaloom::encoders {

enum class AppOrderLayoutEncoderErrorCase {
  staleSource,
  invalidDraft,
  bankNotEmpty,
  inventoryAppsRequireValidation,
  pageOrderChanged,
  dockChanged,
  appDefinitionsChanged,
  folderChanged,
  newFolder,
  widgetChanged,
  unknownChanged,
  crossContainerMove,
  sparsePlacement,
  noAppOrderChanges,
};

class AppOrderLayoutEncoderError : public DomainError<AppOrderLayoutEncoderErrorCase> {
 public:
  explicit AppOrderLayoutEncoderError(Case errorCase) noexcept : DomainError(errorCase) {}

  // The owner-facing sentence of the case.
  const char* what() const noexcept override;

  // Errors compare and hash by their case alone.
  bool operator==(const AppOrderLayoutEncoderError& other) const noexcept { return errorCase() == other.errorCase(); }
};

}  // namespace tessaloom::encoders

template <>
struct std::hash<tessaloom::encoders::AppOrderLayoutEncoderError> {
  size_t operator()(const tessaloom::encoders::AppOrderLayoutEncoderError& error) const noexcept {
    return std::hash<tessaloom::encoders::AppOrderLayoutEncoderErrorCase>{}(error.errorCase());
  }
};
