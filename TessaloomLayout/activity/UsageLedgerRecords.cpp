#include "TessaloomLayout/activity/UsageLedgerRecords.h"

namespace tessaloom::activity {

namespace {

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
    case UsageDeviceIdentity::Kind::iPhone:
      return "iPhone";
    case UsageDeviceIdentity::Kind::mac:
      return "mac";
    case UsageDeviceIdentity::Kind::unknown:
      return "unknown";
  }
  return "unknown";
}

std::optional<UsageDeviceIdentity::Kind> deviceKindFromRaw(std::string_view raw) {
  for (UsageDeviceIdentity::Kind kind : kKinds) {
    if (raw == rawValue(kind)) return kind;
  }
  return std::nullopt;
}

const char* rawValue(UsageSourceStatus::Availability availability) {
  switch (availability) {
    case UsageSourceStatus::Availability::available:
      return "available";
    case UsageSourceStatus::Availability::unavailable:
      return "unavailable";
    case UsageSourceStatus::Availability::permissionRequired:
      return "permissionRequired";
    case UsageSourceStatus::Availability::unsupported:
      return "unsupported";
  }
  return "unsupported";
}

std::optional<UsageSourceStatus::Availability> availabilityFromRaw(std::string_view raw) {
  for (UsageSourceStatus::Availability availability : kAvailabilities) {
    if (raw == rawValue(availability)) return availability;
  }
  return std::nullopt;
}

const char* UsageLedgerError::what() const noexcept {
  switch (code) {
    case Code::unsupportedSchemaVersion:
      return "unsupportedSchemaVersion";
    case Code::invalidDeviceIdentity:
      return "invalidDeviceIdentity";
    case Code::conflictingDeviceIdentity:
      return "conflictingDeviceIdentity";
    case Code::invalidSourceStatus:
      return "invalidSourceStatus";
    case Code::conflictingSourceStatus:
      return "conflictingSourceStatus";
    case Code::invalidAppFact:
      return "invalidAppFact";
    case Code::conflictingAppFact:
      return "conflictingAppFact";
    case Code::invalidEvent:
      return "invalidEvent";
    case Code::conflictingEvent:
      return "conflictingEvent";
    case Code::unsafeDirectory:
      return "unsafeDirectory";
    case Code::unsafeStoreFile:
      return "unsafeStoreFile";
    case Code::corruptStore:
      return "corruptStore";
    case Code::storageUnavailable:
      return "storageUnavailable";
  }
  return "UsageLedgerError";
}

}  // namespace tessaloom::activity
