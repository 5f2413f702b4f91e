/*
 * Supplies the numbers that searches compare and tells their loops when to stop. The reach
 * functions turn a cell span into a frame, measure its centre against the preferred point and
 * weight the distance by item; ReachCellOrder sorts by the same distance. The activity terms walk
 * the model's validTransitions, either for an item's total weight or for the cost of a page
 * against partners already placed. The probe alone changes state between calls.
 */
#include "TessaloomLayout/optimizer/CostModel.h"

#include <cmath>
#include <utility>

namespace tessaloom::optimizer::OrganizationOptimizer {

using namespace model;
using namespace activity;

// ---- Cancellation probe

OptimizerCancellationProbe::OptimizerCancellationProbe(std::function<bool()> requested)
    : requested_(std::move(requested)) {}

bool OptimizerCancellationProbe::ask() {
  // An empty std::function would throw if called, so it counts as a "no". The tick count restarts
  // with each question, so a poll also puts off the next periodic one.
  isCancelled_ = requested_ ? requested_() : false;
  operationsSinceCheck_ = 0;
  return isCancelled_;
}

bool OptimizerCancellationProbe::tick(int64_t count) {
  while (count > 0) {
    if (isCancelled_) return true;
    // Jumps from question to question instead of step by step. With 100 ticks counted and a count
    // of 200, 28 steps reach the first question, 128 more the second, and 44 stay counted.
    const int64_t untilCheck = kTicksPerCheck - operationsSinceCheck_;
    if (count < untilCheck) {
      operationsSinceCheck_ += count;
      return false;
    }
    count -= untilCheck;
    if (ask()) return true;
  }
  return false;
}

bool OptimizerCancellationProbe::poll() {
  if (isCancelled_) {
    operationsSinceCheck_ = 0;
    return true;
  }
  return ask();
}

// ---- Reach

double reachDistance(const PhoneContentGeometry& geometry, const CellRect& cells,
                     const PreferredReachConfiguration& reach) {
  const Rect frame = geometry.cellFrame(cells);
  const Size canvas = geometry.canvasSize();
  // The ratio brings x to the same unit as y. A centre at 0.75 of the width, a preferred x of 0.5
  // and a ratio of 0.5 give dx = 0.125.
  const double dx = (frame.midX() / canvas.width - reach.normalizedX) * reach.screenAspectRatio;
  const double dy = frame.midY() / canvas.height - reach.normalizedY;
  return std::sqrt(dx * dx + dy * dy);
}

double reachDistance(const Layout& layout, const CellRect& cells, const PreferredReachConfiguration& reach) {
  return reachDistance(PhoneContentGeometry(layout, false), cells, reach);
}

double reachCost(const PhoneContentGeometry& geometry, const Layout& layout, const ItemWeights& itemWeights,
                 bool zeroReach, const PreferredReachConfiguration& reach) {
  if (zeroReach) return 0;
  SaturatingSum cost;
  for (const Page& page : *layout.pages) {
    if (page.isHidden()) continue;
    for (const Placement& placement : *page.placements) {
      if (placement.item.kind != Item::Kind::app && placement.item.kind != Item::Kind::folder) continue;
      const double weight = itemWeight(itemWeights, placement.item);
      cost.add(saturatingProduct(weight, reachDistance(geometry, placement.cells, reach)));
    }
  }
  return cost.value();
}

double reachCost(const Layout& layout, const ItemWeights& itemWeights, bool zeroReach,
                 const PreferredReachConfiguration& reach) {
  // Returning here avoids measuring a geometry that the sum would not use.
  if (zeroReach) return 0;
  return reachCost(PhoneContentGeometry(layout, false), layout, itemWeights, zeroReach, reach);
}

namespace {

bool cellOrder(double distanceA, double distanceB, const CellRect& a, const CellRect& b) {
  // Row and column settle equal distances, so spans with different origins never tie: in one row,
  // column 0 comes before an equally distant column 3.
  if (distanceA != distanceB) return distanceA < distanceB;
  if (a.row != b.row) return a.row < b.row;
  return a.column < b.column;
}

}  // namespace

bool ReachCellOrder::operator()(const CellRect& a, const CellRect& b) const {
  return cellOrder(distance(a), distance(b), a, b);
}

bool reachCellOrder(const CellRect& a, const CellRect& b, const Layout& layout,
                    const PreferredReachConfiguration& reach) {
  // Measures the geometry on each call; a sort should hold one ReachCellOrder instead.
  return ReachCellOrder(layout, reach)(a, b);
}

// ---- Per-item activity terms

double itemTransitionWeight(const Item& item, const ActivityModel& model, const ItemBundles& itemBundles) {
  const auto found = itemBundles.find(item);
  if (found == itemBundles.end()) return 0;
  const std::set<std::string>& bundles = found->second;
  SaturatingSum total;
  for (const AppTransitionWeight& t : model.validTransitions)
    if (bundles.contains(t.fromBundleIdentifier) || bundles.contains(t.toBundleIdentifier)) total.add(t.weight);
  return total.value();
}

double itemSwipeCost(int64_t page, const ActivityModel& model, const BundleToItem& bundleToItem, const Item& item,
                     const ItemPages& itemPages) {
  SaturatingSum total;
  for (const AppTransitionWeight& t : model.validTransitions) {
    const auto from = bundleToItem.find(t.fromBundleIdentifier);
    const auto to = bundleToItem.find(t.toBundleIdentifier);
    const bool fromIsItem = from != bundleToItem.end() && from->second == item;
    const bool toIsItem = to != bundleToItem.end() && to->second == item;
    const Item* other = nullptr;
    // A partner exists only when exactly one end is this item. A transition between two bundles of
    // the same item sets neither and costs nothing on any page.
    if (fromIsItem && !toIsItem && to != bundleToItem.end()) other = &to->second;
    if (toIsItem && !fromIsItem && from != bundleToItem.end()) other = &from->second;
    if (!other) continue;
    const auto placed = itemPages.find(*other);
    // Unplaced partners add nothing, so the result depends on which items were placed before. With
    // weight 3, page 2 and a partner on page 5, the term is 3 × 3 = 9.
    if (placed == itemPages.end()) continue;
    // |page − other page| without overflow for any pair of indices.
    const int64_t otherPage = placed->second;
    const uint64_t gap = page > otherPage ? static_cast<uint64_t>(page) - static_cast<uint64_t>(otherPage)
                                          : static_cast<uint64_t>(otherPage) - static_cast<uint64_t>(page);
    total.add(saturatingProduct(t.weight, static_cast<double>(gap)));
  }
  return total.value();
}

}  // namespace tessaloom::optimizer::OrganizationOptimizer
