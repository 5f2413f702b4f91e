// Focus segment decoder: one App.InFocus segment at the reader's size bound (16 MiB,
// about 200,000 records of the newer layout), decoded per iteration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "TessaloomLayout/activity/FocusSegmentDecoder.h"
#include "test-support/ActivityStoreFixtures.h"

namespace {

using namespace tessaloom;

const std::vector<uint8_t>& limitSegment() {
  static const std::vector<uint8_t> bytes = testing::largeNewerSegment(200'000, 16 * 1024 * 1024);
  return bytes;
}

void BM_DecodeSegment16MiB(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = limitSegment();
  const activity::BiomeFocusDecodeResult check = activity::BiomeFocusDecoder::decodeSegment(bytes, 0);
  if (check.status != activity::BiomeFocusDecoder::kStatusDecoded || check.records.size() != 200'000) {
    state.SkipWithError(("segment decoded as " + check.status).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(activity::BiomeFocusDecoder::decodeSegment(bytes, 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * 200'000);
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_DecodeSegment16MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
