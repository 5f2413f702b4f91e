// The bookkeeping of one write and its read-back, and the small values an Apply reports
// while it runs and when it ends: the outcome, the progress phases, the owner's consent
// and how far writing to a device has been validated. Plain immutable values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/crypto/Uuid.h"

namespace tessaloom::apply {

// One write as the coordinator keeps it in `lastWriteCheck`.
struct LayoutWriteCheck {
  // The raw value of every case of the three enumerations is its name; fromRaw is an
  // exact, case-sensitive match and answers none for anything else.
  enum class PackedResult { notRun, matched, mismatched, failed };
  enum class Stage { dispatch, readback, confirmation, receipt, complete };
  enum class Reason {
    pending,
    dispatchUncertain,
    readbackFailed,
    originalStatePersisted,
    unexpectedState,
    identityOrMetricsChanged,
    confirmationChanged,
    confirmationFailed,
    interruptedAfterConfirmation,
    receiptResolutionFailed,
    verified,
  };

  crypto::Uuid recoverySnapshotID;
  PackedResult packedResult = PackedResult::notRun;
  Stage stage = Stage::dispatch;
  Reason reason = Reason::pending;
  int64_t readbackAttempts = 0;
  bool transportReturned = false;
  std::optional<bool> writeInvoked;  // absent when the transport could not tell
  bool lateConfirmation = false;

  // A check that has not dispatched yet: notRun, dispatch, pending, no read-back, nothing
  // returned, invocation unknown, no late confirmation.
  static LayoutWriteCheck started(const crypto::Uuid& recoverySnapshotID) {
    LayoutWriteCheck check;
    check.recoverySnapshotID = recoverySnapshotID;
    return check;
  }

  static std::string_view rawValue(PackedResult value);
  static std::string_view rawValue(Stage value);
  static std::string_view rawValue(Reason value);
  template <class E>
  static std::optional<E> fromRaw(std::string_view raw);

  // All eight fields.
  bool operator==(const LayoutWriteCheck&) const = default;
};

template <>
std::optional<LayoutWriteCheck::PackedResult> LayoutWriteCheck::fromRaw(std::string_view raw);
template <>
std::optional<LayoutWriteCheck::Stage> LayoutWriteCheck::fromRaw(std::string_view raw);
template <>
std::optional<LayoutWriteCheck::Reason> LayoutWriteCheck::fromRaw(std::string_view raw);

// How an Apply that ran to its end finished; equal when the same case with the same UUID.
struct ApplyRecoveryOutcome {
  enum class Kind {
    returnedStateVerified,  // the phone's returned state was verified against the write
    recoveryRequired,       // not verified: the snapshot with this ID is the way back
  };

  Kind kind = Kind::recoveryRequired;
  crypto::Uuid recoverySnapshotID;

  static ApplyRecoveryOutcome returnedStateVerified(const crypto::Uuid& id) {
    return {Kind::returnedStateVerified, id};
  }
  static ApplyRecoveryOutcome recoveryRequired(const crypto::Uuid& id) { return {Kind::recoveryRequired, id}; }

  bool operator==(const ApplyRecoveryOutcome&) const = default;
};

// The progress the coordinator reports while the pipeline runs, in this order.
enum class LayoutWritePhase { checkingPhone, savingPreviousLayout, applying, verifying };

// What the owner accepted before an Apply; only the last lets an Apply run on an iOS
// version newer than the tested ones.
enum class OrderRecoveryConsent { notAccepted, acceptedLimitations, acceptedLimitationsOnUntestedIOS };

// How far writing to a device has been validated.
enum class DeviceLayoutWriteSupport { unvalidated, validatedReturnedOrder };

}  // namespace tessaloom::apply
