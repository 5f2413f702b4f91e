// One optimisation from start to end: check the inputs, prepare a working copy, build the
// activity model, run the searches in their fixed order, keep the best candidate and
// assemble the result. Synchronous on the caller's thread; never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "TessaloomLayout/activity/OptimizationActivity.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

OptimizationResult optimize(const model::Layout& layout, editor::OrganizationMode organizationMode,
                            const activity::OptimizationActivity& activity, bool keepDockAppsUnchanged,
                            bool keepPageOrder, PlacementPreference placementPreference,
                            OptimizationVisibilityPolicy visibilityPolicy,
                            const PreferredReachConfiguration& preferredReach, const OptimizationSearchLimits& limits,
                            const std::function<bool()>& isCancelled);

// The pages of a captured layout whose opaque state is still exactly the captured page
// entry: a candidate that empties one of them may drop it.
std::set<std::string> capturedPageEntriesForOptimiser(const model::Layout& layout);

// Appends `count` empty, visible, unnamed pages to `layout`, the k-th named
// "optimizer-generated-page-" followed by the k-th number from 1 upward that no page of
// the layout (earlier added pages included) uses yet.
void appendGeneratedPages(model::Layout& layout, int64_t count);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
