// Layout optimiser hot paths: one full candidate evaluation against an activity model
// built beforehand (swipe cost, reach cost and the score), the candidate build itself,
// and the swipe estimate of a layout. Two sizes: a typical Home Screen (4 x 6, 5 pages,
// about 100 placements, 10 folders, 3 widgets, 3,000 transitions) and a large one (12
// pages, 250 apps, 100,000 transitions).
//
// Then whole optimisations under the workspace's limits (50000 evaluated assignments,
// 4096 cells per page, exhaustive up to 8, a page maximum of 15): small, typical (thumb
// reach and packed), preserve mode over 8 pages (40,320 page orders), 12 pages with 20
// apps and 4 widgets, large (thumb reach, and packed), and the typical one grown from 120
// to 240 apps. Counters: the evaluated assignments of one run and the process's peak
// resident memory so far (run one benchmark per process, with --benchmark_filter, for the
// peak of that benchmark alone).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/optimizer/ActivityModel.h"
#include "TessaloomLayout/optimizer/CandidateLayoutBuilding.h"
#include "TessaloomLayout/optimizer/CandidateScore.h"
#include "TessaloomLayout/optimizer/CostModel.h"
#include "TessaloomLayout/optimizer/OptimizerDriver.h"
#include "TessaloomLayout/optimizer/SaturatingArithmetic.h"
#include "TessaloomLayout/optimizer/SwipeEstimates.h"
#include "test-support/OptimizerBenchFixtures.h"

