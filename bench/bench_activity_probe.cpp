// The sync database probe on stores of 10k, 100k and 1M CKRecord rows (four platform-2 peers,
// a year of locations, 256-byte metadata blobs). Each store is probed with the production
// budgets, with no budget at all (what a full run costs), and with one budget at a time, so
// the label shows where each one trips: "<error name>@<stage>", or "ok".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "activity-probe/ActivityProbe.h"
#include "activity-probe/ActivityProbeTesting.h"
#include "test-support/SyncDatabaseFixtures.h"
#include "test-support/TempDir.h"

namespace {

using tessaloom::testing::LargeSyncDatabase;
using tessaloom::testing::TempDir;

// Times the probe for each pairing of a row count with a budget mode. The registration at the end
// supplies the pairs, storeFolder provides the database for the row count, and optionsFor turns
// the mode into limits. The benchmark body then probes through two open descriptors and reports
// what the last run left in the result. Benchmark arguments are integers, so the mode travels as
// an int64_t holding one of these values.
enum BudgetMode : int64_t { kProduction, kUnbounded, kReadOnly, kOpcodeOnly, kTimeOnly };

const char* modeName(int64_t mode) {
  switch (mode) {
    case kProduction: return "production budgets";
    case kUnbounded: return "no budget";
    case kReadOnly: return "read budget only";
    case kOpcodeOnly: return "opcode budget only";
    default: return "time budget only";
  }
}

biome_probe_test_options optionsFor(int64_t mode) {
  biome_probe_test_options production = biome_probe_default_test_options();
  biome_probe_test_options options = production;
  if (mode == kProduction) return options;
  // All three limits are lifted first, then at most one is put back: kOpcodeOnly ends with the
  // production opcode budget and maximum read and time budgets, while kUnbounded matches no line
  // below and keeps all three lifted.
  options.read_budget = UINT64_MAX;
  options.opcode_budget = UINT64_MAX;
  options.time_budget_ms = INT64_MAX;
  if (mode == kReadOnly) options.read_budget = production.read_budget;
  if (mode == kOpcodeOnly) options.opcode_budget = production.opcode_budget;
  if (mode == kTimeOnly) options.time_budget_ms = production.time_budget_ms;
  return options;
}

// The sync folder of one store shape, built once per process.
const std::string& storeFolder(int64_t rows) {
  static TempDir dir;
  static std::map<int64_t, std::string> folders;
  // The row count alone is the key, so the five modes share one store. Map nodes do not move, so
  // references returned earlier stay valid as other sizes are added.
  auto found = folders.find(rows);
  if (found != folders.end()) return found->second;
  std::filesystem::path folder = dir / ("sync-" + std::to_string(rows));
  LargeSyncDatabase shape;
  shape.recordCount = rows;
  tessaloom::testing::writeLargeSyncDatabase(folder / "sync.db", shape);
  return folders.emplace(rows, folder.string()).first->second;
}

void BM_SyncDatabaseProbe(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const int64_t mode = state.range(1);
  const std::string& folder = storeFolder(rows);
  // Both descriptors are opened once, outside the timed loop, and shared by its iterations.
  int databaseFd = ::open((folder + "/sync.db").c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  biome_probe_test_options options = optionsFor(mode);
  auto result = std::make_unique<biome_probe_result>();
  int64_t blobs = 0;
  // The lambda captures nothing; the counter reaches it through the context pointer.
  auto callback = [](const char*, const void*, int32_t, void* context) { ++*static_cast<int64_t*>(context); };
  for (auto _ : state) {
    // Reset before each run, so the blobs counter shows one run's callbacks and not the sum of
    // three.
    blobs = 0;
    biome_sync_db_probe_with_options(databaseFd, folderFd, result.get(), callback, &blobs, &options);
  }
  ::close(databaseFd);
  ::close(folderFd);

  std::string stage = nlohmann::json::parse(result->diagnostics).value("stage", "");
  state.SetLabel(std::string(modeName(mode)) + ": " +
                 (result->status == 0 ? std::string("ok") : std::string(result->error_name) + "@" + stage));
  state.counters["status"] = double(result->status);
  state.counters["probe_ms"] = double(result->elapsed_ms);
  state.counters["MiB_read"] = double(result->bytes_read) / (1024.0 * 1024.0);
  state.counters["Mvm_steps"] = double(result->vm_steps) / 1e6;
  state.counters["blobs"] = double(blobs);
  state.counters["peers"] = double(result->peer_count);
  state.counters["db_MiB"] = double(result->database_size) / (1024.0 * 1024.0);
}

void probeArguments(benchmark::internal::Benchmark* benchmark) {
  // Three sizes by five modes make 15 cases. Rows come first in each pair, matching state.range(0)
  // and the argument names below.
  for (int64_t rows : {10'000, 100'000, 1'000'000}) {
    for (int64_t mode : {kProduction, kUnbounded, kReadOnly, kOpcodeOnly, kTimeOnly}) benchmark->Args({rows, mode});
  }
}

// The fixed count replaces the library's own choice, so even the million-row cases run three timed
// probes.
BENCHMARK(BM_SyncDatabaseProbe)
    ->Apply(probeArguments)
    ->ArgNames({"rows", "budgets"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
