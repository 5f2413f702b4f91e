/*
 * Builds the errors of a phone read and renders each one as an owner sentence and as a diagnostic
 * line. A failure receipt enters through fromReceipt, which picks a case by category and hands
 * "transport" to transportFailure, where stage and native code together decide the case. The
 * factories fill only the payload fields their case carries, and userMessage, isWorkerSideFailure
 * and diagnosticSummary later switch on the case and read those fields. The stage and prerequisite
 * phrases are used in both directions, written into diagnostics and matched when text is turned
 * back into an enum value.
 */
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"

#include <stdexcept>
#include <utility>

namespace tessaloom::reading {

namespace {

using Stage = LiveCustomizationReadStage;
using Prerequisite = LiveCustomizationReadPrerequisite;

// The reverse lookup from text searches this table, so a prerequisite left out of it could be
// written but not read back. The size is explicit: with too few entries the rest would be
// zero-filled and repeat readerFolder.
constexpr std::array<Prerequisite, 7> kAllPrerequisites = {
    Prerequisite::readerFolder,         Prerequisite::helper,         Prerequisite::pythonRuntime,
    Prerequisite::imobiledeviceLibrary, Prerequisite::usbmuxdLibrary, Prerequisite::plistLibrary,
    Prerequisite::toolchainRecord,
};

// Stages at which the device library reports the lockdown service's own error codes.
bool isLockdownStage(Stage stage) {
  // The two service-start stages are listed here and in isWorkerSideStage. This list decides how a
  // native code is interpreted, the other one decides whether the worker is the likely cause.
  switch (stage) {
    case Stage::lockdownConnection:
    case Stage::trustedSession:
    case Stage::springBoardServiceStart:
    case Stage::installationProxyServiceStart: return true;
    default: return false;
  }
}

// Stages that are the read worker's own steps, where a failure points at the worker.
bool isWorkerSideStage(Stage stage) {
  // A transportFailed at iconStateRead therefore counts against the worker, while one at
  // springBoardConnection or deviceSelection falls to the default and does not.
  switch (stage) {
    case Stage::springBoardServiceStart:
    case Stage::iconStateRead:
    case Stage::metricsRequestEncoding:
    case Stage::metricsRequestSend:
    case Stage::metricsResponseReceive:
    case Stage::iconPNGRead:
    case Stage::installationProxyServiceStart:
    case Stage::inventoryRequestEncoding:
    case Stage::inventoryBrowse: return true;
    default: return false;
  }
}

// The three device libraries share one sentence because the owner's remedy is the same.
// diagnosticSummary still tells them apart through rawValue.
const char* prerequisiteMessage(Prerequisite prerequisite) {
  switch (prerequisite) {
    case Prerequisite::readerFolder:
      return "Tessaloom's local reader folder is unavailable. Repair or reinstall the current app build, then retry.";
    case Prerequisite::helper:
      return "A required Tessaloom reader helper is missing. Repair or reinstall the current app build, then retry.";
    case Prerequisite::pythonRuntime:
      return "Tessaloom's local Python runtime is missing or cannot run. Repair or reinstall the current app build, "
             "then retry.";
    case Prerequisite::imobiledeviceLibrary:
    case Prerequisite::usbmuxdLibrary:
    case Prerequisite::plistLibrary:
      return "A required local device library is missing. Repair or reinstall the current app build, then retry.";
    case Prerequisite::toolchainRecord:
      return "Tessaloom's approved reader toolchain record is missing or differs from its packaged receipt. Repair "
             "or reinstall the current app build, then retry.";
  }
  return "";
}

// Shared by readerSetupFailed and invalidConfiguration. Details such as the stage or the setup
// problem appear only in diagnosticSummary.
constexpr const char* kReaderSetupMessage =
    "Tessaloom's local reader setup is incomplete. Repair or reinstall the current app build, then retry.";
constexpr const char* kUnknownFailureMessage =
    "Tessaloom could not complete the iPhone read. Retry once; if it happens again, check Read diagnostics.";

// "category=" + category, then "; stage=" + phrase and "; native_code=" + code for those present.
std::string line(const char* category, const std::optional<Stage>& stage, const std::optional<int64_t>& code) {
  // Stage and code are independent, so either may be missing: "timeout" with no stage and code -7
  // gives "category=timeout; native_code=-7".
  std::string text = "category=";
  text += category;
  if (stage) {
    text += "; stage=";
    text += rawValue(*stage);
  }
  // Tests whether a code is present, not its value, so a code of 0 is still written as
  // "native_code=0".
  if (code) {
    text += "; native_code=";
    text += std::to_string(*code);
  }
  return text;
}

}  // namespace

// A new stage needs an enumerator, a higher count, an entry here and a phrase in rawValue. If the
// count grew without an entry here, the last slot would silently be plistSerialization again, and
// the new stage could not be found from its phrase.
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

// These phrases are also what liveCustomizationReadStageFromRaw matches, so rewording one stops
// text with the old wording from being recognised. They must stay distinct, because that lookup
// returns the first match.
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
    // The string_view on the left makes this a comparison of characters. No trimming or case
    // folding happens, so "Icon-state read" does not match "icon-state read".
    if (raw == rawValue(stage)) return stage;
  }
  return std::nullopt;
}

