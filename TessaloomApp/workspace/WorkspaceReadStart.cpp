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
#include "TessaloomApp/workspace/WorkspaceReadSessionPrivate.h"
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

// Kept as applySetupFailureMessage_ when prepareApplyCoordinator cannot build the Apply
// coordinator; the Read that called it goes on.
constexpr const char* kApplySetupFailure =
    "Tessaloom couldn\u2019t get ready to apply to your iPhone. Quit and reopen Tessaloom, then try again.";
// The coordinator's status while a read it no longer publishes winds down.
constexpr const char* kFinishingRead = "Finishing read\u2026";

// Turns a stop request on the running task into exec::Cancelled, which runProvisionedRead catches
// without reporting a failure. It is awaited after a long wait, so that a cancellation that
// arrived meanwhile takes effect before the next step.
exec::Task<void> throwIfCancelled() {
  const std::stop_token stop = co_await exec::currentStopToken();
  if (stop.stop_requested()) throw exec::Cancelled();
}

}  // namespace

std::string WorkspaceSnapshotPromptCopy::promptFingerprint() const {
  return confirmationPromptFingerprint(kind, title, message, actionTitle, std::nullopt);
}

// The session and its Private both keep a reference to the model, not a share of it, so the model
// must outlive them.
WorkspaceReadSession::WorkspaceReadSession(WorkspaceModel& model)
    : model_(model), d_(std::make_unique<Private>(model)) {}

// Defined here because destroying the unique_ptr needs Private to be a complete type, which it is
// only where the private header is included.
WorkspaceReadSession::~WorkspaceReadSession() = default;

// A fresh value is drawn whenever a provisioned or live Read starts, so a caller that kept an
// earlier value can tell that another Read has begun. A practice Read leaves it unchanged.
const crypto::Uuid& WorkspaceReadSession::readOperationID() const { return d_->readOperationID_; }

// Covers the provisioned task only. That task ends soon after it calls read() on the new
// coordinator, so the live read itself is seen through the coordinator's isReading instead.
bool WorkspaceReadSession::hasCustomerReadTask() const { return d_->customerReadTask_.has_value(); }

// ---- Entries ---------------------------------------------------------------------------------

// A settle of an unconfirmed write also blocks: a Read may replace the Apply coordinator the
// settle is waiting on.
bool WorkspaceReadSession::Private::readEntryBlocked() const {
  // provisioningRead is also set by discoverDevices and selectDevice, so a client's device
  // operation and a Read keep each other out.
  return model_.readSession().provisioningRead.get() ||
         (model_.coordinator_ && model_.coordinator_->isReading().get()) ||
         model_.readSession().preparingArtwork.get() || model_.inventoryAugmentationInProgress.get() ||
         model_.apply().isApplying.get() || model_.apply().confirmingWrite.get() || model_.confirmingDiscard_ ||
         model_.updateSessionActive.get() || model_.quitRequested || model_.apply().hasSettleTask();
}

// Takes one of three routes: a practice session reads through its own coordinator, a model with
// provisioning starts the provisioned task, and otherwise an existing coordinator is read
// directly. The order matters, as the practice branch must return before any operation stamp or
// analytics is touched.
void WorkspaceReadSession::readIPhone() {
  if (d_->readEntryBlocked()) return;
  if (model_.isPracticeSession_) {
    if (model_.practice().practiceDeviceControl.get() != WorkspacePracticeDeviceControl::read ||
        model_.customerProvisioning_)
      return;
    if (model_.coordinator_) model_.coordinator_->read();
    return;
  }
  // With these arguments the remembered phone is tried first, and the chooser may open if that
  // phone cannot be settled on.
  if (model_.customerProvisioning_) {
    startProvisionedRead(false, true);
    return;
  }
  // With neither provisioning nor a coordinator there is nothing to read with; the flag makes
  // readFailure report an invalid configuration.
  if (!model_.coordinator_) {
    model_.setupFailed.set(true);
    return;
  }
  readCancelled.set(false);
  d_->readOperationID_ = crypto::Uuid::random();
  // Consent is captured once at the start and kept with the operation ID, so signals recorded
  // later for this Read can use the consent that held when it began.
  d_->readAnalyticsConsent_ = model_.productAnalytics_
                                  ? captureOperationConsent(*model_.productAnalytics_, model_.isPracticeSession_)
                                  : std::nullopt;
  d_->readAnalyticsOperationID_ = crypto::Uuid::random();
  if (model_.productAnalytics_) {
    recordUnderConsent(*model_.productAnalytics_, d_->readAnalyticsConsent_,
                       ProductAnalyticsSignal::readStarted(*d_->readAnalyticsOperationID_));
  }
  // Called last, so that whatever reacts to the live read finds the new operation ID and analytics
  // stamps in place.
  model_.coordinator_->read();
}

