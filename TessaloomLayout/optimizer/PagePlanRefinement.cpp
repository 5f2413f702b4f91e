/*
 * Improves a layout step by step over page plans, where a plan gives the target page of each
 * movable item by index. Transitions between apps are first turned into groups of connected items.
 * Each sweep evaluates the working layout as its baseline, tries six kinds of moves from it and
 * offers plans that beat it to the caller's accept callback. The last accepted layout starts the
 * next sweep, while the trial count, the cancelled flag and the cost index live on in Pass. Sweeps
 * must run one at a time, because each one rebases that shared index.
 */
#include "TessaloomLayout/optimizer/PagePlanRefinement.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

namespace {

using CanonicalIndex = std::unordered_map<std::string, int64_t, text::CanonicalHash, text::CanonicalEqual>;

// A missing entry reads as capacity 0, so a page without one has no room for a group.
int64_t capacityOf(const PageCapacities& capacities, int64_t page) {
  const auto found = capacities.find(page);
  return found == capacities.end() ? 0 : found->second;
}

int64_t sizeOf(const ItemGroup& group) { return static_cast<int64_t>(group.size()); }

// What a pass keeps from sweep to sweep.
struct Pass {
  // The reference members borrow the arguments of refinePagePlan, so a Pass must not outlive that
  // call.
  const std::vector<Item>& items;
  const ItemWeights& itemWeights;
  std::vector<double> launchWeights;  // by item index
  int64_t budget = 0;
  int64_t cellScanLimit = 0;
  const std::set<std::string>& pageIDs;
  bool reordersByWeight = false;
  const PlanAcceptance& accept;
  OptimizerCancellationProbe& probe;
  const PagePredicate& pageIsEligible;
  PagePlanLinks links;
  // Empty until the first sweep, which supplies the page count the index is built with.
  std::optional<PagePlanCostIndex> costIndex = std::nullopt;  // the links' transitions, scaled
  int64_t count = 0;                                          // counted trial evaluations
  // Once set it stays set; it tells a cancelled sweep from one that merely accepted nothing.
  bool cancelled = false;
};

// One sweep: the baseline plan of the working layout and the six moves tried from it.
class Sweep {
 public:
  // `offer_` is built from members, not from the moved-from parameters, and keeps a reference to
  // `eligible_`. A Sweep must therefore stay where it was built: a copy would still point at the
  // first object's page list.
  Sweep(Pass& pass, const Layout& working, std::vector<int64_t> eligible, PagePlanAssignment baseline,
        PageCapacities capacities, std::vector<int64_t> fixedCounts, std::vector<int64_t> loads,
        BoundedPagePlanEvaluation baselineEvaluation, std::vector<int64_t> baselinePosition)
      : pass_(pass),
        working_(working),
        eligible_(std::move(eligible)),
        baseline_(std::move(baseline)),
        capacities_(std::move(capacities)),
        fixedCounts_(std::move(fixedCounts)),
        loads_(std::move(loads)),
        baselineEvaluation_(std::move(baselineEvaluation)),
        baselinePosition_(std::move(baselinePosition)),
        offer_{working_,           pass.items,   pass.itemWeights, eligible_,
               pass.cellScanLimit, pass.pageIDs, pass.accept,      baselineEvaluation_.exact(pass.links.transitions),
               std::nullopt,       std::nullopt} {
    // Split groups are left out, so the page of a group's first item is the page of the whole
    // group. The sort below and the first two moves rely on this.
    groups_ = intactGroups(pass_.links.groups, baseline_);
    // Larger groups first, then the group standing on the higher page, then the smaller
    // first item (first items are distinct, so the order is total).
    std::sort(groups_.begin(), groups_.end(), [&](const ItemGroup& a, const ItemGroup& b) {
      // Groups of 2, 3 and 2 items on pages 1, 1 and 4 come out as the three, then the pair on
      // page 4, then the pair on page 1.
      if (a.size() != b.size()) return a.size() > b.size();
      const int64_t pa = pageOf(a.front()), pb = pageOf(b.front());
      if (pa != pb) return pa > pb;
      return a.front() < b.front();
    });
  }

