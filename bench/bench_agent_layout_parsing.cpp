// The agent's whole-layout round trip and the layout diff on a full phone (15 pages, 400
// apps, 40 folders, 20 widgets, every member carrying a property-list blob):
//   - replace: the working layout projected as the agent layout object, read back against
//     itself and validated through a fresh editor (what replace_working_layout does with
//     an unchanged object);
//   - diff: the layout against an edited copy (two apps on the first page trade cells, two
//     pages trade places, the Dock reversed).
// Each input is proved accepted before timing, so no figure is that of a refusal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutDiff.h"
#include "TessaloomApp/agent/projections/AgentLayoutParsing.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "test-support/AgentProjectionFixtures.h"

namespace {

using namespace tessaloom;
using namespace tessaloom::agent;

void BM_ReplaceRoundTrip(benchmark::State& state) {
  const model::Layout& layout = testing::largeAgentLayout();
  try {
    if (!(parseAgentWorkingLayout(layoutJSON(layout), layout) == layout)) {
      state.SkipWithError("the round trip changed the layout");
      return;
    }
  } catch (const AgentDataProjectionError& error) {
    state.SkipWithError(error.what());
    return;
  }
  for (auto _ : state) {
    const JSONValue object = layoutJSON(layout);
    benchmark::DoNotOptimize(parseAgentWorkingLayout(object, layout));
  }
}
BENCHMARK(BM_ReplaceRoundTrip)->Unit(benchmark::kMillisecond);

model::Layout editedCopy(const model::Layout& layout) {
  model::Layout edited = layout;
  auto& pages = edited.pages.edit();
  auto& placements = pages[0].placements.edit();
  std::swap(placements[0].cells, placements[1].cells);
  std::swap(pages[1], pages[2]);
  std::reverse(edited.dock.edit().begin(), edited.dock.edit().end());
  return edited;
}

void BM_LayoutDiff(benchmark::State& state) {
  const model::Layout& before = testing::largeAgentLayout();
  const model::Layout after = editedCopy(before);
  const JSONValue proof = layoutDiffJSON(before, after);
  if (proof.member("changedItems").arrayValue()->empty() || proof.member("pageOrderChanged") != JSONValue(true)) {
    state.SkipWithError("the edited copy shows no change");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(layoutDiffJSON(before, after));
}
BENCHMARK(BM_LayoutDiff)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