bool readStagesContain(std::span<const LiveCustomizationReadStage> stages, LiveCustomizationReadStage stage) {
  // Held as a string_view so that the loop compares text. Two const char* values would be compared
  // by address. An empty span yields false.
  const std::string_view wanted = rawValue(stage);
  for (Stage s : stages) {
    if (wanted == rawValue(s)) return true;
  }
  return false;
}

// Identifiers for the "component=" value of diagnosticSummary, kept apart from the sentences of
// prerequisiteMessage. Some differ from the enumerator name: helper is "reader_helper", so looking
// up "helper" finds nothing.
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

// The constructor leaves all payload fields empty and each factory sets just its own. operator==
// compares every field, so a stray value set here would make two otherwise equal errors differ.
LiveCustomizationReadError LiveCustomizationReadError::customerProvisioning(CustomerProvisioningError wrapped) {
  LiveCustomizationReadError error(Case::customerProvisioning);
  error.provisioning_ = wrapped;
  return error;
}

// The page shares number_ with the exit code of workerCrashed. page() and exitCode() return the
// same field, so a caller has to check the case before giving the number a meaning.
LiveCustomizationReadError LiveCustomizationReadError::qualifiedWidgetPackingUnavailable(int64_t page) {
  LiveCustomizationReadError error(Case::qualifiedWidgetPackingUnavailable);
  // userMessage prints this number without an offset: 2 becomes "Home page 2".
  error.number_ = page;
  return error;
}

LiveCustomizationReadError LiveCustomizationReadError::missingPrerequisite(Prerequisite prerequisite) {
  LiveCustomizationReadError error(Case::missingPrerequisite);
  error.prerequisite_ = prerequisite;
  return error;
}

// Takes no native code, so fromReceipt drops the one of a "configuration" receipt.
LiveCustomizationReadError LiveCustomizationReadError::readerSetupFailed(OptionalStage stage) {
  return withStageAndCode(Case::readerSetupFailed, stage, std::nullopt);
}

// Common builder for the cases with a stage or code. It stores what it is given without checking.
// The rule that some cases need both values is kept by the signatures of the public factories,
// whose plain Stage and int64_t arguments become optionals that hold a value.
LiveCustomizationReadError LiveCustomizationReadError::withStageAndCode(Case errorCase, OptionalStage stage,
                                                                        OptionalCode nativeCode) {
  LiveCustomizationReadError error(errorCase);
  error.stage_ = stage;
  error.nativeCode_ = nativeCode;
  return error;
}

// Both values are optional because a "timeout" receipt may lack them. When transportFailure
// chooses this case, both are present.
LiveCustomizationReadError LiveCustomizationReadError::readTimedOut(OptionalStage stage, OptionalCode nativeCode) {
  return withStageAndCode(Case::readTimedOut, stage, nativeCode);
}
// Stage and code are mandatory here and in the next three factories' cases that name a device
// condition, since transportFailure reaches those conclusions only from a code seen at a known
// stage.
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
// The general connection failure, chosen when no rule in transportFailure fits. The stage still
// matters later: userMessage has a separate sentence for existingPairingLookup.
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
// Carries no code because transportFailure selects this case only when the receipt had none.
LiveCustomizationReadError LiveCustomizationReadError::readChangedDuringCapture(Stage stage) {
  return withStageAndCode(Case::readChangedDuringCapture, stage, std::nullopt);
}
// Also without a code. diagnosticSummary files it under "configuration", although transportFailure
// produces it from a "transport" receipt.
LiveCustomizationReadError LiveCustomizationReadError::deviceIdentityNeedsReview(Stage stage) {
  return withStageAndCode(Case::deviceIdentityNeedsReview, stage, std::nullopt);
}

