// Starting a Read of the phone: the entries and their gates, the provisioned Read task
// (finding or asking for the phone, binding it, preparing the Apply coordinator and
// starting the live read), the device operations of AI clients, and the texts the window
// shows about the phone and a failed Read.
#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <new>
#include <utility>

#include "TessaloomApp/workspace/WatchedRecoveryStore.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/reading/LiveCustomizationReader.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::workspace {

namespace {

using reading::CustomerProvisioningError;
using reading::LiveCustomizationReadError;
using ProvisioningCase = CustomerProvisioningError::Case;
using ReadCase = LiveCustomizationReadError::Case;

constexpr const char* kApplySetupFailure =
    "Tessaloom couldn\u2019t get ready to apply to your iPhone. Quit and reopen Tessaloom, then try again.";
// The coordinator's status while a read it no longer publishes winds down.
constexpr const char* kFinishingRead = "Finishing read\u2026";

exec::Task<void> throwIfCancelled() {
  const std::stop_token stop = co_await exec::currentStopToken();
  if (stop.stop_requested()) throw exec::Cancelled();
}

}  // namespace

std::string WorkspaceSnapshotPromptCopy::promptFingerprint() const {
  return confirmationPromptFingerprint(kind, title, message, actionTitle, std::nullopt);
}

// ---- Entries ---------------------------------------------------------------------------------

// A settle of an unconfirmed write also blocks: a Read may replace the Apply coordinator the
// settle is waiting on.
bool WorkspaceModel::readEntryBlocked() const {
  return provisioningRead.get() || (coordinator_ && coordinator_->isReading().get()) || preparingArtwork.get() ||
         inventoryAugmentationInProgress.get() || apply().isApplying.get() || apply().confirmingWrite.get() ||
         confirmingDiscard_ || updateSessionActive.get() || quitRequested || apply().hasSettleTask();
}

void WorkspaceModel::readIPhone() {
  if (readEntryBlocked()) return;
  if (isPracticeSession_) {
    if (practice().practiceDeviceControl.get() != WorkspacePracticeDeviceControl::read || customerProvisioning_) return;
    if (coordinator_) coordinator_->read();
    return;
  }
  if (customerProvisioning_) {
    startProvisionedRead(false, true);
    return;
  }
  if (!coordinator_) {
    setupFailed.set(true);
    return;
  }
  readCancelled.set(false);
  readOperationID_ = crypto::Uuid::random();
  readAnalyticsConsent_ =
      productAnalytics_ ? captureOperationConsent(*productAnalytics_, isPracticeSession_) : std::nullopt;
  readAnalyticsOperationID_ = crypto::Uuid::random();
  if (productAnalytics_) {
    recordUnderConsent(*productAnalytics_, readAnalyticsConsent_,
                       ProductAnalyticsSignal::readStarted(*readAnalyticsOperationID_));
  }
  coordinator_->read();
}

void WorkspaceModel::startProvisionedRead(bool alwaysChooseDevice, bool allowDeviceChoice) {
  if (readEntryBlocked() || !customerProvisioning_ || !customerRuntime_) return;
  provisioningRead.set(true);
  provisioningFailure.set(std::nullopt);
  readCancelled.set(false);
  readOperationID_ = crypto::Uuid::random();

  const TaskHandle handle;
  customerReadTask_ = handle;
  exec::spawn(executor_,
              runProvisionedRead(weak_from_this(), customerProvisioning_, customerRuntime_, alwaysChooseDevice,
                                 allowDeviceChoice, handle),
              handle.stopToken(), [handle](exec::Result<void>) { handle.markEnded(); });
}

void WorkspaceModel::cancelRead() {
  if (isPracticeSession_) return;
  const bool coordinatorReading = coordinator_ && coordinator_->isReading().get();
  if (!customerReadTask_ && !coordinatorReading) return;
  readCancelled.set(true);
  readAnalyticsOperationID_.reset();
  if (customerReadTask_) customerReadTask_->cancel();
  if (coordinator_) coordinator_->cancelRead();
}

// ---- The provisioned Read task ---------------------------------------------------------------

