// Usage activity: decoding an activity snapshot at the document bound (about 32 MiB,
// 200,000 records in several sources).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "test-support/ActivityFixtures.h"

namespace {

using namespace tessaloom;

const std::string& limitSnapshotJson() {
  static const std::string json = testing::largeActivitySnapshotJson(200'000, 8, 33'000'000);
  return json;
}

void BM_SnapshotDecode32MiB(benchmark::State& state) {
  const std::string& json = limitSnapshotJson();
  try {
    activity::PhoneActivitySnapshot::decode(json);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(activity::PhoneActivitySnapshot::decode(json));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
  state.counters["bytes"] = double(json.size());
}
BENCHMARK(BM_SnapshotDecode32MiB)->Unit(benchmark::kMillisecond);

// analysis benchmarks below

// 200,000 events of one phone and source over 28 days, in shuffled order, one in 16
// sharing its start with the one before; one analysis per iteration.
const activity::UsageLedgerSnapshot& analysisSnapshot() {
  static const activity::UsageLedgerSnapshot snapshot = [] {
    activity::UsageLedgerSnapshot s;
    s.devices.push_back({"phone", activity::UsageDeviceIdentity::Kind::iPhone, "benchmark"});
    std::mt19937 random(7);
    double start = 0;
    for (int i = 0; i < 200'000; ++i) {
      if (i % 16 != 15) start += 12;
      s.events.push_back({"source", "event-" + std::to_string(i), "phone",
                          "com.example.app" + std::to_string(random() % 60), start, start + 5});
    }
    std::shuffle(s.events.begin(), s.events.end(), random);
    return s;
  }();
  return snapshot;
}

void BM_Analyze200k(benchmark::State& state) {
  const activity::UsageLedgerSnapshot& snapshot = analysisSnapshot();
  const double analysisDate = 2'500'000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(activity::UsageActivityAnalysis::analyze(snapshot, "phone", "source", analysisDate));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(snapshot.events.size()));
}
BENCHMARK(BM_Analyze200k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
