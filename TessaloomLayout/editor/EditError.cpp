/*
 * Gives each edit refusal its enumerator name as text, which what() returns unchanged.
 */
#include "TessaloomLayout/editor/EditError.h"

namespace tessaloom::editor {

const char* caseName(EditError::Case errorCase) {
  // Entries are indexed by enumerator value and must keep the order of EditErrorCase, from
  // pageNotFound at 0 to nameHasDisallowedCharacters at 18. Static storage keeps returned pointers
  // valid.
  static const char* const kNames[] = {
      "pageNotFound",
      "duplicatePageIdentifier",
      "folderNotFound",
      "nameTooLong",
      "duplicateFolderIdentifier",
      "folderPageLimitExceeded",
      "itemNotMovable",
      "itemNotInWorkspace",
      "invalidPageOrder",
      "noPagesToInsertBetween",
      "invalidPageInsertionIndex",
      "invalidPageIdentifier",
      "invalidFolderName",
      "invalidFolderIdentifier",
      "invalidFolderDestination",
      "invalidDockDestination",
      "staleItemPickup",
      "invalidGroupDestination",
      "nameHasDisallowedCharacters",
  };
  return kNames[static_cast<size_t>(errorCase)];
}

const char* EditError::what() const noexcept { return caseName(errorCase()); }

}  // namespace tessaloom::editor