  // The accepted layout, if any; the pass's `cancelled` tells a cancelled sweep.
  std::optional<Layout> run() {
    // The moves share one count and one `best_`, so earlier moves draw on the budget first and set
    // the bar for later plans. A spent budget does not set `cancelled`: later moves still start,
    // but get no further counted trial.
    consolidate();
    if (!pass_.cancelled) swapGroups();
    if (!pass_.cancelled) emptyPages();
    if (!pass_.cancelled) gather();
    if (!pass_.cancelled) moveSingles();
    if (!pass_.cancelled) swapSingles();
    // An accepted layout comes back even after a cancellation, so the caller has to look at
    // `cancelled` before using it.
    return std::move(offer_.accepted);
  }

 private:
  int64_t pageOf(int64_t item) const { return baseline_[static_cast<size_t>(item)]; }
  int64_t loadOf(int64_t page) const { return loads_[static_cast<size_t>(page)]; }

  // Answers from the flag as well as the probe, so a cancellation noticed earlier, for instance in
  // evaluate, also ends the current move.
  bool cancelledAtTick() {
    if (pass_.probe.tick()) pass_.cancelled = true;
    return pass_.cancelled;
  }

  // evaluatePagePlan, with the cost bounded from the baseline's (the order of plans is
  // the same; see PagePlanCostIndex).
  std::optional<BoundedPagePlanEvaluation> evaluate(const PagePlanAssignment& assignment) {
    auto evaluation = evaluateBoundedPagePlan(
        assignment, working_, eligible_, fixedCounts_, pass_.pageIDs, pass_.reordersByWeight, pass_.launchWeights,
        pass_.links.transitions, *pass_.costIndex, &baselineEvaluation_, &baselinePosition_, nullptr, pass_.probe);
    // A missing evaluation is treated as a cancellation, which ends the whole pass and not just
    // this move.
    if (!evaluation) pass_.cancelled = true;
    return evaluation;
  }

  bool isBetter(const BoundedPagePlanEvaluation& a, const BoundedPagePlanEvaluation& b) const {
    return BoundedPagePlanEvaluation::isBetter(a, b, pass_.links.transitions);
  }

  // A trial within the budget: nothing once the budget is spent or the run cancelled,
  // which ends the move.
  std::optional<BoundedPagePlanEvaluation> countedTrial(const PagePlanAssignment& assignment) {
    // Both refusals set `moveStopped_`, because emptyPage also answers nothing when a piece simply
    // finds no room, and emptyPages must tell the two cases apart.
    if (pass_.count >= pass_.budget || cancelledAtTick()) {
      moveStopped_ = true;
      return std::nullopt;
    }
    // Raised before the evaluation, so a trial cancelled halfway still counts.
    ++pass_.count;
    auto evaluation = evaluate(assignment);
    if (!evaluation) moveStopped_ = true;
    return evaluation;
  }

  // considerPagePlan with bounded costs.
  void consider(const PagePlanAssignment& assignment, const BoundedPagePlanEvaluation& evaluation) {
    // A tie with the baseline is dropped; otherwise sweeps could go round among equal plans until
    // the budget ran out.
    if (!isBetter(evaluation, baselineEvaluation_)) return;
    // A tie with the best plan passes, so among equal plans the last accepted one wins. The bar
    // rises only on acceptance: a refused plan does not keep weaker ones from being offered.
    if (best_ && isBetter(*best_, evaluation)) return;
    if (offerPagePlan(assignment, offer_)) best_ = evaluation;
  }

  static void moveItems(PagePlanAssignment& assignment, const ItemGroup& group, int64_t page) {
    for (const int64_t item : group) assignment[static_cast<size_t>(item)] = page;
  }

  // Move 1: each group, largest first, to the first earlier page with room, accumulating;
  // one trial of the result, counted but not held to the budget.
  void consolidate() {
    // Both copies change as groups move, so each group sees the room taken and freed by those
    // before it. With capacity 8 and load 5, a group of 3 still fits (5 + 3 = 8), and the next
    // group then sees a load of 8.
    PagePlanAssignment assignment = baseline_;
    std::vector<int64_t> loads = loads_;
    for (const ItemGroup& group : groups_) {
      const int64_t page = assignment[static_cast<size_t>(group.front())];
      const auto p = static_cast<size_t>(page);
      // Moving a group alone on its page would leave an empty page that must stay.
      if (sizeOf(group) == loads[p] && fixedCounts_[p] == 0 &&
          !pageIsDroppable((*working_.pages)[p], false, pass_.pageIDs))
        continue;
      // The group's own page is the bound, so groups only move towards the front. A group with no
      // earlier page to take it stays where it is.
      const auto target = firstPageWithRoom(eligible_, page, loads, group, capacities_);
      if (!target) continue;
      moveItems(assignment, group, *target);
      loads[p] -= sizeOf(group);
      loads[static_cast<size_t>(*target)] += sizeOf(group);
    }
    // An unchanged plan costs no trial. The count cannot pass the budget here although it is not
    // tested: refinePagePlan starts a sweep only while the count is below the budget, and this is
    // the sweep's first counted trial.
    if (assignment == baseline_ || cancelledAtTick()) return;
    ++pass_.count;
    if (const auto evaluation = evaluate(assignment)) consider(assignment, *evaluation);
  }

