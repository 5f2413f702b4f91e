/*
 * Turns the end of an iPhone Apply into sentences for the owner and into JSON records for the AI
 * client. An error arrives as a std::exception_ptr, is rethrown to find its type and goes to the
 * helper for that type; one without a sentence of its own ends at a general text. A verified write
 * has its own message and summary. The record builders describe a write as started, finished or
 * refused, with shared key names for the facts they have in common. No state is kept between
 * calls, so the caller passes the operation ID, the check and any cancellation report each time.
 */
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"

#include <string>
#include <utility>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/AppOrderLayoutEncoderError.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"
#include "TessaloomLayout/reading/LiveCustomizationInventoryError.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "TessaloomLayout/stores/RecentReadRestore.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::workspace {

// --- Failure sentences ---

namespace {

// Begins with a space because it is appended to a finished sentence. Sentences that already
// contain these words must not get it as well.
constexpr const char* kNoWrite = " No iPhone write was made.";
// Also the last resort of workspaceApplyFailureMessage, used for a null error and for an error
// whose text is not meant for the owner, so it must stay true of any of them.
constexpr const char* kChecksFailed =
    "This draft didn\u2019t pass the checks for your iPhone. Review the draft, then choose Apply again. No write was "
    "made.";
constexpr const char* kNoChange = "There is no iPhone change to apply.";
constexpr const char* kCancelledBeforeWriting = "The change was cancelled before writing.";
// After its leading space this text equals kDenial in workspaceApplyFailureMessageBesideOpenWrite,
// which finds it by exact match. Change the wording in both places, and at the start of
// kDeviceUnreachable, or the replacement silently stops working.
constexpr const char* kNoChangeMade = " No change was made to your iPhone.";
constexpr const char* kDeviceUnreachable =
    "No change was made to your iPhone. Connect and unlock it, make sure it trusts this computer, then choose Apply "
    "again. Your draft is kept.";

// The sentence of a worker run that stopped before writing: the worker's own account
// when it gave one (a read that stopped says why as an Apply does), the phone that did
// not answer within the worker's time, or, for a worker that ended without an account,
// the general sentence of a phone that could not be reached.
std::optional<std::string> workerRunSentence(const reading::DedicatedLayoutBridgeError& error) {
  using Case = reading::DedicatedLayoutBridgeError::Case;
  switch (error.errorCase()) {
    case Case::processFailed:
      if (const auto& diagnostic = error.diagnostic()) {
        return std::string(reading::preflightFailureSentence(*diagnostic)) + kNoChangeMade;
      }
      return kDeviceUnreachable;
    // A timeout is worded through the timeout category, so it reads the same as a diagnosed one
    // although this path looks at no diagnostic.
    case Case::timedOut:
      return std::string(reading::DedicatedApplyPreflightCategory(reading::DedicatedApplyPreflightCategory::timeout)
                             .userSentence()) +
             kNoChangeMade;
    // An empty result sends the caller on to the error's own errorDescription().
    default: return std::nullopt;
  }
}

// The sentence of an Apply recovery refusal; none for the cases that end at the checks
// sentence.
std::optional<std::string> recoverySentence(const model::ApplyRecoveryError& error) {
  using Case = model::ApplyRecoveryError::Case;
  switch (error.errorCase()) {
    case Case::iOSVersionNotSupported:
      // The platform's message for this version comes first and the fixed sentence stands in when
      // it has none. Either way kNoWrite closes the text.
      return model::PlatformSupport::applyMinimumOSMessage(error.osVersion())
                 .value_or("This iOS version isn't supported for Apply.") +
             kNoWrite;
    case Case::untestedIOSNotAcknowledged:
      return model::PlatformSupport::untestedIOSMessage(error.osVersion()).value_or("") +
             " Apply was not confirmed for it." + kNoWrite;
    case Case::busy:
      return "The iPhone Apply service is busy. Wait for the current operation to finish before trying again.";
    case Case::unsupportedTransport:
      return std::string("This draft is outside the validated Apply profile for this iPhone.") + kNoWrite;
    case Case::wrongDevice:
      return "The connected iPhone isn\u2019t the one this draft was read from. Connect that iPhone, then choose "
             "Apply again. No iPhone write was made.";
    case Case::staleState:
      return "Your iPhone\u2019s layout changed since this draft was read. Read your iPhone again before you Apply. "
             "No iPhone write was made.";
    case Case::recoveryNotDurable:
      return "Tessaloom couldn\u2019t save a safety copy of your iPhone\u2019s current layout, so it didn\u2019t "
             "write anything. Check that your computer has free disk space, then choose Apply again.";
    case Case::currentSessionUnresolved:
      return "Tessaloom couldn\u2019t confirm an earlier change to your iPhone. Read your iPhone again to see its "
             "current layout before you Apply. No iPhone write was made.";
    case Case::noChanges: return kNoChange;
    case Case::unsupportedDraftOperation: return "This draft includes an iPhone edit that is not supported yet.";
    case Case::blankHomePageTarget:
      return "Populate or explicitly delete every blank Home Screen page before Apply. Your draft and Undo history "
             "are kept.";
    case Case::initialReadMissing:
      return "The accepted Read's saved baseline is unavailable. Read your iPhone again before Apply. No iPhone "
             "write was made.";
    case Case::freshReadRequired:
      return "To apply this change beside the App Bank, Tessaloom needs a new Read of your iPhone. Read your "
             "iPhone again, then choose Apply. Your draft is kept.";
    case Case::unanchoredCapturedWidgets:
      return "Tessaloom can\u2019t tell exactly where some widgets on your Home Screen are, so it can\u2019t apply "
             "this layout. Moving those widgets on your iPhone and reading it again may help. No iPhone write was "
             "made.";
    // These cases leave the switch without a sentence. The caller then falls through to
    // kChecksFailed, because a handler that has already matched does not pass the error on to the
    // later ones.
    case Case::recoveryLimitationsNotAccepted:
    case Case::invalidState:
    case Case::contentChanged:
    case Case::initialReadInventoryUnavailable: break;
  }
  return std::nullopt;
}

// Unlike recoverySentence, this gives a text for every case: the ones that only break out of the
// switch use the encoder's what(), so the caller needs no fallback.
std::string returnedOrderSentence(const reading::ReturnedOrderDraftEncoderError& error) {
  using Case = reading::ReturnedOrderDraftEncoderError::Case;
  switch (error.errorCase()) {
    case Case::folderPageLimitExceeded:
      // The limit comes from the error rather than from a constant. A maximum of 15, for example,
      // reads "iPhone folders can have at most 15 pages."
      return "iPhone folders can have at most " + std::to_string(error.maximum()) + " pages.";
    case Case::bankNotEmpty: return "Place every Bank item on a Home Screen before Apply.";
    case Case::inventoryRequiresValidation:
      return "Adding installed apps to the Home Screen has not been validated for this iPhone Apply.";
    case Case::unresolvedPageChanged: return "This page contains an unreadable item. Keep it unchanged before Apply.";
    case Case::unknownPageChanged: return "This page contains an unrecognized item. Keep it unchanged before Apply.";
    case Case::noDeviceChanges: return kNoChange;
    case Case::staleSource:
    case Case::invalidDraft:
    case Case::unsupportedDefinition:
    case Case::newFolderOpaqueState:
    case Case::sparsePlacement: break;
  }
  return error.what();  // the encoder's own description
}

// Only the cases an owner can act on in the editor are reworded. The default branch lets any
// further case through to the encoder's own text, so a new case compiles without a sentence here.
std::string richerSentence(const editor::RicherLayoutDraftEncoderError& error) {
  using Case = editor::RicherLayoutDraftEncoderError::Case;
  switch (error.errorCase()) {
    case Case::pageTopologyChanged:
      return "Keep at least one Home Screen page and stay within the supported page limit.";
    case Case::unsupportedWidgetPlacement:
      return "Move one small widget on its current page, with only apps beside it. Apply app edits separately. Read "
             "the iPhone again before editing a different widget.";
    case Case::unsupportedSparseFolderSlots:
      return "Fill each folder page from its first slot before Apply. Empty slots between apps are not supported on "
             "this iPhone.";
    default: break;
  }
  return error.what();  // the encoder's own description
}

}  // namespace

