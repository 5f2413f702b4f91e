/*
 * Builds usage records by moving each argument into its field. Three of the builders initialise by
 * position, so their argument order must follow the member order of the record types.
 */
#include "test-support/UsageLedgerFixtures.h"

namespace tessaloom::testing {

using namespace tessaloom::activity;

UsageDeviceIdentity usageDevice(std::string id, UsageDeviceIdentity::Kind kind, std::string provenance) {
  return UsageDeviceIdentity{std::move(id), kind, std::move(provenance)};
}

UsageSourceStatus usageStatus(double checkedAt, UsageSourceStatus::Availability availability,
                              std::optional<std::string> deviceID, std::string source) {
  return UsageSourceStatus{std::move(source), std::move(deviceID), availability, checkedAt};
}

// Fields not assigned here keep the defaults of UsageAppFact; passing nullopt gives a fact without
// a bundle identifier.
UsageAppFact usageAppFact(std::optional<std::string> bundleIdentifier, double observedAt, std::string deviceID) {
  UsageAppFact fact;
  fact.deviceID = std::move(deviceID);
  fact.bundleIdentifier = std::move(bundleIdentifier);
  fact.source = "installation-proxy-browse";
  fact.observedAt = observedAt;
  return fact;
}

// The end is derived from the start, so the default start of 100 gives an event ending at 130.
UsageEvent usageEvent(std::string sourceEventID, std::string bundleIdentifier, double startedAt, std::string deviceID,
                      std::string source) {
  return UsageEvent{std::move(source),   std::move(sourceEventID),
                    std::move(deviceID), std::move(bundleIdentifier),
                    startedAt,           startedAt + 30};
}

}  // namespace tessaloom::testing
