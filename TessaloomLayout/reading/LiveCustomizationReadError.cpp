#include "TessaloomLayout/reading/LiveCustomizationReadError.h"

#include <stdexcept>

namespace tessaloom::reading {

namespace {

using Stage = LiveCustomizationReadStage;
using Prerequisite = LiveCustomizationReadPrerequisite;

constexpr std::array<Prerequisite, 7> kAllPrerequisites = {
    Prerequisite::readerFolder,         Prerequisite::helper,         Prerequisite::pythonRuntime,
    Prerequisite::imobiledeviceLibrary, Prerequisite::usbmuxdLibrary, Prerequisite::plistLibrary,
    Prerequisite::toolchainRecord,
};

// "category=" + category, then "; stage=" + phrase and "; native_code=" + code for those present.
std::string line(const char* category, const std::optional<Stage>& stage, const std::optional<int64_t>& code) {
  std::string text = "category=";
  text += category;
  if (stage) {
    text += "; stage=";
    text += rawValue(*stage);
  }
  if (code) {
    text += "; native_code=";
    text += std::to_string(*code);
  }
  return text;
}

}  // namespace

const std::array<LiveCustomizationReadStage, kLiveCustomizationReadStageCount> allLiveCustomizationReadStages = {
    Stage::plistSerialization,
    Stage::existingPairingLookup,
    Stage::deviceSelection,
    Stage::lockdownConnection,
    Stage::trustedSession,
    Stage::springBoardServiceStart,
    Stage::springBoardConnection,
    Stage::iconStateRead,
    Stage::metricsClientCreation,
    Stage::metricsRequestEncoding,
    Stage::metricsRequestSend,
    Stage::metricsResponseReceive,
    Stage::iconPNGRead,
    Stage::layoutConsistency,
    Stage::deviceIdentity,
    Stage::deviceMetadataConsistency,
    Stage::installationProxyServiceStart,
    Stage::installationProxyClientCreation,
    Stage::inventoryRequestEncoding,
    Stage::inventoryBrowse,
    Stage::inventoryValidation,
    Stage::inventoryConsistency,
    Stage::readOnlyValidation,
};

const char* rawValue(LiveCustomizationReadStage stage) {
  switch (stage) {
    case Stage::plistSerialization: return "plist serialization";
    case Stage::existingPairingLookup: return "existing pairing lookup";
    case Stage::deviceSelection: return "USB device selection";
    case Stage::lockdownConnection: return "lockdown connection";
    case Stage::trustedSession: return "existing trusted session";
    case Stage::springBoardServiceStart: return "SpringBoard service start";
    case Stage::springBoardConnection: return "SpringBoard connection";
    case Stage::iconStateRead: return "icon-state read";
    case Stage::metricsClientCreation: return "metrics client creation";
    case Stage::metricsRequestEncoding: return "metrics request encoding";
    case Stage::metricsRequestSend: return "metrics request send";
    case Stage::metricsResponseReceive: return "metrics response receive";
    case Stage::iconPNGRead: return "icon PNG read";
    case Stage::layoutConsistency: return "layout consistency";
    case Stage::deviceIdentity: return "device identity";
    case Stage::deviceMetadataConsistency: return "device metadata consistency";
    case Stage::installationProxyServiceStart: return "installation proxy service start";
    case Stage::installationProxyClientCreation: return "installation proxy client creation";
    case Stage::inventoryRequestEncoding: return "inventory request encoding";
    case Stage::inventoryBrowse: return "inventory Browse";
    case Stage::inventoryValidation: return "inventory validation";
    case Stage::inventoryConsistency: return "inventory consistency";
    case Stage::readOnlyValidation: return "read-only validation";
  }
  return "";
}

std::optional<LiveCustomizationReadStage> liveCustomizationReadStageFromRaw(std::string_view raw) {
  for (Stage stage : allLiveCustomizationReadStages) {
    if (raw == rawValue(stage)) return stage;
  }
  return std::nullopt;
}

const char* rawValue(LiveCustomizationReadPrerequisite prerequisite) {
  switch (prerequisite) {
    case Prerequisite::readerFolder: return "reader_folder";
    case Prerequisite::helper: return "reader_helper";
    case Prerequisite::pythonRuntime: return "python_runtime";
    case Prerequisite::imobiledeviceLibrary: return "imobiledevice_library";
    case Prerequisite::usbmuxdLibrary: return "usbmuxd_library";
    case Prerequisite::plistLibrary: return "plist_library";
    case Prerequisite::toolchainRecord: return "toolchain_record";
  }
  return "";
}

std::optional<LiveCustomizationReadPrerequisite> liveCustomizationReadPrerequisiteFromRaw(std::string_view raw) {
  for (Prerequisite prerequisite : kAllPrerequisites) {
    if (raw == rawValue(prerequisite)) return prerequisite;
  }
  return std::nullopt;
}

LiveCustomizationReadError LiveCustomizationReadError::customerProvisioning() {
  return LiveCustomizationReadError(Case::customerProvisioning);
}

LiveCustomizationReadError LiveCustomizationReadError::qualifiedWidgetPackingUnavailable(int64_t page) {
  LiveCustomizationReadError error(Case::qualifiedWidgetPackingUnavailable);
  error.number_ = page;
  return error;
}

LiveCustomizationReadError LiveCustomizationReadError::missingPrerequisite(Prerequisite prerequisite) {
  LiveCustomizationReadError error(Case::missingPrerequisite);
  error.prerequisite_ = prerequisite;
  return error;
}

LiveCustomizationReadError LiveCustomizationReadError::readerSetupFailed(OptionalStage stage) {
  return withStageAndCode(Case::readerSetupFailed, stage, std::nullopt);
}

LiveCustomizationReadError LiveCustomizationReadError::withStageAndCode(Case errorCase, OptionalStage stage,
                                                                        OptionalCode nativeCode) {
  LiveCustomizationReadError error(errorCase);
  error.stage_ = stage;
  error.nativeCode_ = nativeCode;
  return error;
}

LiveCustomizationReadError LiveCustomizationReadError::readTimedOut(OptionalStage stage, OptionalCode nativeCode) {
  return withStageAndCode(Case::readTimedOut, stage, nativeCode);
}
LiveCustomizationReadError LiveCustomizationReadError::deviceLocked(Stage stage, int64_t nativeCode) {
  return withStageAndCode(Case::deviceLocked, stage, nativeCode);
}
LiveCustomizationReadError LiveCustomizationReadError::trustApprovalRequired(Stage stage, int64_t nativeCode) {
  return withStageAndCode(Case::trustApprovalRequired, stage, nativeCode);
}
LiveCustomizationReadError LiveCustomizationReadError::pairingRecordNeedsAttention(Stage stage, int64_t nativeCode) {
  return withStageAndCode(Case::pairingRecordNeedsAttention, stage, nativeCode);
}
LiveCustomizationReadError LiveCustomizationReadError::deviceUnavailable(Stage stage, int64_t nativeCode) {
  return withStageAndCode(Case::deviceUnavailable, stage, nativeCode);
}
LiveCustomizationReadError LiveCustomizationReadError::transportFailed(OptionalStage stage, OptionalCode nativeCode) {
  return withStageAndCode(Case::transportFailed, stage, nativeCode);
}
LiveCustomizationReadError LiveCustomizationReadError::malformedResponse(OptionalStage stage, OptionalCode nativeCode) {
  return withStageAndCode(Case::malformedResponse, stage, nativeCode);
}
LiveCustomizationReadError LiveCustomizationReadError::captureStorageFailed(OptionalStage stage,
                                                                            OptionalCode nativeCode) {
  return withStageAndCode(Case::captureStorageFailed, stage, nativeCode);
}
LiveCustomizationReadError LiveCustomizationReadError::unknownFailure(OptionalStage stage, OptionalCode nativeCode) {
  return withStageAndCode(Case::unknownFailure, stage, nativeCode);
}
LiveCustomizationReadError LiveCustomizationReadError::readChangedDuringCapture(Stage stage) {
  return withStageAndCode(Case::readChangedDuringCapture, stage, std::nullopt);
}
LiveCustomizationReadError LiveCustomizationReadError::deviceIdentityNeedsReview(Stage stage) {
  return withStageAndCode(Case::deviceIdentityNeedsReview, stage, std::nullopt);
}

LiveCustomizationReadError LiveCustomizationReadError::workerCrashed(int64_t exitCode) {
  LiveCustomizationReadError error(Case::workerCrashed);
  error.number_ = exitCode;
  return error;
}

LiveCustomizationReadError LiveCustomizationReadError::withoutPayload(Case errorCase) {
  switch (errorCase) {
    case Case::invalidConfiguration:
    case Case::processLaunchFailed:
    case Case::readFailed:
    case Case::missingCapture:
    case Case::invalidCapture:
    case Case::unexpectedDevice:
    case Case::evidenceFolderNotPrivate: return LiveCustomizationReadError(errorCase);
    default:
      throw std::invalid_argument(std::string("LiveCustomizationReadError case with payload: ") + caseName(errorCase));
  }
}

std::string LiveCustomizationReadError::diagnosticSummary() const {
  switch (errorCase()) {
    case Case::customerProvisioning: return "category=customer_selection; component=usb_read_binding";
    case Case::qualifiedWidgetPackingUnavailable: return "category=malformed_response";
    case Case::missingPrerequisite:
      return std::string("category=configuration; component=") + (prerequisite_ ? rawValue(*prerequisite_) : "");
    case Case::readerSetupFailed: return line("configuration", stage_, std::nullopt);
    case Case::readTimedOut: return line("timeout", stage_, nativeCode_);
    case Case::deviceLocked:
    case Case::trustApprovalRequired:
    case Case::pairingRecordNeedsAttention:
    case Case::deviceUnavailable: return line("transport", stage_, nativeCode_);
    case Case::readChangedDuringCapture: return line("transport", stage_, std::nullopt);
    case Case::deviceIdentityNeedsReview: return line("configuration", stage_, std::nullopt);
    case Case::transportFailed: return line("transport", stage_, nativeCode_);
    case Case::malformedResponse: return line("malformed_response", stage_, nativeCode_);
    case Case::captureStorageFailed: return line("capture_storage", stage_, nativeCode_);
    case Case::unknownFailure: return line("unknown", stage_, nativeCode_);
    case Case::workerCrashed: return "category=worker_crashed; exit_code=" + std::to_string(number_);
    case Case::invalidConfiguration: return "category=configuration";
    case Case::processLaunchFailed: return "category=configuration; component=python_runtime";
    case Case::readFailed: return "category=unknown";
    case Case::missingCapture:
    case Case::invalidCapture: return "category=malformed_response";
    case Case::unexpectedDevice: return "category=configuration; component=device_identity_check";
    case Case::evidenceFolderNotPrivate: return "category=storage_not_private";
  }
  return "category=unknown";
}

const char* LiveCustomizationReadError::what() const noexcept { return caseName(errorCase()); }

bool LiveCustomizationReadError::operator==(const LiveCustomizationReadError& other) const noexcept {
  return errorCase() == other.errorCase() && stage_ == other.stage_ && nativeCode_ == other.nativeCode_ &&
         number_ == other.number_ && prerequisite_ == other.prerequisite_;
}

const char* caseName(LiveCustomizationReadError::Case errorCase) noexcept {
  using C = LiveCustomizationReadError::Case;
  switch (errorCase) {
    case C::customerProvisioning: return "customerProvisioning";
    case C::qualifiedWidgetPackingUnavailable: return "qualifiedWidgetPackingUnavailable";
    case C::missingPrerequisite: return "missingPrerequisite";
    case C::readerSetupFailed: return "readerSetupFailed";
    case C::readTimedOut: return "readTimedOut";
    case C::deviceLocked: return "deviceLocked";
    case C::trustApprovalRequired: return "trustApprovalRequired";
    case C::pairingRecordNeedsAttention: return "pairingRecordNeedsAttention";
    case C::deviceUnavailable: return "deviceUnavailable";
    case C::readChangedDuringCapture: return "readChangedDuringCapture";
    case C::deviceIdentityNeedsReview: return "deviceIdentityNeedsReview";
    case C::transportFailed: return "transportFailed";
    case C::malformedResponse: return "malformedResponse";
    case C::captureStorageFailed: return "captureStorageFailed";
    case C::unknownFailure: return "unknownFailure";
    case C::workerCrashed: return "workerCrashed";
    case C::invalidConfiguration: return "invalidConfiguration";
    case C::processLaunchFailed: return "processLaunchFailed";
    case C::readFailed: return "readFailed";
    case C::missingCapture: return "missingCapture";
    case C::invalidCapture: return "invalidCapture";
    case C::unexpectedDevice: return "unexpectedDevice";
    case C::evidenceFolderNotPrivate: return "evidenceFolderNotPrivate";
  }
  return "unknown";
}

}  // namespace tessaloom::reading
