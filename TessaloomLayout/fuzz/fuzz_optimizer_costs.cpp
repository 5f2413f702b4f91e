// Optimiser costs under arbitrary activity: launch weights and transitions made of any
// doubles (NaN, infinities, negatives, huge values) over one small fixed layout. The
// swipe cost, the reach cost and the swipe estimate must stay finite and not negative.
//
// Input: byte 0 holds the number of launch weights (low 4 bits) and the visibility
// policy (bit 7); then that many 9-byte records (bundle index, weight as 8 raw bytes);
// then 10-byte transition records (from index with the sequence-break flag in bit 7,
// to index, weight as 8 raw bytes). Bundle indices wrap around the fixed bundle list.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/SwipeEstimates.h"

using namespace tessaloom::model;
using namespace tessaloom::activity;
using namespace tessaloom::optimizer;
namespace opt = tessaloom::optimizer::OrganizationOptimizer;

namespace {

// Bundles of the fixed layout; "shared" is carried by two apps, "absent" by none.
const std::vector<std::string> kBundles{"com.example.a",
                                        "com.example.b",
                                        "com.example.c",
                                        "com.example.d",
                                        "com.example.e",
                                        "com.example.g",
                                        "com.example.h",
                                        "com.example.i",
                                        "com.example.shared",
                                        "com.example.absent",
                                        ""};

Placement at(Item item, int64_t column, int64_t row, int64_t width = 1, int64_t height = 1) {
  return Placement{std::move(item), CellRect{column, row, width, height}, PlacementOrigin::supplied};
}

// A visible page with apps, a folder and a widget, a visible page with two apps, a hidden
// page, a page of unknown visibility, and a Dock with an app and a shared-bundle app.
Layout makeFixedLayout() {
  std::vector<App> apps;
  for (const char* id : {"a", "b", "c", "d", "e", "g", "h", "i"})
    apps.push_back(App{id, std::string("com.example.") + id, id, {}});
  apps.push_back(App{"s1", "com.example.shared", "s1", {}});
  apps.push_back(App{"s2", "com.example.shared", "s2", {}});
  apps.push_back(App{"n", std::nullopt, "n", {}});
  std::vector<Folder> folders{Folder{"f", "F", {{"d", std::nullopt, "e"}}, {}}};
  std::vector<PreservedItem> widgets{PreservedItem{"w", "small", {}}};
  std::vector<Page> pages{
      Page("p0", PageVisibility::visible,
           {at(Item::app("a"), 0, 0), at(Item::folder("f"), 3, 5), at(Item::widget("w"), 0, 2, 2, 2),
            at(Item::app("n"), 3, 0)},
           {}),
      Page("p1", PageVisibility::visible, {at(Item::app("b"), 1, 1), at(Item::app("c"), 2, 4)}, {}),
      Page("p2", PageVisibility::hidden, {at(Item::app("h"), 0, 0)}, {}),
      Page("p3", PageVisibility::unknown, {at(Item::app("g"), 0, 0), at(Item::app("s1"), 1, 0)}, {}),
  };
  return Layout(Grid{4, 6}, 4, std::move(apps), std::move(folders), std::move(widgets), {}, std::move(pages),
                {Item::app("i"), Item::app("s2")}, {}, {}, std::nullopt);
}

double readDouble(const uint8_t* p) {
  double value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void checkCost(double cost) {
  if (!std::isfinite(cost) || cost < 0) std::abort();
}

void checkCost(const std::optional<double>& cost) {
  if (cost) checkCost(*cost);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Layout layout = makeFixedLayout();
  if (size < 1) return 0;

  OptimizationActivity activity;
  const size_t weightCount = data[0] & 0x0F;
  const auto policy = (data[0] & 0x80) ? OptimizationVisibilityPolicy::importedWorkingPages
                                       : OptimizationVisibilityPolicy::requireKnownVisibility;
  size_t offset = 1;
  for (size_t i = 0; i < weightCount && offset + 9 <= size; ++i, offset += 9)
    activity.launchWeights[kBundles[data[offset] % kBundles.size()]] = readDouble(data + offset + 1);
  for (; offset + 10 <= size; offset += 10) {
    activity.transitions.push_back(AppTransitionWeight{kBundles[(data[offset] & 0x7F) % kBundles.size()],
                                                       kBundles[data[offset + 1] % kBundles.size()],
                                                       readDouble(data + offset + 2), (data[offset] & 0x80) != 0});
  }

  // Pages 0, 1 and 3 count: the hidden page 2 never does.
  const std::vector<int64_t> counted{0, 1, 3};
  const opt::ActivityModel model = opt::buildEstimateActivityModel(layout, activity, counted, false);
  checkCost(opt::estimateModeledSwipeCost(layout, model, counted).cost);
  if (model.diagnostics.mappedTransitionWeight) checkCost(*model.diagnostics.mappedTransitionWeight);

  const opt::ItemWeights weights = opt::itemMetadata(layout, {}, model);
  for (const auto& entry : weights) checkCost(entry.second.launchWeight);
  checkCost(opt::reachCost(layout, weights, false, PreferredReachConfiguration{0.5, 0.8, 9.0 / 19.0}));

  checkCost(opt::estimateSwipes(layout, activity, policy).cost);
  return 0;
}
