#include "test-support/OptimizerBenchFixtures.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test-support/LayoutBuilder.h"

namespace tessaloom::testing {

using namespace layout;

namespace {

// A number in [0, n) from one raw draw.
size_t below(std::mt19937& random, size_t n) { return static_cast<size_t>((uint64_t{random()} * n) >> 32); }

// Fisher-Yates with the draw above.
template <class T>
void shuffle(std::vector<T>& values, std::mt19937& random) {
  for (size_t i = values.size(); i > 1; --i) std::swap(values[i - 1], values[below(random, i)]);
}

// A number in [0, 1).
double unit(std::mt19937& random) { return random() / 4294967296.0; }

}  // namespace

OptimizerBenchShape typicalOptimizerShape() { return {}; }

OptimizerBenchShape largeOptimizerShape() {
  return {.pages = 12, .pageApps = 186, .folders = 10, .appsPerFolder = 6, .widgets = 3, .dockApps = 4};
}

Layout makeOptimizerBenchLayout(const OptimizerBenchShape& shape, uint32_t seed) {
  std::mt19937 random(seed);
  const int appCount = shape.pageApps + shape.folders * shape.appsPerFolder + shape.dockApps;
  std::vector<std::string> ids;
  for (int i = 0; i < appCount; ++i) ids.push_back("app" + std::to_string(i));
  LayoutBuilder builder({4, 6}, 4);
  builder.apps(ids);

  int next = 0;
  std::vector<Item> dock;
  for (int i = 0; i < shape.dockApps; ++i) dock.push_back(Item::app(ids[next++]));
  builder.dock(dock);

  std::vector<Item> loose;
  for (int f = 0; f < shape.folders; ++f) {
    std::vector<std::optional<std::string>> slots;
    for (int s = 0; s < shape.appsPerFolder; ++s) slots.push_back(ids[next++]);
    const std::string id = "folder" + std::to_string(f);
    builder.folder(id, "Folder " + std::to_string(f), {slots});
    loose.push_back(Item::folder(id));
  }
  while (next < appCount) loose.push_back(Item::app(ids[next++]));
  shuffle(loose, random);

  // Pages fill in reading order around the widget at the top-left of the first pages.
  std::vector<Item> bank;
  size_t k = 0;
  for (int p = 0; p < shape.pages; ++p) {
    std::vector<Placement> placements;
    bool widget = p < shape.widgets;
    if (widget) {
      const std::string id = "widget" + std::to_string(p);
      builder.widget(id, "small");
      placements.push_back(at(Item::widget(id), 0, 0, 2, 2));
    }
    for (int cell = 0; cell < 24 && k < loose.size(); ++cell) {
      const int column = cell % 4, row = cell / 4;
      if (widget && column < 2 && row < 2) continue;
      placements.push_back(at(loose[k++], column, row));
    }
    builder.page("page" + std::to_string(p), std::move(placements));
  }
  for (; k < loose.size(); ++k) bank.push_back(loose[k]);
  for (int w = shape.pages; w < shape.widgets; ++w) {
    const std::string id = "widget" + std::to_string(w);
    builder.widget(id, "small");
    bank.push_back(Item::widget(id));
  }
  builder.bank(bank);
  if (shape.captured) builder.captured();
  return builder.build();
}

OptimizationActivity makeOptimizerBenchActivity(const Layout& layout, size_t transitionCount, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> bundles;
  for (const App& app : *layout.apps)
    if (app.bundleIdentifier) bundles.push_back(*app.bundleIdentifier);
  shuffle(bundles, random);

  OptimizationActivity activity;
  std::vector<double> cumulative;
  double total = 0;
  for (size_t rank = 0; rank < bundles.size(); ++rank) {
    const double weight = 1000.0 / static_cast<double>(rank + 1);
    activity.launchWeights[bundles[rank]] = weight;
    total += weight;
    cumulative.push_back(total);
  }
  if (bundles.empty()) return activity;

  auto draw = [&] {
    const double target = unit(random) * total;
    const size_t i = static_cast<size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), target) -
                                         cumulative.begin());
    return bundles[std::min(i, bundles.size() - 1)];
  };
  activity.transitions.reserve(transitionCount);
  std::string from = draw();
  for (size_t t = 0; t < transitionCount; ++t) {
    const bool sequenceBreak = below(random, 10) == 0;
    if (sequenceBreak) from = draw();
    std::string to = draw();
    const double weight = 0.5 + 2.5 * unit(random);
    activity.transitions.push_back({from, to, weight, sequenceBreak});
    from = std::move(to);
  }
  return activity;
}

}  // namespace tessaloom::testing
