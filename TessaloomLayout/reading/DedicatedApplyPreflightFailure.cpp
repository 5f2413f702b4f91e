/*
 * Translates between the apply worker's failure accounts, their wire text and the sentences the
 * owner reads, and sorts stored errors by what they say about the phone. A diagnostic's category
 * normally picks the sentence, but its stage and native code can override that when they show a
 * late or unreadable reply. The failure type fixes its full text when it is built. The functions
 * over stored errors rethrow them to learn their type and answer false or none for any type they
 * do not look for.
 */
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"

#include <initializer_list>
#include <string>

#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"

namespace tessaloom::reading {

using Category = DedicatedApplyPreflightCategory;

// The order must follow the enumeration. The category has no default constructor, so a list
// shorter than kCount does not compile.
const std::array<Category, Category::kCount> Category::all = {
    deviceUnavailable, deviceLocked, trustRequired,  pairingRecord,   timeout,
    transport,         stateChanged, deviceIdentity, internalFailure,
};

// The search goes through wireValue, so both directions share one table: "device_locked" gives
// deviceLocked, while "internalFailure" gives none because the wire text of that case is
// "internal".
std::optional<Category> Category::fromWireValue(std::string_view wire) noexcept {
  for (Category category : all) {
    if (wire == category.wireValue()) return category;
  }
  return std::nullopt;
}

// The switch has no default, so a compiler can warn when a new category lacks its text; the return
// after it only serves a value outside the enumeration.
const char* Category::wireValue() const noexcept {
  switch (value_) {
    case deviceUnavailable: return "device_unavailable";
    case deviceLocked: return "device_locked";
    case trustRequired: return "trust_required";
    case pairingRecord: return "pairing_record";
    case timeout: return "timeout";
    case transport: return "transport";
    case stateChanged: return "state_changed";
    case deviceIdentity: return "device_identity";
    case internalFailure: return "internal";
  }
  return "internal";
}

const char* Category::userSentence() const noexcept {
  switch (value_) {
    case deviceUnavailable:
      return "Tessaloom couldn\u2019t reach your iPhone. Connect it by USB and unlock it, then choose Apply again. "
             "Your draft is kept.";
    case deviceLocked:
      return "Your iPhone is locked. Unlock it, keep it connected, then choose Apply again. Your draft is kept.";
    case trustRequired:
      return "Your iPhone needs to trust this computer. Unlock it and tap Trust when asked, then choose Apply again. "
             "Your draft is kept.";
    case pairingRecord:
      return "Tessaloom couldn\u2019t check that your iPhone trusts this computer. Reconnect it, then choose Apply "
             "again. Your draft is kept, and no new pairing was created.";
    case timeout:
      return "Your iPhone didn\u2019t answer in time. Keep it connected and unlocked, then choose Apply again. Your "
             "draft is kept.";
    case transport:
      return "Tessaloom couldn\u2019t finish checking your iPhone. Connect and unlock it, make sure it trusts this "
             "computer, then choose Apply again. Your draft is kept.";
    // This sentence does not offer a plain retry or say that the draft is kept: the layout differs
    // from the one checked, so it sends the owner back to reading the phone first.
    case stateChanged:
      return "Your iPhone\u2019s layout changed during the final checks. Read your iPhone again and review its "
             "current layout before you Apply.";
    case deviceIdentity:
      return "The connected iPhone isn\u2019t the one this draft was read from. Connect that iPhone, then choose "
             "Apply again. Your draft is kept.";
    case internalFailure:
      return "Tessaloom couldn\u2019t complete a required check before Apply. If this keeps happening, check "
             "diagnostics and reinstall Tessaloom.";
  }
  return "";
}

namespace {

using Stage = LiveCustomizationReadStage;

// A missing code matches nothing, so a caller for which absence also counts must test for that
// itself.
bool codeIs(const std::optional<int64_t>& code, std::initializer_list<int64_t> codes) {
  if (!code) return false;
  for (int64_t candidate : codes) {
    if (*code == candidate) return true;
  }
  return false;
}

}  // namespace

bool isUnreadableReply(const DedicatedApplyPreflightDiagnostic& diagnostic) noexcept {
  // The identity check is let in beside transport because a garbled lockdown answer there says
  // nothing about which phone is connected. Any other category already names its own cause and is
  // left alone.
  if (diagnostic.category != Category::transport && diagnostic.category != Category::deviceIdentity) return false;
  if (!diagnostic.stage) return false;
  const std::optional<int64_t>& code = diagnostic.nativeCode;
  switch (*diagnostic.stage) {
    // Lockdown's own answers: its property-list error and its invalid response.
    case Stage::lockdownConnection:
    case Stage::trustedSession:
    case Stage::springBoardServiceStart:
    case Stage::installationProxyServiceStart:
    case Stage::deviceIdentity: return codeIs(code, {-3, -10});
    // SpringBoard's and the installation proxy's answers: the service's property-list
    // error; without a code, a reply that arrived but was refused when it was read.
    case Stage::iconStateRead:
    case Stage::metricsResponseReceive:
    // At these stages -2 or no code gives true, while -5 gives false and stays with the time-out
    // check. The lockdown stages above differ: without a code they give false.
    case Stage::inventoryBrowse: return !code || codeIs(code, {-2});
    // Validation works on a reply that has already arrived, so the code makes no difference here.
    case Stage::inventoryValidation: return true;
    default: return false;
  }
}

// An account whose category is already "timeout" gives false here, yet ends with the same sentence
// through its category.
bool isReplyTimeOut(const DedicatedApplyPreflightDiagnostic& diagnostic) noexcept {
  return diagnostic.category == Category::transport && isServiceReplyTimeOut(diagnostic.stage, diagnostic.nativeCode);
}

// The special cases come before the category's own sentence. For example, deviceIdentity at
// lockdownConnection with code -3 yields the unreadable-reply text, not the claim that a different
// iPhone is connected. Every result points to a string literal, so it stays valid and nobody frees
// it.
const char* preflightFailureSentence(const DedicatedApplyPreflightDiagnostic& diagnostic) noexcept {
  if (isReplyTimeOut(diagnostic)) return Category(Category::timeout).userSentence();
  if (isUnreadableReply(diagnostic)) {
    return "Your iPhone sent a reply Tessaloom couldn\u2019t read. Keep it connected and unlocked, then choose "
           "Apply again. Your draft is kept.";
  }
  return diagnostic.category.userSentence();
}

// The text is composed once and stored, so what() can hand out a pointer without allocating; that
// pointer lives as long as the error object.
DedicatedApplyPreflightFailure::DedicatedApplyPreflightFailure(DedicatedApplyPreflightDiagnostic diagnostic)
    : diagnostic_(diagnostic),
      description_(std::string(preflightFailureSentence(diagnostic)) + " No change was made to your iPhone.") {}

// Absent parts are left out together with their separator: deviceLocked with no stage and code -5
// gives "category=device_locked; native_code=-5".
std::string readFailureReceiptLine(const DedicatedApplyPreflightDiagnostic& diagnostic) {
  std::string line = std::string("category=") + diagnostic.category.wireValue();
  if (diagnostic.stage) line += std::string("; stage=") + rawValue(*diagnostic.stage);
  if (diagnostic.nativeCode) line += "; native_code=" + std::to_string(*diagnostic.nativeCode);
  return line;
}

bool isDeviceUnreachableBridgeError(const std::exception& error) noexcept {
  // The cast to a pointer yields null for an unrelated type instead of throwing, which a noexcept
  // function could not let out.
  const auto* bridge = dynamic_cast<const DedicatedLayoutBridgeError*>(&error);
  if (bridge == nullptr) return false;
  const auto errorCase = bridge->errorCase();
  return errorCase == DedicatedLayoutBridgeError::Case::processFailed ||
         errorCase == DedicatedLayoutBridgeError::Case::timedOut;
}

bool isDeviceUnreachableBridgeError(const std::exception_ptr& error) noexcept {
  // Rethrowing an empty pointer is not allowed, so it must be answered before the try block.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    return isDeviceUnreachableBridgeError(thrown);
  } catch (...) {
    return false;
  }
}

// The diagnostic is returned by value, so it outlives the error it was taken from.
std::optional<DedicatedApplyPreflightDiagnostic> workerFailureDiagnostic(const std::exception_ptr& error) noexcept {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const DedicatedApplyPreflightFailure& failure) {
    return failure.diagnostic();
  } catch (const DedicatedLayoutBridgeError& bridge) {
    return bridge.diagnostic();
  } catch (...) {
  }
  return std::nullopt;
}

bool isWriteUncertainBridgeError(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const DedicatedLayoutBridgeError& bridge) {
    using Case = DedicatedLayoutBridgeError::Case;
    // processFailed and timedOut also count as an unreachable phone above, so one error can
    // satisfy both questions. A DedicatedApplyPreflightFailure is a different type and gives
    // false, in keeping with its promise that nothing was changed.
    switch (bridge.errorCase()) {
      case Case::processFailed:
      case Case::timedOut:
      case Case::invalidResponse:
      case Case::setterResultUncertainAfterInvocation: return true;
      // A case added to the error later lands here and counts as certain until it is listed above.
      default: return false;
    }
  } catch (...) {
    return false;
  }
}

}  // namespace tessaloom::reading
