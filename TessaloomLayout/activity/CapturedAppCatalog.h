// Two readers of a captured layout: the app facts a Read yields for the usage ledger,
// and the largest Home Screen page count the phone reported with it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "TessaloomLayout/activity/UsageLedgerRecords.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::activity {

namespace CapturedAppCatalog {

// The id prefix and the provenance sentence of a device identity that holds for one
// capture only.
inline constexpr const char* kCaptureScopedIDPrefix = "snapshot:";
inline constexpr const char* kCaptureScopedProvenance =
    "Capture-scoped layout identity; stable phone/activity attribution unavailable";

// A capture-scoped device identity ("snapshot:" + capture id, kind unknown) and one
// fact per app of the layout's `apps`, in order. None when the layout has no
// acquisition or the acquisition has no capture date.
std::optional<std::pair<UsageDeviceIdentity, std::vector<UsageAppFact>>> make(const model::Layout& layout);

}  // namespace CapturedAppCatalog

namespace ReportedOptimizationLimits {

// The metrics key of the phone's largest Home Screen page count.
inline constexpr const char* kMaxPagesKey = "homeScreenIconMaxPages";

// The positive whole page count the captured metrics report under kMaxPagesKey, or
// none: no acquisition, metrics that are not a readable binary or XML property list, a
// root that is not a dictionary, a missing key, a value that is not a number (booleans
// are not numbers), not whole, out of range, or 0 or less. Never throws.
std::optional<int64_t> reportedPageMaximum(const model::Layout& layout);

// The same value; the entry point of the workspace model.
std::optional<int64_t> maximumPageCount(const model::Layout& layout);

}  // namespace ReportedOptimizationLimits

}  // namespace tessaloom::activity
