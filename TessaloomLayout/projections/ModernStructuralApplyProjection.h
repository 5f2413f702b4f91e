// The kinds of change that the structural apply projection rebuilds from the baseline,
// and the app-order kinds that may travel with them.
#pragma once

#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"

namespace tessaloom::projections::ModernStructuralApplyProjection {

// appLibraryMembership, dockOrder, dockMembership, folderName, folderMembership,
// folderChildOrder, folderCreationOrRemoval, pageTopology, existingFolderPlacement,
// widgetPlacement.
inline const reading::ReturnedOrderDraftOperationSet& structuralOperations() {
  using enum reading::ReturnedOrderDraftOperation;
  static const reading::ReturnedOrderDraftOperationSet kinds{
      appLibraryMembership,    dockOrder,        dockMembership,          folderName,
      folderMembership,        folderChildOrder, folderCreationOrRemoval, pageTopology,
      existingFolderPlacement, widgetPlacement};
  return kinds;
}

// appPlacement, withinPageAppOrder, crossPageAppMove.
inline const reading::ReturnedOrderDraftOperationSet& appOrderOperations() {
  using enum reading::ReturnedOrderDraftOperation;
  static const reading::ReturnedOrderDraftOperationSet kinds{appPlacement, withinPageAppOrder, crossPageAppMove};
  return kinds;
}

}  // namespace tessaloom::projections::ModernStructuralApplyProjection
