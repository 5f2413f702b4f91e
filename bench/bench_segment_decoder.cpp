// Focus segment decoder: one App.InFocus segment at the reader's size bound (16 MiB,
// about 200,000 records of the newer layout), decoded per iteration; and compact segments
// of the newer layout (records without padding) of 100,000, 130,000 and 200,000 records, the
// last at the reader's record bound, which must decode in under 100 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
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

// A segment of `recordCount` records, each only as long as its payload needs.
const std::vector<uint8_t>& compactSegment(size_t recordCount) {
  static std::map<size_t, std::vector<uint8_t>> segments;
  auto found = segments.find(recordCount);
  if (found == segments.end()) {
    // A target of one byte per record leaves no room for padding.
    found = segments.emplace(recordCount, testing::largeNewerSegment(recordCount, 32 + recordCount)).first;
  }
  return found->second;
}

void BM_DecodeSegmentRecords(benchmark::State& state) {
  const auto recordCount = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t>& bytes = compactSegment(recordCount);
  const activity::BiomeFocusDecodeResult check = activity::BiomeFocusDecoder::decodeSegment(bytes, 0);
  if (check.status != activity::BiomeFocusDecoder::kStatusDecoded || check.records.size() != recordCount) {
    state.SkipWithError(("segment decoded as " + check.status).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(activity::BiomeFocusDecoder::decodeSegment(bytes, 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(recordCount));
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_DecodeSegmentRecords)->Arg(100'000)->Arg(130'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// The decode as the phone activity reader runs it: each record handed over as it is decoded
// (here only counted), none kept by the decoder. Arg 0 is the 16 MiB segment at the size
// bound; the others are compact segments of that many records.
void BM_DecodeSegmentHandingRecordsOver(benchmark::State& state) {
  const auto recordCount = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t>& bytes = recordCount == 0 ? limitSegment() : compactSegment(recordCount);
  size_t handed = 0;
  const activity::BiomeFocusDecoder::RecordSink count = [&handed](activity::BiomeDecodedFocusRecord&& record) {
    benchmark::DoNotOptimize(record);
    ++handed;
  };
  const activity::BiomeFocusDecodeResult check =
      activity::BiomeFocusDecoder::decodeSegment(bytes, 0, activity::BiomeFocusDecoder::kDeadlineNanoseconds, count);
  const size_t expected = recordCount == 0 ? 200'000 : recordCount;
  if (check.status != activity::BiomeFocusDecoder::kStatusDecoded || handed != expected) {
    state.SkipWithError(("segment decoded as " + check.status).c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        activity::BiomeFocusDecoder::decodeSegment(bytes, 0, activity::BiomeFocusDecoder::kDeadlineNanoseconds, count));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(expected));
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_DecodeSegmentHandingRecordsOver)->Arg(0)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