namespace {

using namespace tessaloom::model;
using namespace tessaloom::activity;
using namespace tessaloom::optimizer;
namespace opt = tessaloom::optimizer::OrganizationOptimizer;
namespace tt = tessaloom::testing;

constexpr PreferredReachConfiguration kReach{0.5, 0.8, 9.0 / 19.0};

// One layout with its activity, the run's model and weights, and one candidate made by
// laying every page out again by reach.
struct Run {
  Layout layout;
  OptimizationActivity activity;
  std::vector<int64_t> eligible;
  opt::ActivityModel model;
  opt::ItemWeights weights;
  std::vector<Item> items;
  opt::PageAssignment assignment;
  Layout candidate;
};

Run makeRun(const tt::OptimizerBenchShape& shape, size_t transitions) {
  Run run;
  run.layout = tt::makeOptimizerBenchLayout(shape);
  run.activity = tt::makeOptimizerBenchActivity(run.layout, transitions);
  for (size_t i = 0; i < run.layout.pages.size(); ++i)
    if (!(*run.layout.pages)[i].isHidden()) run.eligible.push_back(static_cast<int64_t>(i));
  opt::OptimizerCancellationProbe probe;
  run.model = opt::buildActivityModel(run.layout, run.activity, run.eligible, false, probe);
  run.weights = opt::itemMetadata(run.layout, {}, run.model);
  for (int64_t page : run.eligible)
    for (const Placement& placement : *(*run.layout.pages)[static_cast<size_t>(page)].placements)
      if (placement.item.kind == Item::Kind::app || placement.item.kind == Item::Kind::folder) {
        run.items.push_back(placement.item);
        run.assignment[placement.item] = page;
      }
  std::sort(run.items.begin(), run.items.end(), opt::itemSortKeyLess);
  run.candidate = *opt::buildCandidateLayout(run.layout, run.assignment, std::nullopt, run.eligible, run.items,
                                             run.weights, false, 4096, kReach);
  return run;
}

const Run& typicalRun() {
  static const Run run = makeRun(tt::typicalOptimizerShape(), 3'000);
  return run;
}

const Run& largeRun() {
  static const Run run = makeRun(tt::largeOptimizerShape(), 100'000);
  return run;
}

// The score of one candidate as the evaluation step fills it under total efficiency
// with thumb-reach placement.
opt::CandidateScore score(const Layout& candidate, const Run& run, opt::OptimizerCancellationProbe& probe) {
  opt::CandidateScore s;
  s.layout = candidate;
  s.swipeCost = opt::modeledSwipeCost(candidate, run.model, run.eligible, probe).cost;
  s.numericSwipeCost = s.swipeCost.value_or(0);
  s.reachCost = opt::reachCost(candidate, run.weights, false, kReach);
  bool firstSeen = false;
  opt::SaturatingSum firstWeight;
  for (const Page& page : *candidate.pages) {
    if (page.isHidden()) continue;
    if (!page.placements.empty()) ++s.occupiedEligiblePageCount;
    if (firstSeen) continue;
    firstSeen = true;
    for (const Placement& placement : *page.placements)
      if (placement.item.kind == Item::Kind::app || placement.item.kind == Item::Kind::folder)
        firstWeight.add(opt::itemWeight(run.weights, placement.item));
  }
  s.firstPageLaunchWeight = firstWeight.value();
  s.stableSignature = opt::stableSignature(candidate, true);
  return s;
}

void candidateEvaluation(benchmark::State& state, const Run& run) {
  opt::OptimizerCancellationProbe probe;
  const opt::CandidateScore incumbent = score(run.layout, run, probe);
  if (!incumbent.swipeCost) {
    state.SkipWithError("the fixture has no swipe cost");
    return;
  }
  for (auto _ : state) {
    const opt::CandidateScore s = score(run.candidate, run, probe);
    benchmark::DoNotOptimize(opt::CandidateScore::isBetter(s, incumbent));
  }
  state.counters["transitions"] = double(run.model.validTransitions.size());
}

void BM_CandidateEvaluationTypical(benchmark::State& state) { candidateEvaluation(state, typicalRun()); }
BENCHMARK(BM_CandidateEvaluationTypical)->Unit(benchmark::kMicrosecond);

void BM_CandidateEvaluationLarge(benchmark::State& state) { candidateEvaluation(state, largeRun()); }
BENCHMARK(BM_CandidateEvaluationLarge)->Unit(benchmark::kMicrosecond);

// Building and tidying one candidate from an assignment of every page's apps and folders.
void candidateBuild(benchmark::State& state, const Run& run) {
  for (auto _ : state) {
    auto candidate = opt::buildCandidateLayout(run.layout, run.assignment, std::nullopt, run.eligible, run.items,
                                               run.weights, false, 4096, kReach);
    benchmark::DoNotOptimize(opt::normalizeEmptyPages(*candidate, false, run.weights, {}));
  }
  state.counters["items"] = double(run.items.size());
}

void BM_CandidateBuildTypical(benchmark::State& state) { candidateBuild(state, typicalRun()); }
BENCHMARK(BM_CandidateBuildTypical)->Unit(benchmark::kMicrosecond);

void BM_CandidateBuildLarge(benchmark::State& state) { candidateBuild(state, largeRun()); }
BENCHMARK(BM_CandidateBuildLarge)->Unit(benchmark::kMicrosecond);

void estimate(benchmark::State& state, const Run& run) {
  if (!opt::estimateSwipes(run.layout, run.activity, OptimizationVisibilityPolicy::importedWorkingPages).cost) {
    state.SkipWithError("the fixture has no estimate");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(
        opt::estimateSwipes(run.layout, run.activity, OptimizationVisibilityPolicy::importedWorkingPages));
  state.counters["transitions"] = double(run.activity.transitions.size());
}

void BM_EstimateSwipesTypical(benchmark::State& state) { estimate(state, typicalRun()); }
BENCHMARK(BM_EstimateSwipesTypical)->Unit(benchmark::kMicrosecond);

void BM_EstimateSwipesLarge(benchmark::State& state) { estimate(state, largeRun()); }
BENCHMARK(BM_EstimateSwipesLarge)->Unit(benchmark::kMillisecond);

// ---- Whole optimisations

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void optimization(benchmark::State& state, const tt::OptimizerScenario& scenario) {
  int64_t evaluated = 0;
  for (auto _ : state) {
    const OptimizationResult result = tt::runOptimizerScenario(scenario);
    if (!result.proposedLayout) {
      state.SkipWithError("the scenario has no proposal");
      return;
    }
    evaluated = result.evaluatedAssignmentCount;
    benchmark::DoNotOptimize(result);
  }
  state.counters["evaluated"] = double(evaluated);
  state.counters["peak_rss_mb"] = peakResidentMegabytes();
}

void BM_OptimizeSmall(benchmark::State& state) {
  static const tt::OptimizerScenario scenario = tt::smallOptimizerScenario();
  optimization(state, scenario);
}
BENCHMARK(BM_OptimizeSmall)->Unit(benchmark::kMillisecond);

void BM_OptimizeTypical(benchmark::State& state) {
  static const tt::OptimizerScenario scenario = tt::typicalOptimizerScenario(PlacementPreference::thumbReach);
  optimization(state, scenario);
}
BENCHMARK(BM_OptimizeTypical)->Unit(benchmark::kMillisecond);

void BM_OptimizeTypicalPacked(benchmark::State& state) {
  static const tt::OptimizerScenario scenario = tt::typicalOptimizerScenario(PlacementPreference::topLeftPacked);
  optimization(state, scenario);
}
BENCHMARK(BM_OptimizeTypicalPacked)->Unit(benchmark::kMillisecond);

void BM_OptimizePreserveEightPages(benchmark::State& state) {
  static const tt::OptimizerScenario scenario = tt::preserveOptimizerScenario();
  optimization(state, scenario);
}
BENCHMARK(BM_OptimizePreserveEightPages)->Unit(benchmark::kMillisecond);

void BM_OptimizeTwelvePagesFourWidgets(benchmark::State& state) {
  static const tt::OptimizerScenario scenario = tt::widgetOptimizerScenario();
  optimization(state, scenario);
}
BENCHMARK(BM_OptimizeTwelvePagesFourWidgets)->Unit(benchmark::kMillisecond);

void BM_OptimizeLarge(benchmark::State& state) {
  static const tt::OptimizerScenario scenario = tt::largeOptimizerScenario();
  optimization(state, scenario);
}
BENCHMARK(BM_OptimizeLarge)->Unit(benchmark::kMillisecond);

// The large scenario packed from the top-left: page plan refinement runs its sweeps
// over every transition of the 250 apps. One iteration is plenty.
void BM_OptimizeLargePacked(benchmark::State& state) {
  static const tt::OptimizerScenario scenario = [] {
    tt::OptimizerScenario s = tt::largeOptimizerScenario();
    s.placement = PlacementPreference::topLeftPacked;
    return s;
  }();
  optimization(state, scenario);
}
BENCHMARK(BM_OptimizeLargePacked)->Unit(benchmark::kMillisecond)->Iterations(1);

// Scaling in apps under thumb reach with 3,000 transitions: the typical Home Screen grown
// to 120 and then 240 apps (a Dock of 4, a folder of 4 apps per 12 apps, 3 widgets, the
// rest loose, 24 items to a page on as many pages as they fill: 5 pages, then 8). The
// larger one opens the page-group order search up to all 40,320 orders of 8 pages; the
// evaluated count shows it.
tt::OptimizerScenario appScalingScenario(int apps) {
  tt::OptimizerBenchShape shape = tt::typicalOptimizerShape();
  shape.folders = apps / 12;
  shape.pageApps = apps - shape.dockApps - shape.folders * shape.appsPerFolder;
  shape.pages = (shape.pageApps + shape.folders + 4 * shape.widgets + 23) / 24;
  tt::OptimizerScenario scenario;
  scenario.name = "scaling-" + std::to_string(apps);
  scenario.layout = tt::makeOptimizerBenchLayout(shape);
  scenario.activity = tt::makeOptimizerBenchActivity(scenario.layout, 3'000);
  return scenario;
}

void BM_OptimizeAppScaling(benchmark::State& state) {
  const tt::OptimizerScenario scenario = appScalingScenario(static_cast<int>(state.range(0)));
  optimization(state, scenario);
  state.counters["apps"] = double(state.range(0));
}
BENCHMARK(BM_OptimizeAppScaling)->Arg(120)->Arg(240)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
