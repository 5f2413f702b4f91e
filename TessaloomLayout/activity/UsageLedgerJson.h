// The JSON form of the usage records. Each record is an object keyed by its field names;
// dates are numbers of seconds since 2001-01-01T00:00:00Z, bytes are Base64 text, the
// device kind and the availability are their raw-value strings, and absent optional
// fields are left out. Readers take a missing key or a null as an absent optional,
// ignore keys they do not know and refuse a missing required key or a value of the
// wrong type.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

#include "TessaloomLayout/activity/UsageLedgerRecords.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::activity {

// Decoding stops at the first key that is missing or of the wrong form; `key()` names it
// as a path such as "events[2].startedAt" ("" for the value itself).
class UsageRecordDecodeError : public DomainError<> {
 public:
  explicit UsageRecordDecodeError(std::string key);
  const std::string& key() const { return key_; }
  // Names the key in a sentence: The usage record could not be read at "<key>".
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
  std::string key_;
};

nlohmann::json toJson(const UsageDeviceIdentity& device);
nlohmann::json toJson(const UsageSourceStatus& status);
nlohmann::json toJson(const UsageAppFact& fact);
nlohmann::json toJson(const UsageEvent& event);
// {"devices", "sourceStatuses", "apps", "events"}, each an array of records.
nlohmann::json toJson(const UsageLedgerSnapshot& snapshot);

// Each throws UsageRecordDecodeError.
UsageDeviceIdentity usageDeviceIdentityFromJson(const nlohmann::json& json);
UsageSourceStatus usageSourceStatusFromJson(const nlohmann::json& json);
UsageAppFact usageAppFactFromJson(const nlohmann::json& json);
UsageEvent usageEventFromJson(const nlohmann::json& json);
UsageLedgerSnapshot usageLedgerSnapshotFromJson(const nlohmann::json& json);

}  // namespace tessaloom::activity
