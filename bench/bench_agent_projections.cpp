// The agent layout object of a full phone (15 pages, 400 apps, 40 folders, 20 widgets,
// an opaque property list of 2 to 20 KiB on every item): the whole projection with its
// two validations, and the source evidence of its blobs alone.
#include <benchmark/benchmark.h>

#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "TessaloomApp/agent/projections/AgentSourceEvidence.h"
#include "test-support/AgentProjectionFixtures.h"

namespace {

using tessaloom::model::Layout;

void BM_LayoutJSON(benchmark::State& state) {
  const Layout& layout = tessaloom::testing::largeAgentLayout();
  for (auto _ : state) benchmark::DoNotOptimize(tessaloom::agent::layoutJSON(layout));
}
BENCHMARK(BM_LayoutJSON)->Unit(benchmark::kMillisecond);

void BM_SourceEvidenceOfEveryAppBlob(benchmark::State& state) {
  const Layout& layout = tessaloom::testing::largeAgentLayout();
  size_t bytes = 0;
  for (const auto& app : *layout.apps) bytes += app.opaqueState.size();
  for (auto _ : state) {
    for (const auto& app : *layout.apps)
      benchmark::DoNotOptimize(tessaloom::agent::sourceEvidenceJSON(app.opaqueState));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SourceEvidenceOfEveryAppBlob)->Unit(benchmark::kMillisecond);

void BM_ItemLocationIndex(benchmark::State& state) {
  const Layout& layout = tessaloom::testing::largeAgentLayout();
  for (auto _ : state) benchmark::DoNotOptimize(tessaloom::agent::itemLocationIndex(layout));
}
BENCHMARK(BM_ItemLocationIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
