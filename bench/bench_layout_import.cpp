// Canonical property lists and the Home Screen import: a typical icon state (about
// 10 pages, 150 apps, 12 folders, 3 widgets) and one at the import bounds (about
// 100,000 values, 8 MiB).
//
// Every case builds only its own input and reports the time of its first call
// ("first_ms"), which means something only when the case runs alone in a fresh process
// (--benchmark_filter), since earlier cases leave the allocator warm.
#include <benchmark/benchmark.h>

#include <chrono>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/IconStateFixtures.h"

namespace {

using namespace tessaloom;

// Each input is built on first use.
const std::vector<uint8_t>& typical() {
  static const std::vector<uint8_t> b = plist::writeBinary(testing::makeIconState({}));
  return b;
}
const std::vector<uint8_t>& limit() {
  static const std::vector<uint8_t> b = plist::writeBinary(testing::makeLargeIconState(10'500, 8 * 1024 * 1024));
  return b;
}
const std::vector<uint8_t>& limitTree() {
  static const std::vector<uint8_t> b = plist::writeBinary(testing::makeSizedTree(100'000, 8 * 1024 * 1024));
  return b;
}
const std::vector<uint8_t>& metrics() {
  static const std::vector<uint8_t> b = testing::makeMetrics();
  return b;
}

void canonicalize(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  const auto start = std::chrono::steady_clock::now();
  try {
    benchmark::DoNotOptimize(model::canonicalizePropertyListData(bytes));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  for (auto _ : state) benchmark::DoNotOptimize(model::canonicalizePropertyListData(bytes));
  state.counters["bytes"] = double(bytes.size());
  state.counters["first_ms"] = first.count();
}

void import(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  model::SpringBoardImportContext context{"bench-capture", 700000000.0, "Phone15,2", "17.4", "21E219"};
  auto run = [&] { return model::SpringBoardImporter::importLayout(bytes, metrics(), context, true); };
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

void BM_CanonicalizeTypical(benchmark::State& s) { canonicalize(s, typical()); }
void BM_CanonicalizeLimitIconState(benchmark::State& s) { canonicalize(s, limit()); }
void BM_CanonicalizeLimit100kValues(benchmark::State& s) { canonicalize(s, limitTree()); }
void BM_ImportLayoutTypical(benchmark::State& s) { import(s, typical()); }
void BM_ImportLayoutLimit(benchmark::State& s) { import(s, limit()); }

}  // namespace

BENCHMARK(BM_CanonicalizeTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizeLimitIconState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanonicalizeLimit100kValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLayoutTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLayoutLimit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