// Tells whether the failure means that the phone's state has moved on from the Read behind the
// draft. The error must not be null, since std::rethrow_exception requires a real exception;
// failWrite tests for that before calling.
bool workspaceApplyNeedsFreshRead(const std::exception_ptr& error) {
  // A worker diagnostic decides alone. If it names another category, the answer is false and the
  // exception type below is not consulted.
  if (const auto diagnostic = reading::workerFailureDiagnostic(error)) {
    return diagnostic->category == reading::DedicatedApplyPreflightCategory::stateChanged;
  }
  try {
    std::rethrow_exception(error);
  } catch (const reading::DedicatedLayoutBridgeError& bridgeError) {
    // A spent approval counts like a state mismatch: both ask for a new Read before the next
    // Apply.
    return bridgeError.errorCase() == reading::DedicatedLayoutBridgeError::Case::stateMismatch ||
           bridgeError.errorCase() == reading::DedicatedLayoutBridgeError::Case::approvalAlreadySpent;
  } catch (const model::ApplyRecoveryError& refusal) {
    return refusal.errorCase() == model::ApplyRecoveryError::Case::staleState ||
           refusal.errorCase() == model::ApplyRecoveryError::Case::freshReadRequired;
  } catch (...) {
  }
  // Reached by any exception type not handled above, so an unknown failure does not by itself
  // demand a new Read.
  return false;
}

