// How many page swipes a layout costs for given activity, without optimising anything:
// the estimate of one layout, and two comparisons of a pair of layouts over one common
// set of transitions, so that their costs can be set side by side.
//
// The counted pages of a layout are the indices of its pages that are not hidden, in
// page order. Nothing here throws; what prevents an estimate is reported as blockers.
#pragma once

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/OptimizationActivity.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// The estimates of two layouts and the number of input transitions left out of the set
// they were both computed over.
struct SwipeEstimatePair {
  LayoutSwipeEstimate first;
  LayoutSwipeEstimate second;
  int64_t excludedTransitionCount = 0;

  bool operator==(const SwipeEstimatePair&) const = default;
};

// The modelled swipe cost of `layout` over its counted pages, transitions touching the
// Dock left out. Blocked (in this order) by structural issues at the editing stage,
// pages with unresolved items and, under requireKnownVisibility, pages of unknown
// visibility; blocked by activityWeightArithmeticOverflow when a sum saturates. The cost
// is absent without blockers when no transition could be measured or `cancellation`
// was requested during the evaluation (which then stops, its diagnostics covering only
// what it got through).
LayoutSwipeEstimate estimateSwipes(const model::Layout& layout, const activity::OptimizationActivity& activity,
                                   OptimizationVisibilityPolicy visibilityPolicy, std::stop_token cancellation = {});

// The layout as read and the layout as edited, over the transitions both can route,
// following each app-usage sequence through Dock launches: opening a Dock app keeps the
// page it was opened from, so the next app is reached from there unless the sequence
// broke in between. When either layout's own estimate is blocked, both plain estimates
// come back with every input transition counted as excluded. Once `cancellation` is
// requested the work stops at its next check (one per 128 transitions of each pass) and
// both costs come back absent; the rest of such a result is unspecified.
SwipeEstimatePair comparableSwipeEstimates(const model::Layout& readLayout, const model::Layout& currentLayout,
                                           const activity::OptimizationActivity& activity,
                                           OptimizationVisibilityPolicy visibilityPolicy,
                                           std::stop_token cancellation = {});

// Both layouts estimated over the transitions that are usable in both, Dock left out.
SwipeEstimatePair sharedTransitionSwipeEstimates(const model::Layout& first, const model::Layout& second,
                                                 const activity::OptimizationActivity& activity,
                                                 OptimizationVisibilityPolicy visibilityPolicy);

// The model's bundle locations over the layout's counted pages: a page becomes its
// ordinal among them, an uncounted page `hidden`; the Dock, hidden and unavailable stay.
std::map<std::string, ReachLocation> reachLocations(const model::Layout& layout, const ActivityModel& model);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
