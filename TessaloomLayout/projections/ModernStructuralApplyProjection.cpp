// The two entry points of the structural projection: the general structural check and the
// folder-name profile.
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/DedicatedLayoutBridgeError.h"

namespace tessaloom::projections::ModernStructuralApplyProjection {

namespace {

[[noreturn]] void refuse() { throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::collateralChange); }

}  // namespace

void projectExpectedState(std::span<const uint8_t>, std::span<const uint8_t>, const std::vector<std::string>&,
                          const std::vector<std::string>&, const reading::ReturnedOrderDraftOperationSet&, bool,
                          const FolderRecordTargets&, const PreservedFolderRecords&, bool, bool) {
  refuse();
}

void checkNoCollateralChange(std::span<const uint8_t>, std::span<const uint8_t>, const std::vector<std::string>&,
                             const std::vector<std::string>&, const reading::ReturnedOrderDraftOperationSet&) {
  refuse();
}

}  // namespace tessaloom::projections::ModernStructuralApplyProjection
