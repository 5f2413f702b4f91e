/*
 * Generates optimizer inputs from a shape and a seed, runs the optimizer on them and condenses a
 * result into one line of text. A scenario is built layout first, then activity, because the
 * activity takes its apps from the layout's bundle identifiers. Randomness comes from
 * std::mt19937, turned into numbers by the helpers here rather than by the standard distributions,
 * whose output differs between libraries, so a seed gives the same draws everywhere. Adding,
 * removing or reordering a draw changes what follows it.
 */
#include "test-support/OptimizerBenchFixtures.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/LayoutJson.h"
#include "TessaloomLayout/optimizer/OptimizerDriver.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::testing {

using namespace model;
using namespace editor;
using namespace activity;
using namespace optimizer;

namespace {

// A number in [0, n) from one raw draw.
size_t below(std::mt19937& random, size_t n) { return static_cast<size_t>((uint64_t{random()} * n) >> 32); }

// Fisher-Yates with the draw above.
template <class T>
void shuffle(std::vector<T>& values, std::mt19937& random) {
  // Position i - 1 may swap with itself, as below(random, i) reaches i - 1; a list of zero or one
  // value uses no draw.
  for (size_t i = values.size(); i > 1; --i) std::swap(values[i - 1], values[below(random, i)]);
}

// A number in [0, 1).
double unit(std::mt19937& random) { return random() / 4294967296.0; }

}  // namespace

OptimizerBenchShape typicalOptimizerShape() { return {}; }

OptimizerBenchShape largeOptimizerShape() {
  // Comes to 250 apps: 186 loose, 10 x 6 in folders and 4 in the Dock.
  return {.pages = 12, .pageApps = 186, .folders = 10, .appsPerFolder = 6, .widgets = 3, .dockApps = 4};
}

Layout makeOptimizerBenchLayout(const OptimizerBenchShape& shape, uint32_t seed) {
  std::mt19937 random(seed);
  const int appCount = shape.pageApps + shape.folders * shape.appsPerFolder + shape.dockApps;
  std::vector<std::string> ids;
  for (int i = 0; i < appCount; ++i) ids.push_back("app" + std::to_string(i));
  LayoutBuilder builder({4, 6}, 4);
  builder.apps(ids);

  // Ids are handed out in order: Dock, folders, loose apps. With 4 Dock apps and 3 folders of 3,
  // the Dock gets app0 to app3, the folders app4 to app12, and the loose apps start at app13.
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
  // Mixes folders and loose apps; this is the only use of the seed in the layout.
  shuffle(loose, random);

  // Pages fill in reading order around the widget at the top-left of the first pages.
  std::vector<Item> bank;
  // Runs on across the pages, so an item is placed once and whatever is left after the last page
  // goes to the Bank.
  size_t k = 0;
  for (int p = 0; p < shape.pages; ++p) {
    std::vector<Placement> placements;
    bool widget = p < shape.widgets;
    if (widget) {
      const std::string id = "widget" + std::to_string(p);
      builder.widget(id, "small");
      placements.push_back(at(Item::widget(id), 0, 0, 2, 2));
    }
    int onPage = 0;
    for (int cell = 0; cell < 24 && k < loose.size() && onPage < shape.itemsPerPage; ++cell) {
      const int column = cell % 4, row = cell / 4;
      // Skips the four cells under the widget without using up an item, so the first item of such
      // a page stands at column 2, row 0. The widget doesn't count toward itemsPerPage.
      if (widget && column < 2 && row < 2) continue;
      placements.push_back(at(loose[k++], column, row));
      ++onPage;
    }
    builder.page("page" + std::to_string(p), std::move(placements));
  }
  for (; k < loose.size(); ++k) bank.push_back(loose[k]);
  // Widgets beyond the number of pages have no page to stand on, so they go to the Bank.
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
    // Weights fall off with rank, 1000, 500, 333.3 and so on; the shuffle above decides which app
    // has which rank.
    const double weight = 1000.0 / static_cast<double>(rank + 1);
    activity.launchWeights[bundles[rank]] = weight;
    total += weight;
    cumulative.push_back(total);
  }
  // Without this return draw() would index an empty list, as bundles.size() - 1 wraps around.
  if (bundles.empty()) return activity;

  auto draw = [&] {
    const double target = unit(random) * total;
    // Picks an app in proportion to its weight. With cumulative sums 1000 and 1500, a target of
    // 1200 gives index 1; the min() below covers a target rounded up to the total.
    const size_t i =
        static_cast<size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), target) - cumulative.begin());
    return bundles[std::min(i, bundles.size() - 1)];
  };
  activity.transitions.reserve(transitionCount);
  std::string from = draw();
  for (size_t t = 0; t < transitionCount; ++t) {
    const bool sequenceBreak = below(random, 10) == 0;
    // About one transition in ten starts afresh; the others begin at the app the previous one
    // ended with. An app may follow itself.
    if (sequenceBreak) from = draw();
    std::string to = draw();
    const double weight = 0.5 + 2.5 * unit(random);
    activity.transitions.push_back({from, to, weight, sequenceBreak});
    from = std::move(to);
  }
  return activity;
}

