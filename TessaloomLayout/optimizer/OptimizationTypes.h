// The values through which the application talks to the layout optimiser: placement
// preference, visibility policy, preferred thumb point, search limits, and the
// blockers, limitations, diagnostics and results it answers with. All are plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/OptimizationActivity.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"

namespace tessaloom::optimizer {

enum class PlacementPreference {
  thumbReach,     // frequently launched apps near the preferred thumb point
  topLeftPacked,  // items packed from the top-left cell onward
};

enum class OptimizationVisibilityPolicy {
  requireKnownVisibility,  // a page of unknown visibility blocks the computation
  importedWorkingPages,    // a page of unknown visibility is treated as a visible working page
};

// The preferred thumb point: 0 is the left (top) edge, 1 the right (bottom) edge.
// `screenAspectRatio` is the screen's width over its height.
struct PreferredReachConfiguration {
  double normalizedX = 0;
  double normalizedY = 0;
  double screenAspectRatio = 0;

  // All three finite, both coordinates within [0, 1] and the ratio above 0.
  bool isValid() const;
  bool operator==(const PreferredReachConfiguration&) const = default;
};

struct OptimizationSearchLimits {
  int64_t maximumEvaluatedAssignments = 0;
  int64_t maximumCellCandidatesPerPage = 0;
  int64_t maximumItemsForExhaustiveSearch = 0;  // items, or pages for page order
  std::optional<int64_t> maximumPageCount;      // absent when the capture did not report it

  // Assignments ≥ 1, cell candidates ≥ 1, exhaustive items ≥ 0, page count absent or ≥ 1.
  bool isValid() const;
  bool operator==(const OptimizationSearchLimits&) const = default;
};

// Why no proposal or estimate can be made. The payload sits in the field its case names:
//   invalidLayout                                            issues
//   unknownPageVisibility, unresolvedGeometry, emptyOrdinaryPage   pageID
//   the rest                                                 nothing
struct OptimizationBlocker {
  enum class Kind {
    invalidLayout,
    unknownPageVisibility,
    unresolvedGeometry,
    emptyOrdinaryPage,
    invalidPreferredReach,
    invalidSearchLimits,
    activityWeightArithmeticOverflow,
    noFeasibleLayout,
    dockReorganizationBlocked,
  };

  Kind kind = Kind::noFeasibleLayout;
  std::vector<editor::LayoutIssue> issues;
  std::string pageID;

  static OptimizationBlocker invalidLayout(std::vector<editor::LayoutIssue> issues);
  static OptimizationBlocker unknownPageVisibility(std::string pageID);
  static OptimizationBlocker unresolvedGeometry(std::string pageID);
  static OptimizationBlocker emptyOrdinaryPage(std::string pageID);
  static OptimizationBlocker invalidPreferredReach() { return {Kind::invalidPreferredReach, {}, {}}; }
  static OptimizationBlocker invalidSearchLimits() { return {Kind::invalidSearchLimits, {}, {}}; }
  static OptimizationBlocker activityWeightArithmeticOverflow() {
    return {Kind::activityWeightArithmeticOverflow, {}, {}};
  }
  static OptimizationBlocker noFeasibleLayout() { return {Kind::noFeasibleLayout, {}, {}}; }
  static OptimizationBlocker dockReorganizationBlocked() { return {Kind::dockReorganizationBlocked, {}, {}}; }

  // The case, then only the payload that case carries.
  bool operator==(const OptimizationBlocker& other) const;
};

const char* rawValue(OptimizationBlocker::Kind kind);

// A caveat attached to a result. The payload sits in the field named for its label:
//   assignmentSearchBounded                    maximum
//   cellSearchBounded                          pageID, maximum
//   currentPageSlotsOnly                       platformMaximumNotProvided
//   importedVisibilityAssumedForLocalPreview   pageID
//   missingLaunchWeight, invalidLaunchWeight,
//   ambiguousBundleMapping                     bundleIdentifier
//   appBundleIdentifierUnavailable             appID
//   excludedInvalidTransitionWeights, excludedUnmappedTransitions,
//   excludedDockTransitions, excludedHiddenPageTransitions   count
//   widgetConsolidationHeuristic               maximum (the node budget, "maximumNodes")
//   reportedPageMaximum                        maximum (the unlabelled page maximum)
//   the rest                                   nothing
struct OptimizationLimitation {
  enum class Kind {
    assignmentSearchBounded,
    cellSearchBounded,
    currentPageSlotsOnly,
    importedVisibilityAssumedForLocalPreview,
    missingLaunchWeight,
    appBundleIdentifierUnavailable,
    invalidLaunchWeight,
    excludedInvalidTransitionWeights,
    excludedUnmappedTransitions,
    excludedDockTransitions,
    excludedHiddenPageTransitions,
    ambiguousBundleMapping,
    widgetConsolidationHeuristic,
    reportedPageMaximum,
    pageOrderSearchStaged,
    importedOrderUsedAsWorkingGeometry,
    noUsableTransitionData,
    noUsableLaunchData,
    activityArithmeticCapped,
  };

