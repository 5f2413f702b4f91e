/*
 * Exercises two readers of a captured layout: one turns its apps into a device identity and usage
 * facts, the other extracts a page maximum from the raw property-list bytes kept with the
 * acquisition. Each test builds a layout, adjusts its acquisition or app records, and compares the
 * result. The page-maximum tests mostly follow one path: a value is wrapped in a dictionary,
 * serialised, stored by withMetricsBytes and read back through reportedMaximum. Unusable input is
 * expected to give an empty optional rather than an exception.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/CapturedAppCatalog.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::activity {

using namespace model;

namespace {

namespace tt = tessaloom::testing;
using plist::Dictionary;
using plist::Value;

// Compared as literal text, so rewording the provenance in the catalog fails the identity check
// below.
constexpr const char* kIdentityProvenance =
    "Capture-scoped layout identity; stable phone/activity attribution unavailable";

// ---------------------------------------------------------------------------------------
// Captured app catalog

TEST(CapturedAppCatalog, NeedsACaptureDate) {
  Layout uncaptured = tt::LayoutBuilder().apps({"mail"});
  Layout undated = tt::LayoutBuilder().apps({"mail"}).captured();
  // Keeps the acquisition but drops its date, so the refusal has to come from the missing date
  // alone.
  undated.acquisition->capturedAt.reset();
  EXPECT_FALSE(CapturedAppCatalog::make(uncaptured));
  EXPECT_FALSE(CapturedAppCatalog::make(undated));
}

TEST(CapturedAppCatalog, OneFactPerAppOfTheLayoutInOrder) {
  // "notes" is also placed in a folder and a widget is present, yet four facts are expected: a
  // folder placement must not repeat an app, and a widget must not add one.
  Layout layout = tt::LayoutBuilder()
                      .apps({"mail", "notes", "caf\u00E9", "Maps"})
                      .folder("folder", "Tools", {{"notes"}})
                      .widget("clock", "small")
                      .captured();
  auto& apps = layout.apps.edit();
  // Without a bundle identifier and display name, "notes" must still yield a fact under its layout
  // ID, with both fields empty and its opaque bytes carried over.
  apps[1].bundleIdentifier.reset();
  apps[1].displayName.reset();
  apps[1].opaqueState = Bytes::fromString("record");
  AcquisitionProvenance& acquisition = *layout.acquisition;
  acquisition.captureID = "capture-7";
  acquisition.source = "SpringBoardServices";
  // Listed: "mail" exactly. Not listed: another Unicode spelling of "café", "maps" in
  // other letter case, and "notes".
  acquisition.inventoryAppIDs = std::vector<std::string>{"mail", "cafe\u0301", "maps"};
  const double capturedAt = *acquisition.capturedAt;

  const auto catalog = CapturedAppCatalog::make(layout);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->first,
            (UsageDeviceIdentity{"snapshot:capture-7", UsageDeviceIdentity::Kind::unknown, kIdentityProvenance}));
  const std::string device = "snapshot:capture-7";
  // Only an exact match in the inventory earns the "installation-proxy-browse" source; the other
  // three fall back to acquisition.source. The accented IDs look alike but differ as strings: one
  // holds U+00E9, the other "e" followed by U+0301.
  const std::vector<UsageAppFact> expected = {
      {device, "com.example.mail", "mail", "installation-proxy-browse", capturedAt, "mail", Bytes()},
      {device, std::nullopt, std::nullopt, "SpringBoardServices", capturedAt, "notes", Bytes::fromString("record")},
      {device, "com.example.caf\u00E9", "caf\u00E9", "SpringBoardServices", capturedAt, "caf\u00E9", Bytes()},
      {device, "com.example.Maps", "Maps", "SpringBoardServices", capturedAt, "Maps", Bytes()},
  };
  EXPECT_EQ(catalog->second, expected);
}

TEST(CapturedAppCatalog, ALayoutWithoutAppsGivesTheIdentityAlone) {
  const auto catalog = CapturedAppCatalog::make(tt::LayoutBuilder().captured());
  ASSERT_TRUE(catalog);
  // With no apps the result still holds a value, unlike the undated case, and the ID is
  // "snapshot:" plus the fixture's own capture ID.
  EXPECT_EQ(catalog->first.id, "snapshot:0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(catalog->second.empty());
}

// ---------------------------------------------------------------------------------------
// Reported optimisation limits

Layout withMetricsBytes(std::vector<uint8_t> bytes) {
  Layout layout = tt::LayoutBuilder().captured();
  layout.acquisition->reportedMetrics = Bytes(std::move(bytes));
  return layout;
}

// The neighbouring columns entry, 4, makes a reader that picks the wrong key visible.
Value metricsWithMaxPages(Value value) {
  return Value(Dictionary{{"homeScreenIconColumns", Value::integer(4)}, {"homeScreenIconMaxPages", std::move(value)}});
}

// The string is built from a C literal and would end at an embedded NUL, so samples passed here
// must not contain one.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Both entry points, which must agree.
std::optional<int64_t> reportedMaximum(const Layout& layout) {
  const std::optional<int64_t> maximum = ReportedOptimizationLimits::reportedPageMaximum(layout);
  // A non-fatal check: a disagreement is recorded, and the caller still compares the returned
  // value with its own expectation.
  EXPECT_EQ(ReportedOptimizationLimits::maximumPageCount(layout), maximum);
  return maximum;
}

TEST(ReportedOptimizationLimits, OnlyAPositiveWholeNumberIsAMaximum) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Row {
    const char* name;
    Value value;
    std::optional<int64_t> expected;
  };
  // 2^63 is one more than kMax, but kMax converted to double rounds up to exactly 2^63. A range
  // check using "<=" against that double would accept it and then overflow in the conversion, so
  // the bound must be strict.
  const std::vector<Row> rows = {
      {"integer 15", Value::integer(15), 15},
      {"integer 1", Value::integer(1), 1},
      {"largest signed integer", Value::integer(kMax), kMax},
      {"real 15.0", Value::real(15.0), 15},
      {"real 15.5", Value::real(15.5), std::nullopt},
      {"integer 0", Value::integer(0), std::nullopt},
      {"integer -2", Value::integer(-2), std::nullopt},
      {"real -0.0", Value::real(-0.0), std::nullopt},
      {"real -3.0", Value::real(-3.0), std::nullopt},
      {"unsigned above the signed range", Value::unsignedInteger(std::numeric_limits<uint64_t>::max()), std::nullopt},
      {"real out of range", Value::real(1e300), std::nullopt},
      {"real 2^63", Value::real(0x1p63), std::nullopt},
      {"boolean true", Value(true), std::nullopt},
      {"string 15", Value("15"), std::nullopt},
      {"date", Value::date(15), std::nullopt},
      {"array", Value(plist::Array{Value::integer(15)}), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each value travels through both encodings, so the outcome must not depend on how the metrics
    // were serialised.
    const Value metrics = metricsWithMaxPages(row.value);
    EXPECT_EQ(reportedMaximum(withMetricsBytes(plist::writeBinary(metrics))), row.expected) << "binary";
    EXPECT_EQ(reportedMaximum(withMetricsBytes(plist::writeXml(metrics))), row.expected) << "XML";
  }
}

TEST(ReportedOptimizationLimits, RealsThatAreNotNumbersGiveNothing) {
  // Every ordered comparison with NaN is false, so a check that only rejects values below 1 would
  // let it through; infinity passes such a check too.
  for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(reportedMaximum(withMetricsBytes(plist::writeBinary(metricsWithMaxPages(Value::real(value))))));
  }
}

TEST(ReportedOptimizationLimits, UnreadableOrMisshapenMetricsGiveNothing) {
  Value deep = Value::integer(1);
  // Wraps the integer in 40 nested arrays. The last row puts this beside a valid maximum of 15, so
  // an empty result shows that excessive depth rejects the whole document, not just the deep
  // entry.
  for (int i = 0; i < 40; ++i) deep = Value(plist::Array{deep});
  std::vector<uint8_t> truncated = plist::writeBinary(metricsWithMaxPages(Value::integer(15)));
  // A binary property list ends in a 32-byte trailer that locates its objects; cutting 10 bytes
  // damages it while leaving the header recognisable.
  truncated.resize(truncated.size() - 10);

  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Several rows do contain a 15, but in an array root, under a differently cased key or in a
  // refused format, so the reader must neither search nested containers nor fold case.
  const std::vector<Row> rows = {
      {"no bytes", {}},
      {"not a property list", bytesOf("\x01\x02 not a plist")},
      // The reader recognises the old text format and refuses it; it reports nothing.
      {"old text format", bytesOf("{ homeScreenIconMaxPages = 15; }")},
      {"truncated binary", truncated},
      {"array root", plist::writeBinary(Value(plist::Array{metricsWithMaxPages(Value::integer(15))}))},
      {"key missing", plist::writeBinary(Value(Dictionary{{"homeScreenIconColumns", Value::integer(4)}}))},
      {"key in other letter case",
       plist::writeBinary(Value(Dictionary{{"HomeScreenIconMaxPages", Value::integer(15)}}))},
      {"nested past the depth bound",
       plist::writeBinary(Value(Dictionary{{"homeScreenIconMaxPages", Value::integer(15)}, {"deep", deep}}))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reportedMaximum(withMetricsBytes(row.bytes)), std::nullopt);
  }
}

TEST(ReportedOptimizationLimits, NeedsAnAcquisition) {
  EXPECT_EQ(reportedMaximum(tt::LayoutBuilder().apps({"mail"})), std::nullopt);
  // The captured fixture's metrics carry no page maximum.
  EXPECT_EQ(reportedMaximum(tt::LayoutBuilder().captured()), std::nullopt);
}

}  // namespace
}  // namespace tessaloom::activity