// Rewords a failure for the time when an earlier write is still unconfirmed. It takes the ordinary
// message and swaps one sentence, so the advice around that sentence stays the same as for any
// other Apply.
std::string workspaceApplyFailureMessageBesideOpenWrite(const std::exception_ptr& error) {
  // An earlier write may have changed the phone: this Apply only wrote nothing more.
  static constexpr std::string_view kDenial = "No change was made to your iPhone.";
  static constexpr std::string_view kNothingMore =
      "Nothing more was written to your iPhone, and your last change is still unconfirmed.";
  std::string message = workspaceApplyFailureMessage(error);
  // Each search resumes after the inserted text, so the replacement is never scanned again. With
  // kDeviceUnreachable the match is at 0, its 34 characters become 83, and the next search starts
  // at 83. A message without the sentence comes back unchanged.
  for (size_t at = message.find(kDenial); at != std::string::npos;
       at = message.find(kDenial, at + kNothingMore.size())) {
    message.replace(at, kDenial.size(), kNothingMore);
  }
  return message;
}

// The type of the exception selects the text. Handlers are tried from top to bottom and the first
// match wins, so a handler for a derived type has to stand above one for its base.
std::string workspaceApplyFailureMessage(const std::exception_ptr& error) {
  // Must come before the rethrow, because std::rethrow_exception may not be given a null pointer.
  if (!error) return kChecksFailed;
  try {
    std::rethrow_exception(error);
  } catch (const reading::DedicatedApplyPreflightFailure& failure) {
    return failure.errorDescription();
  } catch (const model::ApplyRecoveryError& refusal) {
    // A refusal without a sentence leaves the try block here and ends at the final return.
    if (auto sentence = recoverySentence(refusal)) return std::move(*sentence);
  } catch (const model::WidgetAnchorRefusal& refusal) {
    return refusal.message + kNoWrite;
  } catch (const reading::ReturnedOrderDraftEncoderError& refusal) {
    return returnedOrderSentence(refusal);
  } catch (const editor::RicherLayoutDraftEncoderError& refusal) {
    return richerSentence(refusal);
  } catch (const exec::Cancelled&) {
    return kCancelledBeforeWriting;
  } catch (const reading::DedicatedLayoutBridgeError& bridgeError) {
    // The sentence built from the worker's run goes first, as it can name the cause from the
    // diagnostic. The other bridge cases use the error's description.
    if (auto sentence = workerRunSentence(bridgeError)) return std::move(*sentence);
    return bridgeError.errorDescription();
  }
  // The errors whose text is written for the owner give that text; any other error's text
  // is for logs and is not shown.
  catch (const stores::RecoverySnapshotStoreError& storeError) {
    return storeError.what();
  } catch (const reading::LiveCustomizationReadError& readError) {
    return readError.userMessage();
  } catch (const reading::LiveCustomizationInventoryError& inventoryError) {
    return inventoryError.what();
  } catch (const reading::InstalledAppInventoryAugmentationError& augmentationError) {
    return augmentationError.what();
  } catch (const reading::CustomerProvisioningError& provisioningError) {
    return provisioningError.errorDescription();
  } catch (const model::InstalledAppInventoryImportError& importError) {
    return importError.description();
  } catch (const model::SpringBoardImportError& importError) {
    return importError.description();
  } catch (const encoders::AppOrderLayoutEncoderError& encoderError) {
    return encoderError.what();
  } catch (const stores::DraftSnapshotStoreError& storeError) {
    return std::string(storeError.description());
  } catch (const stores::RecentReadRestoreError& restoreError) {
    return std::string(restoreError.description());
  } catch (...) {
  }
  // Two paths lead here: the catch-all handler, and an ApplyRecoveryError for which
  // recoverySentence had nothing to say.
  return kChecksFailed;
}

