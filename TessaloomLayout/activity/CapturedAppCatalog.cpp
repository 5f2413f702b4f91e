#include "TessaloomLayout/activity/CapturedAppCatalog.h"

#include <cmath>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>

#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::activity {

using namespace model;

namespace CapturedAppCatalog {

std::optional<std::pair<UsageDeviceIdentity, std::vector<UsageAppFact>>> make(const Layout& layout) {
  if (!layout.acquisition || !layout.acquisition->capturedAt) return std::nullopt;
  const AcquisitionProvenance& acquisition = *layout.acquisition;

  UsageDeviceIdentity identity{kCaptureScopedIDPrefix + acquisition.captureID, UsageDeviceIdentity::Kind::unknown,
                               kCaptureScopedProvenance};

  // App ids compare byte for byte here.
  const std::unordered_set<std::string_view> inventoryIDs(acquisition.inventoryAppIDs.begin(),
                                                          acquisition.inventoryAppIDs.end());
  std::vector<UsageAppFact> facts;
  facts.reserve(layout.apps.size());
  for (const App& app : layout.apps) {
    const bool fromInventory = inventoryIDs.contains(app.id);
    facts.push_back({identity.id, app.bundleIdentifier, app.displayName,
                     fromInventory ? std::string(kInventorySource) : acquisition.source, *acquisition.capturedAt,
                     app.id, app.opaqueState});
  }
  return std::pair(std::move(identity), std::move(facts));
}

}  // namespace CapturedAppCatalog

namespace ReportedOptimizationLimits {

namespace {

// The number as a whole signed 64-bit count: a real counts when it is whole (15.0 is
// 15), an integer when it fits.
std::optional<int64_t> wholeNumber(const plist::Value& value) {
  if (const plist::Integer* integer = value.asInteger()) return integer->asInt64();
  if (const plist::Real* real = value.asReal()) {
    const double r = real->value;
    // [-2^63, 2^63) is exactly the range that converts without overflow.
    if (!std::isfinite(r) || std::trunc(r) != r || r < -0x1p63 || r >= 0x1p63) return std::nullopt;
    return static_cast<int64_t>(r);
  }
  return std::nullopt;  // booleans, text, dates and the rest are not numbers
}

}  // namespace

std::optional<int64_t> reportedPageMaximum(const Layout& layout) {
  if (!layout.acquisition) return std::nullopt;
  // The old text format is recognised and refused by the reader: it reports nothing.
  const auto root = SpringBoardImporter::readMetricsDictionary(layout.acquisition->reportedMetrics.span());
  if (!root) return std::nullopt;
  const plist::Dictionary* metrics = root->asDictionary();
  const plist::Value* value = metrics->find(kMaxPagesKey);
  if (!value) return std::nullopt;
  const std::optional<int64_t> pages = wholeNumber(*value);
  if (!pages || *pages <= 0) return std::nullopt;
  return pages;
}

std::optional<int64_t> maximumPageCount(const Layout& layout) { return reportedPageMaximum(layout); }

}  // namespace ReportedOptimizationLimits

}  // namespace tessaloom::activity
