// Usage activity, keyed by bundle identifier, mapped onto one layout, whose items are
// keyed by app identifier: which bundle stands for which app, where that app sits, which
// launch weights and transitions are usable, and what had to be left out. The model is
// built once per optimisation or estimate; the modelled swipe cost of many candidate
// layouts is then evaluated against it.
//
// Identifiers are matched under canonical equivalence, like everywhere in the layout
// model. The model's maps keep the spelling the layout used.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TessaloomLayout/activity/OptimizationActivity.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

class OptimizerCancellationProbe;

enum class LocationKind { page, dock, hidden, unavailable };

// Where an app stands in the layout a model was built from. `pageIndex` (page only) is
// the index into the layout's pages, hidden pages counted.
struct BundleLocation {
  LocationKind kind = LocationKind::unavailable;
  int64_t pageIndex = 0;

  static BundleLocation page(int64_t index) { return {LocationKind::page, index}; }
  static BundleLocation dock() { return {LocationKind::dock, 0}; }
  static BundleLocation hidden() { return {LocationKind::hidden, 0}; }
  static BundleLocation unavailable() { return {LocationKind::unavailable, 0}; }
  bool operator==(const BundleLocation& o) const {
    return kind == o.kind && (kind != LocationKind::page || pageIndex == o.pageIndex);
  }
};

// Where an app stands for one swipe-cost evaluation. `ordinal` (page only) is the
// position of its page among the counted pages; an uncounted page is `hidden`.
struct ReachLocation {
  LocationKind kind = LocationKind::unavailable;
  int64_t ordinal = 0;

  static ReachLocation page(int64_t ordinal) { return {LocationKind::page, ordinal}; }
  static ReachLocation dock() { return {LocationKind::dock, 0}; }
  static ReachLocation hidden() { return {LocationKind::hidden, 0}; }
  static ReachLocation unavailable() { return {LocationKind::unavailable, 0}; }
  bool operator==(const ReachLocation& o) const {
    return kind == o.kind && (kind != LocationKind::page || ordinal == o.ordinal);
  }
};

// The launch weight of a placed app or folder.
struct ItemMetadata {
  double launchWeight = 0;
  bool operator==(const ItemMetadata&) const = default;
};

// The run's item weights; a missing item weighs 0.
using ItemWeights = std::unordered_map<model::Item, ItemMetadata, model::ItemHash>;

// The item's launch weight, 0 when it has no entry.
inline double itemWeight(const ItemWeights& weights, const model::Item& item) {
  const auto it = weights.find(item);
  return it == weights.end() ? 0.0 : it->second.launchWeight;
}

// The model with its identifiers interned: resolved apps (the values of `bundleToAppID`)
// numbered 0..n−1 and each kept transition as a pair of app numbers, so that a swipe
// cost walks flat arrays. Built by the builders; read only by the cost evaluation.
struct ActivityModelIndex {
  std::vector<std::string> appIDs;  // app number -> app identifier
  std::unordered_map<std::string, int32_t, text::CanonicalHash, text::CanonicalEqual> appNumbers;
  // One per kept transition, in order; −1 for an end without a resolved app.
  std::vector<std::pair<int32_t, int32_t>> transitionApps;
  size_t bundleCount = 0;  // size of `bundleToAppID` when indexed
  // Resolved app numbers of each folder, first folder of an identifier only, derived from
  // `folders`; used for any layout that shares that folder list.
  model::SharedList<model::Folder> folders;
  std::unordered_map<std::string, std::vector<int32_t>, text::CanonicalHash, text::CanonicalEqual> folderApps;
};

struct ActivityModel {
  // Bundle identifier -> app identifier, for bundles exactly one app carries.
  std::map<std::string, std::string> bundleToAppID;
  // For every key of `bundleToAppID`, where its app stands.
  std::map<std::string, BundleLocation> bundleLocations;
  // Bundles carried by two or more apps.
  std::set<std::string> ambiguousBundleIDs;
  // App identifier -> launch weight, for the eligible apps that were resolved.
  std::map<std::string, double> appLaunchWeights;
  // The transitions kept, in input order, unchanged.
  std::vector<activity::AppTransitionWeight> validTransitions;
  OptimizationActivityDiagnostics diagnostics;
  std::vector<OptimizationLimitation> limitations;
  bool hasUsableLaunchData = false;      // an eligible app got a valid weight (0 counts)
  bool hasUsableTransitionData = false;  // `validTransitions` is not empty
  bool arithmeticCapped = false;         // the mapped transition weight sum saturated
  bool wasCancelled = false;             // the build stopped; counts cover what was processed

