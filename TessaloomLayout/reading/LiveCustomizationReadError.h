// The ways a read of the phone can fail, the read worker's stages, and the one-line
// diagnostic of a failure that support diagnostics and the read-diagnostics view show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::reading {

// A stage of the read worker. The raw value is both the phrase shown to people and the
// "stage" value of a failure receipt; phrases compare exactly, letter case included.
enum class LiveCustomizationReadStage {
  plistSerialization,
  existingPairingLookup,
  deviceSelection,
  lockdownConnection,
  trustedSession,
  springBoardServiceStart,
  springBoardConnection,
  iconStateRead,
  metricsClientCreation,
  metricsRequestEncoding,
  metricsRequestSend,
  metricsResponseReceive,
  iconPNGRead,
  layoutConsistency,
  deviceIdentity,
  deviceMetadataConsistency,
  installationProxyServiceStart,
  installationProxyClientCreation,
  inventoryRequestEncoding,
  inventoryBrowse,
  inventoryValidation,
  inventoryConsistency,
  readOnlyValidation,
};

inline constexpr size_t kLiveCustomizationReadStageCount = 23;
// Every stage, in declaration order.
extern const std::array<LiveCustomizationReadStage, kLiveCustomizationReadStageCount> allLiveCustomizationReadStages;

// The stage's phrase, e.g. "USB device selection" or "inventory Browse".
const char* rawValue(LiveCustomizationReadStage stage);
// Exact match of a phrase; none for anything else.
std::optional<LiveCustomizationReadStage> liveCustomizationReadStageFromRaw(std::string_view raw);
// Whether `stages` holds `stage`, compared by phrase.
bool readStagesContain(std::span<const LiveCustomizationReadStage> stages, LiveCustomizationReadStage stage);
// Whether the code is a service's own receive time-out at a stage that waits for its reply:
// the property-list service's (-5) for a SpringBoard reply, the installation proxy's (-6)
// for Browse. Device-level time-outs (-7) are not these.
bool isServiceReplyTimeOut(std::optional<LiveCustomizationReadStage> stage, std::optional<int64_t> code) noexcept;

// A local file the reader needs.
enum class LiveCustomizationReadPrerequisite {
  readerFolder,
  helper,
  pythonRuntime,
  imobiledeviceLibrary,
  usbmuxdLibrary,
  plistLibrary,
  toolchainRecord,
};

// E.g. "reader_folder", "python_runtime".
const char* rawValue(LiveCustomizationReadPrerequisite prerequisite);
std::optional<LiveCustomizationReadPrerequisite> liveCustomizationReadPrerequisiteFromRaw(std::string_view raw);

// Payloads, by case:
//   customerProvisioning: the device-selection failure it wraps
//   qualifiedWidgetPackingUnavailable: page
//   missingPrerequisite: prerequisite
//   readerSetupFailed: optional stage
//   readTimedOut, transportFailed, malformedResponse, captureStorageFailed,
//     unknownFailure: optional stage, optional native code
//   deviceLocked, trustApprovalRequired, pairingRecordNeedsAttention,
//     deviceUnavailable: stage and native code
//   readChangedDuringCapture, deviceIdentityNeedsReview: stage
//   workerCrashed: exit code
//   invalidConfiguration: optionally, what of the application folder broke the rule for
//     installed files (platform/files/InstalledFileTrust.h)
//   the rest: none
enum class LiveCustomizationReadErrorCase {
  customerProvisioning,
  qualifiedWidgetPackingUnavailable,
  missingPrerequisite,
  readerSetupFailed,
  readTimedOut,
  deviceLocked,
  trustApprovalRequired,
  pairingRecordNeedsAttention,
  deviceUnavailable,
  readChangedDuringCapture,
  deviceIdentityNeedsReview,
  transportFailed,
  malformedResponse,
  captureStorageFailed,
  unknownFailure,
  workerCrashed,
  invalidConfiguration,
  processLaunchFailed,
  readFailed,
  missingCapture,
  invalidCapture,
  unexpectedDevice,
  evidenceFolderNotPrivate,
};

class LiveCustomizationReadError : public DomainError<LiveCustomizationReadErrorCase> {
 public:
  using Stage = LiveCustomizationReadStage;
  using OptionalStage = std::optional<LiveCustomizationReadStage>;
  using OptionalCode = std::optional<int64_t>;

