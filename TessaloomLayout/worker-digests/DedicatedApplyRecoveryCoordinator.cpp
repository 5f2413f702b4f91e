/*
 * Wires a transport and a file store into one recovery coordinator, adding the digests this build
 * expects of its worker modules to the caller's script path and reader configuration.
 */
#include "TessaloomLayout/worker-digests/DedicatedApplyRecoveryCoordinator.h"

#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "TessaloomLayout/worker-digests/DevelopmentWorkerDigests.h"

namespace tessaloom::apply {

std::unique_ptr<ApplyRecoveryCoordinator> makeDedicatedApplyRecoveryCoordinator(
    const std::filesystem::path& scriptURL, const reading::LiveCustomizationReaderConfiguration& configuration,
    const std::filesystem::path& recoveryFolder) {
  // Built before the store, so an exception here leaves before any store object exists.
  auto transport =
      std::make_unique<DedicatedModernApplyTransport>(scriptURL, configuration,
                                                      /*authoredTargetApplyProfile=*/true, developmentWorkerDigests());
  auto store = std::make_unique<stores::FileRecoverySnapshotStore>(recoveryFolder);
  // Ownership of both parts passes to the coordinator.
  return std::make_unique<ApplyRecoveryCoordinator>(std::move(transport), std::move(store));
}

}  // namespace tessaloom::apply