OptimizationResult runOptimizerScenario(const OptimizerScenario& scenario) {
  return OrganizationOptimizer::optimize(
      scenario.layout, scenario.mode, scenario.activity, scenario.keepDockAppsUnchanged, scenario.keepPageOrder,
      scenario.placement, scenario.visibilityPolicy, scenario.reach, scenario.limits, [] { return false; });
}

namespace {

OptimizerScenario scenarioOf(std::string name, const OptimizerBenchShape& shape, size_t transitions,
                             uint32_t seed = 20240601) {
  OptimizerScenario scenario;
  scenario.name = std::move(name);
  scenario.layout = makeOptimizerBenchLayout(shape, seed);
  // The activity gets the next seed so that its draws don't repeat the number sequence used for
  // the layout.
  scenario.activity = makeOptimizerBenchActivity(scenario.layout, transitions, seed + 1);
  return scenario;
}

OptimizerBenchShape appsOnly(int pages, int apps, int itemsPerPage, int widgets = 0) {
  return {.pages = pages,
          .pageApps = apps,
          .folders = 0,
          .appsPerFolder = 0,
          .widgets = widgets,
          .dockApps = 4,
          .captured = true,
          .itemsPerPage = itemsPerPage};
}

// FNV-1a, 64 bits.
uint64_t textHash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  // The unsigned char keeps bytes from 0x80 up from being sign-extended into the upper bits of the
  // hash; the unsigned multiplication wraps modulo 2^64.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hexFloat(const std::optional<double>& value) {
  if (!value) return "none";
  char buffer[64];
  // %a writes the double exactly, in hexadecimal, so results that differ only in the last bit
  // still give different text.
  std::snprintf(buffer, sizeof buffer, "%a", *value);
  return buffer;
}

}  // namespace

OptimizerScenario smallOptimizerScenario() {
  OptimizerScenario scenario = scenarioOf("small", appsOnly(2, 8, 4), 200);
  scenario.keepDockAppsUnchanged = true;
  return scenario;
}

