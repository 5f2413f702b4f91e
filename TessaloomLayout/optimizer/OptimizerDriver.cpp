/*
 * Runs one layout optimization from input checks to a finished proposal. A single run object
 * prepares a working copy, an activity model and page capacities, then sends candidate layouts
 * through search stages that share one incumbent and one evaluation count. The stages must keep
 * their order, because each later one starts from layouts the earlier ones left behind: item
 * placement first, then page order, refinement, widget consolidation and a second refinement. A
 * stage reports cancellation by returning false, and each exit is turned into a result by one of
 * four assembling methods. Two public helpers add empty pages and find pages that still match
 * their captured state.
 */
#include "TessaloomLayout/optimizer/OptimizerDriver.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CandidateEvaluation.h"
#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "TessaloomLayout/optimizer/CandidateScore.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/DockProposal.h"
#include "TessaloomLayout/optimizer/ExhaustiveSearches.h"
#include "TessaloomLayout/optimizer/GreedyAssignment.h"
#include "TessaloomLayout/optimizer/GreedyWidgetConsolidation.h"
#include "TessaloomLayout/optimizer/OptimizerRun.h"
#include "TessaloomLayout/optimizer/PagePlanRefinement.h"
#include "TessaloomLayout/optimizer/PreviewValidation.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"
#include "TessaloomLayout/optimizer/SwipeEstimates.h"
#include "TessaloomLayout/optimizer/WidgetConsolidation.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;
using namespace activity;

namespace {

// A decimal counter follows this prefix; appendGeneratedPages skips counters whose full identifier
// a page already carries.
constexpr const char* kGeneratedPagePrefix = "optimizer-generated-page-";
// Widget consolidation runs on a smaller node budget when the items cannot share a page.
constexpr int64_t kCrowdedWidgetNodeBudget = 2000;

bool isDriverAppOrFolder(const Item& item) { return item.kind == Item::Kind::app || item.kind == Item::Kind::folder; }

// Compares through sameText rather than operator==, as the other page and app identifier matching
// here does, so a generated identifier cannot clash with one that sameText treats as equal.
bool hasPageWithID(const std::vector<Page>& pages, const std::string& id) {
  return std::any_of(pages.begin(), pages.end(), [&](const Page& page) { return sameText(page.id, id); });
}

// Hidden pages and pages without placements do not count. The second refinement uses the result to
// decide whether a base occupies few enough pages to be worth a pass.
int64_t nonHiddenOccupiedPageCount(const Layout& layout) {
  int64_t count = 0;
  for (const Page& page : *layout.pages)
    if (!page.isHidden() && !page.placements.empty()) ++count;
  return count;
}

// The page order of the page-order stage when the incumbent's swipes cannot improve: the
// fullest first pages first, then the group heaviest on its first page moved to the front.
std::vector<int64_t> heuristicPageOrder(const Layout& base, const std::vector<std::vector<Page>>& groups,
                                        const ItemWeights& weights) {
  // Needs at least one group, and at least one page in each: the code below calls front() on every
  // group and rotates up to one past the best position. The caller returns early when there are
  // fewer than two groups.
  const size_t g = groups.size();
  std::vector<int64_t> movable(g);
  std::vector<std::string> signature(g);
  std::vector<double> launchWeight(g);
  for (size_t i = 0; i < g; ++i) {
    movable[i] = firstPageMovableCount(groups[i]);
    signature[i] = pagesSignature(groups[i], base);
    // Only the first page of a group contributes to its weight; further pages are ignored here and
    // in the movable count.
    SaturatingSum sum;
    for (const Placement& placement : *groups[i].front().placements) sum.add(itemWeight(weights, placement.item));
    launchWeight[i] = sum.value();
  }
  std::vector<int64_t> order(g);
  std::iota(order.begin(), order.end(), int64_t{0});
  // The index as last tie-break makes this a strict total order, so the result is deterministic
  // although std::sort is not stable.
  std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    if (movable[a] != movable[b]) return movable[a] > movable[b];
    if (signature[a] != signature[b]) return signature[a] < signature[b];
    return a < b;
  });
  // Looks for the heaviest group, with ties going to the larger movable count and then the smaller
  // signature. On a full tie the earlier position stays, because the comparisons are strict.
  size_t best = 0;
  for (size_t position = 1; position < g; ++position) {
    const int64_t candidate = order[position], current = order[best];
    bool better = false;
    if (launchWeight[candidate] != launchWeight[current])
      better = launchWeight[candidate] > launchWeight[current];
    else if (movable[candidate] != movable[current])
      better = movable[candidate] > movable[current];
    else
      better = signature[candidate] < signature[current];
    if (better) best = position;
  }
  // Moves the chosen group to the front and shifts the ones before it back by one, leaving the
  // rest in sorted order. With order {2, 0, 1} and best at 2, the result is {1, 2, 0}.
  std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(best),
              order.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  return order;
}

