/*
 * Assigns items to pages one at a time, the most connected first, each to the page with the least
 * swipe cost to partners already placed. Planning and placing are separate: planGreedyAssignment
 * resolves apps, bundles and transitions into item indices once, and greedyAssignment can then run
 * on that plan for different pages and capacities. The two share the class numbering, through
 * which equal items have the same weight, partners and assigned page. Placement never goes back on
 * a choice, so it can fail where another order would have fitted.
 */
#include "TessaloomLayout/optimizer/GreedyAssignment.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <unordered_map>

#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/ExhaustiveSearches.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

namespace {

using AppOwners = std::unordered_map<std::string, size_t, text::CanonicalHash, text::CanonicalEqual>;
using PartnerTransition = GreedyAssignmentPlan::PartnerTransition;

}  // namespace

// The items are numbered by class (the first index of an equal item), so that the
// transition terms of itemTransitionWeight and itemSwipeCost are gathered once per call
// instead of walking every transition for every item and page. The terms are summed in
// transition order, exactly as those functions sum them.
GreedyAssignmentPlan planGreedyAssignment(const std::vector<Item>& items, const Layout& layout,
                                          const ActivityModel& model) {
  GreedyAssignmentPlan plan;
  plan.items = items;
  const size_t n = items.size();
  std::vector<size_t>& classOf = plan.classOf;
  classOf.resize(n);
  {
    std::unordered_map<Item, size_t, ItemHash> first;
    // emplace leaves an existing entry alone and returns it, so items A, B, A get classes 0, 1, 0.
    for (size_t i = 0; i < n; ++i) classOf[i] = first.emplace(items[i], i).first->second;
  }

  // Which bundles speak for each item, and which item owns each app.
  std::vector<std::set<std::string>> bundlesOf(n);
  AppOwners owners;
  for (size_t i = 0; i < n; ++i) {
    for (const std::string& appID : itemAppIDs(items[i], layout)) {
      // When several items list the same app, the last of them owns it.
      owners.insert_or_assign(appID, classOf[i]);
      const auto app = std::find_if(layout.apps.begin(), layout.apps.end(),
                                    [&](const App& candidate) { return sameText(candidate.id, appID); });
      if (app == layout.apps.end() || !app->bundleIdentifier) continue;
      const auto mapped = model.bundleToAppID.find(*app->bundleIdentifier);
      // A bundle speaks for the item only if the model maps it back to this very app. An app whose
      // bundle is mapped to another app adds nothing to the item's weight.
      if (mapped != model.bundleToAppID.end() && sameText(mapped->second, appID))
        bundlesOf[classOf[i]].insert(mapped->first);
    }
  }
  std::unordered_map<std::string, size_t> bundleOwner;
  for (const auto& [bundle, appID] : model.bundleToAppID) {
    const auto owner = owners.find(appID);
    // Bundles whose app belongs to none of the items get no owner, so their transitions yield no
    // partner terms below.
    if (owner != owners.end()) bundleOwner.insert_or_assign(bundle, owner->second);
  }
  // Bundle -> the item classes whose bundles hold it.
  std::unordered_map<std::string, std::vector<size_t>> bundleClasses;
  // Only class indices were filled above; the set of a repeated item is empty and adds nothing.
  for (size_t c = 0; c < n; ++c)
    for (const std::string& bundle : bundlesOf[c]) bundleClasses[bundle].push_back(c);

  // itemTransitionWeight of every class and the partner terms of itemSwipeCost.
  std::vector<SaturatingSum> weights(n);
  std::vector<std::vector<PartnerTransition>>& partners = plan.partners;
  partners.resize(n);
  std::vector<size_t> touched;
  const auto ownerOf = [&](const std::string& bundle) -> std::optional<size_t> {
    const auto found = bundleOwner.find(bundle);
    if (found == bundleOwner.end()) return std::nullopt;
    return found->second;
  };
  const auto classesOf = [&](const std::string& bundle) -> const std::vector<size_t>* {
    const auto found = bundleClasses.find(bundle);
    return found == bundleClasses.end() ? nullptr : &found->second;
  };
  for (const AppTransitionWeight& t : model.validTransitions) {
    touched.clear();
    if (const auto* from = classesOf(t.fromBundleIdentifier)) touched.insert(touched.end(), from->begin(), from->end());
    if (const auto* to = classesOf(t.toBundleIdentifier)) touched.insert(touched.end(), to->begin(), to->end());
    // A class that holds both ends appears twice in the list. Sorting brings the copies together
    // for unique(), so {2, 0, 2} becomes {0, 2} and the weight is added to class 2 once.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (const size_t c : touched) weights[c].add(t.weight);

    const std::optional<size_t> from = ownerOf(t.fromBundleIdentifier);
    const std::optional<size_t> to = ownerOf(t.toBundleIdentifier);
    // The term is stored on both sides because either item may be placed first; the one placed
    // later pays it. A transition within one item costs nothing and is left out.
    if (from && to && *from != *to) {
      partners[*from].push_back({t.weight, *to});
      partners[*to].push_back({t.weight, *from});
    }
  }
  plan.transitionCount = model.validTransitions.size();

  // The most connected items first; equal weights by item sort key.
  plan.order.resize(n);
  std::iota(plan.order.begin(), plan.order.end(), size_t{0});
  std::sort(plan.order.begin(), plan.order.end(), [&](size_t a, size_t b) {
    // Read through the class, since only class entries were summed; the entry of a repeated item
    // would be 0.
    const double weightA = weights[classOf[a]].value(), weightB = weights[classOf[b]].value();
    if (weightA != weightB) return weightA > weightB;
    return itemSortKeyLess(items[a], items[b]);
  });

  plan.currentPages.reserve(n);
  // Needed only to break ties in placement; an item on no page has no value here.
  for (const Item& item : items) plan.currentPages.push_back(pageIndexOfItem(item, layout));
  return plan;
}

