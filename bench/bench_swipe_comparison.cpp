// The analysis panel's swipe comparison: LayoutSwipeComparison::make for a Read layout and a
// changed draft, on the sample phone with its synthetic 30 days of activity (1,186 events)
// and on the optimiser benchmarks' large layout (12 pages, 250 apps) with 100,000
// transitions against the same apps placed differently; and how long a running comparison
// of the large input takes to return once it is stopped, stopped at several points of its
// run. The panel cancels a comparison whenever the model's render key changes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "TessaloomApp/workspace/LayoutSwipeComparison.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "test-support/OptimizerBenchFixtures.h"

namespace {

using namespace tessaloom;
using workspace::LayoutSwipeComparison;
using workspace::LayoutSwipeComparisonInput;
using Clock = std::chrono::steady_clock;

// The sample phone as read, against the same layout with its pages in reverse order.
LayoutSwipeComparisonInput sampleInput() {
  const model::Layout read = workspace::makeWalkthroughSampleLayout();
  model::Layout draft = read;
  std::vector<model::Page> pages = *read.pages;
  std::reverse(pages.begin(), pages.end());
  draft.pages = pages;
  const double now = 800'000'000;
  const activity::PhoneActivitySnapshot snapshot = workspace::makeSampleActivitySnapshot(now);
  activity::UsageActivityAnalysis analysis =
      snapshot.provisionalAnalysis(std::string(workspace::kWalkthroughSampleActivitySourceID), now);
  return {LayoutSwipeComparisonInput::Ready{read, draft, std::move(analysis)}};
}

// The large layout as read, against its apps shuffled across the pages by another seed.
const LayoutSwipeComparisonInput& largeInput() {
  static const LayoutSwipeComparisonInput input = [] {
    const auto shape = testing::largeOptimizerShape();
    const model::Layout read = testing::makeOptimizerBenchLayout(shape);
    const model::Layout draft = testing::makeOptimizerBenchLayout(shape, 99);
    activity::UsageActivityAnalysis analysis;
    analysis.activity = testing::makeOptimizerBenchActivity(read, 100'000);
    return LayoutSwipeComparisonInput{LayoutSwipeComparisonInput::Ready{read, draft, std::move(analysis)}};
  }();
  return input;
}

void make(benchmark::State& state, const LayoutSwipeComparisonInput& input) {
  const LayoutSwipeComparison check = LayoutSwipeComparison::make(input);
  if (!check.readLayout || !check.readLayout->cost || !check.currentLayout || !check.currentLayout->cost) {
    state.SkipWithError("the fixture has no comparable estimates");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(LayoutSwipeComparison::make(input));
}

void BM_SwipeComparisonSample(benchmark::State& state) { make(state, sampleInput()); }
BENCHMARK(BM_SwipeComparisonSample)->Unit(benchmark::kMicrosecond);

void BM_SwipeComparison100kTransitions(benchmark::State& state) { make(state, largeInput()); }
BENCHMARK(BM_SwipeComparison100kTransitions)->Unit(benchmark::kMillisecond);

// From the stop request to make's return, with the stop requested `range(0)` per cent into
// an undisturbed run of the large input. The worst iteration is reported as `worst_ms`.
void BM_SwipeComparisonStopLatency(benchmark::State& state) {
  const LayoutSwipeComparisonInput& input = largeInput();
  const auto fullStart = Clock::now();
  benchmark::DoNotOptimize(LayoutSwipeComparison::make(input));
  const auto full = Clock::now() - fullStart;
  const auto delay = full * state.range(0) / 100;

  double worst = 0;
  for (auto _ : state) {
    std::stop_source stop;
    std::atomic<Clock::rep> ended{0};
    std::thread run([&] {
      benchmark::DoNotOptimize(LayoutSwipeComparison::make(input, stop.get_token()));
      ended.store(Clock::now().time_since_epoch().count());
    });
    std::this_thread::sleep_for(delay);
    const auto requested = Clock::now();
    stop.request_stop();
    run.join();
    const Clock::time_point end{Clock::duration(ended.load())};
    const double seconds = std::chrono::duration<double>(std::max(end - requested, Clock::duration::zero())).count();
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["full_run_ms"] = std::chrono::duration<double, std::milli>(full).count();
  state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_SwipeComparisonStopLatency)
    ->Arg(5)
    ->Arg(25)
    ->Arg(50)
    ->Arg(75)
    ->Arg(95)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