// Everything one run owns. Results are assembled from it on every exit path.
class DriverRun {
 public:
  DriverRun(const Layout& input, OrganizationMode mode, const OptimizationActivity& activity,
            bool keepDockAppsUnchanged, bool keepPageOrder, PlacementPreference placement,
            OptimizationVisibilityPolicy visibilityPolicy, const PreferredReachConfiguration& reach,
            const OptimizationSearchLimits& limits, const std::function<bool()>& isCancelled)
      : input_(input),
        activity_(activity),
        keepDockAppsUnchanged_(keepDockAppsUnchanged),
        keepPageOrder_(keepPageOrder),
        topLeftPacked_(placement == PlacementPreference::topLeftPacked),
        visibilityPolicy_(visibilityPolicy),
        importedWorkingPages_(visibilityPolicy == OptimizationVisibilityPolicy::importedWorkingPages),
        reach_(reach),
        limits_(limits),
        mode_(mode),
        preserve_(mode == OrganizationMode::preserveMyOrganization),
        efficiency_(mode == OrganizationMode::totalEfficiency),
        packedEfficiency_(efficiency_ && topLeftPacked_),
        probe_(isCancelled) {}

  // Call once per object: the steps append to items_ and limitations_ and leave search state
  // behind, and nothing resets them.
  OptimizationResult run();

 private:
  bool cancelled() const { return probe_.isCancelled(); }
  // The limit is inclusive: with a limit of 8, a count of 8 is searched exhaustively and 9 is not.
  // The same limit is applied to items, eligible pages and page groups.
  bool exhaustive(size_t count) const { return static_cast<int64_t>(count) <= limits_.maximumItemsForExhaustiveSearch; }

  OptimizationResult blocked(std::vector<OptimizationBlocker> blockers, bool withModel) const;
  OptimizationResult cancelledResult() const;
  OptimizationResult infeasible(bool complete, bool duplicateFree) const;
  OptimizationResult proposalResult(Layout proposal, std::optional<double> after) const;

  void prepareWorkingCopy();
  void measureCapacities();
  bool runSearches();
  bool runPageOrderStage();
  bool runFirstRefinement();
  bool runWidgetConsolidation();
  bool runSecondRefinement();
  // The reordersByWeight values of the refinement passes.
  std::vector<bool> reorderValues() const {
    // The weight-ordered pass is added only under keepPageOrder_, the same flag that makes run()
    // finish by ordering the pages by launch weight.
    return keepPageOrder_ ? std::vector<bool>{false, true} : std::vector<bool>{false};
  }
  int64_t refine(const Layout& base, bool reordersByWeight, const PlanAcceptance& accept);

  // Inputs.
  const Layout& input_;
  // Held by reference like input_, so the caller's objects must outlive the run. The reach and the
  // limits below are copies.
  const OptimizationActivity& activity_;
  const bool keepDockAppsUnchanged_;
  const bool keepPageOrder_;
  const bool topLeftPacked_;
  const OptimizationVisibilityPolicy visibilityPolicy_;
  const bool importedWorkingPages_;
  const PreferredReachConfiguration reach_;
  const OptimizationSearchLimits limits_;
  const OrganizationMode mode_;
  const bool preserve_;
  const bool efficiency_;
  // Initialized from efficiency_ and topLeftPacked_, so it must stay declared after both: members
  // are initialized in declaration order, not in the order of the constructor's list.
  const bool packedEfficiency_;

  // Run state.
  OptimizerCancellationProbe probe_;
  // The input with the planned dock, without the apps chosen for that dock, and possibly with
  // generated pages at the end. The searches build from it, while comparisons are made against
  // input_.
  Layout working_;
  // Page indices taken from input_. They stay valid for working_, since pages are only appended
  // there.
  std::vector<int64_t> inputEligible_;
  // Page indices of working_, generated pages included.
  std::vector<int64_t> eligible_;
  std::optional<DockProposal> dockPlan_;
  // Items displaced by the dock plan. They sit on no page of working_, so they have to be counted
  // and weighted separately.
  std::vector<Item> extraItems_;
  // Stays empty unless an efficiency run works on imported pages; the checks and refinements are
  // given it to tell which pages may go.
  std::set<std::string> removablePageIDs_;
  std::vector<Item> items_;
  ActivityModel model_;
  std::optional<CandidateSwipeCosts> swipeCosts_;  // of model_, once it is final
  // Guards the diagnostics in cancelledResult, which can run before there is a model.
  bool haveModel_ = false;
  ItemWeights weights_;
  PageCapacities capacities_;
  std::set<std::string> cellBoundedPages_;
  OptimizerRunState state_;
  EvaluationSettings settings_;
  // Starts true for efficiency runs and is cleared when the page-order stage has nothing to
  // search. If it is still set at the end, the search is reported as incomplete.
  bool staged_ = false;
  // Turns false as soon as one widget consolidation has actually run, since that search is
  // reported as a heuristic.
  bool widgetsComplete_ = true;
  // The incumbent's layout just before the weight-ordered refinement. It serves as a second
  // starting point for widget consolidation.
  std::optional<Layout> recordedLayout_;
  // Passed to the evaluation of consolidation candidates, which may fill it; the second refinement
  // then uses its layout as a base.
  std::optional<ConsolidationFallback> fallback_;
  std::vector<OptimizationLimitation> limitations_;
  std::optional<double> beforeCost_;
};