  Kind kind = Kind::pageOrderSearchStaged;
  std::string pageID;
  std::string bundleIdentifier;
  std::string appID;
  int64_t maximum = 0;
  int64_t count = 0;
  bool platformMaximumNotProvided = false;

  static OptimizationLimitation assignmentSearchBounded(int64_t maximum);
  static OptimizationLimitation cellSearchBounded(std::string pageID, int64_t maximum);
  static OptimizationLimitation currentPageSlotsOnly(bool platformMaximumNotProvided);
  static OptimizationLimitation importedVisibilityAssumedForLocalPreview(std::string pageID);
  static OptimizationLimitation missingLaunchWeight(std::string bundleIdentifier);
  static OptimizationLimitation appBundleIdentifierUnavailable(std::string appID);
  static OptimizationLimitation invalidLaunchWeight(std::string bundleIdentifier);
  static OptimizationLimitation excludedInvalidTransitionWeights(int64_t count);
  static OptimizationLimitation excludedUnmappedTransitions(int64_t count);
  static OptimizationLimitation excludedDockTransitions(int64_t count);
  static OptimizationLimitation excludedHiddenPageTransitions(int64_t count);
  static OptimizationLimitation ambiguousBundleMapping(std::string bundleIdentifier);
  static OptimizationLimitation widgetConsolidationHeuristic(int64_t maximumNodes);
  static OptimizationLimitation reportedPageMaximum(int64_t maximum);
  static OptimizationLimitation pageOrderSearchStaged() { return of(Kind::pageOrderSearchStaged); }
  static OptimizationLimitation importedOrderUsedAsWorkingGeometry() {
    return of(Kind::importedOrderUsedAsWorkingGeometry);
  }
  static OptimizationLimitation noUsableTransitionData() { return of(Kind::noUsableTransitionData); }
  static OptimizationLimitation noUsableLaunchData() { return of(Kind::noUsableLaunchData); }
  static OptimizationLimitation activityArithmeticCapped() { return of(Kind::activityArithmeticCapped); }

  // The case, then every payload field that case carries.
  bool operator==(const OptimizationLimitation& other) const;

 private:
  static OptimizationLimitation of(Kind kind) {
    OptimizationLimitation limitation;
    limitation.kind = kind;
    return limitation;
  }
};

const char* rawValue(OptimizationLimitation::Kind kind);

// Equal limitations are duplicates: keeps the first of each, order otherwise unchanged.
std::vector<OptimizationLimitation> withoutDuplicates(const std::vector<OptimizationLimitation>& limitations);

// How the activity mapped onto a layout.
struct OptimizationActivityDiagnostics {
  int64_t mappedTransitionCount = 0;             // kept with both ends on pages
  std::optional<double> mappedTransitionWeight;  // absent when none or the sum saturated
  int64_t excludedTransitionCount = 0;           // input count minus the mapped count
  int64_t unmappedTransitionCount = 0;
  int64_t dockTransitionCount = 0;
  int64_t hiddenPageTransitionCount = 0;
  int64_t invalidTransitionWeightCount = 0;
  int64_t invalidLaunchWeightCount = 0;
  std::vector<std::string> missingLaunchBundleIdentifiers;   // ascending
  std::vector<std::string> appBundleIdentifiersUnavailable;  // app identifiers, ascending
  std::vector<std::string> ambiguousBundleIdentifiers;       // ascending

  // Every count 0, no mapped weight, the lists empty: for results decided before the
  // activity is looked at.
  static const OptimizationActivityDiagnostics& empty();

  bool operator==(const OptimizationActivityDiagnostics&) const = default;
};

// An empty list of blockers means an optimisation may start.
struct OptimizationPreviewValidation {
  std::vector<OptimizationBlocker> blockers;
  bool operator==(const OptimizationPreviewValidation&) const = default;
};

// The outcome of one optimisation. No equality.
struct OptimizationResult {
  std::optional<model::Layout> proposedLayout;  // absent when blocked or cancelled
  std::optional<double> beforeModeledSwipeCost;
  std::optional<double> afterModeledSwipeCost;
  bool searchWasComplete = false;
  int64_t evaluatedAssignmentCount = 0;
  std::vector<OptimizationBlocker> blockers;        // empty when there is a proposal
  std::vector<OptimizationLimitation> limitations;  // in the order they arose
  OptimizationActivityDiagnostics activityDiagnostics;
  bool wasCancelled = false;
};

// The modelled swipe cost of one layout, without optimising it.
struct LayoutSwipeEstimate {
  std::optional<double> cost;  // absent when blocked or nothing could be measured
  OptimizationActivityDiagnostics diagnostics;
  std::vector<OptimizationBlocker> blockers;
  int64_t bankItemCount = 0;

  bool operator==(const LayoutSwipeEstimate&) const = default;
};

}  // namespace tessaloom::optimizer
