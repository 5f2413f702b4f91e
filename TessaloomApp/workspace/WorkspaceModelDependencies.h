// What the workspace model is built with: its executor and pool, its collaborators, the
// owner's dialogs and stored preferences.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceArtwork.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomApp/workspace/WorkspaceRestoreReadDialog.h"
#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::workspace {

class WorkspaceModel;
struct WorkspaceWritePrompt;

// The owner's dialogs, as the window installs them. Each answers asynchronously; the
// model checks its stamps again after every answer.
struct WorkspaceDialogs {
  // The device chooser of a Read, given one label per connected phone; the chosen index, or
  // none when it was closed without a choice.
  std::function<exec::Task<std::optional<size_t>>(std::vector<std::string>)> chooseReadDevice;
  // The Apply write prompt; true only for its confirming action.
  std::function<exec::Task<bool>(const WorkspaceWritePrompt&)> confirmWrite;
  // Before the loaded snapshot is discarded; true to discard.
  std::function<exec::Task<bool>(SnapshotDiscardAction)> confirmDiscard;
  // Before installed apps are read for an Apply; true to read.
  std::function<exec::Task<bool>(WorkspaceInventoryPrompt)> confirmInventoryAugmentation;
  // The saved-Read chooser; the chosen row's id, or none when it was cancelled.
  std::function<exec::Task<std::optional<std::string>>(std::vector<WorkspaceRestoreReadDialog::Row>)> chooseRecentRead;
};

// The owner's stored preferences, as the agent tools read and write them: Bool values under
// the application's "com.tessaloom." keys. The application passes the store of its settings
// file.
class WorkspacePreferenceValues {
 public:
  virtual ~WorkspacePreferenceValues() = default;
  // The Bool stored under `key`; none when the key is missing or holds anything else.
  virtual std::optional<bool> boolValue(const std::string& key) const = 0;
  virtual void setBool(const std::string& key, bool value) = 0;
};

// What the model is built with. The factory fills every field; tests pass their own.
struct WorkspaceModelDependencies {
  exec::MainExecutor* executor = nullptr;
  // Runs blocking work: the optimiser, artwork decoding, store saves, activity reads.
  exec::ThreadPool* pool = nullptr;
  // The current date, in seconds since 2001-01-01 UTC.
  std::function<double()> wallClock;

  std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator;
  std::unique_ptr<apply::ApplyRecoveryCoordinator> applyCoordinator;
  std::optional<std::string> applySetupFailureMessage;
  std::shared_ptr<stores::RecoverySnapshotStore> operationRecoveryStore;
  std::optional<reading::LiveCustomizationReaderConfiguration> dedicatedReaderConfiguration;
  std::shared_ptr<reading::CustomerReaderProvisioning> customerProvisioning;
  std::shared_ptr<const reading::CustomerReaderRuntime> customerRuntime;
  std::shared_ptr<ProductAnalytics> productAnalytics;
  // The activity reader of a model that is not a practice one.
  std::shared_ptr<const activity::PhoneActivityReading> phoneActivityReader;
  bool enablesCaptureBoundRicherApply = false;
  WorkspaceDialogs dialogs;
  std::shared_ptr<stores::DraftSnapshotStore> draftStore;
  std::shared_ptr<stores::FileRecentReadStore> recentReadStore;
  bool isPracticeSession = false;

  // The folder local data deletion removes; none without one.
  std::optional<std::filesystem::path> localDataRoot;
  // The per-user private temporary folder.
  std::optional<std::filesystem::path> temporaryBase;
  std::shared_ptr<AgentIntegration> agentIntegration;
  // Makes the agent tool dispatcher on first use; without it the model keeps none.
  std::function<std::unique_ptr<WorkspaceAgentTools>(WorkspaceModel&)> makeAgentTools;
  std::shared_ptr<const IconImageDecoding> imageDecoder;
  // The owner's stored preferences the agent tools report and update; none without one.
  std::shared_ptr<WorkspacePreferenceValues> preferencesStore;
};

}  // namespace tessaloom::workspace