// For exits before the searches start. Pass withModel as false until the model has been built, so
// that empty diagnostics are reported instead of those of a default model.
OptimizationResult DriverRun::blocked(std::vector<OptimizationBlocker> blockers, bool withModel) const {
  OptimizationResult result;
  result.blockers = std::move(blockers);
  result.limitations = limitations_;
  result.activityDiagnostics = withModel ? model_.diagnostics : OptimizationActivityDiagnostics::empty();
  return result;
}

// Can be called at any point of the run. It carries no proposal, even if an incumbent had already
// been found, but keeps the evaluation count and the caveats gathered so far.
OptimizationResult DriverRun::cancelledResult() const {
  OptimizationResult result;
  result.evaluatedAssignmentCount = state_.evaluatedCount;
  result.limitations = withoutDuplicates(limitations_);
  result.activityDiagnostics = haveModel_ ? model_.diagnostics : OptimizationActivityDiagnostics::empty();
  result.wasCancelled = true;
  return result;
}

// The blocker names the dock reorganization whenever a dock plan was in play, and otherwise
// reports that no layout was feasible.
OptimizationResult DriverRun::infeasible(bool complete, bool duplicateFree) const {
  OptimizationResult result;
  result.beforeModeledSwipeCost = beforeCost_;
  result.searchWasComplete = complete;
  result.evaluatedAssignmentCount = state_.evaluatedCount;
  result.blockers = {dockPlan_ ? OptimizationBlocker::dockReorganizationBlocked()
                               : OptimizationBlocker::noFeasibleLayout()};
  result.limitations = duplicateFree ? withoutDuplicates(limitations_) : limitations_;
  result.activityDiagnostics = model_.diagnostics;
  return result;
}

OptimizationResult DriverRun::proposalResult(Layout proposal, std::optional<double> after) const {
  OptimizationResult result;
  result.proposedLayout = std::move(proposal);
  result.beforeModeledSwipeCost = beforeCost_;
  result.afterModeledSwipeCost = after;
  // Each of these four conditions marks work that was split or cut short: a separate order search,
  // a bounded search, an unfinished cell scan, or a widget heuristic. A single one is enough to
  // make the result incomplete.
  result.searchWasComplete = !staged_ && !state_.searchBounded && cellBoundedPages_.empty() && widgetsComplete_;
  result.evaluatedAssignmentCount = state_.evaluatedCount;
  result.limitations = withoutDuplicates(limitations_);
  result.activityDiagnostics = model_.diagnostics;
  return result;
}

// Dock plan applied, pages added within the page maximum, the movable items listed.
void DriverRun::prepareWorkingCopy() {
  working_ = input_;
  // Taken before generated pages are added, so that the cost before and the dock-plan model cover
  // only pages the user's input has.
  inputEligible_ = eligiblePageIndices(input_);
  if (dockPlan_) {
    working_.dock = dockPlan_->newDock;
    const std::set<std::string>& chosen = dockPlan_->chosenAppIDs;
    // The kind is compared as well as the identifier, so a folder that shares an identifier with a
    // chosen app stays on its page.
    const auto isChosenApp = [&](const Placement& placement) {
      return placement.item.kind == Item::Kind::app &&
             std::any_of(chosen.begin(), chosen.end(),
                         [&](const std::string& id) { return sameText(id, placement.item.id); });
    };
    std::vector<Page>& pages = working_.pages.edit();
    for (int64_t index : inputEligible_) {
      Page& page = pages[static_cast<size_t>(index)];
      // Checking first means edit() is called on a page's placements only when something will be
      // erased.
      if (std::any_of(page.placements.begin(), page.placements.end(), isChosenApp))
        std::erase_if(page.placements.edit(), isChosenApp);
    }
    extraItems_ = dockPlan_->displacedItems;
  }
  // Counted after the chosen apps were removed, so an app moving to the dock does not ask for a
  // page of its own.
  int64_t placed = 0;
  for (int64_t index : inputEligible_)
    for (const Placement& placement : *(*working_.pages)[static_cast<size_t>(index)].placements)
      if (isDriverAppOrFolder(placement.item)) ++placed;

  if (!limits_.maximumPageCount) {
    limitations_.push_back(OptimizationLimitation::currentPageSlotsOnly(true));
  } else {
    const int64_t maximum = *limits_.maximumPageCount;
    limitations_.push_back(OptimizationLimitation::reportedPageMaximum(maximum));
    if (efficiency_) {
      // One extra page per movable item is the most that could be used, and the page maximum caps
      // it. With a maximum of 15, 12 pages and 20 items, room is 3 and 3 pages are added. Every
      // page counts against the maximum, eligible or not, and an input already above it gets none.
      const int64_t room = maximum - static_cast<int64_t>(working_.pages.size());
      if (room >= 0) {
        const int64_t count = std::min(placed + static_cast<int64_t>(extraItems_.size()), room);
        if (count >= 1) appendGeneratedPages(working_, count);
      }
    }
  }

  // Computed again because the generated pages have just been added.
  eligible_ = eligiblePageIndices(working_);
  for (int64_t index : eligible_)
    for (const Placement& placement : *(*working_.pages)[static_cast<size_t>(index)].placements)
      if (isDriverAppOrFolder(placement.item)) items_.push_back(placement.item);
  // Displaced dock items join the list here; without this they would be missing from the searches
  // and from the proposal.
  items_.insert(items_.end(), extraItems_.begin(), extraItems_.end());
  // The sort is stable, so items with equal keys keep their page order, with displaced items after
  // them.
  std::stable_sort(items_.begin(), items_.end(), itemSortKeyLess);
}

