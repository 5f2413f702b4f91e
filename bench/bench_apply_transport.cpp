// The apply transport's own work on a read and an approval, with an instant fake worker:
//   iconStatesMatch      two 8 MiB icon states of 65 lists (a Dock and 64 full pages)
//                        (release build, one core: about 0.4 s for the pair)
//   inventorySignature   4,096 installed-app records
//   approve              an app move on a 15-page capture (200 apps, 60 folders), every
//                        Home app pinned
//   freshRead            one read of that capture through the transport; aim: well under
//                        100 ms for the transport's own share
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/apply/InventorySignature.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FreshReadFixtures.h"
#include "test-support/RicherBenchFixtures.h"

namespace {

using namespace tessaloom;
using plist::Array;
using plist::Dictionary;
using plist::Value;
namespace Encoder = encoders::RicherLayoutDraftEncoder;

// A Dock of 4 and 64 pages of 24 app records, each carrying opaque bytes so that the whole
// binary property list comes to about 8.1 MB, inside the 8 MiB the canonical check takes.
std::vector<uint8_t> largeIconState() {
  constexpr size_t kRecords = 4 + 64 * 24;
  const size_t opaque = (8 * 1024 * 1024 - 64 * 1024) / kRecords - 400;
  Array lists;
  int n = 0;
  auto record = [&] {
    std::string id = "com.example.bench" + std::to_string(n++);
    return Value(Dictionary{{"bundleIdentifier", Value(id)},
                            {"displayIdentifier", Value(id)},
                            {"displayName", Value("App " + id)},
                            {"bundleVersion", Value("1.0")},
                            {"iconModDate", Value::date(700000000.0 + n)},
                            {"opaque", Value(plist::Data(opaque, static_cast<uint8_t>(n)))}});
  };
  Array dock;
  for (int i = 0; i < 4; ++i) dock.push_back(record());
  lists.push_back(Value(std::move(dock)));
  for (int page = 0; page < 64; ++page) {
    Array list;
    for (int i = 0; i < 24; ++i) list.push_back(record());
    lists.push_back(Value(std::move(list)));
  }
  return plist::writeBinary(Value(std::move(lists)));
}

// The 15-page capture, its one-app move encoded with every Home app pinned, and a transport
// for that phone over an instant fake worker.
struct Pinned15 {
  testing::RicherBenchScenario scenario = testing::richerBenchScenario(15, 200, 60, 0);
  encoders::RicherLayoutDraftProposal proposal =
      Encoder::encode(scenario.home.state, scenario.home.read, scenario.draft, scenario.home.read, {}, std::nullopt,
                      scenario.home.state, scenario.trialPageBindings, scenario.homeAppIDs, {});
  std::shared_ptr<testing::ApplyWorkerScript> script = std::make_shared<testing::ApplyWorkerScript>();
  apply::DedicatedModernApplyTransport transport{std::make_unique<testing::ScriptedApplyWorker>(script),
                                                 testing::applyReaderConfiguration(scenario.home.state.identity), true};
};

void BM_IconStatesMatch8MiB(benchmark::State& state) {
  const std::vector<uint8_t> first = largeIconState();
  const std::vector<uint8_t> second = first;
  Pinned15 fixture;
  state.counters["bytes"] = static_cast<double>(first.size());
  if (!fixture.transport.iconStatesMatch(first, second)) state.SkipWithError("the states differ");
  for (auto _ : state) benchmark::DoNotOptimize(fixture.transport.iconStatesMatch(first, second));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (first.size() + second.size())));
}
BENCHMARK(BM_IconStatesMatch8MiB)->Unit(benchmark::kMillisecond);

void BM_InventorySignature4096(benchmark::State& state) {
  const std::vector<uint8_t> inventory = plist::writeBinary(Value(testing::installedAppRecords(4096)));
  const Dictionary metadata{{"eligibleIconCount", Value::integer(0)}, {"selectedIconCount", Value::integer(0)}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(apply::makeInventorySignature(inventory, metadata, {}, std::nullopt));
  }
}
BENCHMARK(BM_InventorySignature4096)->Unit(benchmark::kMillisecond);

void BM_Approve15PinnedPages(benchmark::State& state) {
  Pinned15 fixture;
  if (!fixture.transport.approve(fixture.scenario.home.state, fixture.proposal)) {
    state.SkipWithError("the proposal is refused");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture.transport.approve(fixture.scenario.home.state, fixture.proposal));
  }
}
BENCHMARK(BM_Approve15PinnedPages)->Unit(benchmark::kMillisecond);

void BM_FreshReadInstantWorker(benchmark::State& state) {
  Pinned15 fixture;
  if (!fixture.transport.approve(fixture.scenario.home.state, fixture.proposal)) {
    state.SkipWithError("the proposal is refused");
    return;
  }
  testing::FreshReadParts parts;
  parts.installedApps = testing::installedAppRecords(300);
  const std::vector<uint8_t> response =
      plist::writeBinary(Value(testing::freshReadEnvelope(fixture.scenario.home.state, parts)));
  exec::ManualExecutor executor;
  for (auto _ : state) {
    fixture.script->answer(response);
    auto result = testing::runToEnd(executor, fixture.transport.freshRead(fixture.scenario.home.state.identity));
    if (!result.ok()) state.SkipWithError("the read was refused");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_FreshReadInstantWorker)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