  // Set by the builders. A model whose fields were assembled or changed by hand is
  // indexed again on each evaluation.
  std::shared_ptr<const ActivityModelIndex> index;
};

// Result of a modelled swipe cost: the cost, absent when nothing was measured, on
// overflow or on cancellation; `capped` tells overflow.
struct ModeledSwipeCost {
  std::optional<double> cost;
  bool capped = false;
  bool operator==(const ModeledSwipeCost&) const = default;
};

// ---- Supporting operations, each a pure function of a layout

// Bundle identifier -> identifiers of the apps carrying it, in app order. Apps without a
// bundle identifier or with an empty one are left out.
std::map<std::string, std::vector<std::string>> appIDsByBundleIdentifier(const model::Layout& layout);
// App identifier -> location: pages in order (hidden pages give `hidden`), then the Dock,
// a later mapping replacing an earlier one.
std::map<std::string, BundleLocation> appLocations(const model::Layout& layout);
// The apps of the first folder with that identifier, page by page, empty slots dropped.
std::vector<std::string> folderAppIDs(const std::string& folderID, const model::Layout& layout);
// An app gives itself, a folder its apps, widgets and unknown items nothing.
std::vector<std::string> itemAppIDs(const model::Item& item, const model::Layout& layout);
// The items of a page's placements, in placement order.
std::vector<model::Item> pageItems(int64_t pageIndex, const model::Layout& layout);

using PageItemsFunction = std::function<std::vector<model::Item>(int64_t pageIndex, const model::Layout& layout)>;
using ItemAppIDsFunction =
    std::function<std::vector<std::string>(const model::Item& item, const model::Layout& layout)>;

// ---- Builders

// The driver's builder: ticks `probe` once per transition and stops on cancellation with
// `wasCancelled` set. `eligiblePageIndices` index the layout's pages; `includesDock` adds
// the Dock's items to the eligible items and keeps Dock transitions.
ActivityModel buildActivityModel(const model::Layout& layout, const activity::OptimizationActivity& activity,
                                 const std::vector<int64_t>& eligiblePageIndices, bool includesDock,
                                 OptimizerCancellationProbe& probe, const PageItemsFunction& pageItems,
                                 const ItemAppIDsFunction& itemAppIDs);
// The same with the standard `pageItems` and `itemAppIDs`.
ActivityModel buildActivityModel(const model::Layout& layout, const activity::OptimizationActivity& activity,
                                 const std::vector<int64_t>& eligiblePageIndices, bool includesDock,
                                 OptimizerCancellationProbe& probe);
// The estimates' builder: never polls, `wasCancelled` always false.
ActivityModel buildEstimateActivityModel(const model::Layout& layout, const activity::OptimizationActivity& activity,
                                         const std::vector<int64_t>& eligiblePageIndices, bool includesDock);

// What an estimate needs of a layout's activity: the model over `countedPageIndices`
// (as buildEstimateActivityModel gives it, except that `validTransitions` stays empty)
// and estimateModeledSwipeCost over the same pages, without copying the kept transitions.
// Once `cancellation` is requested the build stops at the next kept transition: the cost
// is absent and the model, with `wasCancelled` set, covers what came before.
struct EstimateActivity {
  ActivityModel model;
  ModeledSwipeCost cost;
};
EstimateActivity buildEstimateActivity(const model::Layout& layout, const activity::OptimizationActivity& activity,
                                       const std::vector<int64_t>& countedPageIndices, bool includesDock,
                                       std::stop_token cancellation = {});

// ---- Swipe cost

// The modelled swipe cost of `layout` (the model's layout or a candidate made from it)
// over the pages `countedPageIndices` (no duplicates), counted in that order. Ticks
// `probe` before each kept transition; cancelled gives {nil, false}.
ModeledSwipeCost modeledSwipeCost(const model::Layout& layout, const ActivityModel& model,
                                  const std::vector<int64_t>& countedPageIndices, OptimizerCancellationProbe& probe);