// Capacity of each eligible page for movable items, and the pages whose cell scan was cut.
void DriverRun::measureCapacities() {
  // At least one cell is asked for, even when there are no movable items.
  const int64_t needed = std::max<int64_t>(1, static_cast<int64_t>(items_.size()));
  for (int64_t index : eligible_) {
    const Page& page = (*working_.pages)[static_cast<size_t>(index)];
    // Collecting every free cell within the scan gives both the capacity (the first
    // `needed` of them) and whether the scan reached the end of the grid.
    const FreeCells cells =
        freeCells(page, working_.grid.columns, working_.grid.rows, needed, limits_.maximumCellCandidatesPerPage, true);
    // No page needs room for more than all the items, so 30 free cells with 12 items give a
    // capacity of 12.
    capacities_[index] = std::min(static_cast<int64_t>(cells.cells.size()), needed);
    if (!cells.complete) cellBoundedPages_.insert(page.id);
  }
  for (const std::string& pageID : cellBoundedPages_)
    limitations_.push_back(OptimizationLimitation::cellSearchBounded(pageID, limits_.maximumCellCandidatesPerPage));
}

// The input, the current arrangement and the greedy or exhaustive searches. False when
// cancelled.
bool DriverRun::runSearches() {
  // A packed efficiency run does not offer the untouched input as a candidate, so it is not
  // counted either.
  if (!packedEfficiency_) {
    state_.evaluatedCount = 1;
    evaluateCandidate(input_, state_, settings_);
    if (cancelled()) return false;
  }
  // Positions looked up in input_ also hold for working_, because generated pages come after the
  // existing ones. The arrangement built from them is evaluated before the searches, when it can
  // be built at all.
  const PageAssignment current = currentItemPages(items_, input_);
  if (const auto built = buildCandidateLayout(working_, current, std::nullopt, eligible_, items_, weights_,
                                              packedEfficiency_, limits_.maximumCellCandidatesPerPage, reach_)) {
    ++state_.evaluatedCount;
    evaluateCandidate(*built, state_, settings_);
    if (cancelled()) return false;
  }
  // A preserving run only tries other page orders; items are never reassigned. With too many pages
  // the candidates above are all it has here, and the search is marked bounded.
  if (preserve_) {
    if (exhaustive(eligible_.size()))
      searchPageOrders(working_, eligible_, items_, packedEfficiency_, limits_, state_, settings_);
    else
      state_.searchBounded = true;
  } else {
    // The greedy result is evaluated first, so the exhaustive search starts with that candidate
    // already considered, and a run with too many items still has it.
    const auto assignment =
        greedyAssignment(items_, eligible_, capacities_, input_, model_, [this] { return probe_.tick(); });
    if (cancelled()) return false;
    if (assignment) {
      if (const auto built = buildCandidateLayout(working_, *assignment, std::nullopt, eligible_, items_, weights_,
                                                  packedEfficiency_, limits_.maximumCellCandidatesPerPage, reach_)) {
        ++state_.evaluatedCount;
        evaluateCandidate(*built, state_, settings_);
        if (cancelled()) return false;
      }
    }
    if (exhaustive(items_.size()))
      searchItemAssignments(working_, eligible_, items_, current, capacities_, packedEfficiency_, limits_, state_,
                            settings_);
    else
      state_.searchBounded = true;
  }
  return !cancelled();
}