// Checks the gates again because it can be called without going through readIPhone. The flag is
// set before the task is spawned, so a second call is refused even if the task has not run yet.
void WorkspaceReadSession::startProvisionedRead(bool alwaysChooseDevice, bool allowDeviceChoice) {
  if (d_->readEntryBlocked() || !model_.customerProvisioning_ || !model_.customerRuntime_) return;
  provisioningRead.set(true);
  // readFailure would otherwise go on showing the previous Read's provisioning error while this
  // one runs.
  provisioningFailure.set(std::nullopt);
  readCancelled.set(false);
  d_->readOperationID_ = crypto::Uuid::random();

  const TaskHandle handle;
  // Stored before the spawn, because the task body compares this handle with its own at the end to
  // decide whether it may reopen the gates.
  d_->customerReadTask_ = handle;
  // The task receives only a weak reference to the model, so a task still waiting to run does not
  // keep the model alive. The completion marks the handle ended whatever the result was.
  exec::spawn(model_.executor_,
              Private::runProvisionedRead(model_.weak_from_this(), model_.customerProvisioning_,
                                          model_.customerRuntime_, alwaysChooseDevice, allowDeviceChoice, handle),
              handle.stopToken(), [handle](exec::Result<void>) { handle.markEnded(); });
}

// Does nothing in a practice session or when no Read is running, so readCancelled is not raised
// for a Read that does not exist. It only requests the stop: provisioningRead stays set until the
// task body reaches its end, and a new Read is refused until then.
void WorkspaceReadSession::cancelRead() {
  if (model_.isPracticeSession_) return;
  const bool coordinatorReading = model_.coordinator_ && model_.coordinator_->isReading().get();
  if (!d_->customerReadTask_ && !coordinatorReading) return;
  readCancelled.set(true);
  d_->readAnalyticsOperationID_.reset();
  // Both are cancelled because the Read may be in either phase: still looking for the phone in the
  // task, or already reading in the coordinator.
  if (d_->customerReadTask_) d_->customerReadTask_->cancel();
  if (model_.coordinator_) model_.coordinator_->cancelRead();
}

// ---- The provisioned Read task ---------------------------------------------------------------