LiveCustomizationReadError LiveCustomizationReadError::workerCrashed(int64_t exitCode) {
  LiveCustomizationReadError error(Case::workerCrashed);
  error.number_ = exitCode;
  return error;
}

// Refuses cases whose payload would be left unset. invalidConfiguration is accepted because its
// setup problem is optional, and its diagnostic is then just "category=configuration".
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
      // withoutPayload(Case::deviceLocked), for instance, throws with the text
      // "LiveCustomizationReadError case with payload: deviceLocked".
      throw std::invalid_argument(std::string("LiveCustomizationReadError case with payload: ") + caseName(errorCase));
  }
}

// The argument is taken by value, so the clean-up below edits a private copy before it is moved
// into the error.
LiveCustomizationReadError LiveCustomizationReadError::invalidConfiguration(std::string setupProblem) {
  LiveCustomizationReadError error(Case::invalidConfiguration);
  // One line, with no "; " that would end its value early.
  for (char& c : setupProblem) {
    // Each character is replaced one for one, so the length stays the same: "a; b" becomes "a, b".
    // diagnosticSummary appends the result as it is and relies on this step.
    if (c == ';' || c == '\n' || c == '\r') c = ',';
  }
  error.setupProblem_ = std::move(setupProblem);
  return error;
}

// Categories must match exactly, and anything else returns none so that the caller can tell an
// unknown receipt from a known failure. "storage_not_private" discards stage and code. As an
// example, "transport" with lockdownConnection and -17 ends as deviceLocked.
std::optional<LiveCustomizationReadError> LiveCustomizationReadError::fromReceipt(std::string_view category,
                                                                                  OptionalStage stage,
                                                                                  OptionalCode nativeCode) {
  if (category == "storage_not_private") return withoutPayload(Case::evidenceFolderNotPrivate);
  if (category == "configuration") return readerSetupFailed(stage);
  if (category == "timeout") return readTimedOut(stage, nativeCode);
  if (category == "malformed_response") return malformedResponse(stage, nativeCode);
  if (category == "capture_storage") return captureStorageFailed(stage, nativeCode);
  if (category == "unknown") return unknownFailure(stage, nativeCode);
  // The only category sorted further, because a transport failure can mean anything from a locked
  // phone to a changed layout.
  if (category == "transport") return transportFailure(stage, nativeCode);
  return std::nullopt;
}

bool isServiceReplyTimeOut(std::optional<Stage> stage, std::optional<int64_t> code) noexcept {
  // Without both values there is nothing to match, since the same number means different things at
  // different stages.
  if (!stage || !code) return false;
  // The time-out code depends on the service: -6 at inventoryBrowse is a time-out, but -6 at
  // iconStateRead is not, and transportFailure then reports it as transportFailed.
  switch (*stage) {
    case Stage::iconStateRead:
    case Stage::metricsResponseReceive: return *code == -5;
    case Stage::inventoryBrowse: return *code == -6;
    default: return false;
  }
}