// The order of the incumbent's pages, searched once their contents are settled.
bool DriverRun::runPageOrderStage() {
  // With no incumbent there are no pages to order, and the later stages cope with that themselves.
  if (!state_.incumbent) {
    staged_ = false;
    return true;
  }
  // A copy, because evaluating a candidate can replace the incumbent while the orders below are
  // still applied to this layout and its groups.
  const Layout base = state_.incumbent->layout;
  const std::vector<int64_t> slots = eligiblePageIndices(base);
  std::vector<std::vector<Page>> groups;
  groups.reserve(slots.size());
  for (int64_t slot : slots) groups.push_back(singlePageGroup(slot, base));
  const size_t g = groups.size();
  // Nothing is left to search with fewer than two groups, when the flag rules out this stage, or
  // when a preserving run is small enough for its page orders to have been tried in runSearches.
  if (g < 2 || keepPageOrder_ || (exhaustive(g) && preserve_)) {
    staged_ = false;
    return true;
  }
  // The stage is skipped under keepPageOrder, so settings_.keepPageOrder is false here.
  const auto& incumbent = *state_.incumbent;
  // Read before the first candidate of this stage is evaluated, since the reference follows the
  // live incumbent. A missing cost counts as improvable, a cost of 0 does not.
  const bool swipesCanImprove = (!incumbent.swipeCost || *incumbent.swipeCost != 0) && model_.hasUsableTransitionData;
  // Here a single heuristic order replaces the search. The search was already marked bounded in
  // runSearches, because the same item count ruled out the exhaustive assignment.
  if (packedEfficiency_ && !exhaustive(items_.size()) && !swipesCanImprove) {
    const std::vector<int64_t> order = heuristicPageOrder(base, groups, weights_);
    ++state_.evaluatedCount;
    evaluateCandidate(applyPageGroupOrder(order, base, groups, slots), state_, settings_);
  } else if (exhaustive(g)) {
    // Starts at zero, so this stage has its own budget instead of sharing what the earlier
    // evaluations used up.
    int64_t stageCounter = 0;
    searchPageGroupOrders(base, slots, groups, limits_, stageCounter, state_, settings_);
  } else {
    state_.searchBounded = true;
    std::vector<int64_t> order(g);
    std::iota(order.begin(), order.end(), int64_t{0});
    int64_t stageCounter = 0;
    bool stop = false;
    // Local search over swaps of two groups. The first swap that changes the incumbent is kept and
    // the sweep starts over; a full sweep without a change ends the search, as do cancellation and
    // the budget. With 4 groups a full sweep is 6 swaps.
    while (!stop) {
      bool changed = false;
      for (size_t i = 0; i < g && !stop && !changed; ++i) {
        for (size_t k = i + 1; k < g; ++k) {
          // Checked before a candidate is built, so the number evaluated in this loop cannot
          // exceed the limit.
          if (probe_.tick() || stageCounter >= limits_.maximumEvaluatedAssignments) {
            stop = true;
            break;
          }
          // Swaps accumulate in the index order, which is applied to the original groups each
          // time. If swapping 0 and 2 turns {0, 1, 2} into {2, 1, 0} and is kept, the next sweep
          // begins with {1, 2, 0}.
          std::vector<int64_t> candidate = order;
          std::swap(candidate[i], candidate[k]);
          ++stageCounter;
          ++state_.evaluatedCount;
          if (evaluateCandidateReportingChange(applyPageGroupOrder(candidate, base, groups, slots), state_,
                                               settings_)) {
            order = std::move(candidate);
            changed = true;  // restart the sweep from the first pair
            break;
          }
        }
      }
      if (!changed) stop = true;
    }
  }
  return !cancelled();
}

// Returns a count that the callers add to evaluatedCount. Each call is handed the whole evaluation
// limit, not what earlier passes left over.
int64_t DriverRun::refine(const Layout& base, bool reordersByWeight, const PlanAcceptance& accept) {
  return refinePagePlan(base, items_, weights_, model_, limits_.maximumEvaluatedAssignments,
                        limits_.maximumCellCandidatesPerPage, removablePageIDs_, reordersByWeight, accept, probe_,
                        pageIsNotHidden);
}

// Applies only to packed efficiency runs with too many items for the exhaustive search. The passes
// are chained: each starts from the incumbent the previous one left.
bool DriverRun::runFirstRefinement() {
  if (!(packedEfficiency_ && !exhaustive(items_.size()) && state_.incumbent)) return true;
  const PlanAcceptance accept = [this](const Layout& candidate) {
    return evaluateCandidateReportingChange(candidate, state_, settings_);
  };
  for (bool reordersByWeight : reorderValues()) {
    if (!state_.incumbent) break;
    // A copy: accepted plans replace the incumbent while the pass runs.
    const Layout start = state_.incumbent->layout;
    // Saved before the pass can replace the incumbent, so that widget consolidation can also start
    // from the layout without weight ordering.
    if (reordersByWeight) recordedLayout_ = start;
    state_.evaluatedCount += refine(start, reordersByWeight, accept);
    if (cancelled()) return false;
  }
  // Set even if no plan was accepted, since refinement does not cover every arrangement.
  state_.searchBounded = true;
  return true;
}

