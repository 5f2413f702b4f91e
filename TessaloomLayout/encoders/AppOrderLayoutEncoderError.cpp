/*
 * Maps the case stored in an app-order error to one fixed sentence. The encoder and its checks
 * choose the case when they throw, and nothing about the particular page or app enters the text.
 * The result is therefore the same for two errors that compare equal.
 */
#include "TessaloomLayout/encoders/AppOrderLayoutEncoderError.h"

namespace tessaloom::encoders {

// Returns string literals, so nothing is allocated, which suits `noexcept`, and the pointer stays
// valid after the error object is gone.
const char* AppOrderLayoutEncoderError::what() const noexcept {
  using Case = AppOrderLayoutEncoderErrorCase;
  // All declared cases are listed and there is no default. A new case needs its own sentence here,
  // or it falls through to the general one below.
  switch (errorCase()) {
    case Case::staleSource: return "The draft no longer matches its acquired Home Screen state.";
    case Case::invalidDraft: return "The draft cannot be encoded as a supported Home Screen app order.";
    case Case::bankNotEmpty: return "Place every Bank item before preparing this Home Screen change.";
    case Case::inventoryAppsRequireValidation:
      return "Placing an app acquired from installed-app inventory requires a separately validated device encoder.";
    case Case::pageOrderChanged: return "Page insertion, removal, and reordering are not supported by this encoder.";
    case Case::dockChanged: return "Dock changes are not supported by this encoder.";
    case Case::appDefinitionsChanged: return "Changing app records is not supported by this encoder.";
    case Case::folderChanged: return "Folder changes are not supported by this encoder.";
    case Case::newFolder: return "Creating a folder requires a validated source record.";
    case Case::widgetChanged: return "Moving or changing widgets is not supported by this encoder.";
    case Case::unknownChanged: return "Changing an unrecognized item is not supported by this encoder.";
    case Case::crossContainerMove:
      return "Moving an app between pages, Dock, or folders is not supported by this encoder.";
    case Case::sparsePlacement: return "Only permutations among existing app cells can be encoded.";
    case Case::noAppOrderChanges: return "The draft contains no supported app order change.";
  }
  return "The draft could not be encoded as an app order.";
}

}  // namespace tessaloom::encoders