LiveCustomizationReadError LiveCustomizationReadError::transportFailure(OptionalStage stage, OptionalCode nativeCode) {
  // The checks for a missing code come before the general one below, which would otherwise turn
  // these stages into a plain transportFailed. An empty stage equals no enumerator, so
  // dereferencing it inside the branch is valid. If a code is present at these stages, the failure
  // ends as transportFailed.
  if (!nativeCode && (stage == Stage::layoutConsistency || stage == Stage::inventoryConsistency)) {
    return readChangedDuringCapture(*stage);
  }
  if (!nativeCode && (stage == Stage::deviceIdentity || stage == Stage::deviceMetadataConsistency)) {
    return deviceIdentityNeedsReview(*stage);
  }
  // Past this line both optionals hold a value, which the dereferences below depend on.
  if (!stage || !nativeCode) return transportFailed(stage, nativeCode);

  // The device library's codes: device level at device selection (-3 no device,
  // -7 time-out), the lockdown service's at the lockdown stages, SpringBoard's at the
  // icon-state read (-2 property-list error).
  const Stage at = *stage;
  const int64_t code = *nativeCode;
  // The stage has to be tested before the code, because numbers are reused: -3 here means no
  // device, while -3 at a lockdown stage becomes malformedResponse.
  if (at == Stage::deviceSelection) {
    if (code == -3) return deviceUnavailable(at, code);
    if (code == -7) return readTimedOut(at, code);
    return transportFailed(at, code);
  }
  // Every branch inside returns, so a lockdown code never reaches the SpringBoard and reply
  // time-out tests further down.
  if (isLockdownStage(at)) {
    // Codes are grouped by what the owner has to do: unlock, tap Trust, or renew the trust record.
    // The same -17 at iconStateRead matches no rule and gives transportFailed.
    switch (code) {
      case -17:
      case -35: return deviceLocked(at, code);
      case -18:
      case -19: return trustApprovalRequired(at, code);
      case -20:
      case -21:
      case -29:
      case -31: return pairingRecordNeedsAttention(at, code);
      case -3:
      case -10: return malformedResponse(at, code);
      case -7: return readTimedOut(at, code);
      // Unlisted codes are kept in the error, so diagnosticSummary still shows the number.
      default: return transportFailed(at, code);
    }
  }
  if (at == Stage::iconStateRead && code == -2) return malformedResponse(at, code);
  // Reached only for stages other than deviceSelection and the lockdown ones. An inventoryBrowse
  // failure with -6 becomes readTimedOut here, and with any other code it falls through to
  // transportFailed.
  if (isServiceReplyTimeOut(at, code)) return readTimedOut(at, code);
  return transportFailed(at, code);
}

// The native code never appears in these sentences. Several of them send the owner to Read
// diagnostics, where the line from diagnosticSummary carries it.
std::string LiveCustomizationReadError::userMessage() const {
  switch (errorCase()) {
    // The wrapped error supplies its own sentence. The factory always fills provisioning_, so the
    // test only protects the dereference.
    case Case::customerProvisioning: return provisioning_ ? provisioning_->errorDescription() : "";
    case Case::qualifiedWidgetPackingUnavailable:
      return "Home page " + std::to_string(number_) +
             " cannot fit its returned items in order within the reported 4 \u00d7 6 grid using supported widget "
             "positions. No items were moved to another page or reordered. This capture cannot produce a supported "
             "starting draft.";
    case Case::missingPrerequisite: return prerequisite_ ? prerequisiteMessage(*prerequisite_) : "";
    case Case::readerSetupFailed:
    case Case::invalidConfiguration: return kReaderSetupMessage;
    case Case::readTimedOut:
      return "Tessaloom did not finish the iPhone read in time. Keep the iPhone connected and retry; if it happens "
             "again, check Read diagnostics.";
    case Case::deviceLocked: return "Unlock the iPhone, keep it connected, and try again.";
    case Case::trustApprovalRequired:
      return "Unlock the iPhone and tap Trust when it asks to trust this computer, then try again. If no Trust alert "
             "appears, reconnect the cable, or check that the usbmuxd service is running.";
    case Case::pairingRecordNeedsAttention:
      return "This computer's trust record for the iPhone needs renewing. Reconnect the iPhone, unlock it and tap "
             "Trust if asked, then retry. If no Trust alert appears, check that the usbmuxd service is running.";
    case Case::deviceUnavailable: return "Tessaloom could not find the configured iPhone. Reconnect it, then retry.";
    case Case::readChangedDuringCapture:
      return "The iPhone layout or installed apps changed during the read. Finish rearranging or installing apps, "
             "then retry.";
    case Case::deviceIdentityNeedsReview:
      return "The connected iPhone did not match the local reader setup. Check the configured device, model, and "
             "software version, then retry.";
    case Case::transportFailed:
      // At the pairing lookup the remedy is to approve trust, not to check the connection. With no
      // stage the comparison is false and the general sentence is used.
      if (stage_ == Stage::existingPairingLookup) {
        return "Tessaloom could not find this computer's trust record for the iPhone. Unlock the iPhone and tap "
               "Trust if asked; if no Trust alert appears, check that the usbmuxd service is running, then retry.";
      }
      return "The connection to an iPhone service failed. Check the connection and retry; if it happens again, "
             "check Read diagnostics.";
    case Case::malformedResponse:
      return "Tessaloom received a response it could not parse. Retry once; if it happens again, check Read "
             "diagnostics.";
    case Case::captureStorageFailed:
      return "Tessaloom could not save the capture securely. Check available storage; if the problem repeats, repair "
             "the current app build and check Read diagnostics.";
    case Case::unknownFailure:
    case Case::readFailed: return kUnknownFailureMessage;
    case Case::workerCrashed:
      return "Tessaloom's local reader stopped unexpectedly. Retry once; if it happens again, check Read "
             "diagnostics.";
    case Case::processLaunchFailed:
      return "Tessaloom could not start its local reader. Repair or reinstall the current app build, then retry.";
    case Case::missingCapture:
      return "Tessaloom finished without returning a capture. Retry once; if it happens again, check Read "
             "diagnostics.";
    case Case::invalidCapture:
      return "Tessaloom received a capture it could not read. Retry once; if it happens again, check Read "
             "diagnostics.";
    case Case::unexpectedDevice:
      return "The returned device does not match the locally configured model and software version.";
    case Case::evidenceFolderNotPrivate:
      return "Tessaloom cannot save a layout because its local capture folder is not private to your account. "
             "Install the corrected Tessaloom build, then retry. For a development build, rebuild from the "
             "configured checkout to repair folder access.";
  }
  // Covers a value outside the enum. The switch has no default, which lets a compiler warn when a
  // new case lacks a sentence.
  return kUnknownFailureMessage;
}

