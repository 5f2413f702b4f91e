// The apply worker's own account of why it stopped before writing: its category (with
// the wire value the worker sends), the stage and the device library's code, the error
// that carries it to the owner, and the one-line summary kept in the Apply diagnostics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::reading {

// Why the apply worker stopped before writing. Compares and switches like the enumeration
// it wraps: `category == DedicatedApplyPreflightCategory::deviceLocked`.
class DedicatedApplyPreflightCategory {
 public:
  enum Value : uint8_t {
    deviceUnavailable,
    deviceLocked,
    trustRequired,
    pairingRecord,
    timeout,
    transport,
    stateChanged,
    deviceIdentity,
    internalFailure,
  };
  static constexpr size_t kCount = 9;
  // Every category, in declaration order.
  static const std::array<DedicatedApplyPreflightCategory, kCount> all;

  constexpr DedicatedApplyPreflightCategory(Value value) noexcept : value_(value) {}
  constexpr operator Value() const noexcept { return value_; }

  // The case for an exact, case-sensitive match of a wire value; none for any other text.
  static std::optional<DedicatedApplyPreflightCategory> fromWireValue(std::string_view wire) noexcept;

  // What the worker sends, e.g. "device_locked"; "internal" for internalFailure.
  const char* wireValue() const noexcept;
  // The owner-facing sentence of the category.
  const char* userSentence() const noexcept;

 private:
  Value value_;
};

// What the worker reported with its preflight failure.
struct DedicatedApplyPreflightDiagnostic {
  DedicatedApplyPreflightCategory category = DedicatedApplyPreflightCategory::internalFailure;
  std::optional<LiveCustomizationReadStage> stage;
  std::optional<int64_t> nativeCode;

  bool operator==(const DedicatedApplyPreflightDiagnostic& other) const noexcept {
    return category == other.category && stage == other.stage && nativeCode == other.nativeCode;
  }
};

// Whether the worker's account shows a phone that answered with a reply that could not be
// read: a transport failure (or one at the identity check) whose stage reads a reply of
// lockdown, SpringBoard or the installation proxy and whose native code is that library's
// property-list error (lockdown's -3 and its invalid response -10; -2 of the others), or
// which has no code at a stage whose reply was refused when it was read.
bool isUnreadableReply(const DedicatedApplyPreflightDiagnostic& diagnostic) noexcept;

// Whether the worker's account shows a phone that did not answer in time at a step whose
// library reports that with a code of its own rather than the time-out code the category
// "timeout" is given for: a SpringBoard reply (the icon state or the metrics) with the
// property-list service's receive time-out (-5), Browse with the installation proxy's (-6).
// The worker gives these the category "timeout" itself; an account that says "transport"
// for them is told the same way.
bool isReplyTimeOut(const DedicatedApplyPreflightDiagnostic& diagnostic) noexcept;

// The owner's sentence for the worker's account: the category's sentence; for a reply that
// did not come in time the sentence of the category "timeout"; for an unreadable reply
// "Your iPhone sent a reply Tessaloom couldn’t read. …".
const char* preflightFailureSentence(const DedicatedApplyPreflightDiagnostic& diagnostic) noexcept;

// The worker stopped before writing and said why. `what()` is preflightFailureSentence
// followed by " No change was made to your iPhone."
class DedicatedApplyPreflightFailure : public DomainError<> {
 public:
  explicit DedicatedApplyPreflightFailure(DedicatedApplyPreflightDiagnostic diagnostic);

  const DedicatedApplyPreflightDiagnostic& diagnostic() const noexcept { return diagnostic_; }
  const std::string& errorDescription() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const DedicatedApplyPreflightFailure& other) const noexcept {
    return diagnostic_ == other.diagnostic_;
  }

 private:
  DedicatedApplyPreflightDiagnostic diagnostic_;
  std::string description_;
};

// "category=<wire>", then "stage=<stage wire value>" and "native_code=<decimal>" when
// present, joined with "; ".
std::string readFailureReceiptLine(const DedicatedApplyPreflightDiagnostic& diagnostic);

// True exactly for a DedicatedLayoutBridgeError whose case is processFailed or timedOut.
bool isDeviceUnreachableBridgeError(const std::exception& error) noexcept;
// The same for a stored error; false for none.
bool isDeviceUnreachableBridgeError(const std::exception_ptr& error) noexcept;

// The worker's own account of a stored error: the diagnostic of a
// DedicatedApplyPreflightFailure, or of a DedicatedLayoutBridgeError processFailed read
// that carries one; none for anything else.
std::optional<DedicatedApplyPreflightDiagnostic> workerFailureDiagnostic(const std::exception_ptr& error) noexcept;

// True exactly for a stored DedicatedLayoutBridgeError whose case leaves it open whether a
// write reached the phone: processFailed, timedOut, invalidResponse or
// setterResultUncertainAfterInvocation. The phone may still show such a write a moment later.
bool isWriteUncertainBridgeError(const std::exception_ptr& error) noexcept;

}  // namespace tessaloom::reading

template <>
struct std::hash<tessaloom::reading::DedicatedApplyPreflightCategory> {
  size_t operator()(tessaloom::reading::DedicatedApplyPreflightCategory category) const noexcept {
    return std::hash<int>{}(static_cast<int>(category));
  }
};