  bool swapFits(int64_t page, int64_t leaving, int64_t arriving) const {
    // With load 6 and capacity 7, trading a group of 2 for a group of 3 fits, since 6 - 2 + 3 = 7;
    // an arriving group of 4 would not.
    return loadOf(page) - leaving + arriving <= capacityOf(capacities_, page);
  }

  // Move 2: two groups on different pages trade pages, when both pages have room.
  void swapGroups() {
    for (size_t i = 0; i < groups_.size(); ++i) {
      if (cancelledAtTick()) return;
      const ItemGroup& first = groups_[i];
      for (size_t j = i + 1; j < groups_.size(); ++j) {
        if (cancelledAtTick()) return;
        const ItemGroup& second = groups_[j];
        const int64_t firstPage = pageOf(first.front()), secondPage = pageOf(second.front());
        // Pairs of single items are left to swapSingles; trying them here as well would spend
        // budget twice on the same plan.
        if (firstPage == secondPage || (first.size() == 1 && second.size() == 1)) continue;
        if (!swapFits(firstPage, sizeOf(first), sizeOf(second)) || !swapFits(secondPage, sizeOf(second), sizeOf(first)))
          continue;
        // Each trial starts again from the baseline, so swaps are judged one by one and do not
        // build on each other.
        PagePlanAssignment assignment = baseline_;
        moveItems(assignment, first, secondPage);
        moveItems(assignment, second, firstPage);
        const auto evaluation = countedTrial(assignment);
        if (!evaluation) return;
        consider(assignment, *evaluation);
      }
      if (pass_.count >= pass_.budget || pass_.probe.isCancelled()) return;
    }
  }

