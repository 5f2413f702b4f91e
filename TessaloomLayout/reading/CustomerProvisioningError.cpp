/*
 * Gives an error case two texts: a sentence for the user, in most cases with the next step to
 * take, and the bare name of its enumerator. Both are string literals, so callers have nothing to
 * free.
 */
#include "TessaloomLayout/reading/CustomerProvisioningError.h"

namespace tessaloom::reading {

const char* CustomerProvisioningError::errorDescription() const noexcept {
  switch (errorCase()) {
    case Case::noDevice:
      return "Connect your iPhone by USB, unlock it, and approve Trust on the iPhone if asked. Then retry Read.";
    case Case::selectionRequired: return "Choose the iPhone you want to read.";
    case Case::selectedDeviceUnavailable:
      return "The selected iPhone is unavailable. Reconnect it, or explicitly choose another iPhone.";
    case Case::identityChanged:
      // The two adjacent literals join into one sentence; the space before the break belongs to
      // the text.
      return "Your iPhone\u2019s software was updated since you last chose it. Click Choose iPhone\u2026 and select it "
             "again, then retry Read.";
    case Case::unsafeStorage:
      return "Tessaloom could not open its private local storage. Repair its data folder, then retry.";
    case Case::invalidResponse:
      return "Tessaloom could not verify the connected iPhone. Unlock it and check Trust on the iPhone, then retry.";
  }
  // Only a value outside the listed cases gets here; it gives an empty text, where caseName()
  // gives "unknown".
  return "";
}

// The names are written out by hand, so renaming an enumerator does not change its string.
const char* caseName(CustomerProvisioningError::Case errorCase) noexcept {
  using C = CustomerProvisioningError::Case;
  switch (errorCase) {
    case C::noDevice: return "noDevice";
    case C::selectionRequired: return "selectionRequired";
    case C::selectedDeviceUnavailable: return "selectedDeviceUnavailable";
    case C::identityChanged: return "identityChanged";
    case C::unsafeStorage: return "unsafeStorage";
    case C::invalidResponse: return "invalidResponse";
  }
  return "unknown";
}

}  // namespace tessaloom::reading
