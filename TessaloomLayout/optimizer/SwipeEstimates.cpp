/*
 * Prices layouts in page swipes, either singly or as a pair over one common set of transitions. A
 * single estimate first collects the layout's blockers, then builds an activity model over the
 * pages that are not hidden and takes its cost. The shared comparison filters the transitions
 * through both models and estimates again. The comparable one walks the transitions in input order
 * with one route follower per layout, so that a launch from the Dock is measured from the page
 * left on screen. Both followers must see the same moves in the same order.
 */
#include "TessaloomLayout/optimizer/SwipeEstimates.h"

#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace editor;
using namespace activity;

namespace {

// Entry k is the page that reachLocations numbers k, because both walk the pages in order and skip
// by the same isHidden test. Changing one test alone would make costs and locations speak of
// different pages. With the second of three pages hidden the result is 0, 2.
std::vector<int64_t> countedPageIndices(const Layout& layout) {
  std::vector<int64_t> indices;
  const auto& pages = *layout.pages;
  for (size_t i = 0; i < pages.size(); ++i)
    if (!pages[i].isHidden()) indices.push_back(static_cast<int64_t>(i));
  return indices;
}

// Transitions compared by value; a weight of −0 equals 0.
struct TransitionHash {
  // Transitions that KeyEqual finds equal need the same hash, or a lookup misses them. The break
  // flag takes the lowest bit, so two transitions that differ only in it hash apart.
  size_t operator()(const AppTransitionWeight& t) const {
    const std::hash<std::string> text;
    size_t h = text(t.fromBundleIdentifier);
    h = h * 31 + text(t.toBundleIdentifier);
    h = h * 31 + std::hash<double>{}(t.weight == 0 ? 0.0 : t.weight);
    return h * 2 + (t.sequenceBreakBefore ? 1 : 0);
  }
};
// The transitions of a model, by address and with their hash worked out once: a set of
// transition values that neither copies them nor hashes their identifiers again while it
// grows or is searched.
class TransitionSet {
 public:
  // Stops filling, incomplete, once `probe` answers that the caller is cancelled.
  explicit TransitionSet(const ActivityModel& model, OptimizerCancellationProbe* probe = nullptr) {
    keys_.reserve(model.validTransitions.size());
    for (const AppTransitionWeight& t : model.validTransitions) {
      if (probe && probe->tick()) return;
      keys_.insert({&t, TransitionHash{}(t)});
    }
  }
  // `hash` is TransitionHash of `t`.
  bool contains(const AppTransitionWeight& t, size_t hash) const { return keys_.contains({&t, hash}); }

 private:
  // Points into the model's validTransitions, so the model must outlive the set and that vector
  // must stay unchanged. A key made by contains points at the caller's transition and lives for
  // the lookup only.
  struct Key {
    const AppTransitionWeight* transition;
    size_t hash;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return key.hash; }
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const { return *a.transition == *b.transition; }
  };
  std::unordered_set<Key, KeyHash, KeyEqual> keys_;
};

TransitionSet transitionSet(const ActivityModel& model) { return TransitionSet(model); }

// Whether both sets hold the transition.
bool inBoth(const TransitionSet& a, const TransitionSet& b, const AppTransitionWeight& t) {
  const size_t hash = TransitionHash{}(t);
  return a.contains(t, hash) && b.contains(t, hash);
}

