// The recovery snapshot store on a local temporary folder: saving (each iteration a
// fresh snapshot ID, flushed to disk) and loading back snapshots of 100 KiB, 1 MiB, the
// largest state (16 MiB icon state and 16 MiB metrics) and an initial Read with an
// inventory that brings the file near the 64 MiB cap; and listing 100 snapshots.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/TempDir.h"

namespace {

using tessaloom::crypto::Uuid;
using tessaloom::stores::FileRecoverySnapshotStore;
using tessaloom::stores::LayoutRecoverySnapshot;
using tessaloom::stores::LayoutRecoverySnapshotPurpose;
namespace fixtures = tessaloom::testing;
namespace fs = std::filesystem;

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// The enumerators run from 0 to 3 and are passed as benchmark arguments, so their order is the
// order of the runs.
enum SnapshotSize { k100KiB, k1MiB, kLargestState, kNearCap };

// Starts from the common fixture snapshot and replaces only the property lists whose size matters,
// so the sizes differ in payload while the remaining fields stay as the fixture sets them.
LayoutRecoverySnapshot snapshotOf(SnapshotSize size) {
  LayoutRecoverySnapshot snapshot = fixtures::recoverySnapshot();
  switch (size) {
    case k100KiB: snapshot.original.iconState = fixtures::propertyListOfSize(100 * kKiB); break;
    case k1MiB: snapshot.original.iconState = fixtures::propertyListOfSize(1 * kMiB); break;
    case kLargestState:
      snapshot.original.iconState = fixtures::propertyListOfSize(16 * kMiB);
      snapshot.original.metrics = fixtures::propertyListOfSize(16 * kMiB);
      break;
    // The three lists come to 16 + 16 + 3.5 = 35.5 MiB before the store writes them out; the size
    // reached on disk is what the benchmarks report as `file_bytes`.
    case kNearCap:
      snapshot.original.iconState = fixtures::propertyListOfSize(16 * kMiB);
      snapshot.original.metrics = fixtures::propertyListOfSize(16 * kMiB);
      snapshot.purpose = LayoutRecoverySnapshotPurpose::initialRead;
      snapshot.captureID = "capture";
      snapshot.installedAppInventory = fixtures::propertyListOfSize(3 * kMiB + 512 * kKiB);
      break;
  }
  return snapshot;
}

const char* nameOf(SnapshotSize size) {
  switch (size) {
    case k100KiB: return "100KiB";
    case k1MiB: return "1MiB";
    case kLargestState: return "largest_state";
    case kNearCap: return "near_64MiB_cap";
  }
  // Reached only for a value outside the enumerators, since every case above returns.
  return "";
}

// Must match where the store writes a snapshot, as the benchmarks measure and remove the file
// directly; with a wrong path `fs::file_size` throws.
fs::path fileOf(const fixtures::RecoveryStoreRoot& root, const LayoutRecoverySnapshot& snapshot) {
  return root.deviceDirectory(snapshot.original.identity) / (snapshot.id.text() + ".json");
}

// Times `save` alone: the size query and the clean-up of each iteration fall between the pause and
// the resume.
void BM_SaveSnapshot(benchmark::State& state) {
  const auto size = static_cast<SnapshotSize>(state.range(0));
  state.SetLabel(nameOf(size));
  fixtures::RecoveryStoreRoot root;
  FileRecoverySnapshotStore store = root.store();
  LayoutRecoverySnapshot snapshot = snapshotOf(size);
  uintmax_t fileBytes = 0;
  for (auto _ : state) {
    // A new ID gives each iteration a file of its own, so no save meets the file of an earlier
    // one.
    snapshot.id = Uuid::random();
    store.save(snapshot);
    state.PauseTiming();
    fileBytes = fs::file_size(fileOf(root, snapshot));
    // Without the removal every iteration would leave another file behind, tens of MiB each at the
    // larger sizes, and later saves would run in an ever fuller folder.
    fs::remove(fileOf(root, snapshot));
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = static_cast<double>(fileBytes);
  // Multiplies the last file's size by the iterations, which holds because only the ID changes
  // between saves. The rate is therefore in bytes on disk, not payload bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes));
}

void BM_LoadSnapshot(benchmark::State& state) {
  const auto size = static_cast<SnapshotSize>(state.range(0));
  state.SetLabel(nameOf(size));
  fixtures::RecoveryStoreRoot root;
  FileRecoverySnapshotStore store = root.store();
  const LayoutRecoverySnapshot snapshot = snapshotOf(size);
  store.save(snapshot);
  const auto fileBytes = fs::file_size(fileOf(root, snapshot));
  // The first load of a process, as the application meets it: the allocator has no freed
  // memory to reuse yet, so every page the load takes is faulted in.
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(store.load(snapshot.original.identity, snapshot.id));
  state.counters["first_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (auto _ : state) {
    // Declared inside the loop, so freeing the loaded snapshot is timed along with reading it.
    LayoutRecoverySnapshot loaded = store.load(snapshot.original.identity, snapshot.id);
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["file_bytes"] = static_cast<double>(fileBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileBytes));
}

void BM_ListSnapshots(benchmark::State& state) {
  fixtures::RecoveryStoreRoot root;
  FileRecoverySnapshotStore store = root.store();
  // Saved once before timing, with timestamps one apart from 730000000 to 730000099; the loop
  // below expects all 100 back.
  for (int i = 0; i < 100; ++i) {
    store.save(fixtures::recoverySnapshot(fixtures::recoveryState(), LayoutRecoverySnapshotPurpose::beforeApply,
                                          730000000.0 + i));
  }
  for (auto _ : state) {
    auto listed = store.snapshots(fixtures::recoveryIdentity());
    if (listed.size() != 100) state.SkipWithError("unexpected listing");
    benchmark::DoNotOptimize(listed);
  }
}

}  // namespace

// `DenseRange` includes both ends, giving the arguments 0, 1, 2 and 3. A size added after
// `kNearCap` would need a new upper end here and for the load.
BENCHMARK(BM_SaveSnapshot)->DenseRange(k100KiB, kNearCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSnapshot)->DenseRange(k100KiB, kNearCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSnapshots)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
