// The installed-app inventory report a read's import builds: the bytes checked against the
// limits, every record's evidence read and classified against the layout. Two sizes: a
// typical phone's 500 records and the 4,096 records the import accepts at most, both as
// the binary property list the read worker stores, classified against a layout of 500
// apps on 15 pages (40 folders, a full Dock).
//
// Of the records, the first 450 are apps of the layout (on the Home Screen); the rest are
// apps off it, in turn a plain candidate, a hidden app, a placeholder, an App Clip, a
// system app, a user app without an executable, a record tagged hidden and an identical
// repetition of the record before it, so every rule of the classification runs.
//
// Aim: under 200 ms at 4,096 records. Run pinned to one core:
//   taskset -c 2 bench_inventory_report
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/LayoutBuilder.h"

namespace {

using namespace tessaloom;
using model::InstalledAppInventoryDisposition;
using testing::makeInventoryRecord;
using testing::withKey;
using testing::withoutKey;

constexpr int kLayoutApps = 500;
constexpr int kAppsOnHome = 450;

// The record at `index`: an app of the layout, or one of the eight kinds of app off it.
plist::Value recordAt(int index, const plist::Value& previous) {
  if (index < kAppsOnHome) return plist::Value(makeInventoryRecord("com.example.app" + std::to_string(index)));
  const plist::Dictionary plain = makeInventoryRecord("com.example.off" + std::to_string(index));
  switch (index % 8) {
    case 0: return plist::Value(plain);
    case 1: return plist::Value(withKey(plain, "IsHidden", true));
    case 2: return plist::Value(withKey(plain, "IsPlaceholder", true));
    case 3: return plist::Value(withKey(plain, "IsAppClip", true));
    case 4: return plist::Value(withKey(plain, "ApplicationType", "System"));
    case 5: return plist::Value(withoutKey(plain, "CFBundleExecutable"));
    case 6: return plist::Value(withKey(plain, "SBAppTags", plist::Array{"Hidden"}));
    default: return previous;
  }
}

std::vector<uint8_t> inventoryOf(int records) {
  std::vector<plist::Value> values;
  values.reserve(static_cast<size_t>(records));
  for (int i = 0; i < records; ++i) values.push_back(recordAt(i, values.empty() ? plist::Value() : values.back()));
  return testing::makeInventory(values, testing::InventoryFormat::binary);
}

void BM_MakeInventoryReport(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const model::Layout layout = testing::makeLargeLayout(15, kLayoutApps, 40);
  const model::Bytes bytes(inventoryOf(records));
  const model::InstalledAppInventoryReport first = model::InstalledAppInventory::makeReport(bytes, layout);
  if (first.records.size() != static_cast<size_t>(records) ||
      first.dispositionCounts.at(InstalledAppInventoryDisposition::homePresent) != kAppsOnHome)
    throw std::logic_error("the report does not classify the fixture as built");
  for (auto _ : state) {
    model::InstalledAppInventoryReport report = model::InstalledAppInventory::makeReport(bytes, layout);
    benchmark::DoNotOptimize(report);
  }
  state.counters["records"] = records;
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_MakeInventoryReport)->Arg(500)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
