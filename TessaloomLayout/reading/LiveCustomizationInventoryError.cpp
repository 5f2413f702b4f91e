/*
 * Maps each inventory refusal to a fixed sentence with static lifetime, using the unsupported
 * wording for a value outside the enum.
 */
#include "TessaloomLayout/reading/LiveCustomizationInventoryError.h"

namespace tessaloom::reading {

const char* LiveCustomizationInventoryError::what() const noexcept {
  switch (errorCase()) {
    case Case::unsupported: return "Installed-app inventory is unavailable for this reader.";
    case Case::busy: return "The iPhone reader is busy.";
  }
  return "Installed-app inventory is unavailable for this reader.";
}

}  // namespace tessaloom::reading