exec::Task<void> WorkspaceModel::runProvisionedRead(std::weak_ptr<WorkspaceModel> weakModel,
                                                    std::shared_ptr<reading::CustomerReaderProvisioning> provisioning,
                                                    std::shared_ptr<const reading::CustomerReaderRuntime> runtime,
                                                    bool alwaysChooseDevice, bool allowDeviceChoice,
                                                    TaskHandle handle) {
  // Held for the whole task, as the Read's owner: the task is bounded by the provisioning
  // calls, the chooser and the building of the reader.
  const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
  if (!model) co_return;

  ProductAnalytics* const analytics = model->productAnalytics_.get();
  const std::optional<OperationConsent> consent =
      analytics ? captureOperationConsent(*analytics, model->isPracticeSession_) : std::nullopt;
  const crypto::Uuid analyticsOperationID = crypto::Uuid::random();
  if (analytics) recordUnderConsent(*analytics, consent, ProductAnalyticsSignal::readStarted(analyticsOperationID));

  std::optional<LiveCustomizationReadError> failure;
  std::exception_ptr outOfMemory;
  try {
    auto finding = model->findReadDevice(provisioning, alwaysChooseDevice, allowDeviceChoice);
    const std::optional<model::DeviceLayoutIdentity> identity = co_await std::move(finding);
    if (identity) {
      auto cancellation = throwIfCancelled();
      co_await std::move(cancellation);
      model->readTargetOSVersion = identity->osVersion;
      const reading::LiveCustomizationReaderConfiguration configuration =
          runtime->liveReaderConfiguration(*identity, provisioning->storageDirectory());
      model->prepareApplyCoordinator(configuration, identity, *runtime, provisioning->storageDirectory());

      std::shared_ptr<reading::LiveCustomizationReading> reader;
      if (model->makeLiveReader) {
        reader = model->makeLiveReader(configuration);
      } else {
        auto live = std::make_shared<reading::LiveCustomizationReader>(configuration, model->pool_);
        live->timeout = std::chrono::seconds(200);
        reader = std::move(live);
      }
      auto coordinator =
          std::make_shared<reading::LiveCustomizationCoordinator>(model->executor_, model->pool_, std::move(reader));
      model->attachLiveCoordinator(coordinator);
      model->setupFailed.set(false);
      model->readAnalyticsConsent_ = consent;
      model->readAnalyticsOperationID_ = analyticsOperationID;
      coordinator->read();
    }
  } catch (const exec::Cancelled&) {
    // cancelRead has already marked the Read cancelled; nothing is published.
  } catch (const std::bad_alloc&) {
    outOfMemory = std::current_exception();
  } catch (const LiveCustomizationReadError& error) {
    failure = error;
  } catch (const CustomerProvisioningError& error) {
    failure = LiveCustomizationReadError::customerProvisioning(error);
  } catch (...) {
    failure =
        LiveCustomizationReadError::customerProvisioning(CustomerProvisioningError(ProvisioningCase::invalidResponse));
  }

  if (failure) {
    model->provisioningFailure.set(failure);
    if (analytics) {
      recordUnderConsent(
          *analytics, consent,
          ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::acquisition,
                                                 readErrorFailureCodeIndex(*failure), analyticsOperationID));
    }
    model->readAnalyticsOperationID_.reset();
  }

  // Only this task's own handle is cleared: the gates keep a second task from starting
  // before this one ends, and a handle that is no longer ours belongs to a later Read.
  if (model->customerReadTask_ == handle) {
    model->provisioningRead.set(false);
    model->customerReadTask_.reset();
  }
  if (outOfMemory) std::rethrow_exception(outOfMemory);
}

