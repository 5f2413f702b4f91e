// The two gates every candidate of an optimisation passes: the candidate checks, which
// decide whether it may be proposed at all, and its score, whose strict order decides
// whether it displaces the best candidate kept so far. The order is total over
// candidates with distinct signatures and ends in the signature, so the winner of a run
// does not depend on the order in which its searches visit candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// The summary of one evaluated candidate. Every field is computed from the candidate
// and the run's fixed settings, so equal candidates get equal scores.
struct CandidateScore {
  model::Layout layout;             // the candidate as evaluated
  std::optional<double> swipeCost;  // absent when the model could not give one
  double numericSwipeCost = 0;      // swipeCost, or 0 when absent
  double reachCost = 0;
  int64_t occupiedEligiblePageCount = 0;  // non-hidden pages holding any placement
  double firstPageLaunchWeight = 0;       // app and folder weights of the first non-hidden page
  std::vector<int64_t> packedPageCounts;  // empty unless packing is scored
  std::string stableSignature;

  // True when `a` is strictly better than `b`: a swipe cost at all, then lower swipe
  // cost, fewer occupied pages, lower reach cost, higher first-page weight, fuller
  // earlier pages, and finally the signature that sorts first. Never true for two
  // scores with the same signature and the same numbers.
  static bool isBetter(const CandidateScore& a, const CandidateScore& b);
};

// Per page that is not hidden, in page order: how many of its placements are apps or
// folders.
std::vector<int64_t> packedPageCounts(const model::Layout& layout);

// True when `a` holds more at the first index where the two differ, a missing entry
// reading as 0 (so lists that differ only by trailing zeros are equivalent).
bool packedPageCountsGreater(const std::vector<int64_t>& a, const std::vector<int64_t>& b);

// Why `candidate` may not be proposed as the successor of `baseline`; empty when it may.
// `preserveMode`: the run preserves the owner's organisation. `assumesPageVisibility`:
// pages of unknown visibility count as visible working pages. `noDockPlan`: the run made
// no Dock proposal. `pageIDs`: the run's removable page identifiers, handed to the
// validator.
std::vector<OptimizationBlocker> candidateBlockers(const model::Layout& candidate, const model::Layout& baseline,
                                                   bool preserveMode, bool assumesPageVisibility, bool noDockPlan,
                                                   const std::set<std::string>& pageIDs);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
