// The state one optimisation run shares between its searches, and the settings every
// candidate of the run is evaluated under. A run lives on one thread: the state is plain
// mutable data, never shared between runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CandidateScore.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// Page index -> how many movable items the page may take. A page without an entry takes
// none.
using PageCapacities = std::map<int64_t, int64_t>;

// What every search of a run reads and updates.
struct OptimizerRunState {
  std::optional<CandidateScore> incumbent;  // the best candidate so far
  int64_t evaluatedCount = 0;               // evaluated assignments of the whole run
  bool searchBounded = false;               // some search stopped short of exhausting its space
};

// The constants a run evaluates its candidates under. The pointed-to values belong to
// the run and outlive every evaluation.
struct EvaluationSettings {
  OptimizerCancellationProbe* probe = nullptr;
  bool keepPages = false;  // empty pages stay; page occupancy is not scored
  const ItemWeights* itemWeights = nullptr;
  std::set<std::string> removablePageIDs;
  bool keepPageOrder = false;  // order the tidied candidate's pages by launch weight
  std::optional<int64_t> maximumPageCount;
  std::optional<std::vector<model::Item>> plannedDock;  // present when the run proposes a Dock
  const model::Layout* baseline = nullptr;              // the layout the run started from
  bool importedWorkingPages = false;
  const ActivityModel* model = nullptr;
  // The model's transitions laid out for candidates; without them every candidate's swipe
  // cost is summed in full.
  const CandidateSwipeCosts* swipeCosts = nullptr;
  bool zeroReach = false;
  bool computesPackedPageCounts = false;
  PreferredReachConfiguration preferredReach;
};

}  // namespace tessaloom::optimizer::OrganizationOptimizer