// estimateSwipes, also handing back the model it built (absent when blocked).
LayoutSwipeEstimate estimate(const Layout& layout, const OptimizationActivity& activity,
                             OptimizationVisibilityPolicy visibilityPolicy, std::stop_token cancellation,
                             std::optional<ActivityModel>* modelOut) {
  LayoutSwipeEstimate result;
  // Set before the early return, so a blocked estimate still reports it.
  result.bankItemCount = static_cast<int64_t>(layout.bank.size());

  LayoutIssues issues = LayoutValidator::validateStructure(layout, ValidationStage::editing);
  if (!issues.empty()) result.blockers.push_back(OptimizationBlocker::invalidLayout(std::move(issues)));
  // Runs over all pages before the visibility pass, which keeps the blockers in their promised
  // order; a page that is both unresolved and unknown is reported by each pass.
  for (const Page& page : *layout.pages)
    if (!page.unresolvedItems.empty()) result.blockers.push_back(OptimizationBlocker::unresolvedGeometry(page.id));
  if (visibilityPolicy == OptimizationVisibilityPolicy::requireKnownVisibility) {
    for (const Page& page : *layout.pages)
      if (page.visibility == PageVisibility::unknown)
        result.blockers.push_back(OptimizationBlocker::unknownPageVisibility(page.id));
  }
  // Returning here leaves modelOut untouched, so a caller must look at the blockers before it
  // reads the model.
  if (!result.blockers.empty()) {
    result.diagnostics = OptimizationActivityDiagnostics::empty();
    return result;
  }

  const std::vector<int64_t> counted = countedPageIndices(layout);
  ActivityModel model;
  ModeledSwipeCost cost;
  // When the model is wanted back, it is built apart from the cost and the token reaches the cost
  // only. Both branches pass the counted pages and false, which leaves the Dock out.
  if (modelOut) {
    model = buildEstimateActivityModel(layout, activity, counted, false);
    cost = estimateModeledSwipeCost(layout, model, counted, std::move(cancellation));
  } else {  // only the cost and the diagnostics are wanted
    EstimateActivity estimate = buildEstimateActivity(layout, activity, counted, false, std::move(cancellation));
    model = std::move(estimate.model);
    cost = estimate.cost;
  }
  result.diagnostics = model.diagnostics;
  // A capped figure stands at its limit and not at the real total, so it becomes a blocker and the
  // cost stays absent. The diagnostics are kept.
  if (model.arithmeticCapped || cost.capped) {
    result.blockers.push_back(OptimizationBlocker::activityWeightArithmeticOverflow());
  } else {
    result.cost = cost.cost;
  }
  if (modelOut) *modelOut = std::move(model);
  return result;
}

using LocationMap = std::unordered_map<std::string, ReachLocation, text::CanonicalHash, text::CanonicalEqual>;

// One layout's side of the read-versus-current walk. Building it stops early, with the
// model's `wasCancelled` set, once `probe` answers that the walk is cancelled.
class RouteFollower {
 public:
  // Built with true where the plain estimates pass false, so Dock apps take part in the walk. The
  // caller has to poll the probe afterwards, before it relies on the model.
  RouteFollower(const Layout& layout, const OptimizationActivity& activity, OptimizerCancellationProbe& probe) {
    model_ = buildActivityModel(layout, activity, countedPageIndices(layout), true, probe);
    const auto locations = reachLocations(layout, model_);
    locations_ = LocationMap(locations.begin(), locations.end());
  }

  const ActivityModel& model() const { return model_; }

  std::optional<ReachLocation> locate(const std::string& bundle) const {
    const auto it = locations_.find(bundle);
    if (it == locations_.end()) return std::nullopt;
    return it->second;
  }

  // Called after a transition that could not be followed. The next launch out of the Dock then has
  // no distance, while a move that starts on a page makes the position known again.
  void forget() { known_ = false; }

  // The distance of the move, or none when it cannot be told where the move started.
  // Both ends are on a page or in the Dock.
  std::optional<int64_t> follow(const ReachLocation& from, const ReachLocation& to, bool sequenceBreakBefore) {
    // From page 1 into the Dock gives 0 and keeps page 1 on screen; from the Dock to page 4 then
    // gives 3. With a sequence break before the second move it gives none, yet page 4 is known
    // from then on.
    const bool fromPage = from.kind == LocationKind::page;
    const bool toPage = to.kind == LocationKind::page;
    // The transition itself names the start page, so neither current_ nor a sequence break matters
    // here.
    if (fromPage && toPage) {
      moveTo(to.ordinal);
      return distance(from.ordinal, to.ordinal);
    }
    if (fromPage) {  // into the Dock: the page it was opened from stays on screen
      moveTo(from.ordinal);
      return 0;
    }
    if (toPage) {  // out of the Dock: from wherever the previous move left the screen
      // Has to come before moveTo, which overwrites current_.
      const std::optional<int64_t> d =
          known_ && !sequenceBreakBefore ? std::optional<int64_t>(distance(current_, to.ordinal)) : std::nullopt;
      moveTo(to.ordinal);
      return d;
    }
    // From Dock to Dock the screen does not move, so the distance is 0 even when the page is
    // unknown. A break still makes the page unknown for later moves.
    if (sequenceBreakBefore) known_ = false;
    return 0;
  }