exec::Task<void> WorkspaceReadSession::Private::runProvisionedRead(
    std::weak_ptr<WorkspaceModel> weakModel, std::shared_ptr<reading::CustomerReaderProvisioning> provisioning,
    std::shared_ptr<const reading::CustomerReaderRuntime> runtime, bool alwaysChooseDevice, bool allowDeviceChoice,
    TaskHandle handle) {
  // Held for the whole task, as the Read's owner: the task is bounded by the provisioning
  // calls, the chooser and the building of the reader.
  const std::shared_ptr<WorkspaceModel> model = weakModel.lock();
  // With the model gone there are no flags or handles left to clear.
  if (!model) co_return;

  // The raw pointer relies on the model, held above, keeping its analytics object for the whole
  // task.
  ProductAnalytics* const analytics = model->productAnalytics_.get();
  const std::optional<OperationConsent> consent =
      analytics ? captureOperationConsent(*analytics, model->isPracticeSession_) : std::nullopt;
  // Kept local until the coordinator is about to read. A failure before that is reported below
  // with these values, since the session's own ID may be unset or already reset by cancelRead.
  const crypto::Uuid analyticsOperationID = crypto::Uuid::random();
  if (analytics) recordUnderConsent(*analytics, consent, ProductAnalyticsSignal::readStarted(analyticsOperationID));

  // Failures are carried out of the try block as values, so that the clean-up at the end runs for
  // every outcome.
  std::optional<LiveCustomizationReadError> failure;
  std::exception_ptr outOfMemory;
  try {
    auto finding = model->readSession().d_->findReadDevice(provisioning, alwaysChooseDevice, allowDeviceChoice);
    const std::optional<model::DeviceLayoutIdentity> identity = co_await std::move(finding);
    // No identity means that no phone was chosen. That is not a failure: the code goes straight to
    // the clean-up and leaves the existing coordinator in place.
    if (identity) {
      // The last check for cancellation before the session is changed; from here to read() the
      // code does not suspend again.
      auto cancellation = throwIfCancelled();
      co_await std::move(cancellation);
      // readFailureDescription uses this version to explain a worker failure on an unsupported
      // system.
      model->readSession().readTargetOSVersion = identity->osVersion;
      const reading::LiveCustomizationReaderConfiguration configuration =
          runtime->liveReaderConfiguration(*identity, provisioning->storageDirectory());
      // Uses the same configuration as the reader, so that Apply and Read address the same phone.
      // Apart from running out of memory, a failure in here is stored as a message and does not
      // stop the Read.
      model->prepareApplyCoordinator(configuration, identity, *runtime, provisioning->storageDirectory());

      std::shared_ptr<reading::LiveCustomizationReading> reader;
      // A supplied factory replaces the built-in reader entirely, so the timeout set in the other
      // branch does not apply to it.
      if (model->readSession().makeLiveReader) {
        reader = model->readSession().makeLiveReader(configuration);
      } else {
        auto live = std::make_shared<reading::LiveCustomizationReader>(configuration, model->pool_);
        live->timeout = std::chrono::seconds(200);
        reader = std::move(live);
      }
      auto coordinator =
          std::make_shared<reading::LiveCustomizationCoordinator>(model->executor_, model->pool_, std::move(reader));
      model->readSession().attachLiveCoordinator(coordinator);
      // readFailure checks this flag first, so leaving it set would hide the outcome of the Read
      // that is starting.
      model->setupFailed.set(false);
      // The stamps move to the session before read() is called, because from then on the live
      // read's outcome is handled outside this task.
      model->readSession().d_->readAnalyticsConsent_ = consent;
      model->readSession().d_->readAnalyticsOperationID_ = analyticsOperationID;
      coordinator->read();
    }
  } catch (const exec::Cancelled&) {
    // cancelRead has already marked the Read cancelled; nothing is published.
  } catch (const std::bad_alloc&) {
    // Caught apart from the final handler, which would report it as an invalid response. It is
    // held until the gates are open again and then rethrown.
    outOfMemory = std::current_exception();
  } catch (const LiveCustomizationReadError& error) {
    failure = error;
  } catch (const CustomerProvisioningError& error) {
    // Wrapped in the read error type, so that readFailure and the analytics mapping deal with one
    // kind of error; readErrorFailureCodeIndex unwraps it again.
    failure = LiveCustomizationReadError::customerProvisioning(error);
  } catch (...) {
    failure =
        LiveCustomizationReadError::customerProvisioning(CustomerProvisioningError(ProvisioningCase::invalidResponse));
  }

  if (failure) {
    model->readSession().provisioningFailure.set(failure);
    if (analytics) {
      recordUnderConsent(
          *analytics, consent,
          ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::read, AnalyticsFailureStage::acquisition,
                                                 readErrorFailureCodeIndex(*failure), analyticsOperationID));
    }
    model->readSession().d_->readAnalyticsOperationID_.reset();
  }

  // Only this task's own handle is cleared: the gates keep a second task from starting
  // before this one ends, and a handle that is no longer ours belongs to a later Read.
  if (model->readSession().d_->customerReadTask_ == handle) {
    model->readSession().provisioningRead.set(false);
    model->readSession().d_->customerReadTask_.reset();
  }
  // Rethrown last: leaving earlier would keep provisioningRead set and block later Reads.
  if (outOfMemory) std::rethrow_exception(outOfMemory);
}

