// One learner's headless run through the guided walkthrough's 37 instructions on the
// practice workspace: every gesture on the practice model, every completion the coordinator
// hears of through its observation, the presets it builds and installs, both optimisations
// of the mode lesson and the simulated Apply, on a manual executor. The practice model and
// its walkthrough are made afresh, untimed, for each run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "TessaloomApp/ui/walkthrough/tests/WalkthroughPracticeFixture.h"

namespace {

using tessaloom::ui::walkthrough::testing::LearnerStep;
using tessaloom::ui::walkthrough::testing::learnerSteps;
using tessaloom::ui::walkthrough::testing::PracticeWalk;

void BM_WalkthroughEveryInstruction(benchmark::State& state) {
  const std::vector<LearnerStep>& steps = learnerSteps();
  for (auto _ : state) {
    state.PauseTiming();
    auto walk = std::make_unique<PracticeWalk>();
    state.ResumeTiming();
    for (size_t index = 0; index < steps.size(); ++index) {
      steps[index].act(*walk);
      const int next = static_cast<int>(index) + 1;
      if (!walk->settle([&] { return walk->index() == next; })) {
        state.SkipWithError("the walkthrough did not move on");
        return;
      }
    }
    state.PauseTiming();
    walk.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WalkthroughEveryInstruction)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