exec::Task<std::optional<model::DeviceLayoutIdentity>> WorkspaceModel::findReadDevice(
    std::shared_ptr<reading::CustomerReaderProvisioning> provisioning, bool alwaysChooseDevice,
    bool allowDeviceChoice) {
  auto load = [provisioning](std::stop_token) { return provisioning->loadSelection(); };
  const std::optional<model::DeviceLayoutIdentity> remembered = co_await exec::onPool(pool_, load);

  if (alwaysChooseDevice || !remembered) {
    if (!allowDeviceChoice) throw CustomerProvisioningError(ProvisioningCase::selectionRequired);
  } else {
    // The remembered phone, re-confirmed; when it is not connected as remembered, the
    // discovery below may still find it (reconnected, or updated) or another phone.
    try {
      auto resolving = provisioning->resolveSelectedDevice();
      co_return co_await std::move(resolving);
    } catch (const CustomerProvisioningError& error) {
      const bool notFoundAsRemembered = error.errorCase() == ProvisioningCase::selectedDeviceUnavailable ||
                                        error.errorCase() == ProvisioningCase::identityChanged;
      if (!notFoundAsRemembered || !allowDeviceChoice) throw;
    }
  }

  auto discovering = provisioning->discoverDevices();
  const std::vector<reading::CustomerUSBDevice> devices = co_await std::move(discovering);
  auto cancellation = throwIfCancelled();
  co_await std::move(cancellation);
  if (devices.empty()) throw CustomerProvisioningError(ProvisioningCase::noDevice);

  std::vector<std::string> identifiers;
  identifiers.reserve(devices.size());
  for (const reading::CustomerUSBDevice& device : devices) identifiers.push_back(device.identifier);

  std::optional<std::string> chosen;
  const bool rememberedConnected =
      remembered && std::find(identifiers.begin(), identifiers.end(), remembered->identifier) != identifiers.end();
  if (!alwaysChooseDevice && rememberedConnected) {
    chosen = remembered->identifier;
  } else if (!alwaysChooseDevice && identifiers.size() == 1) {
    chosen = identifiers.front();
  } else {
    auto choosing = chooseReadDevice(identifiers);
    chosen = co_await std::move(choosing);
    if (!chosen) co_return std::nullopt;
  }

  auto selecting = provisioning->selectDevice(*chosen);
  co_return co_await std::move(selecting);
}

// ---- The device chooser ------------------------------------------------------------------------

std::vector<std::string> WorkspaceModel::readDeviceLabels(const std::vector<std::string>& identifiers) {
  std::map<std::string, size_t> uses;
  for (const std::string& identifier : identifiers) ++uses[reading::connectedDeviceLabel(identifier)];
  std::vector<std::string> labels;
  labels.reserve(identifiers.size());
  for (const std::string& identifier : identifiers) {
    std::string label = reading::connectedDeviceLabel(identifier);
    labels.push_back(uses[label] > 1 ? "Connected device \u2022 " + identifier : std::move(label));
  }
  return labels;
}

exec::Task<std::optional<std::string>> WorkspaceModel::chooseReadDevice(std::vector<std::string> identifiers) {
  if (!dialogs_.chooseReadDevice) co_return std::nullopt;
  std::vector<std::string> labels = readDeviceLabels(identifiers);
  auto asking = dialogs_.chooseReadDevice(std::move(labels));
  const std::optional<size_t> index = co_await std::move(asking);
  if (!index || *index >= identifiers.size()) co_return std::nullopt;
  co_return identifiers[*index];
}

// ---- Device operations of AI clients ------------------------------------------------------

exec::Task<std::vector<reading::CustomerUSBDevice>> WorkspaceModel::discoverDevices() {
  const std::shared_ptr<WorkspaceModel> self = shared_from_this();
  if (!canStartDeviceOperation() || !customerProvisioning_) throw AgentActionError(AgentActionErrorCase::unsupported);
  provisioningRead.set(true);
  const uint64_t revision = sessionRevision_;
  std::vector<reading::CustomerUSBDevice> devices;
  try {
    auto discovering = customerProvisioning_->discoverDevices();
    devices = co_await std::move(discovering);
  } catch (...) {
    provisioningRead.set(false);
    throw;
  }
  provisioningRead.set(false);
  if (sessionRevision_ != revision) throw CustomerProvisioningError(ProvisioningCase::selectionRequired);
  co_return devices;
}

exec::Task<std::optional<model::DeviceLayoutIdentity>> WorkspaceModel::loadSelectedDevice() {
  const std::shared_ptr<WorkspaceModel> self = shared_from_this();
  const std::shared_ptr<reading::CustomerReaderProvisioning> provisioning = customerProvisioning_;
  if (!provisioning) co_return std::nullopt;
  auto load = [provisioning](std::stop_token) { return provisioning->loadSelection(); };
  co_return co_await exec::onPool(pool_, load);
}

