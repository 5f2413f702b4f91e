/*
 * Turns the errors of the apply step into text: a fixed sentence for the owner and a case name
 * spelled as in the code. Sentences are chosen by case, except that a state mismatch picks its own
 * by the reason held in the error. The reasons also convert back from their names, by trying each
 * one against the function that writes them. The texts are string literals, so the returned
 * pointers need no freeing and stay valid after the error object is gone.
 */
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"

#include <array>
#include <stdexcept>

namespace tessaloom::reading {

namespace {

using Reason = ApplyStateMismatchReason;

// Only reasons listed here can be parsed back from text, so a new enumerator needs an entry as
// well as a name in rawValue. Raising the size without adding an entry leaves a zero slot, which
// equals homeScreen.
constexpr std::array<Reason, 5> kAllReasons = {
    Reason::homeScreen,        Reason::screenGeometry, Reason::installedApps,
    Reason::inventoryEvidence, Reason::captureBinding,
};

// Every sentence ends with " No change was made to your iPhone. Read your iPhone again
// before you try again."
const char* stateMismatchSentence(Reason reason) noexcept {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a missing one.
  switch (reason) {
    case Reason::homeScreen:
      return "The iPhone Home Screen no longer matches the read used for this draft. No change was made to your "
             "iPhone. Read your iPhone again before you try again.";
    case Reason::screenGeometry:
      return "The iPhone screen or folder geometry changed, so this draft's positions cannot be applied safely. No "
             "change was made to your iPhone. Read your iPhone again before you try again.";
    case Reason::installedApps:
      return "The installed apps or their required records changed, so this draft cannot be applied safely. No "
             "change was made to your iPhone. Read your iPhone again before you try again.";
    case Reason::inventoryEvidence:
      return "The fresh app-inventory evidence changed and could not be verified safely. No change was made to "
             "your iPhone. Read your iPhone again before you try again.";
    case Reason::captureBinding:
      return "This Apply could not be matched safely to the draft's iPhone read. No change was made to your "
             "iPhone. Read your iPhone again before you try again.";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer; it then reads
  // as homeScreen does.
  return "The iPhone Home Screen no longer matches the read used for this draft. No change was made to your "
         "iPhone. Read your iPhone again before you try again.";
}

}  // namespace

const char* rawValue(ApplyStateMismatchReason reason) {
  switch (reason) {
    case Reason::homeScreen: return "homeScreen";
    case Reason::screenGeometry: return "screenGeometry";
    case Reason::installedApps: return "installedApps";
    case Reason::inventoryEvidence: return "inventoryEvidence";
    case Reason::captureBinding: return "captureBinding";
  }
  return "";
}

// For example "screenGeometry" fails against homeScreen and matches the second entry, while
// "ScreenGeometry" runs through the whole array and gives none.
std::optional<ApplyStateMismatchReason> applyStateMismatchReasonFromRaw(std::string_view raw) {
  for (Reason reason : kAllReasons) {
    if (raw == rawValue(reason)) return reason;
  }
  return std::nullopt;
}

// The base is built first, then the case is checked. Without the check, a state mismatch made here
// would keep the member's default and report homeScreen as its reason. The std::invalid_argument
// is an unrelated type, so a handler for DedicatedLayoutBridgeError does not catch it.
DedicatedLayoutBridgeError::DedicatedLayoutBridgeError(Case errorCase) : DomainError(errorCase) {
  if (errorCase == Case::stateMismatch) {
    throw std::invalid_argument("DedicatedLayoutBridgeError::stateMismatch needs a reason");
  }
}

const char* DedicatedLayoutBridgeError::errorDescription() const noexcept {
  switch (errorCase()) {
    case Case::stateMismatch: return stateMismatchSentence(reason_);
    case Case::invalidSetup:
      return "Tessaloom couldn\u2019t prepare its private files for your iPhone. Check that your computer has free "
             "disk space, then try again. If it keeps happening, quit and reopen Tessaloom.";
    case Case::busy:
      return "The iPhone service is busy. Wait for the current operation to finish before trying Apply again.";
    // Both cases read the same to the owner, and a diagnostic attached to processFailed does not
    // alter the sentence; caseName still tells the two apart.
    case Case::processFailed:
    case Case::timedOut:
      return "Tessaloom couldn\u2019t reach your iPhone. Connect and unlock it, make sure it trusts this computer, "
             "then try again.";
    case Case::invalidResponse:
      return "Tessaloom got an unexpected response from your iPhone. Choose Apply again. No write was made.";
    case Case::collateralChange:
      return "This draft could not be checked safely against your iPhone. No change was made to your iPhone.";
    case Case::setterResultUncertainAfterInvocation:
      return "Your iPhone received the change, but Tessaloom couldn\u2019t confirm the result.";
    case Case::folderIdentityUnresolved:
      return "This folder change cannot be matched safely because the captured folder records do not distinguish "
             "the existing folder from a new or removed one.";
    case Case::pinnedSourceChanged:
      return "Tessaloom\u2019s own files failed their integrity check, so it didn\u2019t contact your iPhone. Quit "
             "Tessaloom and reinstall the current app build, then choose Apply again. No change was made to your "
             "iPhone.";
    case Case::approvalAlreadySpent:
      return "Tessaloom already tried to send this change to your iPhone once and doesn\u2019t try the same change "
             "twice. Read your iPhone again, then choose Apply. Your draft is kept.";
  }
  return "Tessaloom couldn\u2019t complete Apply.";
}

const char* caseName(DedicatedLayoutBridgeError::Case errorCase) noexcept {
  using C = DedicatedLayoutBridgeError::Case;
  switch (errorCase) {
    case C::stateMismatch: return "stateMismatch";
    case C::invalidSetup: return "invalidSetup";
    case C::busy: return "busy";
    case C::processFailed: return "processFailed";
    case C::timedOut: return "timedOut";
    case C::invalidResponse: return "invalidResponse";
    case C::collateralChange: return "collateralChange";
    case C::setterResultUncertainAfterInvocation: return "setterResultUncertainAfterInvocation";
    case C::folderIdentityUnresolved: return "folderIdentityUnresolved";
    case C::pinnedSourceChanged: return "pinnedSourceChanged";
    case C::approvalAlreadySpent: return "approvalAlreadySpent";
  }
  return "unknown";
}

}  // namespace tessaloom::reading