bool DriverRun::runWidgetConsolidation() {
  if (!efficiency_) return true;
  // Copies, because evaluating consolidation candidates can replace the incumbent. The recorded
  // layout is added only if it differs, which avoids running the same base twice.
  std::vector<Layout> bases;
  if (state_.incumbent) bases.push_back(state_.incumbent->layout);
  if (recordedLayout_ && !(state_.incumbent && *recordedLayout_ == state_.incumbent->layout))
    bases.push_back(*recordedLayout_);

  int64_t cells = 0;
  // A 4 by 6 grid has 24 cells, so 25 items are crowded and 24 are not. If the product overflows,
  // the grid counts as not crowded and the full budget applies.
  const bool crowded = !__builtin_mul_overflow(input_.grid.columns, input_.grid.rows, &cells) &&
                       cells < static_cast<int64_t>(items_.size());
  const int64_t budget = crowded ? std::min(limits_.maximumEvaluatedAssignments, kCrowdedWidgetNodeBudget)
                                 : limits_.maximumEvaluatedAssignments;
  const std::function<bool()> tick = [this] { return probe_.tick(); };
  // Looks at the incumbent on every call, so candidates accepted during the consolidation change
  // the answer. It is empty while the incumbent's numeric swipe cost is not 0.
  const std::function<std::optional<int64_t>()> zeroSwipeIncumbentPageCount = [this]() -> std::optional<int64_t> {
    if (state_.incumbent && state_.incumbent->numericSwipeCost == 0) return state_.incumbent->occupiedEligiblePageCount;
    return std::nullopt;
  };
  const std::function<void(const Layout&)> evaluate = [this](const Layout& candidate) {
    evaluateConsolidationCandidate(candidate, state_, settings_, fallback_);
  };
  for (const Layout& base : bases) {
    const WidgetConsolidationRun run =
        consolidateWidgets(base, items_, weights_, model_, budget, limits_.maximumCellCandidatesPerPage, topLeftPacked_,
                           tick, reach_, zeroSwipeIncumbentPageCount, evaluate);
    if (run.ran) {
      state_.evaluatedCount += run.nodes;
      // Two bases can add this caveat twice; the results for a proposal and for a cancelled run
      // remove duplicates.
      limitations_.push_back(OptimizationLimitation::widgetConsolidationHeuristic(budget));
      widgetsComplete_ = false;
    }
    if (cancelled()) return false;
  }
  return true;
}

// Gives layouts with fewer pages than the incumbent another chance, even if they lost when
// evaluated as they were.
bool DriverRun::runSecondRefinement() {
  if (!(state_.incumbent && packedEfficiency_ && !exhaustive(items_.size()))) return true;
  // Fixed before the loop, so an incumbent replaced during one base's passes does not change the
  // test for the next base.
  const int64_t incumbentPages = state_.incumbent->occupiedEligiblePageCount;
  std::vector<Layout> bases;
  if (fallback_) bases.push_back(fallback_->layout);
  if (auto greedy =
          consolidateWidgetsGreedily(state_.incumbent->layout, items_, weights_, limits_.maximumCellCandidatesPerPage))
    bases.push_back(std::move(*greedy));
  const PlanAcceptance accept = [this](const Layout& candidate) {
    return evaluateCandidateAnsweringTrue(candidate, state_, settings_);
  };
  for (const Layout& base : bases) {
    // The tidied copy serves only for counting pages; the refinement starts from the base itself.
    // With 5 incumbent pages, a base with 4 is refined and one with 5 is skipped.
    const Layout tidied = normalizeEmptyPages(base, false, weights_, removablePageIDs_);
    if (nonHiddenOccupiedPageCount(tidied) >= incumbentPages) continue;
    for (bool reordersByWeight : reorderValues()) {
      state_.evaluatedCount += refine(base, reordersByWeight, accept);
      if (cancelled()) return false;
    }
  }
  return true;
}

