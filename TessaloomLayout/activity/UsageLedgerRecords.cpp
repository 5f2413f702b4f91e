/*
 * Maps the two record enums to their raw strings and back, and gives ledger errors their text. The
 * parsers compare the input with what rawValue returns for each table entry, so a spelling is kept
 * in one place for both directions. The JSON form stores these strings, so changing one makes
 * records already written with it unreadable.
 */
#include "TessaloomLayout/activity/UsageLedgerRecords.h"

namespace tessaloom::activity {

namespace {

// A new enumerator has to be added here as well as in rawValue; one left out of the table would be
// written but refused on reading.
constexpr UsageDeviceIdentity::Kind kKinds[] = {
    UsageDeviceIdentity::Kind::iPhone,
    UsageDeviceIdentity::Kind::mac,
    UsageDeviceIdentity::Kind::unknown,
};

constexpr UsageSourceStatus::Availability kAvailabilities[] = {
    UsageSourceStatus::Availability::available,
    UsageSourceStatus::Availability::unavailable,
    UsageSourceStatus::Availability::permissionRequired,
    UsageSourceStatus::Availability::unsupported,
};

}  // namespace

const char* rawValue(UsageDeviceIdentity::Kind kind) {
  switch (kind) {
    case UsageDeviceIdentity::Kind::iPhone: return "iPhone";
    case UsageDeviceIdentity::Kind::mac: return "mac";
    case UsageDeviceIdentity::Kind::unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

// The match is exact, including case: "iPhone" is found, while "iphone" gives nullopt.
std::optional<UsageDeviceIdentity::Kind> deviceKindFromRaw(std::string_view raw) {
  for (UsageDeviceIdentity::Kind kind : kKinds) {
    if (raw == rawValue(kind)) return kind;
  }
  return std::nullopt;
}

const char* rawValue(UsageSourceStatus::Availability availability) {
  switch (availability) {
    case UsageSourceStatus::Availability::available: return "available";
    case UsageSourceStatus::Availability::unavailable: return "unavailable";
    case UsageSourceStatus::Availability::permissionRequired: return "permissionRequired";
    case UsageSourceStatus::Availability::unsupported: return "unsupported";
  }
  return "unsupported";
}

std::optional<UsageSourceStatus::Availability> availabilityFromRaw(std::string_view raw) {
  for (UsageSourceStatus::Availability availability : kAvailabilities) {
    if (raw == rawValue(availability)) return availability;
  }
  return std::nullopt;
}

// Gives the bare case name, without the version of an unsupported schema. The texts are string
// literals, so the pointer stays valid after the error is destroyed.
const char* UsageLedgerError::what() const noexcept {
  switch (errorCase()) {
    case Case::unsupportedSchemaVersion: return "unsupportedSchemaVersion";
    case Case::invalidDeviceIdentity: return "invalidDeviceIdentity";
    case Case::conflictingDeviceIdentity: return "conflictingDeviceIdentity";
    case Case::invalidSourceStatus: return "invalidSourceStatus";
    case Case::conflictingSourceStatus: return "conflictingSourceStatus";
    case Case::invalidAppFact: return "invalidAppFact";
    case Case::conflictingAppFact: return "conflictingAppFact";
    case Case::invalidEvent: return "invalidEvent";
    case Case::conflictingEvent: return "conflictingEvent";
    case Case::unsafeDirectory: return "unsafeDirectory";
    case Case::unsafeStoreFile: return "unsafeStoreFile";
    case Case::corruptStore: return "corruptStore";
    case Case::storageUnavailable: return "storageUnavailable";
  }
  return "UsageLedgerError";
}

}  // namespace tessaloom::activity
