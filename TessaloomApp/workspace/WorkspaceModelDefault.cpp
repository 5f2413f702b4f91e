// The application's model: the stores under the data root, the stale Apply work sweep, usage
// analytics, and the packaged reader. Nothing here talks to a phone.
#include <filesystem>
#include <system_error>
#include <utility>

#include "TessaloomApp/analytics/ProductAnalyticsConfiguration.h"
#include "TessaloomApp/analytics/ProductAnalyticsService.h"
#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"
#include "TessaloomLayout/model/StaleBridgeDirectorySweep.h"
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/PrivateBridgeFiles.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "platform/files/DataRoot.h"
#include "platform/files/PrivateFiles.h"

namespace tessaloom::workspace {

namespace fs = std::filesystem;

namespace {

// The path with the links of its existing part resolved: the stores refuse a linked path.
std::optional<fs::path> resolved(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  std::error_code error;
  fs::path result = fs::weakly_canonical(*path, error);
  if (error) return std::nullopt;
  return result;
}

std::optional<fs::path> privateTemporaryBase() {
  try {
    return reading::privateTemporaryBase();
  } catch (...) {
    return std::nullopt;
  }
}

// The running program lies in <application folder>/Contents/MacOS.
std::optional<fs::path> runningApplicationFolder() {
  std::error_code error;
  const fs::path program = fs::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program.parent_path().parent_path().parent_path();
}

}  // namespace

void WorkspaceModel::ensurePrivateRecoveryDirectory(const fs::path& directory) {
  // Each folder is created 0700 when missing; an existing one must be no link and the
  // user's own, and is made 0700. The first refusal ends it; the stores report later.
  try {
    files::ensurePrivateDirectory(directory.parent_path().string());
    files::ensurePrivateDirectory(directory.string());
  } catch (...) {
  }
}

std::shared_ptr<WorkspaceModel> WorkspaceModel::makeDefault(
    exec::MainExecutor& executor, exec::ThreadPool& pool, WorkspaceDefaultLocations locations, WorkspaceDialogs dialogs,
    const std::function<void(WorkspaceModelDependencies&)>& compose) {
  const std::optional<fs::path> dataRoot =
      resolved(locations.dataRoot ? locations.dataRoot : files::dataRootDirectory());
  const std::optional<fs::path> temporaryBase =
      locations.temporaryBase ? locations.temporaryBase : privateTemporaryBase();

  // Apply work directories an earlier run left behind; nothing waits for the sweep.
  if (temporaryBase) {
    pool.submit([base = temporaryBase->string()] {
      try {
        model::StaleBridgeDirectorySweep::sweep(base, currentDate());
      } catch (...) {
      }
    });
  }

  WorkspaceModelDependencies dependencies;
  dependencies.executor = &executor;
  dependencies.pool = &pool;
  dependencies.wallClock = currentDate;
  if (dataRoot) {
    const fs::path recoveryRoot = *dataRoot / "Recovery";
    ensurePrivateRecoveryDirectory(recoveryRoot);
    dependencies.operationRecoveryStore = std::make_shared<stores::FileRecoverySnapshotStore>(recoveryRoot);
    dependencies.draftStore = DraftSnapshotPersistenceCoordinator::defaultStore(dataRoot);
    dependencies.recentReadStore = std::make_shared<stores::FileRecentReadStore>(*dataRoot / "Reads");
    dependencies.localDataRoot = dataRoot;
  }
  // Usage analytics as the application folder's Info.plist configures it (none: nothing is
  // ever sent), on the owner's preferences.
  const std::optional<fs::path> applicationFolder =
      locations.applicationFolder ? locations.applicationFolder : runningApplicationFolder();
  std::optional<plist::Dictionary> info;
  if (applicationFolder) info = analytics::readApplicationInfoPlist(*applicationFolder);
  dependencies.productAnalytics = analytics::ProductAnalyticsService::make(
      executor, locations.preferences ? locations.preferences : std::make_shared<defaults::InMemoryUserDefaultsStore>(),
      analytics::ProductAnalyticsConfiguration::fromInfoPlist(info ? &*info : nullptr));
  dependencies.phoneActivityReader = std::make_shared<activity::BiomePhoneActivityReader>();
  dependencies.temporaryBase = temporaryBase;
  dependencies.dialogs = std::move(dialogs);
  if (compose) compose(dependencies);
  std::shared_ptr<WorkspaceModel> model = make(std::move(dependencies));

  // The packaged reader, from the application folder's resources; without it the model
  // keeps setupFailed as construction set it.
  if (!dataRoot || !applicationFolder) return model;
  const fs::path resources = *applicationFolder / "Contents" / "Resources";
  std::error_code error;
  if (!fs::is_directory(resources, error)) return model;

  std::shared_ptr<const reading::CustomerReaderRuntime> runtime;
  try {
    runtime = std::make_shared<const reading::CustomerReaderRuntime>(reading::CustomerReaderRuntime::load(resources));
  } catch (const reading::LiveCustomizationReadError& refusal) {
    model->setupProblem_ = refusal.setupProblem();
    model->setupFailed.set(true);
    return model;
  } catch (...) {
    model->setupFailed.set(true);
    return model;
  }
  model->customerRuntime_ = runtime;
  try {
    auto provider = std::make_shared<reading::BundledUSBDeviceProvider>(*runtime);
    // Its storage is <user data folder>/"Tessaloom": the data root.
    model->customerProvisioning_ =
        std::make_shared<reading::CustomerReaderProvisioning>(std::move(provider), dataRoot->parent_path(), pool);
  } catch (...) {
    model->setupFailed.set(true);
    return model;
  }
  model->setupFailed.set(false);
  model->apply().enablesCaptureBoundRicherApply = true;
  return model;
}

}  // namespace tessaloom::workspace
