// The artwork of one Read as the pool prepares it: 300 apps, each with its own icon of 60
// or 180 pixels a side (the sizes a Home Screen icon comes in), every icon decoded once
// with the headless decoder, and the capture's widget labels resolved.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "TessaloomApp/workspace/WorkspaceArtwork.h"
#include "test-support/ReadCaptureFixtures.h"

namespace {

using tessaloom::workspace::headlessIconImageDecoding;
using tessaloom::workspace::prepareArtwork;
using tessaloom::workspace::PreparedArtwork;

void BM_PrepareArtwork300Icons(benchmark::State& state) {
  const auto capture = tessaloom::testing::iconHeavyCapture(300, static_cast<uint32_t>(state.range(0)));
  const auto decoder = headlessIconImageDecoding();
  for (auto _ : state) {
    PreparedArtwork prepared = prepareArtwork(capture, *decoder);
    benchmark::DoNotOptimize(prepared);
    if (prepared.images.size() != 300) state.SkipWithError("an icon was not decoded");
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_PrepareArtwork300Icons)->Arg(60)->Arg(180)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
