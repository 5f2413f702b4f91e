// Small helpers for optimiser tests: bundle identifiers set per app, transitions written
// in one line, and the page index lists the optimiser is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/OptimizationActivity.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::testing {

// Gives the defined app `appID` this bundle identifier (none: no bundle identifier).
void setBundle(model::Layout& layout, const std::string& appID, std::optional<std::string> bundleIdentifier);

// The bundle identifier LayoutBuilder gives an app: "com.example." + app identifier.
std::string bundleOf(const std::string& appID);

// A transition between the apps' LayoutBuilder bundles.
activity::AppTransitionWeight transition(const std::string& fromApp, const std::string& toApp, double weight = 1,
                                         bool sequenceBreakBefore = false);

// The indices of the pages that are not hidden, ascending.
std::vector<int64_t> nonHiddenPageIndices(const model::Layout& layout);

}  // namespace tessaloom::testing