  static LiveCustomizationReadError customerProvisioning(CustomerProvisioningError error);
  static LiveCustomizationReadError qualifiedWidgetPackingUnavailable(int64_t page);
  static LiveCustomizationReadError missingPrerequisite(LiveCustomizationReadPrerequisite prerequisite);
  static LiveCustomizationReadError readerSetupFailed(OptionalStage stage);
  static LiveCustomizationReadError readTimedOut(OptionalStage stage, OptionalCode nativeCode);
  static LiveCustomizationReadError deviceLocked(Stage stage, int64_t nativeCode);
  static LiveCustomizationReadError trustApprovalRequired(Stage stage, int64_t nativeCode);
  static LiveCustomizationReadError pairingRecordNeedsAttention(Stage stage, int64_t nativeCode);
  static LiveCustomizationReadError deviceUnavailable(Stage stage, int64_t nativeCode);
  static LiveCustomizationReadError readChangedDuringCapture(Stage stage);
  static LiveCustomizationReadError deviceIdentityNeedsReview(Stage stage);
  static LiveCustomizationReadError transportFailed(OptionalStage stage, OptionalCode nativeCode);
  static LiveCustomizationReadError malformedResponse(OptionalStage stage, OptionalCode nativeCode);
  static LiveCustomizationReadError captureStorageFailed(OptionalStage stage, OptionalCode nativeCode);
  static LiveCustomizationReadError unknownFailure(OptionalStage stage, OptionalCode nativeCode);
  static LiveCustomizationReadError workerCrashed(int64_t exitCode);
  // One of the cases without payload: invalidConfiguration, processLaunchFailed,
  // readFailed, missingCapture, invalidCapture, unexpectedDevice, evidenceFolderNotPrivate.
  // Any other case is std::invalid_argument.
  static LiveCustomizationReadError withoutPayload(Case errorCase);
  // invalidConfiguration naming the file or folder that broke the rule for installed files
  // and the part it broke, e.g. "/opt/tessaloom is writable by its group".
  static LiveCustomizationReadError invalidConfiguration(std::string setupProblem);

  // The error a failure receipt names, from its "category", "stage" and "nativeCode";
  // none for an unknown category. "worker_crashed" is not handled here: the receipt
  // parser builds workerCrashed from the receipt's exit code itself.
  static std::optional<LiveCustomizationReadError> fromReceipt(std::string_view category, OptionalStage stage,
                                                               OptionalCode nativeCode);
  // A failure of the phone's connection or services, sorted by the stage it happened at
  // and the device library's error code.
  static LiveCustomizationReadError transportFailure(OptionalStage stage, OptionalCode nativeCode);

  // Present only for the cases that carry them (see above).
  OptionalStage stage() const noexcept { return stage_; }
  OptionalCode nativeCode() const noexcept { return nativeCode_; }
  // The page of qualifiedWidgetPackingUnavailable, the exit code of workerCrashed; 0 otherwise.
  int64_t page() const noexcept { return number_; }
  int64_t exitCode() const noexcept { return number_; }
  // The prerequisite of missingPrerequisite; none otherwise.
  std::optional<LiveCustomizationReadPrerequisite> prerequisite() const noexcept { return prerequisite_; }
  // The wrapped error of customerProvisioning; none otherwise.
  std::optional<CustomerProvisioningError> provisioningError() const noexcept { return provisioning_; }
  // What of the application folder broke the rule for installed files, when known.
  const std::optional<std::string>& setupProblem() const noexcept { return setupProblem_; }

  // The sentence shown to the owner.
  std::string userMessage() const;

  // True when the read worker itself, rather than the phone or this computer's setup,
  // is the likely cause: its answer was unusable, it crashed or it failed at one of its
  // own steps.
  bool isWorkerSideFailure() const noexcept;

  // One line of "key=value" pairs separated by "; ", e.g.
  // "category=transport; stage=lockdown connection; native_code=-17", or
  // "category=configuration; setup=/opt/tessaloom is writable by its group". It names no
  // phone, app or layout content.
  std::string diagnosticSummary() const;

  // The case name, e.g. "deviceLocked"; for logs only.
  const char* what() const noexcept override;

  // Same case and equal payloads.
  bool operator==(const LiveCustomizationReadError& other) const noexcept;

 private:
  explicit LiveCustomizationReadError(Case errorCase) : DomainError(errorCase) {}
  static LiveCustomizationReadError withStageAndCode(Case errorCase, OptionalStage stage, OptionalCode nativeCode);

  OptionalStage stage_;
  OptionalCode nativeCode_;
  int64_t number_ = 0;
  std::optional<LiveCustomizationReadPrerequisite> prerequisite_;
  std::optional<CustomerProvisioningError> provisioning_;
  std::optional<std::string> setupProblem_;
};

// The case's name as declared, e.g. "readTimedOut".
const char* caseName(LiveCustomizationReadError::Case errorCase) noexcept;

}  // namespace tessaloom::reading
