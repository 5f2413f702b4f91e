/*
 * Builds the errors of the returned-order draft encoder, fixing each one's message at
 * construction. Most cases take a constant sentence chosen by case; the folder page limit has its
 * own factory, because its message needs a number and the error also records which folder was
 * concerned.
 */
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"

#include <stdexcept>

namespace tessaloom::reading {

namespace {

using EncoderCase = ReturnedOrderDraftEncoderErrorCase;

// Returns string literals, so the pointer stays valid. The switch has no default, which lets a
// compiler warn when a new case lacks a sentence; a value that matches none falls through to the
// general text.
const char* fixedDescription(EncoderCase errorCase) {
  switch (errorCase) {
    case EncoderCase::folderPageLimitExceeded: break;
    case EncoderCase::staleSource: return "The draft no longer matches its acquired Home Screen state.";
    case EncoderCase::invalidDraft: return "The draft cannot be represented by a returned-order Home Screen payload.";
    case EncoderCase::bankNotEmpty: return "Place every Bank item before preparing this Home Screen change.";
    case EncoderCase::inventoryRequiresValidation:
      return "Adding installed apps to the Home Screen has not been validated for this iPhone Apply.";
    case EncoderCase::unresolvedPageChanged:
      return "This page contains an unreadable item. Keep it unchanged before Apply.";
    case EncoderCase::unknownPageChanged:
      return "This page contains an unrecognized item. Keep it unchanged before Apply.";
    case EncoderCase::unsupportedDefinition: return "An app or folder definition contains unsupported changes.";
    case EncoderCase::newFolderOpaqueState:
      return "A new folder cannot include copied or inferred device-only settings.";
    case EncoderCase::sparsePlacement:
      return "The proposed item order cannot be packed into a supported Home Screen page.";
    case EncoderCase::noDeviceChanges: return "The draft contains no returned-order Home Screen change.";
  }
  return "The draft could not be encoded in returned order.";
}

}  // namespace

// The description is set before the body runs, so the page-limit case briefly gets the general
// text, but the throw means no such error is ever completed.
ReturnedOrderDraftEncoderError::ReturnedOrderDraftEncoderError(EncoderCase errorCase)
    : DomainError(errorCase), description_(fixedDescription(errorCase)) {
  if (errorCase == EncoderCase::folderPageLimitExceeded) {
    throw std::invalid_argument("folderPageLimitExceeded needs its folder and limit");
  }
}

// The message is built from the parameter, not the member, so it does not depend on member order.
// A maximum of 15 gives "iPhone folders can have at most 15 pages."
ReturnedOrderDraftEncoderError::ReturnedOrderDraftEncoderError(EncoderCase errorCase, std::string folderID,
                                                               int64_t maximum)
    : DomainError(errorCase),
      folderID_(std::move(folderID)),
      maximum_(maximum),
      description_("iPhone folders can have at most " + std::to_string(maximum) + " pages.") {}

ReturnedOrderDraftEncoderError ReturnedOrderDraftEncoderError::folderPageLimitExceeded(std::string folderID,
                                                                                       int64_t maximum) {
  return ReturnedOrderDraftEncoderError(EncoderCase::folderPageLimitExceeded, std::move(folderID), maximum);
}

// The description is left out because the case and maximum determine it. The same case for two
// different folders compares unequal.
bool ReturnedOrderDraftEncoderError::operator==(const ReturnedOrderDraftEncoderError& other) const noexcept {
  return errorCase() == other.errorCase() && folderID_ == other.folderID_ && maximum_ == other.maximum_;
}

}  // namespace tessaloom::reading
