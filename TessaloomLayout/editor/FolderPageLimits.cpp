// The folder page limits: the phone's reported limit, read from the capture's metrics,
// and the effective limit every folder obeys.
#include <algorithm>
#include <exception>

#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::layout::FolderAppIntake {

namespace {

constexpr const char* kFolderMaxPagesKey = "homeScreenIconFolderMaxPages";

// The bounds of any property list from the phone: the metrics byte limit of the import,
// 100,000 values, depth 32 and 32,768 bytes of text.
plist::ReadLimits metricsReadLimits() {
  plist::ReadLimits limits;
  limits.maxBytes = SpringBoardImporter::kMetricsByteLimit;
  limits.maxValues = 100'000;
  limits.maxDepth = 32;
  limits.maxStringBytes = 32'768;
  limits.maxKeyBytes = 32'768;
  limits.maxDataBytes = SpringBoardImporter::kMetricsByteLimit;
  return limits;
}

int64_t clampToMaximumPages(int64_t value) { return std::clamp<int64_t>(value, 0, maximumFolderPages); }

}  // namespace

std::optional<int64_t> readFolderPageLimit(const Layout& layout) {
  if (!layout.acquisition) return std::nullopt;
  const Bytes& metrics = layout.acquisition->reportedMetrics;
  if (metrics.empty()) return std::nullopt;

  plist::Value root;
  try {
    root = plist::read(metrics.span(), metricsReadLimits());
  } catch (const std::exception&) {
    // Unreadable metrics report no limit; the callers then use the maximum.
    return std::nullopt;
  }

  const plist::Dictionary* dict = root.asDictionary();
  if (!dict) return std::nullopt;
  const plist::Value* value = dict->find(kFolderMaxPagesKey);
  if (!value) return std::nullopt;
  // Only a whole number counts: not a Boolean, not a real, not text.
  const plist::Integer* integer = value->asInteger();
  if (!integer) return std::nullopt;
  // Unsigned values above INT64_MAX do not fit a signed integer.
  const std::optional<int64_t> limit = integer->asInt64();
  if (!limit || *limit <= 0) return std::nullopt;
  return limit;
}

std::optional<int64_t> clampedDevicePageLimit(const Layout& layout) {
  const std::optional<int64_t> limit = readFolderPageLimit(layout);
  if (!limit) return std::nullopt;
  return clampToMaximumPages(*limit);
}

int64_t pageLimit(std::optional<int64_t> deviceLimit) {
  return deviceLimit ? clampToMaximumPages(*deviceLimit) : maximumFolderPages;
}

}  // namespace tessaloom::layout::FolderAppIntake