  // Move 3: the lightest pages first, every piece of the page moved to its best page
  // elsewhere; the emptied plan is offered when all pieces found room.
  void emptyPages() {
    std::vector<int64_t> order = eligible_;
    // std::sort is not stable, so the page number settles equal loads and keeps the order
    // repeatable.
    std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
      if (loadOf(a) != loadOf(b)) return loadOf(a) < loadOf(b);
      return a < b;
    });
    moveStopped_ = false;
    for (const int64_t page : order) {
      if (loadOf(page) < 1) continue;
      if (cancelledAtTick()) return;
      const auto emptied = emptyPage(page);
      // A page that cannot be emptied for lack of room sets neither flag, and the loop goes on to
      // the next page. A refused or cancelled trial ends the move.
      if (moveStopped_ || pass_.cancelled) return;
      if (!emptied) continue;
      // The winning trial of the last piece was this same plan and has been counted already, so it
      // is evaluated again without raising the count.
      const auto evaluation = evaluate(*emptied);
      if (!evaluation) return;
      consider(*emptied, *evaluation);
    }
  }

  // The plan with every item of `page` moved away, or nothing when some piece finds no
  // room or the move stops (`moveStopped_` or the pass's `cancelled` tell which).
  std::optional<PagePlanAssignment> emptyPage(int64_t page) {
    // Works greedily: pieces are placed one at a time, each on its best page given those placed
    // before, and no placement is revisited. The trials in between are compared only with one
    // another; the caller offers just the finished plan.
    PagePlanAssignment assignment = baseline_;
    std::vector<int64_t> loads = loads_;
    // The groups cover each movable item once, so the pieces together hold all movable items of
    // the page, including parts of groups that are spread over several pages.
    std::vector<ItemGroup> pieces = nonEmptyGroups(groupPiecesOnPage(pass_.links.groups, baseline_, page));
    std::sort(pieces.begin(), pieces.end(), [](const ItemGroup& a, const ItemGroup& b) {
      if (a.size() != b.size()) return a.size() > b.size();
      return a.front() < b.front();
    });
    const std::vector<int64_t> targets = pagesExcluding(eligible_, page);

    for (size_t k = 0; k < pieces.size();) {
      if (cancelledAtTick()) return std::nullopt;
      const ItemGroup piece = pieces[k];
      const std::vector<int64_t> candidates = pagesWithRoom(targets, loads, piece, capacities_);
      if (candidates.empty()) {
        if (piece.size() < 2) return std::nullopt;
        // A piece {1, 4, 6} that fits nowhere whole is replaced in place by {1}, {4} and {6}, and
        // the loop returns to index k without advancing. Single items are not split again, so the
        // loop ends.
        const std::vector<ItemGroup> singles = singletonGroups(piece);
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(k));
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(k), singles.begin(), singles.end());
        continue;
      }
      std::optional<BoundedPagePlanEvaluation> best;
      PagePlanAssignment bestAssignment;
      int64_t bestPage = 0;
      for (const int64_t candidate : candidates) {
        PagePlanAssignment trial = assignment;
        moveItems(trial, piece, candidate);
        const auto evaluation = countedTrial(trial);
        if (!evaluation) return std::nullopt;
        // Only a strictly better trial replaces the best, so among equal plans the candidate
        // earliest in page order is kept.
        if (!best || isBetter(*evaluation, *best)) {
          best = evaluation;
          bestAssignment = std::move(trial);
          bestPage = candidate;
        }
      }
      assignment = std::move(bestAssignment);
      loads[static_cast<size_t>(page)] -= sizeOf(piece);
      // Later pieces must see this room as taken; without the update they could overfill the page.
      loads[static_cast<size_t>(bestPage)] += sizeOf(piece);
      ++k;
    }
    return assignment;
  }

  // Move 4: a linked group gathered onto one page.
  void gather() {
    // Goes through all linked groups and not the intact `groups_`, since a group scattered over
    // several pages can be reunited here.
    for (const ItemGroup& group : pass_.links.groups) {
      if (group.size() < 2) continue;
      if (cancelledAtTick()) return;
      for (const int64_t page : eligible_) {
        const ItemGroup moving = itemsOffPage(group, baseline_, page);
        if (moving.empty()) continue;
        const auto capacity = capacities_.find(page);
        // Only arriving items need room. A group of 4 with one item already on the page brings 3,
        // so load 5 and capacity 8 are just enough (3 + 5 = 8).
        if (capacity == capacities_.end() || sizeOf(moving) + loadOf(page) > capacity->second) continue;
        PagePlanAssignment assignment = baseline_;
        moveItems(assignment, moving, page);
        const auto evaluation = countedTrial(assignment);
        if (!evaluation) return;
        consider(assignment, *evaluation);
      }
    }
  }

  // Move 5: one item to another page with a free cell.
  void moveSingles() {
    // Items move here without regard to their group, so one may leave its linked partners if the
    // evaluation favours that.
    for (size_t item = 0; item < baseline_.size(); ++item) {
      if (cancelledAtTick()) return;
      for (const int64_t page : eligible_) {
        if (page == baseline_[item]) continue;
        const auto capacity = capacities_.find(page);
        if (capacity == capacities_.end() || loadOf(page) >= capacity->second) continue;
        PagePlanAssignment assignment = baseline_;
        assignment[item] = page;
        const auto evaluation = countedTrial(assignment);
        if (!evaluation) return;
        consider(assignment, *evaluation);
      }
    }
  }

  // Move 6: two items on different pages trade pages.
  void swapSingles() {
    // No room test is needed: on both pages one item leaves and one arrives, so the loads stay the
    // same. Pairs grow with the square of the item count (10 items give up to 45), and the budget
    // bounds how many are tried.
    for (size_t a = 0; a < baseline_.size(); ++a) {
      if (cancelledAtTick()) return;
      for (size_t b = a + 1; b < baseline_.size(); ++b) {
        if (baseline_[a] == baseline_[b]) continue;
        PagePlanAssignment assignment = baseline_;
        std::swap(assignment[a], assignment[b]);
        const auto evaluation = countedTrial(assignment);
        if (!evaluation) return;
        consider(assignment, *evaluation);
      }
    }
  }

  Pass& pass_;
  const Layout& working_;
  // `offer_` refers to this vector, so it must not change during the sweep.
  std::vector<int64_t> eligible_;
  PagePlanAssignment baseline_;
  PageCapacities capacities_;
  std::vector<int64_t> fixedCounts_;
  std::vector<int64_t> loads_;
  // Must stay declared before `offer_`, whose exact baseline is computed from it during
  // construction.
  BoundedPagePlanEvaluation baselineEvaluation_;
  std::vector<int64_t> baselinePosition_;          // counted position of each page under the baseline
  std::vector<ItemGroup> groups_;                  // the intact groups in group order
  bool moveStopped_ = false;                       // a counted trial was refused or cancelled
  PagePlanSweep offer_;                            // `best` unused: see `best_`
  std::optional<BoundedPagePlanEvaluation> best_;  // the last accepted plan's evaluation
};

