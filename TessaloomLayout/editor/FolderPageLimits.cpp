// The folder page limits: the phone's reported limit, read from the capture's metrics,
// and the effective limit every folder obeys.
#include <algorithm>

#include "TessaloomLayout/editor/FolderAppIntake.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"

namespace tessaloom::editor::FolderAppIntake {

using namespace model;

namespace {

constexpr const char* kFolderMaxPagesKey = "homeScreenIconFolderMaxPages";

int64_t clampToMaximumPages(int64_t value) { return std::clamp<int64_t>(value, 0, maximumFolderPages); }

}  // namespace

std::optional<int64_t> readFolderPageLimit(const Layout& layout) {
  if (!layout.acquisition) return std::nullopt;
  // Unreadable metrics report no limit; the callers then use the maximum.
  const auto root = SpringBoardImporter::readMetricsDictionary(layout.acquisition->reportedMetrics.span());
  if (!root) return std::nullopt;
  const plist::Dictionary* dict = root->asDictionary();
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

}  // namespace tessaloom::editor::FolderAppIntake
