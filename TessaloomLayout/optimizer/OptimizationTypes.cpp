/*
 * Implements the checks on the optimiser's settings and the construction, comparison and naming of
 * its blockers and limitations. Both of these are a kind plus a flat set of payload fields, of
 * which a given kind uses few or none. The factories fill just the fields their kind uses and
 * leave the others at their defaults, and equality reads the same fields back, so the two must be
 * changed together. withoutDuplicates rests on that equality, which makes a mismatch show up as
 * caveats lost or repeated.
 */
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

#include <cmath>
#include <utility>

namespace tessaloom::optimizer {

using namespace model;
using namespace editor;

// The bounds are inclusive, so {0, 0, 1} is valid, while a default-constructed value fails on its
// ratio of 0. The finiteness test matters most for the ratio: infinity would pass `> 0`, whereas
// the range tests already turn away infinite coordinates.
bool PreferredReachConfiguration::isValid() const {
  return std::isfinite(normalizedX) && std::isfinite(normalizedY) && std::isfinite(screenAspectRatio) &&
         normalizedX >= 0 && normalizedX <= 1 && normalizedY >= 0 && normalizedY <= 1 && screenAspectRatio > 0;
}

// Default-constructed limits are invalid, since both the assignment and the cell maximum start at
// 0. An exhaustive-search maximum of 0 is allowed. The page count is dereferenced only after the
// test that it is present.
bool OptimizationSearchLimits::isValid() const {
  return maximumEvaluatedAssignments >= 1 && maximumCellCandidatesPerPage >= 1 &&
         maximumItemsForExhaustiveSearch >= 0 && (!maximumPageCount || *maximumPageCount >= 1);
}

// ---- Blockers

OptimizationBlocker OptimizationBlocker::invalidLayout(std::vector<LayoutIssue> issues) {
  // Aggregate initialisation follows the declaration order kind, issues, pageID; reordering the
  // fields in the struct would break these initialisers.
  return {Kind::invalidLayout, std::move(issues), {}};
}
OptimizationBlocker OptimizationBlocker::unknownPageVisibility(std::string pageID) {
  return {Kind::unknownPageVisibility, {}, std::move(pageID)};
}
OptimizationBlocker OptimizationBlocker::unresolvedGeometry(std::string pageID) {
  return {Kind::unresolvedGeometry, {}, std::move(pageID)};
}
OptimizationBlocker OptimizationBlocker::emptyOrdinaryPage(std::string pageID) {
  return {Kind::emptyOrdinaryPage, {}, std::move(pageID)};
}

// Payload fields that the kind does not use are ignored, even if someone has set them by hand.
bool OptimizationBlocker::operator==(const OptimizationBlocker& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::invalidLayout: return issues == other.issues;
    case Kind::unknownPageVisibility:
    case Kind::unresolvedGeometry:
    // These kinds share one field, but the kinds were compared first, so an unresolved geometry
    // and an empty page with the same pageID stay different.
    case Kind::emptyOrdinaryPage: return sameText(pageID, other.pageID);
    // Covers the kinds without payload. A new kind that carries one needs its own case above, or
    // two blockers with different payloads would compare equal.
    default: return true;
  }
}