 private:
  static int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }
  void moveTo(int64_t ordinal) {
    current_ = ordinal;
    known_ = true;
  }

  ActivityModel model_;
  LocationMap locations_;
  // Ordinal of the page on screen among the counted pages; it means something only while known_ is
  // true.
  int64_t current_ = 0;
  bool known_ = false;
};

// The precondition of follow, which takes every location that is not a page for the Dock. A hidden
// end let through would be followed as a Dock app.
bool onPageOrInDock(const std::optional<ReachLocation>& location) {
  return location && (location->kind == LocationKind::page || location->kind == LocationKind::dock);
}

// The comparison's own diagnostics of one side.
OptimizationActivityDiagnostics comparisonDiagnostics(const LayoutSwipeEstimate& own,
                                                      const OptimizationActivityDiagnostics& walk,
                                                      const std::vector<std::string>& ambiguous) {
  // The counts of the common walk are the same for both sides; the launch figures and the
  // identifier availability come from the side's own plain estimate.
  OptimizationActivityDiagnostics d = walk;
  d.invalidLaunchWeightCount = own.diagnostics.invalidLaunchWeightCount;
  d.missingLaunchBundleIdentifiers = own.diagnostics.missingLaunchBundleIdentifiers;
  d.appBundleIdentifiersUnavailable = own.diagnostics.appBundleIdentifiersUnavailable;
  d.ambiguousBundleIdentifiers = ambiguous;
  return d;
}

}  // namespace

LayoutSwipeEstimate estimateSwipes(const Layout& layout, const OptimizationActivity& activity,
                                   OptimizationVisibilityPolicy visibilityPolicy, std::stop_token cancellation) {
  return estimate(layout, activity, visibilityPolicy, std::move(cancellation), nullptr);
}

std::map<std::string, ReachLocation> reachLocations(const Layout& layout, const ActivityModel& model) {
  const auto& pages = *layout.pages;
  // A value of −1 marks an uncounted page. Pages shown, hidden, shown get 0, −1, 1, so the two
  // shown pages are one swipe apart although their indices differ by 2.
  std::vector<int64_t> ordinals(pages.size(), -1);
  int64_t next = 0;
  for (size_t i = 0; i < pages.size(); ++i)
    if (!pages[i].isHidden()) ordinals[i] = next++;

  std::map<std::string, ReachLocation> result;
  for (const auto& [bundle, location] : model.bundleLocations) {
    ReachLocation reach;
    switch (location.kind) {
      case LocationKind::page: {
        const int64_t i = location.pageIndex;
        // The index is checked against the page list before it is used to read an ordinal; one
        // outside the list is treated like an uncounted page.
        const bool counted = i >= 0 && static_cast<size_t>(i) < pages.size() && ordinals[i] >= 0;
        reach = counted ? ReachLocation::page(ordinals[i]) : ReachLocation::hidden();
        break;
      }
      case LocationKind::dock: reach = ReachLocation::dock(); break;
      case LocationKind::hidden: reach = ReachLocation::hidden(); break;
      case LocationKind::unavailable: reach = ReachLocation::unavailable(); break;
    }
    result.emplace(bundle, reach);
  }
  return result;
}