// Answers nothing when cancelled or when an item finds no page with room; a partial assignment is
// never returned.
std::optional<PageAssignment> greedyAssignment(const GreedyAssignmentPlan& plan, const std::vector<int64_t>& pages,
                                               const PageCapacities& capacities, const std::function<bool()>& tick) {
  // An empty tick function never cancels.
  const auto cancelled = [&tick] { return tick && tick(); };
  // The walk over the kept transitions, one tick each. The plan holds what it found;
  // stopping anywhere in it answers nothing, as stopping at its first tick does.
  for (size_t k = 0; k < plan.transitionCount; ++k)
    if (cancelled()) return std::nullopt;

  const size_t n = plan.items.size();
  PageAssignment assignment;
  std::vector<std::optional<int64_t>> assignedPage(n);
  std::unordered_map<int64_t, int64_t> loads;
  const auto loadOf = [&](int64_t page) {
    const auto found = loads.find(page);
    return found == loads.end() ? int64_t{0} : found->second;
  };
  std::vector<int64_t> candidates;
  std::vector<SaturatingSum> costs;
  for (const size_t index : plan.order) {
    if (cancelled()) return std::nullopt;
    const Item& item = plan.items[index];
    const std::optional<int64_t> current = plan.currentPages[index];

    candidates.clear();
    for (const int64_t page : pages) {
      const auto capacity = capacities.find(page);
      // Pages without a capacity entry are not candidates, and loads rise as items are placed, so
      // the list is rebuilt for each item.
      if (capacity != capacities.end() && loadOf(page) < capacity->second) candidates.push_back(page);
    }
    if (candidates.empty()) return std::nullopt;

    // itemSwipeCost of each candidate page: weight × page distance to each placed partner.
    costs.assign(candidates.size(), SaturatingSum());
    for (const PartnerTransition& term : plan.partners[plan.classOf[index]]) {
      if (cancelled()) return std::nullopt;
      const std::optional<int64_t> partnerPage = assignedPage[term.partner];
      // A partner that comes later in the order has no page yet; it will count this item's page
      // when its own turn comes.
      if (!partnerPage) continue;
      // With weight 4 and the partner on page 1, candidate pages 0, 1 and 3 gain 4, 0 and 8.
      for (size_t k = 0; k < candidates.size(); ++k) {
        const int64_t page = candidates[k];
        const uint64_t gap = page > *partnerPage ? static_cast<uint64_t>(page) - static_cast<uint64_t>(*partnerPage)
                                                 : static_cast<uint64_t>(*partnerPage) - static_cast<uint64_t>(page);
        costs[k].add(saturatingProduct(term.weight, static_cast<double>(gap)));
      }
    }

    // Ties in cost go first to a page that already received an item in this run, then to the
    // item's current page, then to the lower index. At equal cost, page 4 holding three items
    // beats an empty page 2, even if page 2 is the current one.
    size_t best = 0;
    for (size_t k = 1; k < candidates.size(); ++k) {
      const int64_t p = candidates[k];
      const int64_t b = candidates[best];
      const double costP = costs[k].value();
      const double costB = costs[best].value();
      bool replaces;
      if (costP != costB) {
        replaces = costP < costB;
      } else if ((loadOf(p) > 0) != (loadOf(b) > 0)) {
        replaces = loadOf(p) > 0;
      } else if (!current || (p == *current) == (b == *current)) {
        // Reached when the current page cannot decide: there is none, or it matches both
        // candidates or neither.
        replaces = p < b;
      } else {
        // Exactly one of the two is the current page here, so the item stays where it is if it
        // can.
        replaces = p == *current;
      }
      if (replaces) best = k;
    }
    assignment.insert_or_assign(item, candidates[best]);
    // Stored by class because partner terms name classes. This and the load must be updated before
    // the next item, whose costs and free pages depend on them.
    assignedPage[plan.classOf[index]] = candidates[best];
    ++loads[candidates[best]];
  }
  return assignment;
}

std::optional<PageAssignment> greedyAssignment(const std::vector<Item>& items, const std::vector<int64_t>& pages,
                                               const PageCapacities& capacities, const Layout& layout,
                                               const ActivityModel& model, const std::function<bool()>& tick) {
  // Builds the plan anew on each call, before the first tick. A caller that tries several page
  // sets for the same items should keep one plan and use the other overload.
  return greedyAssignment(planGreedyAssignment(items, layout, model), pages, capacities, tick);
}

PageAssignment currentItemPages(const std::vector<Item>& items, const Layout& layout) {
  PageAssignment assignment;
  // Items on no page get no entry, so the result can be smaller than the item list.
  for (const Item& item : items)
    if (const std::optional<int64_t> page = pageIndexOfItem(item, layout)) assignment.insert_or_assign(item, *page);
  return assignment;
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