bool LiveCustomizationReadError::isWorkerSideFailure() const noexcept {
  switch (errorCase()) {
    // These five count whatever the stage, so a malformedResponse at a lockdown stage is put down
    // to the worker too.
    case Case::malformedResponse:
    case Case::workerCrashed:
    case Case::readFailed:
    case Case::missingCapture:
    case Case::invalidCapture: return true;
    // A missing stage is treated in opposite ways: transportFailed without one is not blamed on
    // the worker, while unknownFailure without one is. A readTimedOut never is, even at a worker
    // stage.
    case Case::transportFailed: return stage_ && isWorkerSideStage(*stage_);
    case Case::unknownFailure: return !stage_ || isWorkerSideStage(*stage_);
    default: return false;
  }
}

// The category alone does not identify the case, since several cases share one. For the connection
// failures it is the stage and code that tell them apart: "category=transport; stage=existing
// trusted session; native_code=-18" stands for trustApprovalRequired.
std::string LiveCustomizationReadError::diagnosticSummary() const {
  switch (errorCase()) {
    case Case::customerProvisioning: return "category=customer_selection; component=usb_read_binding";
    // The page number is left out, in keeping with the rule that this line holds no layout
    // content.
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
    // The exit code has its own key, so it cannot be mistaken for a device library code: exit code
    // 3 gives "category=worker_crashed; exit_code=3".
    case Case::workerCrashed: return "category=worker_crashed; exit_code=" + std::to_string(number_);
    case Case::invalidConfiguration:
      // The text can be appended unescaped because invalidConfiguration has already replaced
      // semicolons and line breaks. Without a known problem the key is omitted instead of left
      // blank.
      return setupProblem_ ? "category=configuration; setup=" + *setupProblem_ : "category=configuration";
    // The same line as missingPrerequisite with pythonRuntime gives, so the two cannot be told
    // apart from the diagnostic.
    case Case::processLaunchFailed: return "category=configuration; component=python_runtime";
    case Case::readFailed: return "category=unknown";
    case Case::missingCapture:
    case Case::invalidCapture: return "category=malformed_response";
    case Case::unexpectedDevice: return "category=configuration; component=device_identity_check";
    case Case::evidenceFolderNotPrivate: return "category=storage_not_private";
  }
  return "category=unknown";
}

// Returns a string literal, so nothing is allocated and the pointer stays valid after the error is
// gone. The owner's text comes from userMessage.
const char* LiveCustomizationReadError::what() const noexcept { return caseName(errorCase()); }

// Compares every payload field, including those unused by the case, which works because the
// factories leave them at their defaults. An empty optional equals only another empty one, so a
// readTimedOut with code -7 differs from one without a code.
bool LiveCustomizationReadError::operator==(const LiveCustomizationReadError& other) const noexcept {
  return errorCase() == other.errorCase() && stage_ == other.stage_ && nativeCode_ == other.nativeCode_ &&
         number_ == other.number_ && prerequisite_ == other.prerequisite_ && provisioning_ == other.provisioning_ &&
         setupProblem_ == other.setupProblem_;
}

// Supplies what() and the exception text of withoutPayload. The names are written out by hand, so
// a renamed enumerator needs its string changed here as well.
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