exec::Task<bool> WorkspaceModel::selectDevice(std::string identifier) {
  const std::shared_ptr<WorkspaceModel> self = shared_from_this();
  if (!canStartDeviceOperation() || !customerProvisioning_) throw AgentActionError(AgentActionErrorCase::unsupported);
  provisioningRead.set(true);
  std::optional<model::DeviceLayoutIdentity> identity;
  try {
    auto switching = switchSelectedDevice(std::move(identifier), customerProvisioning_);
    identity = co_await std::move(switching);
  } catch (...) {
    provisioningRead.set(false);
    throw;
  }
  if (identity) {
    // The next Read builds a coordinator for the newly selected phone.
    subscriptions_.clear();
    coordinator_.reset();
    announceLiveReadChange();
  }
  provisioningRead.set(false);
  co_return identity.has_value();
}

exec::Task<std::optional<model::DeviceLayoutIdentity>> WorkspaceModel::switchSelectedDevice(
    std::string identifier, std::shared_ptr<reading::CustomerReaderProvisioning> provisioning) {
  const std::shared_ptr<WorkspaceModel> self = shared_from_this();
  // The question quotes the identifier "from the current discovery result": it must be
  // well formed and among the phones connected now, so that a client cannot have the
  // owner's prompt show text of its choosing.
  if (!reading::isValidDeviceIdentifier(identifier)) throw CustomerProvisioningError(ProvisioningCase::invalidResponse);
  auto discovering = provisioning->discoverDevices();
  const std::vector<reading::CustomerUSBDevice> devices = co_await std::move(discovering);
  const bool connected = std::any_of(devices.begin(), devices.end(), [&](const reading::CustomerUSBDevice& device) {
    return device.identifier == identifier;
  });
  if (!connected) throw CustomerProvisioningError(ProvisioningCase::selectedDeviceUnavailable);

  auto confirming = confirmDiscardingSnapshot(SnapshotDiscardAction::clear(), identifier);
  if (!co_await std::move(confirming)) co_return std::nullopt;

  const uint64_t revision = sessionRevision_;
  const crypto::Uuid artwork = artworkGeneration_;
  auto selecting = provisioning->selectDevice(std::move(identifier));
  model::DeviceLayoutIdentity identity = co_await std::move(selecting);
  if (sessionRevision_ != revision || artworkGeneration_ != artwork) {
    throw CustomerProvisioningError(ProvisioningCase::selectionRequired);
  }
  clearSnapshot();
  co_return identity;
}

// ---- Texts about the phone and the Read -------------------------------------------------

std::optional<LiveCustomizationReadError> WorkspaceModel::readFailure() const {
  if (setupFailed.get()) return LiveCustomizationReadError::withoutPayload(ReadCase::invalidConfiguration);
  if (provisioningFailure.get()) return provisioningFailure.get();
  if (coordinator_) return coordinator_->lastError().get();
  return std::nullopt;
}

std::optional<std::string> WorkspaceModel::readFailureDescription() const {
  const std::optional<LiveCustomizationReadError> failure = readFailure();
  if (!failure) return std::nullopt;
  if (failure->isWorkerSideFailure() && readTargetOSVersion) {
    if (std::optional<std::string> sentence = model::PlatformSupport::unsupportedOSMessage(
            model::PlatformSupport::Operation::read, *readTargetOSVersion)) {
      return sentence;
    }
  }
  return failure->userMessage();
}

std::string WorkspaceModel::readFailureMessage() const {
  const std::optional<std::string> description = readFailureDescription();
  if (!description) return {};
  return *description + " " +
         (capture.get() ? "Your current draft and Undo history were kept." : "No new layout was loaded.") +
         " No iPhone layout was changed.";
}

std::string WorkspaceModel::deviceStatusTitle() const {
  // A running Apply shows its panel's text; one without a panel yet, a general title.
  if (apply().isApplying.get())
    return writePresentationTitle(apply().writePresentation.get()).value_or("Changing iPhone\u2026");
  if (apply().confirmingWrite.get()) return "Review iPhone change\u2026";
  if (inventoryAugmentationInProgress.get()) return "Checking installed apps\u2026";
  if (isReading()) {
    return coordinator_ && coordinator_->status().get() == kFinishingRead ? "Finishing read\u2026"
                                                                          : "Reading iPhone\u2026";
  }
  if (setupFailed.get()) return "Read unavailable";
  if (readFailure()) return "Read failed";
  return capture.get() ? "iPhone snapshot" : "Read iPhone";
}