// --- Verified write ---

VerifiedWriteTexts verifiedWriteTexts(bool folderNameOnly) {
  // Appended to both long messages, but not to the short summaries that finishWrite shows
  // separately.
  const std::string kept = "Your draft and Undo history were kept. Review another edit to Apply it.";
  // A renamed folder is confirmed by its returned name alone, so this text must not claim that
  // positions were checked. The other text speaks of the order of the apps.
  if (folderNameOnly) {
    return {"Returned folder name verified on iPhone. Original positions are not verified by returned order. " + kept,
            "Folder name verified on iPhone."};
  }
  return {"Your iPhone accepted the change and reported its apps in the expected order. " + kept,
          "Applied successfully. Device readback matched the expected state."};
}

// --- Write-outcome records ---

namespace {

// These strings are values in the AI client's record, so they are a contract with its reader:
// changing one changes what the client has to match. internalFailure, and any value outside the
// listed cases, gives "internal".
const char* preflightCategoryName(reading::DedicatedApplyPreflightCategory category) {
  using Category = reading::DedicatedApplyPreflightCategory;
  switch (category) {
    case Category::deviceUnavailable: return "device_unavailable";
    case Category::deviceLocked: return "device_locked";
    case Category::trustRequired: return "trust_required";
    case Category::pairingRecord: return "pairing_record";
    case Category::timeout: return "timeout";
    case Category::transport: return "transport";
    case Category::stateChanged: return "state_changed";
    case Category::deviceIdentity: return "device_identity";
    case Category::internalFailure: break;
  }
  return "internal";
}

// Keeps all four keys present for every diagnostic and writes null for a missing stage or code, so
// a reader can tell "not known" from a key it does not recognise.
agent::JSONValue preflightDiagnostic(const reading::DedicatedApplyPreflightDiagnostic& diagnostic) {
  agent::JSONObject object;
  object.emplace("category", preflightCategoryName(diagnostic.category));
  // The explicit JSONValue gives both arms of the conditional a common type; a bare string and
  // nullptr would not serve as a pair that yields a JSON value.
  object.emplace("stage", diagnostic.stage ? agent::JSONValue(reading::rawValue(*diagnostic.stage)) : nullptr);
  object.emplace("nativeCode", diagnostic.nativeCode ? agent::JSONValue::integer(*diagnostic.nativeCode) : nullptr);
  object.emplace("summary", reading::readFailureReceiptLine(diagnostic));
  return object;
}

}  // namespace

// The first record of a write, in place before the task runs. writeInvoked is null because nobody
// can say yet, whereas a refusal later sets it to false.
agent::JSONValue writeStartedOutcome(const crypto::Uuid& operationID) {
  return agent::JSONObject{
      {"operationID", operationID.text()}, {"outcome", "inProgress"},
      {"packedCheck", "notRun"},           {"writeInvoked", nullptr},
      {"cancellationRequest", nullptr},    {"safeNextStep", "Poll get_status.writeOutcome until writing is false."},
  };
}