SwipeEstimatePair sharedTransitionSwipeEstimates(const Layout& first, const Layout& second,
                                                 const OptimizationActivity& activity,
                                                 OptimizationVisibilityPolicy visibilityPolicy) {
  const auto inputCount = static_cast<int64_t>(activity.transitions.size());
  std::optional<ActivityModel> firstModel;
  std::optional<ActivityModel> secondModel;
  LayoutSwipeEstimate firstEstimate = estimate(first, activity, visibilityPolicy, {}, &firstModel);
  LayoutSwipeEstimate secondEstimate = estimate(second, activity, visibilityPolicy, {}, &secondModel);
  if (!firstEstimate.blockers.empty() || !secondEstimate.blockers.empty())
    return {std::move(firstEstimate), std::move(secondEstimate), inputCount};

  // The estimates built exactly the models this comparison needs: counted pages, no Dock.
  const TransitionSet inFirst = transitionSet(*firstModel);
  const TransitionSet inSecond = transitionSet(*secondModel);
  // Launch weights are passed on whole. Walking the input and not one of the sets keeps the order
  // of the transitions and their repeats, each of which counts by itself.
  OptimizationActivity shared{activity.launchWeights, {}};
  for (const AppTransitionWeight& t : activity.transitions)
    if (inBoth(inFirst, inSecond, t)) shared.transitions.push_back(t);

  const auto keptCount = static_cast<int64_t>(shared.transitions.size());
  return {estimateSwipes(first, shared, visibilityPolicy), estimateSwipes(second, shared, visibilityPolicy),
          inputCount - keptCount};
}