// Each string repeats its enumerator's spelling. The literals have static lifetime, so callers may
// keep the pointer. Without a default case, compilers that check enum switches can report an
// enumerator added but not named here.
const char* rawValue(OptimizationBlocker::Kind kind) {
  using K = OptimizationBlocker::Kind;
  switch (kind) {
    case K::invalidLayout: return "invalidLayout";
    case K::unknownPageVisibility: return "unknownPageVisibility";
    case K::unresolvedGeometry: return "unresolvedGeometry";
    case K::emptyOrdinaryPage: return "emptyOrdinaryPage";
    case K::invalidPreferredReach: return "invalidPreferredReach";
    case K::invalidSearchLimits: return "invalidSearchLimits";
    case K::activityWeightArithmeticOverflow: return "activityWeightArithmeticOverflow";
    case K::noFeasibleLayout: return "noFeasibleLayout";
    case K::dockReorganizationBlocked: return "dockReorganizationBlocked";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return "";
}

// ---- Limitations

namespace {

using LK = OptimizationLimitation::Kind;

// `of` is private to the type, so this free function starts from a public factory and swaps the
// kind. That works because pageOrderSearchStaged sets no payload; the other fields are still at
// their defaults.
OptimizationLimitation limitation(LK kind) {
  OptimizationLimitation l = OptimizationLimitation::pageOrderSearchStaged();
  l.kind = kind;
  return l;
}
// This helper and the two after it each fill one field. The one chosen for a kind must match the
// field operator== compares for it: a number stored in the wrong field would make limitations with
// different numbers equal, and withoutDuplicates would drop one.
OptimizationLimitation withCount(LK kind, int64_t count) {
  OptimizationLimitation l = limitation(kind);
  l.count = count;
  return l;
}
OptimizationLimitation withBundle(LK kind, std::string bundleIdentifier) {
  OptimizationLimitation l = limitation(kind);
  l.bundleIdentifier = std::move(bundleIdentifier);
  return l;
}
OptimizationLimitation withMaximum(LK kind, int64_t maximum) {
  OptimizationLimitation l = limitation(kind);
  l.maximum = maximum;
  return l;
}

}  // namespace

OptimizationLimitation OptimizationLimitation::assignmentSearchBounded(int64_t maximum) {
  return withMaximum(Kind::assignmentSearchBounded, maximum);
}
// Two payload fields identify this kind, so the same page with maxima 50 and 80 gives two distinct
// limitations.
OptimizationLimitation OptimizationLimitation::cellSearchBounded(std::string pageID, int64_t maximum) {
  OptimizationLimitation l = withMaximum(Kind::cellSearchBounded, maximum);
  l.pageID = std::move(pageID);
  return l;
}
// The flag is part of the identity: one limitation with true and one with false are both kept by
// withoutDuplicates.
OptimizationLimitation OptimizationLimitation::currentPageSlotsOnly(bool platformMaximumNotProvided) {
  OptimizationLimitation l = of(Kind::currentPageSlotsOnly);
  l.platformMaximumNotProvided = platformMaximumNotProvided;
  return l;
}
OptimizationLimitation OptimizationLimitation::importedVisibilityAssumedForLocalPreview(std::string pageID) {
  OptimizationLimitation l = of(Kind::importedVisibilityAssumedForLocalPreview);
  l.pageID = std::move(pageID);
  return l;
}
OptimizationLimitation OptimizationLimitation::missingLaunchWeight(std::string bundleIdentifier) {
  return withBundle(Kind::missingLaunchWeight, std::move(bundleIdentifier));
}
OptimizationLimitation OptimizationLimitation::appBundleIdentifierUnavailable(std::string appID) {
  OptimizationLimitation l = of(Kind::appBundleIdentifierUnavailable);
  l.appID = std::move(appID);
  return l;
}
OptimizationLimitation OptimizationLimitation::invalidLaunchWeight(std::string bundleIdentifier) {
  return withBundle(Kind::invalidLaunchWeight, std::move(bundleIdentifier));
}
OptimizationLimitation OptimizationLimitation::excludedInvalidTransitionWeights(int64_t count) {
  return withCount(Kind::excludedInvalidTransitionWeights, count);
}
OptimizationLimitation OptimizationLimitation::excludedUnmappedTransitions(int64_t count) {
  return withCount(Kind::excludedUnmappedTransitions, count);
}
OptimizationLimitation OptimizationLimitation::excludedDockTransitions(int64_t count) {
  return withCount(Kind::excludedDockTransitions, count);
}
OptimizationLimitation OptimizationLimitation::excludedHiddenPageTransitions(int64_t count) {
  return withCount(Kind::excludedHiddenPageTransitions, count);
}
OptimizationLimitation OptimizationLimitation::ambiguousBundleMapping(std::string bundleIdentifier) {
  return withBundle(Kind::ambiguousBundleMapping, std::move(bundleIdentifier));
}
OptimizationLimitation OptimizationLimitation::widgetConsolidationHeuristic(int64_t maximumNodes) {
  return withMaximum(Kind::widgetConsolidationHeuristic, maximumNodes);
}
OptimizationLimitation OptimizationLimitation::reportedPageMaximum(int64_t maximum) {
  return withMaximum(Kind::reportedPageMaximum, maximum);
}

// Different kinds are never equal, even with the same payload: a missing and an invalid launch
// weight for one bundle identifier remain two entries.
bool OptimizationLimitation::operator==(const OptimizationLimitation& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::assignmentSearchBounded:
    case Kind::widgetConsolidationHeuristic:
    case Kind::reportedPageMaximum: return maximum == other.maximum;
    case Kind::cellSearchBounded: return sameText(pageID, other.pageID) && maximum == other.maximum;
    case Kind::currentPageSlotsOnly: return platformMaximumNotProvided == other.platformMaximumNotProvided;
    case Kind::importedVisibilityAssumedForLocalPreview: return sameText(pageID, other.pageID);
    case Kind::missingLaunchWeight:
    case Kind::invalidLaunchWeight:
    case Kind::ambiguousBundleMapping: return sameText(bundleIdentifier, other.bundleIdentifier);
    case Kind::appBundleIdentifierUnavailable: return sameText(appID, other.appID);
    case Kind::excludedInvalidTransitionWeights:
    case Kind::excludedUnmappedTransitions:
    case Kind::excludedDockTransitions:
    case Kind::excludedHiddenPageTransitions: return count == other.count;
    // These kinds carry nothing, so the matching kind settles it. They are listed rather than left
    // to a default, which lets compilers that check enum switches point out a new kind.
    case Kind::pageOrderSearchStaged:
    case Kind::importedOrderUsedAsWorkingGeometry:
    case Kind::noUsableTransitionData:
    case Kind::noUsableLaunchData:
    case Kind::activityArithmeticCapped: return true;
  }
  return true;
}