agent::JSONValue writeFinishedOutcome(const apply::ApplyRecoveryOutcome& outcome, const crypto::Uuid& operationID,
                                      const std::optional<apply::LayoutWriteCheck>& check, bool requiresFreshRead,
                                      const std::optional<AgentCancellationReport>& cancellation) {
  using Check = apply::LayoutWriteCheck;
  // Only returnedStateVerified counts as success and every other kind is reported as
  // recoveryRequired. finishWrite branches on the recoveryRequired kind instead, so a new kind
  // would need a decision in both places.
  const bool verified = outcome.kind == apply::ApplyRecoveryOutcome::Kind::returnedStateVerified;
  // Without a check the record says so instead of guessing: the reason is evidenceUnavailable, the
  // attempts are 0, and stage, writeInvoked and recoverySnapshotID are null. With a check,
  // writeInvoked still has three values: true, false, or null when the check itself does not know.
  // The null must survive, since turning it into false would claim that nothing was sent.
  agent::JSONObject object{
      {"operationID", operationID.text()},
      {"outcome", verified ? "verified" : "recoveryRequired"},
      {"stage", check ? agent::JSONValue(Check::rawValue(check->stage)) : nullptr},
      {"reason", check ? agent::JSONValue(Check::rawValue(check->reason)) : "evidenceUnavailable"},
      {"packedCheck", check ? agent::JSONValue(Check::rawValue(check->packedResult)) : "notRun"},
      {"readbackAttempts", agent::JSONValue::integer(check ? check->readbackAttempts : 0)},
      {"transportReturned", check && check->transportReturned},
      {"writeInvoked", check && check->writeInvoked ? agent::JSONValue(*check->writeInvoked) : nullptr},
      {"recoverySnapshotID", check ? agent::JSONValue(check->recoverySnapshotID.text()) : nullptr},
      {"recoverySnapshotSaved", check.has_value()},
      {"requiresFreshRead", requiresFreshRead},
      {"verificationScope", "returnedRecordsOnly; physical positions and gaps are not verified"},
      {"safeNextStep", verified ? "Review the phone's physical positions; follow current session guidance before "
                                  "another write."
                                : "Do not retry or Restore automatically. Inspect get_recovery_state and review the "
                                  "uncertain result before a fresh Read."},
  };
  // The key is left out when no cancellation was requested, unlike the started record, which
  // carries it as null. A reader should treat the two alike.
  if (cancellation) object.emplace("cancellationRequest", cancellation->json());
  return object;
}

agent::JSONValue writeRefusedOutcome(const crypto::Uuid& operationID, const std::string& reason, bool requiresFreshRead,
                                     const std::optional<AgentCancellationReport>& cancellation,
                                     const std::exception_ptr& error) {
  // Describes an Apply that ended with an error instead of an outcome. The stage is fixed at
  // preDispatch and writeInvoked is a plain false, while recoverySnapshotSaved stays null because
  // this function is told nothing about a snapshot.
  agent::JSONObject object{
      {"operationID", operationID.text()},
      {"outcome", "noWrite"},
      {"stage", "preDispatch"},
      {"reason", reason},
      {"packedCheck", "notRun"},
      {"transportReturned", false},
      {"writeInvoked", false},
      {"recoverySnapshotSaved", nullptr},
      {"requiresFreshRead", requiresFreshRead},
      {"safeNextStep", "Review the refusal before preparing another Apply."},
  };
  // A recorded requester takes precedence. Only when there is none, yet the error is a
  // cancellation, does the record name an unknown source, so the cancelled task still shows up as
  // cancelled.
  if (cancellation) {
    object.emplace("cancellationRequest", cancellation->json());
  } else if (exec::isCancellation(error)) {
    const AgentCancellationReport unrecorded{AgentCancellationReport::Source::unknown,
                                             "The write task was cancelled, but its requester was not recorded."};
    object.emplace("cancellationRequest", unrecorded.json());
  }
  // Added only for an error that carries a worker diagnostic. For other errors the reason text is
  // the only account of the cause.
  if (auto diagnostic = reading::workerFailureDiagnostic(error))
    object.emplace("preflightDiagnostic", preflightDiagnostic(*diagnostic));
  return object;
}

}  // namespace tessaloom::workspace
