// Which baseline folder became which draft folder, and whether each pair, each new and
// each removed folder fits the draft's declared kinds of change.
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"

namespace tessaloom::projections::ModernStructuralApplyProjection {

namespace {

[[noreturn]] void refuse() { throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::collateralChange); }

}  // namespace

FolderPairs matchFolders(const std::vector<FolderRecord>&, const std::vector<FolderRecord>&,
                         const reading::ReturnedOrderDraftOperationSet&, const std::unordered_set<std::string>&, bool,
                         bool, bool, const PreservedFolderRecords&, const FolderRecordTargets&) {
  refuse();
}

void validateFolderPair(const plist::Dictionary&, const plist::Dictionary&,
                        const reading::ReturnedOrderDraftOperationSet&, bool, bool) {
  refuse();
}

std::vector<int64_t> candidateBaselineFolders(int64_t, int64_t, const std::set<int64_t>&,
                                              const std::vector<FolderRecord>&, const std::vector<FolderRecord>&,
                                              int64_t, const plist::Array&) {
  return {};
}

bool sharedAppsKeepLocations(const std::unordered_set<std::string>&, const AppLocationMap&, const AppLocationMap&) {
  return false;
}

bool keepsLocationIfPresent(const std::string&, const AppLocation&, const AppLocationMap&) { return false; }

std::unordered_set<std::string> newFolderAppIDs(const plist::Dictionary&) { refuse(); }

plist::Array normalizedFolderPages(const plist::Array&) { refuse(); }

plist::Array trimTrailingPadding(const plist::Array& list) { return list; }

std::vector<ContainerID> folderContainers(const std::set<int64_t>&, const std::vector<FolderRecord>&) { return {}; }

}  // namespace tessaloom::projections::ModernStructuralApplyProjection