OptimizerScenario typicalOptimizerScenario(PlacementPreference placement) {
  OptimizerScenario scenario = scenarioOf("typical", typicalOptimizerShape(), 3'000);
  scenario.placement = placement;
  return scenario;
}

OptimizerScenario preserveOptimizerScenario() {
  OptimizerScenario scenario = scenarioOf("preserve", appsOnly(8, 40, 5), 1'000);
  scenario.mode = OrganizationMode::preserveMyOrganization;
  return scenario;
}

OptimizerScenario widgetOptimizerScenario() {
  // Two items a page put the 20 apps on the first ten pages; the last two start empty, and the
  // widgets stand on the first four.
  OptimizerScenario scenario = scenarioOf("widgets", appsOnly(12, 20, 2, 4), 1'000);
  scenario.placement = PlacementPreference::topLeftPacked;
  return scenario;
}

OptimizerScenario largeOptimizerScenario() { return scenarioOf("large", largeOptimizerShape(), 100'000); }

std::vector<OptimizerScenario> optimizerSignatureScenarios() {
  const OptimizerBenchShape mixed{
      .pages = 3, .pageApps = 30, .folders = 3, .appsPerFolder = 3, .widgets = 2, .dockApps = 4};
  // Here 24 apps and 2 folders make 26 items, placed 7, 7, 7 and 5 on the four pages.
  const OptimizerBenchShape spread{
      .pages = 4, .pageApps = 24, .folders = 2, .appsPerFolder = 3, .widgets = 1, .dockApps = 4, .itemsPerPage = 7};
  std::vector<OptimizerScenario> scenarios;

  OptimizerScenario s = scenarioOf("efficiency-reach-dock", mixed, 400, 11);
  scenarios.push_back(s);

  // Assigning s anew resets the options set for the scenario before. The push_back copies, so it
  // has to come after the options.
  s = scenarioOf("efficiency-packed-kept-order", mixed, 400, 12);
  s.placement = PlacementPreference::topLeftPacked;
  s.keepDockAppsUnchanged = true;
  s.keepPageOrder = true;
  scenarios.push_back(s);

  s = scenarioOf("efficiency-packed-dock", appsOnly(4, 30, 8, 2), 300, 13);
  s.placement = PlacementPreference::topLeftPacked;
  scenarios.push_back(s);

  // No page maximum, so no page is added and all 2^8 assignments are searched.
  s = scenarioOf("efficiency-exhaustive", appsOnly(2, 8, 4, 1), 60, 14);
  s.keepDockAppsUnchanged = true;
  s.limits.maximumPageCount = std::nullopt;
  scenarios.push_back(s);

  s = scenarioOf("preserve-reach", spread, 300, 15);
  s.mode = OrganizationMode::preserveMyOrganization;
  scenarios.push_back(s);

  s = scenarioOf("preserve-packed-kept-order", spread, 300, 16);
  s.mode = OrganizationMode::preserveMyOrganization;
  s.placement = PlacementPreference::topLeftPacked;
  s.keepPageOrder = true;
  scenarios.push_back(s);
  return scenarios;
}

std::string optimizerResultLine(const std::string& name, const OptimizationResult& result) {
  std::string line = name;
  char buffer[32];
  if (result.proposedLayout) {
    // The layout is hashed as its encoded text, so a change in that encoding changes the line even
    // when the layout is the same.
    std::snprintf(buffer, sizeof buffer, "%016" PRIx64, textHash(encodeLayout(*result.proposedLayout, true)));
    line += " proposal=" + std::string(buffer);
  } else {
    line += " proposal=none";
  }
  line += " before=" + hexFloat(result.beforeModeledSwipeCost);
  line += " after=" + hexFloat(result.afterModeledSwipeCost);
  line += " evaluated=" + std::to_string(result.evaluatedAssignmentCount);
  line += result.searchWasComplete ? " complete" : " bounded";
  if (result.wasCancelled) line += " cancelled";
  line += " blockers=[";
  // Blockers and limitations are written in the order the result holds them, so another order
  // gives another line. Of a blocker's issues only the count is kept.
  for (const OptimizationBlocker& blocker : result.blockers) {
    line +=
        std::string(rawValue(blocker.kind)) + "(" + blocker.pageID + "," + std::to_string(blocker.issues.size()) + ")";
  }
  line += "] limitations=[";
  for (const OptimizationLimitation& limitation : result.limitations) {
    line += std::string(rawValue(limitation.kind)) + "(" + limitation.pageID + limitation.bundleIdentifier +
            limitation.appID + "," + std::to_string(limitation.maximum) + "," + std::to_string(limitation.count) + "," +
            (limitation.platformMaximumNotProvided ? "true" : "false") + ")";
  }
  line += "]";
  return line;
}

}  // namespace tessaloom::testing