// One sweep from `working`: the accepted layout, or nothing (also when cancelled, which
// the pass records).
std::optional<Layout> runSweep(Pass& pass, const Layout& working) {
  // Filled in ascending page order, which the first-match and tie rules of the moves turn into a
  // preference for earlier pages.
  std::vector<int64_t> eligible;
  for (size_t p = 0; p < working.pages.size(); ++p)
    if (pass.pageIsEligible(working, static_cast<int64_t>(p))) eligible.push_back(static_cast<int64_t>(p));

  // Every movable item stands on a page of a layout the pass works on; should one not,
  // there is no plan to start from and the pass ends.
  auto assignment = currentPageAssignment(pass.items, working);
  if (!assignment) return std::nullopt;

  PageCapacities capacities;
  for (const auto& [page, count] : freeCellCapacityEntries(eligible, working, pass.items, pass.cellScanLimit))
    capacities.emplace(page, count);
  std::vector<int64_t> fixedCounts = fixedPlacementCounts(working);

  // The transitions stay the same for the whole pass, so the index is built once and later sweeps
  // only set a new baseline. That has to come before the evaluation below, which is handed the
  // index.
  if (!pass.costIndex) pass.costIndex.emplace(pass.links.transitions, pass.items.size(), working.pages.size());
  pass.costIndex->setBaseline(*assignment, working.pages.size());
  std::vector<int64_t> baselinePosition;
  // There is no earlier evaluation to compare with, hence the null pointers. This call fills
  // `baselinePosition`, which the sweep's trials then pass back in.
  auto baseline = evaluateBoundedPagePlan(*assignment, working, eligible, fixedCounts, pass.pageIDs,
                                          pass.reordersByWeight, pass.launchWeights, pass.links.transitions,
                                          *pass.costIndex, nullptr, nullptr, &baselinePosition, pass.probe);
  if (!baseline) {
    pass.cancelled = true;
    return std::nullopt;
  }
  auto loads = pageLoads(*assignment, working, pass.probe);
  if (!loads) {
    pass.cancelled = true;
    return std::nullopt;
  }
  // `working` is held by reference and must outlive the sweep. The other values are moved in and
  // must not be read here afterwards.
  Sweep sweep(pass, working, std::move(eligible), std::move(*assignment), std::move(capacities), std::move(fixedCounts),
              std::move(*loads), std::move(*baseline), std::move(baselinePosition));
  return sweep.run();
}

}  // namespace