const char* rawValue(OptimizationLimitation::Kind kind) {
  switch (kind) {
    case LK::assignmentSearchBounded: return "assignmentSearchBounded";
    case LK::cellSearchBounded: return "cellSearchBounded";
    case LK::currentPageSlotsOnly: return "currentPageSlotsOnly";
    case LK::importedVisibilityAssumedForLocalPreview: return "importedVisibilityAssumedForLocalPreview";
    case LK::missingLaunchWeight: return "missingLaunchWeight";
    case LK::appBundleIdentifierUnavailable: return "appBundleIdentifierUnavailable";
    case LK::invalidLaunchWeight: return "invalidLaunchWeight";
    case LK::excludedInvalidTransitionWeights: return "excludedInvalidTransitionWeights";
    case LK::excludedUnmappedTransitions: return "excludedUnmappedTransitions";
    case LK::excludedDockTransitions: return "excludedDockTransitions";
    case LK::excludedHiddenPageTransitions: return "excludedHiddenPageTransitions";
    case LK::ambiguousBundleMapping: return "ambiguousBundleMapping";
    case LK::widgetConsolidationHeuristic: return "widgetConsolidationHeuristic";
    case LK::reportedPageMaximum: return "reportedPageMaximum";
    case LK::pageOrderSearchStaged: return "pageOrderSearchStaged";
    case LK::importedOrderUsedAsWorkingGeometry: return "importedOrderUsedAsWorkingGeometry";
    case LK::noUsableTransitionData: return "noUsableTransitionData";
    case LK::noUsableLaunchData: return "noUsableLaunchData";
    case LK::activityArithmeticCapped: return "activityArithmeticCapped";
  }
  return "";
}

// Compares each entry with those already kept, which needs only operator== and no ordering or
// hash. The work grows with the square of the length: four distinct entries take 0 + 1 + 2 + 3 = 6
// comparisons. For example, dock count 3, page maximum 15, dock count 3, dock count 4 becomes the
// first, second and fourth entries.
std::vector<OptimizationLimitation> withoutDuplicates(const std::vector<OptimizationLimitation>& limitations) {
  std::vector<OptimizationLimitation> kept;
  kept.reserve(limitations.size());
  for (const auto& l : limitations) {
    bool seen = false;
    for (const auto& k : kept) {
      if (k == l) {
        seen = true;
        break;
      }
    }
    if (!seen) kept.push_back(l);
  }
  return kept;
}

// ---- Diagnostics

const OptimizationActivityDiagnostics& OptimizationActivityDiagnostics::empty() {
  // Built on the first call, which the language makes thread-safe, and then shared by all callers.
  // The reference stays valid until static objects are destroyed at program exit; a caller that
  // wants to fill in counts has to take a copy.
  static const OptimizationActivityDiagnostics kEmpty;
  return kEmpty;
}

}  // namespace tessaloom::optimizer