SwipeEstimatePair comparableSwipeEstimates(const Layout& readLayout, const Layout& currentLayout,
                                           const OptimizationActivity& activity,
                                           OptimizationVisibilityPolicy visibilityPolicy,
                                           std::stop_token cancellation) {
  const auto inputCount = static_cast<int64_t>(activity.transitions.size());
  // Shared by all passes below. A tick asks only now and then and a poll asks at once, so each
  // pass is followed by a poll before its result is used. A stop request is never withdrawn, so
  // that poll also sees what ended a pass early.
  OptimizerCancellationProbe probe([&cancellation] { return cancellation.stop_requested(); });
  LayoutSwipeEstimate readEstimate = estimateSwipes(readLayout, activity, visibilityPolicy, cancellation);
  LayoutSwipeEstimate currentEstimate;
  if (!probe.poll()) currentEstimate = estimateSwipes(currentLayout, activity, visibilityPolicy, cancellation);
  // Moves both estimates out, so it may only be called to return its result.
  const auto stopped = [&] {
    readEstimate.cost.reset();
    currentEstimate.cost.reset();
    return SwipeEstimatePair{std::move(readEstimate), std::move(currentEstimate), inputCount};
  };
  if (probe.poll()) return stopped();
  if (!readEstimate.blockers.empty() || !currentEstimate.blockers.empty())
    return {std::move(readEstimate), std::move(currentEstimate), inputCount};

  RouteFollower read(readLayout, activity, probe);
  if (probe.poll()) return stopped();
  RouteFollower current(currentLayout, activity, probe);
  if (probe.poll()) return stopped();
  // The set points into the follower's model; the followers are declared first and so outlive both
  // sets.
  const TransitionSet inRead(read.model(), &probe);
  if (probe.poll()) return stopped();
  const TransitionSet inCurrent(current.model(), &probe);
  if (probe.poll()) return stopped();

  OptimizationActivityDiagnostics walk;
  SaturatingSum weightTotal;
  SaturatingSum readTotal;
  SaturatingSum currentTotal;
  bool overflow = false;
  // The product's flag must be kept apart from the total's. A product cut off at the greatest
  // finite double M still fits when the total is 0, since M does not exceed M − 0, and the sum
  // alone would show no overflow.
  const auto addProduct = [&overflow](SaturatingSum& total, double weight, int64_t distance) {
    const SaturatedValue product = saturatingProductReporting(weight, static_cast<double>(distance));
    overflow = overflow || product.overflow;
    total.add(product.value);
  };

  for (const AppTransitionWeight& t : activity.transitions) {
    if (probe.tick()) return stopped();
    if (!isValidWeight(t.weight)) {
      ++walk.invalidTransitionWeightCount;
      read.forget();
      current.forget();
      continue;
    }
    // The order is read from, read to, current from, current to; the calls to follow below pick
    // the ends by index.
    const std::optional<ReachLocation> ends[] = {read.locate(t.fromBundleIdentifier), read.locate(t.toBundleIdentifier),
                                                 current.locate(t.fromBundleIdentifier),
                                                 current.locate(t.toBundleIdentifier)};
    bool routable = inBoth(inRead, inCurrent, t);
    for (const auto& end : ends) routable = routable && onPageOrInDock(end);
    if (!routable) {
      // Each reason counts once per transition, however many ends show it, but one transition can
      // raise several: an end in the Dock and another on a hidden page adds 1 to both. None rises
      // when all ends are on pages and only a set lacks the transition, so these counts need not
      // add up to the excluded total.
      bool hidden = false;
      bool unmapped = false;
      bool dock = false;
      for (const auto& end : ends) {
        hidden = hidden || (end && end->kind == LocationKind::hidden);
        unmapped = unmapped || !end || end->kind == LocationKind::unavailable;
        dock = dock || (end && end->kind == LocationKind::dock);
      }
      walk.hiddenPageTransitionCount += hidden ? 1 : 0;
      walk.unmappedTransitionCount += unmapped ? 1 : 0;
      walk.dockTransitionCount += dock ? 1 : 0;
      read.forget();
      current.forget();
      continue;
    }

    // Both sides follow before either distance is tested; otherwise one follower would miss a move
    // and measure the next launch from a stale page.
    const std::optional<int64_t> readDistance = read.follow(*ends[0], *ends[1], t.sequenceBreakBefore);
    const std::optional<int64_t> currentDistance = current.follow(*ends[2], *ends[3], t.sequenceBreakBefore);
    // A launch out of the Dock from an unknown page. Nothing is forgotten, as the side without a
    // distance now stands on the target page and can measure the next move.
    if (!readDistance || !currentDistance) {
      ++walk.dockTransitionCount;
      continue;
    }
    ++walk.mappedTransitionCount;
    weightTotal.add(t.weight);
    // A transition of weight 2 that spans 3 pages as read and 1 page as edited adds 6 here and 2
    // to the current total.
    addProduct(readTotal, t.weight, *readDistance);
    addProduct(currentTotal, t.weight, *currentDistance);
  }
  // One flag serves both sides: an overflow in either total blocks both costs, since one alone
  // could not be compared.
  overflow = overflow || weightTotal.overflowed() || readTotal.overflowed() || currentTotal.overflowed();
  walk.excludedTransitionCount = inputCount - walk.mappedTransitionCount;

  const bool compared = walk.mappedTransitionCount > 0;
  if (!overflow && compared) walk.mappedTransitionWeight = weightTotal.value();

  // The ordered set lists an identifier that is ambiguous in both layouts once and yields the
  // names sorted.
  std::set<std::string> ambiguous(read.model().ambiguousBundleIDs.begin(), read.model().ambiguousBundleIDs.end());
  ambiguous.insert(current.model().ambiguousBundleIDs.begin(), current.model().ambiguousBundleIDs.end());
  const std::vector<std::string> ambiguousSorted(ambiguous.begin(), ambiguous.end());

  // Starts from an empty result, because the plain estimate's cost covers that layout's own
  // transitions and not the common ones. When nothing was measured, the cost stays absent instead
  // of 0 and no blocker is added.
  const auto finish = [&](const LayoutSwipeEstimate& own, const SaturatingSum& total) {
    LayoutSwipeEstimate result;
    result.diagnostics = comparisonDiagnostics(own, walk, ambiguousSorted);
    result.bankItemCount = own.bankItemCount;
    if (overflow) {
      result.blockers.push_back(OptimizationBlocker::activityWeightArithmeticOverflow());
    } else if (compared) {
      result.cost = total.value();
    }
    return result;
  };
  return {finish(readEstimate, readTotal), finish(currentEstimate, currentTotal), walk.excludedTransitionCount};
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