std::optional<PagePlanLinks> pagePlanLinks(const Layout& layout, const std::vector<Item>& movableItems,
                                           const ActivityModel& model, OptimizerCancellationProbe& probe) {
  // App identifier -> item index; a later item wins.
  CanonicalIndex appIndex;
  for (size_t i = 0; i < movableItems.size(); ++i) {
    if (probe.tick()) return std::nullopt;
    const Item& item = movableItems[i];
    if (item.kind == Item::Kind::app) {
      appIndex.insert_or_assign(item.id, static_cast<int64_t>(i));
    } else if (item.kind == Item::Kind::folder) {
      // A folder stands for the apps inside it: their identifiers lead to the folder's own item
      // index.
      for (const std::string& appID : folderAppIDs(item.id, layout)) {
        if (probe.tick()) return std::nullopt;
        appIndex.insert_or_assign(appID, static_cast<int64_t>(i));
      }
    }
  }

  // Bundle identifier -> item index, through the model's bundle-to-app map.
  CanonicalIndex bundleIndex;
  for (const auto& [bundle, appID] : model.bundleToAppID) {
    const auto found = appIndex.find(appID);
    // Several bundles may lead to the same item. Apps that belong to no movable item get no entry,
    // so their transitions drop out below.
    if (found != appIndex.end()) bundleIndex.try_emplace(bundle, found->second);
  }

  PagePlanLinks links;
  for (const AppTransitionWeight& transition : model.validTransitions) {
    if (probe.tick()) return std::nullopt;
    const auto from = bundleIndex.find(transition.fromBundleIdentifier);
    const auto to = bundleIndex.find(transition.toBundleIdentifier);
    if (from == bundleIndex.end() || to == bundleIndex.end()) continue;
    links.transitions.push_back(ItemTransition{from->second, to->second, transition.weight});
  }

  std::vector<std::vector<int64_t>> neighbours(movableItems.size());
  for (const ItemTransition& transition : links.transitions) {
    // Two apps in one folder give a transition from an item to itself; it stays in
    // `links.transitions` but links nothing. The negated comparison also skips a NaN weight.
    if (!(transition.weight > 0) || transition.from == transition.to) continue;
    if (probe.tick()) return std::nullopt;
    // Links are entered in both directions, so a one-way transition is enough to put two items in
    // one group.
    neighbours[static_cast<size_t>(transition.from)].push_back(transition.to);
    neighbours[static_cast<size_t>(transition.to)].push_back(transition.from);
  }
  for (auto& list : neighbours) {
    std::sort(list.begin(), list.end());
    // Transitions 0 to 3 and 3 to 0 enter item 3 twice for item 0. `unique` removes only adjacent
    // repeats, so the sort has to come first.
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }

  // Breadth-first, from each item not yet reached in ascending order.
  std::vector<bool> reached(movableItems.size(), false);
  for (size_t start = 0; start < movableItems.size(); ++start) {
    if (reached[start]) continue;
    if (probe.tick()) return std::nullopt;
    // Nothing is popped from the queue, so in the end it is the group itself. Links 0-3 and 3-4
    // among five items give {0, 3, 4}, {1} and {2}.
    ItemGroup queue{static_cast<int64_t>(start)};
    reached[start] = true;
    // Walks by index because push_back may reallocate the vector and invalidate iterators; the
    // size is read again each round to take in new items.
    for (size_t head = 0; head < queue.size(); ++head) {
      if (probe.tick()) return std::nullopt;
      const int64_t current = queue[head];
      for (const int64_t next : neighbours[static_cast<size_t>(current)]) {
        if (reached[static_cast<size_t>(next)]) continue;
        if (probe.tick()) return std::nullopt;
        reached[static_cast<size_t>(next)] = true;
        queue.push_back(next);
      }
    }
    // Discovery order need not be ascending: links 0-4 and 4-1 are found as 0, 4, 1.
    std::sort(queue.begin(), queue.end());
    links.groups.push_back(std::move(queue));
  }
  return links;
}