// Tries the remembered phone, then the connected ones, then the owner's choice. Returns none only
// when no phone was chosen; every other dead end throws.
exec::Task<std::optional<model::DeviceLayoutIdentity>> WorkspaceReadSession::Private::findReadDevice(
    std::shared_ptr<reading::CustomerReaderProvisioning> provisioning, bool alwaysChooseDevice,
    bool allowDeviceChoice) {
  // Runs on the pool to keep the loading off the model's executor. The lambda holds its own share
  // of the provisioning object, so that object lives until the load ends.
  auto load = [provisioning](std::stop_token) { return provisioning->loadSelection(); };
  const std::optional<model::DeviceLayoutIdentity> remembered = co_await exec::onPool(model_.pool_, load);

  if (alwaysChooseDevice || !remembered) {
    // When the owner may not be asked, the search stops here even if exactly one phone is
    // connected.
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
      // Other errors, such as unsafe storage, are not about which phone is connected, so discovery
      // could not cure them. Without permission to choose, even a missing phone ends the Read
      // here.
      if (!notFoundAsRemembered || !allowDeviceChoice) throw;
    }
  }

  auto discovering = provisioning->discoverDevices();
  const std::vector<reading::CustomerUSBDevice> devices = co_await std::move(discovering);
  // Checked before the chooser, so that a Read cancelled during discovery does not open a dialog.
  auto cancellation = throwIfCancelled();
  co_await std::move(cancellation);
  if (devices.empty()) throw CustomerProvisioningError(ProvisioningCase::noDevice);

  std::vector<std::string> identifiers;
  identifiers.reserve(devices.size());
  for (const reading::CustomerUSBDevice& device : devices) identifiers.push_back(device.identifier);

  std::optional<std::string> chosen;
  const bool rememberedConnected =
      remembered && std::find(identifiers.begin(), identifiers.end(), remembered->identifier) != identifiers.end();
  // With A remembered: if A and B are connected, A is taken without asking; if only B is, B is
  // taken; if B and C are, the owner is asked. With alwaysChooseDevice the owner is asked even
  // when A is the only phone.
  if (!alwaysChooseDevice && rememberedConnected) {
    chosen = remembered->identifier;
  } else if (!alwaysChooseDevice && identifiers.size() == 1) {
    chosen = identifiers.front();
  } else {
    auto choosing = model_.readSession().chooseReadDevice(identifiers);
    chosen = co_await std::move(choosing);
    if (!chosen) co_return std::nullopt;
  }

  // Reached by all three choices, so even the remembered phone is selected anew here, for instance
  // after its identity was found to have changed.
  auto selecting = provisioning->selectDevice(*chosen);
  co_return co_await std::move(selecting);
}

// ---- The device chooser ------------------------------------------------------------------------

