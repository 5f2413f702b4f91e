// The arithmetic every search of the optimiser shares: the cancellation probe its loops
// poll, the reach cost that measures how far frequently launched apps sit from the
// preferred thumb point, the cell order that hands out cells nearest that point first,
// and the per-item activity terms of one-at-a-time placement. Sums and products
// saturate (SaturatingArithmetic.h).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"

namespace tessaloom::optimizer::OrganizationOptimizer {

// One per optimisation run, shared by every loop of the run and used from the run's
// thread only. `requested` asks the caller whether to stop; it runs at most once per
// 128 ticks, plus once per poll. Once cancelled, a probe never asks again.
class OptimizerCancellationProbe {
 public:
  static constexpr int64_t kTicksPerCheck = 128;

  // Starts not cancelled with no ticks counted. A run asks at once by calling poll()
  // right after creating its probe. An empty function never cancels.
  explicit OptimizerCancellationProbe(std::function<bool()> requested = {});

  // One step of a loop: true when the run is cancelled. Asks `requested` on the 128th
  // tick since the last check.
  bool tick() {
    if (isCancelled_) return true;
    if (++operationsSinceCheck_ >= kTicksPerCheck) return ask();
    return false;
  }
  // `count` steps at once: exactly what `count` calls of tick() would do, stopping at the
  // first that answers true (so `requested` is asked as often, at the same steps). False
  // when `count` is not positive.
  bool tick(int64_t count);
  // Asks at once (unless already cancelled) and restarts the tick count.
  bool poll();

  bool isCancelled() const { return isCancelled_; }
  int64_t operationsSinceCheck() const { return operationsSinceCheck_; }

 private:
  bool ask();

  std::function<bool()> requested_;
  int64_t operationsSinceCheck_ = 0;
  bool isCancelled_ = false;
};

// ---- Reach

// Distance of a span's frame centre from the preferred point, in canvas heights (x is
// normalised by the canvas width, then stretched by the aspect ratio). A span outside
// the grid is measured from the canvas origin.
double reachDistance(const model::Layout& layout, const model::CellRect& cells,
                     const PreferredReachConfiguration& reach);
// The same with the geometry measured once by the caller: any layout with the same grid
// and acquisition measures alike, so one geometry serves all candidates of a run.
double reachDistance(const model::PhoneContentGeometry& geometry, const model::CellRect& cells,
                     const PreferredReachConfiguration& reach);

// Saturating sum, over the app and folder placements of the pages that are not hidden,
// of weight ⊗ reach distance; 0 when `zeroReach`.
double reachCost(const model::Layout& layout, const ItemWeights& itemWeights, bool zeroReach,
                 const PreferredReachConfiguration& reach);
double reachCost(const model::PhoneContentGeometry& geometry, const model::Layout& layout,
                 const ItemWeights& itemWeights, bool zeroReach, const PreferredReachConfiguration& reach);

// True when `a` comes before `b`: nearer the preferred point, then lower row, then lower
// column.
bool reachCellOrder(const model::CellRect& a, const model::CellRect& b, const model::Layout& layout,
                    const PreferredReachConfiguration& reach);

// reachCellOrder as a sort predicate that measures the geometry once.
class ReachCellOrder {
 public:
  ReachCellOrder(const model::Layout& layout, const PreferredReachConfiguration& reach)
      : geometry_(layout, false), reach_(reach) {}
  bool operator()(const model::CellRect& a, const model::CellRect& b) const;
  double distance(const model::CellRect& cells) const { return reachDistance(geometry_, cells, reach_); }

 private:
  model::PhoneContentGeometry geometry_;
  PreferredReachConfiguration reach_;
};

// ---- Per-item activity terms of one-at-a-time placement

using ItemBundles = std::unordered_map<model::Item, std::set<std::string>, model::ItemHash>;
using BundleToItem = std::unordered_map<std::string, model::Item>;
using ItemPages = std::unordered_map<model::Item, int64_t, model::ItemHash>;

// Saturating sum of the weights of the model's kept transitions with an end among the
// item's bundles (a transition with both ends there counts once).
double itemTransitionWeight(const model::Item& item, const ActivityModel& model, const ItemBundles& itemBundles);

// The cost of putting `item` on `page` given the pages already chosen for other items:
// the saturating sum of weight ⊗ |page − page of the partner| over the kept transitions
// between `item` and a placed partner.
double itemSwipeCost(int64_t page, const ActivityModel& model, const BundleToItem& bundleToItem,
                     const model::Item& item, const ItemPages& itemPages);

}  // namespace tessaloom::optimizer::OrganizationOptimizer
