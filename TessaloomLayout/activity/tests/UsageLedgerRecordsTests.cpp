/*
 * Pins the text spelling of the device kind and availability enums. Each table row pairs a raw
 * string with the value it must read as, and accepted rows are also converted back to text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/UsageLedgerRecords.h"

namespace tessaloom::activity {
namespace {

using Kind = UsageDeviceIdentity::Kind;
using Availability = UsageSourceStatus::Availability;

TEST(UsageLedgerRawValues, DeviceKindsReadOnlyTheirExactRawValue) {
  struct Row {
    std::string raw;
    // Holds nullopt for a spelling that must be refused, so one comparison covers both outcomes.
    std::optional<Kind> kind;
  };
  const std::vector<Row> rows = {
      {"iPhone", Kind::iPhone}, {"mac", Kind::mac},    {"unknown", Kind::unknown}, {"iphone", std::nullopt},
      {"IPhone", std::nullopt}, {"Mac", std::nullopt}, {" mac", std::nullopt},     {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.raw);
    EXPECT_EQ(deviceKindFromRaw(row.raw), row.kind);
    // Refused rows have no value to turn back into text, and dereferencing the empty optional
    // would be undefined.
    if (row.kind) {
      EXPECT_EQ(rawValue(*row.kind), row.raw);
    }
  }
}

TEST(UsageLedgerRawValues, AvailabilitiesReadOnlyTheirExactRawValue) {
  struct Row {
    std::string raw;
    std::optional<Availability> availability;
  };
  // The refused rows show that matching neither folds case nor trims spaces: "available " with a
  // trailing space is not "available".
  const std::vector<Row> rows = {
      {"available", Availability::available},
      {"unavailable", Availability::unavailable},
      {"permissionRequired", Availability::permissionRequired},
      {"unsupported", Availability::unsupported},
      {"permissionrequired", std::nullopt},
      {"Available", std::nullopt},
      {"available ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.raw);
    EXPECT_EQ(availabilityFromRaw(row.raw), row.availability);
    if (row.availability) {
      EXPECT_EQ(rawValue(*row.availability), row.raw);
    }
  }
}

}  // namespace
}  // namespace tessaloom::activity