std::string WorkspaceModel::deviceDisplayName() const {
  if (const auto& loaded = capture.get()) {
    if (std::optional<std::string> name = captureDeviceName(loaded->layout.acquisition)) return *name;
  }
  return "iPhone";
}

AnalyticsFailureCode WorkspaceModel::readErrorFailureCodeIndex(const LiveCustomizationReadError& error) {
  using Code = AnalyticsFailureCode;
  switch (error.errorCase()) {
    case ReadCase::customerProvisioning:
      switch (error.provisioningError() ? error.provisioningError()->errorCase() : ProvisioningCase::invalidResponse) {
        case ProvisioningCase::noDevice:
        case ProvisioningCase::selectedDeviceUnavailable: return Code::unavailable;
        case ProvisioningCase::selectionRequired: return Code::permissionRequired;
        case ProvisioningCase::identityChanged: return Code::staleState;
        case ProvisioningCase::unsafeStorage: return Code::storageFailed;
        case ProvisioningCase::invalidResponse: return Code::invalidData;
      }
      return Code::invalidData;
    case ReadCase::qualifiedWidgetPackingUnavailable:
    case ReadCase::missingPrerequisite:
    case ReadCase::readerSetupFailed:
    case ReadCase::invalidConfiguration:
    case ReadCase::processLaunchFailed: return Code::unsupported;
    case ReadCase::readTimedOut: return Code::timedOut;
    case ReadCase::deviceLocked:
    case ReadCase::trustApprovalRequired:
    case ReadCase::pairingRecordNeedsAttention: return Code::permissionRequired;
    case ReadCase::deviceUnavailable:
    case ReadCase::missingCapture: return Code::unavailable;
    case ReadCase::readChangedDuringCapture:
    case ReadCase::deviceIdentityNeedsReview:
    case ReadCase::unexpectedDevice: return Code::staleState;
    case ReadCase::malformedResponse:
    case ReadCase::invalidCapture: return Code::invalidData;
    case ReadCase::captureStorageFailed:
    case ReadCase::evidenceFolderNotPrivate: return Code::storageFailed;
    case ReadCase::transportFailed:
    case ReadCase::unknownFailure:
    case ReadCase::workerCrashed:
    case ReadCase::readFailed: return Code::failed;
  }
  return Code::failed;
}

// ---- The Apply coordinator of the Read's phone --------------------------------------------

void WorkspaceModel::prepareApplyCoordinator(const reading::LiveCustomizationReaderConfiguration& configuration,
                                             const std::optional<model::DeviceLayoutIdentity>& identity,
                                             const reading::CustomerReaderRuntime& runtime,
                                             const std::filesystem::path& storageRoot) {
  if (identity == apply().applyBinding && applyCoordinator_) return;
  try {
    // The same coordinator as makeDedicatedApplyRecoveryCoordinator's, over a store whose
    // changes the status queries follow (WatchedRecoveryStore.h). The configuration is the
    // packaged runtime's, whose receipt pins the worker modules, so no development digests
    // are consulted.
    auto transport = std::make_unique<apply::DedicatedModernApplyTransport>(runtime.applyHelperURL(), configuration,
                                                                            /*authoredTargetApplyProfile=*/true,
                                                                            reading::DigestMap{});
    auto store = std::make_unique<WatchedRecoveryStore>(
        std::make_unique<stores::FileRecoverySnapshotStore>(storageRoot / reading::kRecoveryFolderName));
    applyCoordinator_ = std::make_unique<apply::ApplyRecoveryCoordinator>(std::move(transport), std::move(store));
    applySetupFailureMessage_.reset();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    applyCoordinator_.reset();
    applySetupFailureMessage_ = kApplySetupFailure;
  }
  apply().applyBinding = identity;
  observeApplyCoordinator();
}

}  // namespace tessaloom::workspace