std::vector<ItemGroup> groupPiecesOnPage(const std::vector<ItemGroup>& groups, const PagePlanAssignment& assignment,
                                         int64_t page) {
  std::vector<ItemGroup> pieces;
  // Empty pieces are kept so that the piece at index i belongs to the group at index i.
  pieces.reserve(groups.size());
  for (const ItemGroup& group : groups) {
    ItemGroup piece;
    for (const int64_t item : group)
      if (assignment[static_cast<size_t>(item)] == page) piece.push_back(item);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<ItemGroup> nonEmptyGroups(const std::vector<ItemGroup>& groups) {
  std::vector<ItemGroup> kept;
  for (const ItemGroup& group : groups)
    if (!group.empty()) kept.push_back(group);
  return kept;
}

bool groupIsIntact(const ItemGroup& group, const PagePlanAssignment& assignment) {
  // For an empty group the lambda does not run, so `front()` is not touched and the answer is
  // true.
  return std::all_of(group.begin(), group.end(), [&](int64_t item) {
    return assignment[static_cast<size_t>(item)] == assignment[static_cast<size_t>(group.front())];
  });
}

std::vector<ItemGroup> intactGroups(const std::vector<ItemGroup>& groups, const PagePlanAssignment& assignment) {
  std::vector<ItemGroup> kept;
  for (const ItemGroup& group : groups)
    if (groupIsIntact(group, assignment)) kept.push_back(group);
  return kept;
}

ItemGroup itemsOffPage(const ItemGroup& group, const PagePlanAssignment& assignment, int64_t page) {
  ItemGroup off;
  for (const int64_t item : group)
    if (assignment[static_cast<size_t>(item)] != page) off.push_back(item);
  return off;
}

std::vector<int64_t> pagesExcluding(const std::vector<int64_t>& pages, int64_t page) {
  std::vector<int64_t> kept;
  for (const int64_t p : pages)
    if (p != page) kept.push_back(p);
  return kept;
}

std::vector<int64_t> pagesWithRoom(const std::vector<int64_t>& pages, const std::vector<int64_t>& loads,
                                   const ItemGroup& group, const PageCapacities& capacities) {
  std::vector<int64_t> kept;
  for (const int64_t page : pages)
    if (loads[static_cast<size_t>(page)] + sizeOf(group) <= capacityOf(capacities, page)) kept.push_back(page);
  return kept;
}

std::optional<int64_t> firstPageWithRoom(const std::vector<int64_t>& pages, int64_t bound,
                                         const std::vector<int64_t>& loads, const ItemGroup& group,
                                         const PageCapacities& capacities) {
  // Takes the first match in list order, which is the lowest page only when `pages` is ascending.
  for (const int64_t page : pages)
    if (page < bound && loads[static_cast<size_t>(page)] + sizeOf(group) <= capacityOf(capacities, page)) return page;
  return std::nullopt;
}

std::vector<ItemGroup> singletonGroups(const ItemGroup& group) {
  std::vector<ItemGroup> singles;
  singles.reserve(group.size());
  for (const int64_t item : group) singles.push_back(ItemGroup{item});
  return singles;
}

bool offerPagePlan(const PagePlanAssignment& assignment, PagePlanSweep& sweep) {
  // `assignment` needs an entry for each movable item in the same order; it is read without a
  // bounds check.
  PageAssignment pages;
  for (size_t i = 0; i < sweep.movableItems.size(); ++i) pages.emplace(sweep.movableItems[i], assignment[i]);
  const auto built =
      buildCandidateLayout(sweep.workingLayout, pages, std::nullopt, sweep.eligiblePages, sweep.movableItems,
                           sweep.itemWeights, true, sweep.cellScanLimit, PreferredReachConfiguration{0, 0, 1});
  // A plan that cannot be built is refused without calling `accept`.
  if (!built || !sweep.accept(*built)) return false;
  // `accept` has seen the layout as built, while the sweep keeps the normalized one, replacing any
  // layout accepted earlier.
  sweep.accepted = normalizeEmptyPages(*built, false, sweep.itemWeights, sweep.pageIDs);
  return true;
}

void considerPagePlan(const PagePlanAssignment& assignment, const PagePlanEvaluation& evaluation,
                      PagePlanSweep& sweep) {
  // Follows the same rules as Sweep::consider, but compares full evaluations and keeps the best
  // one in the sweep record.
  if (!PagePlanEvaluation::isBetter(evaluation, sweep.baseline)) return;
  if (sweep.best && PagePlanEvaluation::isBetter(*sweep.best, evaluation)) return;
  if (offerPagePlan(assignment, sweep)) sweep.best = evaluation;
}

int64_t refinePagePlan(const Layout& layout, const std::vector<Item>& movableItems, const ItemWeights& itemWeights,
                       const ActivityModel& model, int64_t budget, int64_t cellScanLimit,
                       const std::set<std::string>& pageIDs, bool reordersByWeight, const PlanAcceptance& accept,
                       OptimizerCancellationProbe& probe, const PagePredicate& pageIsEligible) {
  if (budget < 1) return 0;
  auto links = pagePlanLinks(layout, movableItems, model, probe);
  if (!links) return 0;

  // The values follow the field order of Pass, so a field inserted there has to be matched here.
  // `launchWeights` starts empty and is filled next, in item order, because it is read by item
  // index.
  Pass pass{movableItems,     itemWeights, {},    budget,         cellScanLimit,    pageIDs,
            reordersByWeight, accept,      probe, pageIsEligible, std::move(*links)};
  pass.launchWeights.reserve(movableItems.size());
  for (const Item& item : movableItems) pass.launchWeights.push_back(itemWeight(itemWeights, item));

  Layout working = layout;
  while (!probe.tick()) {
    auto accepted = runSweep(pass, working);
    // A cancelled sweep's layout is not carried on, though `accept` has already received it.
    // Layouts reach the caller only through that callback; the return value is just the count.
    if (pass.cancelled || !accepted) break;
    // The sweep that referred to `working` has ended by now, so the layout can be replaced.
    working = std::move(*accepted);
    if (pass.count >= budget) break;
  }
  return pass.count;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
