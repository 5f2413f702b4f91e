/*
 * Turns each refusal of the richer draft encoder into the sentence the owner reads. The error
 * object stores just its case; `what()` passes that case to `description()`, which picks a string
 * literal. Nothing is allocated or built at run time, so the returned pointer stays valid after
 * the error object is gone and the lookup can be `noexcept`.
 */
#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"

namespace tessaloom::editor {

const char* RicherLayoutDraftEncoderError::description(Case errorCase) noexcept {
  // There is no `default`, so a compiler that warns about unhandled enumerators can point here
  // when a case is added without a sentence.
  switch (errorCase) {
    case Case::pageTopologyChanged:
      return "The draft must have unique Home Screen pages within the supported page limit.";
    case Case::pageUUIDBindingMismatch: return "Provide one trial page UUID binding for each acquired or draft page.";
    case Case::invalidPageUUID: return "A trial page UUID binding is not a valid UUID.";
    case Case::duplicatePageUUID: return "Each page must use a distinct trial UUID.";
    case Case::fixedAppUnavailable:
      return "A fixed location requires a known app placed as a one-cell Home Screen page item.";
    case Case::unfixedAppPlacement:
      return "Every changed Home Screen app position must have an explicit fixed location.";
    case Case::unsupportedWidgetPlacement:
      // The two adjacent literals join into one sentence; the space before the closing quote keeps
      // "footprints," and "and" apart.
      return "Widget placement requires unique captured widget identities, preserved captured-size footprints, "
             "and fully pinned app/widget pages. This combination still requires device validation.";
    case Case::unsupportedLeafRecord: return "A Home Screen item has no validated modern dictionary projection.";
    case Case::invalidArchive: return "The richer Home Screen archive could not be represented as a property list.";
    case Case::invalidNativeGeometry:
      return "Structural trials require complete capture-bound native anchors matching the source layout.";
    case Case::folderWirePlacementUnavailable:
      return "Folder placement requires the explicit UUID-bound route; generic folder writes remain unvalidated.";
    case Case::invalidFolderIdentityBinding:
      return "Folder position pins require explicit, collision-free UUID bindings and an authored one-cell target.";
    case Case::unsupportedSparseFolderSlots:
      return "Apply supports compact folder pages. Fill each page from its first slot; sparse folder gaps are not "
             "supported.";
    case Case::unsupportedAuthoredTargetSource:
      return "The source contains Home-absent installed-app records outside the reviewed authored-target profile.";
  }
  // Reached only when the value matches none of the labels above, so the function returns text for
  // that too.
  return "The richer Home Screen draft could not be encoded.";
}

}  // namespace tessaloom::editor