// The same, checking `cancellation` before each kept transition instead of a probe.
ModeledSwipeCost estimateModeledSwipeCost(const model::Layout& layout, const ActivityModel& model,
                                          const std::vector<int64_t>& countedPageIndices,
                                          std::stop_token cancellation = {});

// ---- Swipe costs of one run's candidates

// The model's kept transitions laid out for the many candidates of one run: their weights
// in order, for the exact cost, and their weights folded by pair of apps, for a lower
// bound in exact integer units that goes from one candidate to the next through the pairs
// of the apps that moved (or one pass over the pairs when many did). A search asks the
// bound first and sums the transitions only for a candidate that might beat the best
// cost so far. Built from a model that no longer changes, which must outlive it; used by
// one run's thread only.
class CandidateSwipeCosts {
 public:
  explicit CandidateSwipeCosts(const ActivityModel& model);

  // Where each app of the model stands in one layout over its counted pages.
  struct Locations {
    const model::Layout* layout = nullptr;
    const std::vector<int64_t>* countedPageIndices = nullptr;
    std::vector<int64_t> codes;  // a page ordinal (≥ 0), or below 0 off the counted pages
  };
  // `layout` and `countedPageIndices` must outlive the answer.
  Locations locate(const model::Layout& layout, const std::vector<int64_t>& countedPageIndices) const;

  // modeledSwipeCost of the located layout: the same answer and the same ticks.
  ModeledSwipeCost cost(const Locations& located, OptimizerCancellationProbe& probe) const;
  // True only when the located layout's cost is certainly present (measured, no
  // overflow) and strictly above `bound`; false whenever that cannot be told cheaply.
  bool certainlyAbove(const Locations& located, double bound) const;
  // The ticks cost() gives the probe, without summing: true when cancelled.
  bool tickAsCost(OptimizerCancellationProbe& probe) const;

 private:
  struct AppPair {
    int32_t a = 0, b = 0;      // app numbers, a < b
    double weight = 0;         // total weight of the kept transitions between them
    int64_t scaledWeight = 0;  // the same in units of `unit_`, rounded down
  };
  struct Neighbour {
    int32_t app;
    int64_t scaledWeight;  // the pair's weight in units of `unit_`, rounded down
  };
  // The bound of one set of locations, in units of `unit_`: exact integers, so that it can
  // follow the apps that moved since the last set.
  struct Bound {
    int64_t scaled = 0;
    int64_t measuredPairs = 0;  // pairs with both apps on counted pages
  };
  Bound boundOf(const std::vector<int64_t>& codes) const;

  // The resolved app numbers of a page's placements, in placement order, from the pages
  // met lately; the folders must be the index's.
  const std::vector<int32_t>& appsOfPlacements(const model::Shared<std::vector<model::Placement>>& placements) const;

  struct RecentPage {
    model::Shared<std::vector<model::Placement>> placements;
    std::vector<int32_t> apps;
  };
  static constexpr size_t kRecentPages = 64;

  const ActivityModel& model_;
  std::shared_ptr<const ActivityModelIndex> index_;  // null when the model carries none that fits
  std::vector<double> weights_;                      // of the kept transitions, in order
  std::vector<AppPair> pairs_;
  std::vector<int32_t> selfLinkedApps_;  // apps with a kept transition to themselves
  double totalWeight_ = 0;
  double margin_ = 0;                               // relative rounding allowance of the bound
  bool boundable_ = false;                          // every weight finite, not negative and not subnormal
  std::vector<std::vector<Neighbour>> neighbours_;  // by app, both ways of every pair
  double unit_ = 0;                                 // a power of two
  mutable std::vector<int64_t> lastCodes_;          // the locations the last bound was of
  mutable Bound lastBound_;
  mutable std::vector<int32_t> moved_;
  mutable std::vector<bool> isMoved_;
  mutable std::vector<RecentPage> recentPages_;
  mutable size_t nextRecentPage_ = 0;
};

// ---- Item weights

// The launch weight of every app and folder placed on the layout's pages (hidden ones
// included) and of `extraItems`: the saturating sum of its apps' `appLaunchWeights`.
ItemWeights itemMetadata(const model::Layout& layout, const std::vector<model::Item>& extraItems,
                         const ActivityModel& model);

// A launch or transition weight is usable when finite and not negative (−0 included).
inline bool isValidWeight(double w) { return std::isfinite(w) && w >= 0; }

}  // namespace tessaloom::optimizer::OrganizationOptimizer