std::vector<std::string> WorkspaceReadSession::readDeviceLabels(const std::vector<std::string>& identifiers) {
  // Labels are counted first, because whether a label needs its identifier depends on the whole
  // list. If three phones give the labels X, X and Y, the first two show their identifiers and the
  // third stays Y. The order of the input is kept, as chooseReadDevice uses the chosen position as
  // an index into the identifiers.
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

exec::Task<std::optional<std::string>> WorkspaceReadSession::chooseReadDevice(std::vector<std::string> identifiers) {
  // Without a dialog to ask with, the result is the same as a closed chooser.
  if (!model_.dialogs_.chooseReadDevice) co_return std::nullopt;
  std::vector<std::string> labels = readDeviceLabels(identifiers);
  auto asking = model_.dialogs_.chooseReadDevice(std::move(labels));
  const std::optional<size_t> index = co_await std::move(asking);
  // The position comes from the dialog, so one outside the list is treated as no choice instead of
  // being used as an index.
  if (!index || *index >= identifiers.size()) co_return std::nullopt;
  co_return identifiers[*index];
}

// ---- Device operations of AI clients ------------------------------------------------------

exec::Task<std::vector<reading::CustomerUSBDevice>> WorkspaceReadSession::discoverDevices() {
  // Keeps the model, and with it this session, alive across the waits below.
  const std::shared_ptr<WorkspaceModel> self = model_.shared_from_this();
  if (!model_.canStartDeviceOperation() || !model_.customerProvisioning_)
    throw AgentActionError(AgentActionErrorCase::unsupported);
  provisioningRead.set(true);
  // If the session is replaced during discovery, the revisions differ and the list is withheld, so
  // the caller gets an error instead of phones found for an earlier session.
  const uint64_t revision = model_.sessionRevision_;
  std::vector<reading::CustomerUSBDevice> devices;
  try {
    auto discovering = model_.customerProvisioning_->discoverDevices();
    devices = co_await std::move(discovering);
  } catch (...) {
    // The flag must be cleared on this path too, or no further Read could start.
    provisioningRead.set(false);
    throw;
  }
  provisioningRead.set(false);
  if (model_.sessionRevision_ != revision) throw CustomerProvisioningError(ProvisioningCase::selectionRequired);
  co_return devices;
}

// Only loads the stored selection: it passes no gate and sets no flag, so it can be answered while
// a Read runs.
exec::Task<std::optional<model::DeviceLayoutIdentity>> WorkspaceReadSession::loadSelectedDevice() {
  const std::shared_ptr<WorkspaceModel> self = model_.shared_from_this();
  const std::shared_ptr<reading::CustomerReaderProvisioning> provisioning = model_.customerProvisioning_;
  if (!provisioning) co_return std::nullopt;
  auto load = [provisioning](std::stop_token) { return provisioning->loadSelection(); };
  co_return co_await exec::onPool(model_.pool_, load);
}

// Returns false when the owner declines to discard the snapshot, and throws when the phone cannot
// be selected. The flag stays set until the old coordinator is gone, so no Read can start on it in
// between.
exec::Task<bool> WorkspaceReadSession::selectDevice(std::string identifier) {
  const std::shared_ptr<WorkspaceModel> self = model_.shared_from_this();
  if (!model_.canStartDeviceOperation() || !model_.customerProvisioning_)
    throw AgentActionError(AgentActionErrorCase::unsupported);
  provisioningRead.set(true);
  std::optional<model::DeviceLayoutIdentity> identity;
  try {
    auto switching = switchSelectedDevice(std::move(identifier), model_.customerProvisioning_);
    identity = co_await std::move(switching);
  } catch (...) {
    provisioningRead.set(false);
    throw;
  }
  if (identity) {
    // The next Read builds a coordinator for the newly selected phone.
    d_->subscriptions_.clear();
    // Dropped after its subscriptions and before the announcement, so that whoever reacts finds no
    // coordinator and no last error from the previous phone.
    model_.coordinator_.reset();
    d_->announceLiveReadChange();
  }
  provisioningRead.set(false);
  co_return identity.has_value();
}

// The steps run from harmless to lasting: check the identifier, ask the owner, select the phone,
// and only then clear the snapshot. A refusal or an error before the end leaves the snapshot in
// place.
exec::Task<std::optional<model::DeviceLayoutIdentity>> WorkspaceReadSession::switchSelectedDevice(
    std::string identifier, std::shared_ptr<reading::CustomerReaderProvisioning> provisioning) {
  const std::shared_ptr<WorkspaceModel> self = model_.shared_from_this();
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

  auto confirming = model_.confirmDiscardingSnapshot(SnapshotDiscardAction::clear(), identifier);
  const bool discardConfirmed = co_await std::move(confirming);
  if (!discardConfirmed) co_return std::nullopt;

  // Taken after the owner has answered, so only changes during the selection itself count. If
  // either stamp has moved, the snapshot on show is no longer the one the owner agreed to discard,
  // and it is kept.
  const uint64_t revision = model_.sessionRevision_;
  const crypto::Uuid artwork = d_->artworkGeneration_;
  auto selecting = provisioning->selectDevice(std::move(identifier));
  model::DeviceLayoutIdentity identity = co_await std::move(selecting);
  if (model_.sessionRevision_ != revision || d_->artworkGeneration_ != artwork) {
    throw CustomerProvisioningError(ProvisioningCase::selectionRequired);
  }
  model_.clearSnapshot();
  co_return identity;
}

// ---- Texts about the phone and the Read -------------------------------------------------

std::optional<LiveCustomizationReadError> WorkspaceReadSession::readFailure() const {
  // The order sets which failure is shown: a setup problem hides a provisioning failure, which in
  // turn hides the coordinator's last error.
  if (model_.setupFailed.get()) {
    if (model_.setupProblem_) return LiveCustomizationReadError::invalidConfiguration(*model_.setupProblem_);
    return LiveCustomizationReadError::withoutPayload(ReadCase::invalidConfiguration);
  }
  if (provisioningFailure.get()) return provisioningFailure.get();
  if (model_.coordinator_) return model_.coordinator_->lastError().get();
  return std::nullopt;
}

std::optional<std::string> WorkspaceReadSession::readFailureDescription() const {
  const std::optional<LiveCustomizationReadError> failure = readFailure();
  if (!failure) return std::nullopt;
  // When the worker failed and the phone's system version is known to be unsupported, that cause
  // is given instead of the generic message. For a supported version no sentence comes back and
  // the error's own text is used.
  if (failure->isWorkerSideFailure() && readTargetOSVersion) {
    if (std::optional<std::string> sentence = model::PlatformSupport::unsupportedOSMessage(
            model::PlatformSupport::Operation::read, *readTargetOSVersion)) {
      return sentence;
    }
  }
  return failure->userMessage();
}

std::string WorkspaceReadSession::readFailureMessage() const {
  const std::optional<std::string> description = readFailureDescription();
  if (!description) return {};
  // Joins three sentences: the cause, what happened to the draft, and that the phone is unchanged.
  // The middle one depends on whether a capture is loaded, as a failed Read leaves that capture in
  // place.
  return *description + " " +
         (capture.get() ? "Your current draft and Undo history were kept." : "No new layout was loaded.") +
         " No iPhone layout was changed.";
}

// The first matching state wins, so work in progress hides an earlier failure, and a failure hides
// the title of a loaded snapshot.
std::string WorkspaceReadSession::deviceStatusTitle() const {
  // A running Apply shows its panel's text; one without a panel yet, a general title.
  if (model_.apply().isApplying.get())
    return writePresentationTitle(model_.apply().writePresentation.get()).value_or("Changing iPhone\u2026");
  if (model_.apply().confirmingWrite.get()) return "Review iPhone change\u2026";
  if (model_.inventoryAugmentationInProgress.get()) return "Checking installed apps\u2026";
  if (isReading()) {
    // The phase is recognised by comparing the coordinator's status text, so kFinishingRead must
    // match that wording exactly; otherwise the title stays at reading.
    return model_.coordinator_ && model_.coordinator_->status().get() == kFinishingRead ? "Finishing read\u2026"
                                                                                        : "Reading iPhone\u2026";
  }
  // Must come before the general failure test, because readFailure also returns an error when
  // setup failed.
  if (model_.setupFailed.get()) return "Read unavailable";
  if (readFailure()) return "Read failed";
  return capture.get() ? "iPhone snapshot" : "Read iPhone";
}

// Falls back to the generic name when nothing is loaded or the capture carries no device name.
std::string WorkspaceReadSession::deviceDisplayName() const {
  if (const auto& loaded = capture.get()) {
    if (std::optional<std::string> name = captureDeviceName(loaded->layout.acquisition)) return *name;
  }
  return "iPhone";
}

// Reduces the detailed read errors to the few analytics codes. The switches have no default, so a
// compiler that checks enumerations can point out a new case that has not been mapped.
AnalyticsFailureCode WorkspaceReadSession::readErrorFailureCodeIndex(const LiveCustomizationReadError& error) {
  using Code = AnalyticsFailureCode;
  switch (error.errorCase()) {
    case ReadCase::customerProvisioning:
      // A provisioning failure without its inner error counts as an invalid response and so
      // becomes invalidData.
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
  // A coordinator already bound to this phone is kept. If the last attempt failed the pointer is
  // empty, so the same phone gets a new attempt at its next Read.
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
    // Passed on to the Read task, which rethrows it after its clean-up; the binding is not updated
    // in that case.
    throw;
  } catch (...) {
    // Dropping the old coordinator matters: it may belong to another phone and must not remain
    // usable under the new binding.
    applyCoordinator_.reset();
    applySetupFailureMessage_ = kApplySetupFailure;
  }
  // Recorded after a failed set-up as well, so the binding names the phone of the latest Read even
  // when there is no Apply coordinator for it.
  apply().applyBinding = identity;
  observeApplyCoordinator();
}

}  // namespace tessaloom::workspace
