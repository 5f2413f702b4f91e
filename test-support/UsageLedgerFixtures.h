// Usage records for the ledger's tests: each builder fills the fields a test does not
// care about with plain valid values that refer to the device "phone-1".
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TessaloomLayout/activity/UsageLedgerRecords.h"
#include "test-support/ThrownError.h"

namespace tessaloom::testing {

inline constexpr const char* kUsagePhone = "phone-1";
inline constexpr const char* kUsageSource = "activity-store";

activity::UsageDeviceIdentity usageDevice(
    std::string id = kUsagePhone,
    activity::UsageDeviceIdentity::Kind kind = activity::UsageDeviceIdentity::Kind::iPhone,
    std::string provenance = "Read from the paired phone.");

activity::UsageSourceStatus usageStatus(
    double checkedAt,
    activity::UsageSourceStatus::Availability availability = activity::UsageSourceStatus::Availability::available,
    std::optional<std::string> deviceID = std::string(kUsagePhone), std::string source = kUsageSource);

// An app fact seen by "installation-proxy-browse" at `observedAt`.
activity::UsageAppFact usageAppFact(std::optional<std::string> bundleIdentifier = std::string("com.example.mail"),
                                    double observedAt = 50, std::string deviceID = kUsagePhone);

// An event of kUsageSource on "phone-1" from startedAt to startedAt + 30.
activity::UsageEvent usageEvent(std::string sourceEventID, std::string bundleIdentifier = "com.example.mail",
                                double startedAt = 100, std::string deviceID = kUsagePhone,
                                std::string source = kUsageSource);

// The name of the UsageLedgerError that `call` threw ("corruptStore",
// "unsupportedSchemaVersion(2)"); none when it returned. Any other exception fails the test.
template <class Call>
std::optional<std::string> usageLedgerErrorOf(Call&& call) {
  const std::optional<activity::UsageLedgerError> error =
      thrownError<activity::UsageLedgerError>(std::forward<Call>(call));
  if (!error) return std::nullopt;
  std::string name = error->what();
  if (error->errorCase() == activity::UsageLedgerError::Case::unsupportedSchemaVersion)
    name += "(" + std::to_string(error->version) + ")";
  return name;
}

}  // namespace tessaloom::testing