OptimizationResult DriverRun::run() {
  // 1. Ask once before anything else.
  probe_.poll();
  if (cancelled()) return cancelledResult();
  // 2, 3. Limits before the reach.
  if (!limits_.isValid()) return blocked({OptimizationBlocker::invalidSearchLimits()}, false);
  if (!reach_.isValid()) return blocked({OptimizationBlocker::invalidPreferredReach()}, false);
  // 4. Dock plan.
  if (!keepDockAppsUnchanged_) dockPlan_ = proposeDock(input_, mode_, activity_.launchWeights, importedWorkingPages_);
  // 5. Pre-checks.
  std::vector<OptimizationBlocker> blockers = previewBlockers(input_, mode_, visibilityPolicy_);
  if (importedWorkingPages_)
    for (const Page& page : *input_.pages)
      if (page.visibility == PageVisibility::unknown)
        limitations_.push_back(OptimizationLimitation::importedVisibilityAssumedForLocalPreview(page.id));
  if (!blockers.empty()) return blocked(std::move(blockers), false);
  // 6. Flags and removable pages.
  staged_ = efficiency_;
  const bool drafted = std::any_of(input_.pages.begin(), input_.pages.end(), [](const Page& page) {
    return std::any_of(page.placements.begin(), page.placements.end(),
                       [](const Placement& placement) { return placement.origin == PlacementOrigin::orderBasedDraft; });
  });
  if (drafted) limitations_.push_back(OptimizationLimitation::importedOrderUsedAsWorkingGeometry());
  if (efficiency_ && importedWorkingPages_) removablePageIDs_ = capturedPageEntriesForOptimiser(input_);
  // 7 to 9. Working copy, page budget, items.
  prepareWorkingCopy();
  // 10. Activity model.
  model_ = dockPlan_ ? buildActivityModel(input_, activity_, inputEligible_, true, probe_)
                     : buildActivityModel(working_, activity_, eligible_, false, probe_);
  // Set before the cancellation check, so a model cancelled while being built still contributes
  // its diagnostics.
  haveModel_ = true;
  if (model_.wasCancelled) return cancelledResult();
  // 11. Weights and the model's caveats.
  weights_ = itemMetadata(working_, extraItems_, model_);
  limitations_.insert(limitations_.end(), model_.limitations.begin(), model_.limitations.end());
  if (!model_.hasUsableTransitionData) limitations_.push_back(OptimizationLimitation::noUsableTransitionData());
  if (!model_.hasUsableLaunchData) limitations_.push_back(OptimizationLimitation::noUsableLaunchData());
  if (model_.arithmeticCapped) limitations_.push_back(OptimizationLimitation::activityArithmeticCapped());
  // 12. Arithmetic pre-check.
  const bool fits = activityArithmeticFits(working_, model_, probe_, reach_.screenAspectRatio);
  if (cancelled()) return cancelledResult();
  if (!fits) return blocked({OptimizationBlocker::activityWeightArithmeticOverflow()}, true);
  // 13. Cost before.
  beforeCost_ = modeledSwipeCost(input_, model_, inputEligible_, probe_).cost;
  probe_.poll();
  if (cancelled()) return cancelledResult();
  // 14. Cells and capacities.
  measureCapacities();
  // 15 to 19. Searches.
  settings_.probe = &probe_;
  settings_.keepPages = preserve_;
  settings_.itemWeights = &weights_;
  settings_.removablePageIDs = removablePageIDs_;
  settings_.keepPageOrder = keepPageOrder_;
  settings_.maximumPageCount = limits_.maximumPageCount;
  if (dockPlan_) settings_.plannedDock = dockPlan_->newDock;
  settings_.baseline = &input_;
  settings_.importedWorkingPages = importedWorkingPages_;
  settings_.model = &model_;
  // Created only after the model is complete; emplacing it again would leave the pointer below
  // dangling.
  swipeCosts_.emplace(model_);
  settings_.swipeCosts = &*swipeCosts_;
  settings_.zeroReach = packedEfficiency_;
  settings_.computesPackedPageCounts = topLeftPacked_;
  settings_.preferredReach = reach_;
  // The short-circuit keeps the order and stops at the first cancelled stage.
  if (!runSearches() || !runPageOrderStage() || !runFirstRefinement() || !runWidgetConsolidation() ||
      !runSecondRefinement())
    return cancelledResult();
  // 20. Closing caveats.
  if (staged_) limitations_.push_back(OptimizationLimitation::pageOrderSearchStaged());
  if (state_.searchBounded)
    limitations_.push_back(OptimizationLimitation::assignmentSearchBounded(limits_.maximumEvaluatedAssignments));
  // 21. Nothing acceptable.
  if (!state_.incumbent) return infeasible(!state_.searchBounded && cellBoundedPages_.empty(), false);
  // 22. The proposal, re-packed and ordered as asked.
  Layout proposal = state_.incumbent->layout;
  const bool noDockPlan = !dockPlan_;
  // The incumbent is packed once more from its current item pages. This builds a new layout that
  // did not go through the searches, so its blockers are checked again and a failure ends the run
  // without a proposal.
  if (topLeftPacked_) {
    auto rebuilt =
        buildCandidateLayout(proposal, currentItemPages(items_, proposal), std::nullopt, eligiblePageIndices(proposal),
                             items_, weights_, true, limits_.maximumCellCandidatesPerPage, reach_);
    if (!rebuilt ||
        !candidateBlockers(*rebuilt, input_, preserve_, importedWorkingPages_, noDockPlan, removablePageIDs_).empty())
      return infeasible(false, true);
    proposal = std::move(*rebuilt);
  }
  // The page-order stage was skipped for this flag; the pages are ordered by launch weight here
  // instead. Blockers are checked once more, since the order has changed.
  if (keepPageOrder_) {
    proposal = orderPagesByLaunchWeight(proposal, weights_);
    if (!candidateBlockers(proposal, input_, preserve_, importedWorkingPages_, noDockPlan, removablePageIDs_).empty())
      return infeasible(false, true);
  }
  // 23. Cost after.
  std::optional<double> after = modeledSwipeCost(proposal, model_, eligiblePageIndices(proposal), probe_).cost;
  probe_.poll();
  if (cancelled()) return cancelledResult();
  // 24. With a Dock change, both costs over the transitions both layouts can route.
  if (dockPlan_) {
    const SwipeEstimatePair estimates = sharedTransitionSwipeEstimates(input_, proposal, activity_, visibilityPolicy_);
    // Replaces the cost measured in step 13, so that both reported figures rest on the same set of
    // transitions.
    beforeCost_ = estimates.first.cost;
    after = estimates.second.cost;
  }
  // 25.
  return proposalResult(std::move(proposal), after);
}

