/*
 * Checks how the folder page limit is read from the metrics stored with a captured layout, and how
 * it becomes the limit actually applied. The tests follow three stages: reading the raw value,
 * clamping the device's value to 15, and choosing an effective limit when the device gave none.
 * Metrics that can't be used must give no value in the first two stages, and only the last one
 * supplies a default.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::editor {

using namespace model;

namespace {

namespace tt = tessaloom::testing;
using plist::Value;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Smallest input, to show that the lower clamp holds at the far end of the range.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

Layout withMetrics(const Value& metrics) { return tt::LayoutBuilder().captured(metrics); }

// Stores the bytes as they are, without encoding a property list, so tests can supply malformed or
// differently encoded metrics. captured() comes first because the next line writes through
// acquisition.
Layout withMetricsBytes(std::vector<uint8_t> bytes) {
  Layout layout = tt::LayoutBuilder().captured();
  layout.acquisition->reportedMetrics = Bytes(std::move(bytes));
  return layout;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The type has to match as well as the number: true, real 3.0 and text "3" give no limit, though
// each could be converted. Reading doesn't clamp, so 40 comes back as 40.
TEST(FolderPageLimitsTest, OnlyAPositiveIntegerIsALimit) {
  struct Row {
    const char* name;
    Value value;
    std::optional<int64_t> expected;
  };
  const std::vector<Row> rows = {
      {"integer 3", Value::integer(3), 3},
      {"integer 1", Value::integer(1), 1},
      {"integer 40, not clamped here", Value::integer(40), 40},
      {"largest signed integer", Value::integer(kMax), kMax},
      {"Boolean true", Value(true), std::nullopt},
      {"real 3.0", Value::real(3.0), std::nullopt},
      {"text 3", Value("3"), std::nullopt},
      {"integer 0", Value::integer(0), std::nullopt},
      {"integer -2", Value::integer(-2), std::nullopt},
      {"unsigned integer above the signed range", Value::unsignedInteger(std::numeric_limits<uint64_t>::max()),
       std::nullopt},
      {"data", Value(plist::Data{3}), std::nullopt},
      {"array of 3", Value(plist::Array{Value::integer(3)}), std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FolderAppIntake::readFolderPageLimit(withMetrics(tt::metricsWithFolderPageLimit(row.value))),
              row.expected)
        << row.name;
  }
}

TEST(FolderPageLimitsTest, MetricsWithoutAUsableLimit) {
  // A value nested deeper than any property list from the phone may be.
  Value deep = Value::integer(1);
  // Wraps the integer in 40 arrays. It later sits beside a valid limit of 3, so the row shows that
  // one over-deep value makes the whole metrics unusable.
  for (int i = 0; i < 40; ++i) deep = Value(plist::Array{deep});
  // Metrics larger than the metrics of a capture may be.
  const Value oversized(plist::Dictionary{{"homeScreenIconFolderMaxPages", Value::integer(3)},
                                          {"padding", Value(plist::Data(2 * 1024 * 1024, 0))}});

  // Valid in full; a row below keeps only its first 20 bytes. A binary property list ends in a
  // 32-byte trailer that locates its objects, so the cut copy can't be decoded.
  const std::vector<uint8_t> binary = plist::writeBinary(tt::metricsWithFolderPageLimit(Value::integer(3)));

  Layout withoutProvenance = tt::LayoutBuilder();
  // Here the capture record exists but its metrics have zero length, unlike the layout above,
  // which was never marked as captured.
  Layout emptyMetrics = tt::LayoutBuilder().captured();
  emptyMetrics.acquisition->reportedMetrics = Bytes();

  struct Row {
    const char* name;
    Layout layout;
  };
  // Several rows do contain a 3, but in an unsupported format or under another container, so the
  // reader must not search for the key or guess.
  const std::vector<Row> rows = {
      {"no provenance", withoutProvenance},
      {"empty metrics", emptyMetrics},
      {"metrics without the key", tt::LayoutBuilder().captured()},
      {"not a property list", withMetricsBytes(bytesOf("homeScreenIconFolderMaxPages = 3"))},
      {"old text format", withMetricsBytes(bytesOf("{ homeScreenIconFolderMaxPages = 3; }"))},
      {"truncated binary", withMetricsBytes(std::vector<uint8_t>(binary.begin(), binary.begin() + 20))},
      {"top level is an array", withMetrics(Value(plist::Array{tt::metricsWithFolderPageLimit(Value::integer(3))}))},
      {"key under another dictionary",
       withMetrics(Value(plist::Dictionary{{"metrics", tt::metricsWithFolderPageLimit(Value::integer(3))}}))},
      {"too deep beside the limit",
       withMetrics(Value(plist::Dictionary{{"homeScreenIconFolderMaxPages", Value::integer(3)}, {"deep", deep}}))},
      {"too large", withMetrics(oversized)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FolderAppIntake::readFolderPageLimit(row.layout), std::nullopt) << row.name;
    // The clamped reader must also stay empty rather than answer 15, so callers can tell "not
    // reported" from a real limit.
    EXPECT_EQ(FolderAppIntake::clampedDevicePageLimit(row.layout), std::nullopt) << row.name;
  }
}

TEST(FolderPageLimitsTest, ReadsXmlMetrics) {
  // The same reader accepts XML as well as binary property lists.
  const auto xml = plist::writeXml(tt::metricsWithFolderPageLimit(Value::integer(5)));
  EXPECT_EQ(FolderAppIntake::readFolderPageLimit(withMetricsBytes(xml)), 5);
}

TEST(FolderPageLimitsTest, ClampedDeviceLimit) {
  // The smaller of the reported value and 15: 15 stays, 16 becomes 15.
  const std::vector<std::pair<int64_t, int64_t>> rows = {{1, 1}, {3, 3}, {15, 15}, {16, 15}, {40, 15}, {kMax, 15}};
  for (const auto& [reported, clamped] : rows) {
    EXPECT_EQ(
        FolderAppIntake::clampedDevicePageLimit(withMetrics(tt::metricsWithFolderPageLimit(Value::integer(reported)))),
        clamped)
        << reported;
  }
}

TEST(FolderPageLimitsTest, EffectiveLimit) {
  // No device value means 15; otherwise the value is held between 0 and 15, so 40 gives 15 and -5
  // gives 0. Zero is kept as a real limit and not replaced by the default.
  const std::vector<std::pair<std::optional<int64_t>, int64_t>> rows = {
      {std::nullopt, 15}, {3, 3}, {15, 15}, {40, 15}, {kMax, 15}, {0, 0}, {-5, 0}, {kMin, 0},
  };
  for (const auto& [device, effective] : rows) {
    EXPECT_EQ(FolderAppIntake::pageLimit(device), effective) << (device ? std::to_string(*device) : "none");
  }
}

}  // namespace
}  // namespace tessaloom::editor
