// Canonical property lists and the Home Screen import: a typical icon state (about
// 10 pages, 150 apps, 12 folders, 3 widgets) and one at the import bounds (about
// 100,000 values, 8 MiB).
#include <benchmark/benchmark.h>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/IconStateFixtures.h"

namespace {

using namespace tessaloom;

struct Inputs {
  std::vector<uint8_t> typical, limit, limitTree, metrics;
  Inputs() {
    typical = plist::writeBinary(testing::makeIconState({}));
    limit = plist::writeBinary(testing::makeLargeIconState(10'500, 8 * 1024 * 1024));
    limitTree = plist::writeBinary(testing::makeSizedTree(100'000, 8 * 1024 * 1024));
    metrics = testing::makeMetrics();
  }
};

const Inputs& inputs() {
  static const Inputs in;
  return in;
}

void canonicalize(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  try {
    model::canonicalizePropertyListData(bytes);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(model::canonicalizePropertyListData(bytes));
  state.counters["bytes"] = double(bytes.size());
}

void import(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  model::SpringBoardImportContext context{"bench-capture", 700000000.0, "Phone15,2", "17.4", "21E219"};
  auto run = [&] { return model::SpringBoardImporter::importLayout(bytes, inputs().metrics, context, true); };
  try {
    auto l = run();
    state.counters["apps"] = double(l.apps.size());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  state.counters["bytes"] = double(bytes.size());
}

void BM_CanonicalizeTypical(benchmark::State& s) { canonicalize(s, inputs().typical); }
void BM_CanonicalizeLimitIconState(benchmark::State& s) { canonicalize(s, inputs().limit); }
void BM_CanonicalizeLimit100kValues(benchmark::State& s) { canonicalize(s, inputs().limitTree); }
void BM_ImportLayoutTypical(benchmark::State& s) { import(s, inputs().typical); }
void BM_ImportLayoutLimit(benchmark::State& s) { import(s, inputs().limit); }

}  // namespace

BENCHMARK(BM_CanonicalizeTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizeLimitIconState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizeLimit100kValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLayoutTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLayoutLimit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
