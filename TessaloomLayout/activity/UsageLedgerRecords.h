// The records in which usage is kept: the devices usage is attributed to, the
// availability of each activity source, apps seen on a device, and the usage events,
// with their JSON form (dates as seconds since 2001, bytes as Base64).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/model/Shared.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::activity {

struct UsageDeviceIdentity {
  enum class Kind { iPhone, mac, unknown };

  std::string id;
  Kind kind = Kind::unknown;
  std::string provenance;

  // Compares every field, so two identities with the same id but different provenance are unequal.
  bool operator==(const UsageDeviceIdentity&) const = default;
};

const char* rawValue(UsageDeviceIdentity::Kind kind);
// Gives nullopt for text that names no kind; "unknown" does name one.
std::optional<UsageDeviceIdentity::Kind> deviceKindFromRaw(std::string_view raw);

struct UsageSourceStatus {
  enum class Availability { available, unavailable, permissionRequired, unsupported };

  std::string source;
  std::optional<std::string> deviceID;
  Availability availability = Availability::available;
  double checkedAt = 0;  // seconds since 2001-01-01T00:00:00Z

  bool operator==(const UsageSourceStatus&) const = default;
};

const char* rawValue(UsageSourceStatus::Availability availability);
std::optional<UsageSourceStatus::Availability> availabilityFromRaw(std::string_view raw);

// A fact read from JSON must have its device, source and time. The other fields may be absent, and
// an absent string is distinct from an empty one.
struct UsageAppFact {
  std::string deviceID;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> displayName;
  std::string source;
  double observedAt = 0;
  std::optional<std::string> appInstanceID;
  // Not interpreted here; the JSON form carries it as Base64 text.
  std::optional<model::Bytes> opaqueAppState;

  bool operator==(const UsageAppFact&) const = default;
};

struct UsageEvent {
  std::string source;
  std::string sourceEventID;
  std::string deviceID;
  std::string bundleIdentifier;
  double startedAt = 0;
  // Absent when no end is recorded. Zero could not stand for that, since it is a real instant, the
  // start of 2001.
  std::optional<double> endedAt;

  bool operator==(const UsageEvent&) const = default;
};

struct UsageLedgerSnapshot {
  std::vector<UsageDeviceIdentity> devices;
  std::vector<UsageSourceStatus> sourceStatuses;
  std::vector<UsageAppFact> apps;
  std::vector<UsageEvent> events;

  // The lists compare element by element, so the same records in another order make an unequal
  // snapshot.
  bool operator==(const UsageLedgerSnapshot&) const = default;
};

// A snapshot together with counts for each type of record. Source statuses alone have an updated
// count beside the inserted and duplicate ones.
struct UsageLedgerIngestionResult {
  UsageLedgerSnapshot snapshot;
  int64_t insertedDeviceCount = 0;
  int64_t duplicateDeviceCount = 0;
  int64_t insertedSourceStatusCount = 0;
  int64_t updatedSourceStatusCount = 0;
  int64_t duplicateSourceStatusCount = 0;
  int64_t insertedAppFactCount = 0;
  int64_t duplicateAppFactCount = 0;
  int64_t insertedEventCount = 0;
  int64_t duplicateEventCount = 0;

  bool operator==(const UsageLedgerIngestionResult&) const = default;
};

enum class UsageLedgerErrorCase {
  unsupportedSchemaVersion,
  invalidDeviceIdentity,
  conflictingDeviceIdentity,
  invalidSourceStatus,
  conflictingSourceStatus,
  invalidAppFact,
  conflictingAppFact,
  invalidEvent,
  conflictingEvent,
  unsafeDirectory,
  unsafeStoreFile,
  corruptStore,
  storageUnavailable,
};

struct UsageLedgerError : DomainError<UsageLedgerErrorCase> {
  int64_t version = 0;  // unsupportedSchemaVersion only

  // An error made without a case counts as storageUnavailable.
  UsageLedgerError() : DomainError(Case::storageUnavailable) {}
  explicit UsageLedgerError(Case errorCase) : DomainError(errorCase) {}
  // Sets the version along with the case; the constructors leave it at 0.
  static UsageLedgerError unsupportedSchemaVersion(int64_t version) {
    UsageLedgerError e(Case::unsupportedSchemaVersion);
    e.version = version;
    return e;
  }

  const char* what() const noexcept override;
  // The version matters only for unsupportedSchemaVersion: versions 2 and 3 make different errors
  // there, while two corruptStore errors are equal whatever their versions hold.
  bool operator==(const UsageLedgerError& o) const {
    return errorCase() == o.errorCase() && (errorCase() != Case::unsupportedSchemaVersion || version == o.version);
  }
};

}  // namespace tessaloom::activity