// The index of the observed page whose identifier is `pageID`, if any.
std::optional<size_t> observedPageIndex(const std::vector<std::string>& observed, const std::string& pageID) {
  for (size_t i = 0; i < observed.size(); ++i)
    if (sameText(observed[i], pageID)) return i;
  return std::nullopt;
}

// Tries an exact key first and falls back to a sameText scan. The pointer refers into the map, so
// it is valid only as long as the map is; null means the page was not observed.
const std::vector<Item>* observedItems(const std::map<std::string, std::vector<Item>>& byPage,
                                       const std::string& pageID) {
  if (const auto it = byPage.find(pageID); it != byPage.end()) return &it->second;
  for (const auto& [id, items] : byPage)
    if (sameText(id, pageID)) return &items;
  return nullptr;
}

// Both sides are compared in canonical form, so differences in how the page's bytes were
// originally encoded do not matter. If either side cannot be encoded, the page counts as not
// matching and is therefore not listed as removable.
bool pageMatchesCapturedEntry(const Page& page, const plist::Value& entry, size_t observedItemCount) {
  const plist::Array* elements = entry.asArray();
  if (!elements || elements->size() != observedItemCount) return false;
  const std::optional<std::vector<uint8_t>> captured = tryEncodeCanonicalPropertyList(entry);
  if (!captured) return false;
  const std::optional<std::vector<uint8_t>> current = tryCanonicalizePropertyListData(page.opaqueState.span());
  return current && *current == *captured;
}

}  // namespace

OptimizationResult optimize(const Layout& layout, OrganizationMode organizationMode,
                            const OptimizationActivity& activity, bool keepDockAppsUnchanged, bool keepPageOrder,
                            PlacementPreference placementPreference, OptimizationVisibilityPolicy visibilityPolicy,
                            const PreferredReachConfiguration& preferredReach, const OptimizationSearchLimits& limits,
                            const std::function<bool()>& isCancelled) {
  DriverRun run(layout, organizationMode, activity, keepDockAppsUnchanged, keepPageOrder, placementPreference,
                visibilityPolicy, preferredReach, limits, isCancelled);
  return run.run();
}

// Appends visible, empty pages and keeps existing indices valid. If the identifier ending in 2 is
// already taken, a count of 2 adds the ones ending in 1 and 3. A count of zero or less adds
// nothing.
void appendGeneratedPages(Layout& layout, int64_t count) {
  std::vector<Page>& pages = layout.pages.edit();
  int64_t counter = 1;
  for (int64_t added = 0; added < count; ++added) {
    while (hasPageWithID(pages, kGeneratedPagePrefix + std::to_string(counter))) ++counter;
    pages.emplace_back(kGeneratedPagePrefix + std::to_string(counter), PageVisibility::visible,
                       std::vector<Placement>{}, Bytes{});
    ++counter;
  }
}

// Returns the pages whose state still equals the entry captured for them. An unexpected source or
// format, unreadable data or an inconsistent page list gives an empty set, so no page is then
// treated as removable.
std::set<std::string> capturedPageEntriesForOptimiser(const Layout& layout) {
  const auto& acquisition = layout.acquisition;
  if (!acquisition || acquisition->source != kSpringBoardSource ||
      acquisition->formatVersion != kSpringBoardFormatVersion)
    return {};
  const std::optional<plist::Value> root = tryReadCheckedPropertyList(layout.opaqueState.span());
  if (!root) return {};
  const plist::Array* entries = root->asArray();
  const std::vector<std::string>& observed = *acquisition->observedPageOrder;
  // The captured array has one entry ahead of those for the pages, so 3 observed pages need 4
  // entries, and the page at observed index 2 is read from entry 3.
  if (!entries || entries->size() != observed.size() + 1) return {};
  // Identifiers that are canonically equal count as duplicates. One duplicate rejects the whole
  // capture, because a page could no longer be tied to a single entry.
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> seen;
  for (const std::string& id : observed)
    if (!seen.insert(id).second) return {};

  std::set<std::string> pageIDs;
  for (const Page& page : *layout.pages) {
    // Hidden pages, pages with a custom name and pages with unresolved items are left out even if
    // their state matches.
    if (page.isHidden() || page.customName || !page.unresolvedItems.empty()) continue;
    const auto index = observedPageIndex(observed, page.id);
    if (!index) continue;
    const std::vector<Item>* items = observedItems(*acquisition->observedItemsByPage, page.id);
    if (!items) continue;
    if (pageMatchesCapturedEntry(page, (*entries)[*index + 1], items->size())) pageIDs.insert(page.id);
  }
  return pageIDs;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
