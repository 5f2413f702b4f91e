// The richer write plan as the Apply preview and the confirmed Apply each run it, from
// scratch: classification, the choice of encoder and its encoding, the projections, the
// scope validation and the approval by the real dedicated transport (over an instant fake
// worker, which the plan never starts). The Read carries an installed-app inventory, the
// draft moves one app to the last cell of the last page, every Home app is pinned and
// every folder bound, as the application's richer Apply options give them, so the plan
// takes the authored-target path (release build, one core: about 40 ms and 55 ms):
//   Typical   10 pages, 130 apps on the pages, 30 folders of 3, 40 apps in the App Library
//   Large     15 pages, 200 apps on the pages, 60 folders of 3, 200 apps in the App Library
// Each plan is proved accepted before timing; the figures are the median of the
// repetitions.
#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <string>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/stores/FileRecoverySnapshotStore.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/FreshReadFixtures.h"
#include "test-support/RicherBenchFixtures.h"
#include "test-support/TempDir.h"

namespace {

using namespace tessaloom;

// The scenario as read from the same phone updated to the iOS version Apply is made for.
testing::RicherBenchScenario onSupportedIOS(testing::RicherBenchScenario s) {
  testing::CapturedDeviceFacts facts;
  facts.productVersion = std::string(model::PlatformSupport::kReferenceIOSVersion);
  facts.buildVersion = "25A101";
  const model::Bytes metadata(plist::writeBinary(testing::makeCaptureMetadata(facts)));
  for (model::Layout* layout : {&s.reviewedHome.read, &s.reviewedDraft}) {
    layout->acquisition->osVersion = facts.productVersion;
    layout->acquisition->osBuild = facts.buildVersion;
    layout->acquisition->captureMetadata = metadata;
  }
  s.reviewedHome.state.identity.osVersion = facts.productVersion;
  s.reviewedHome.state.identity.osBuild = facts.buildVersion;
  return s;
}

struct Plan {
  explicit Plan(int pages, int apps, int folders, int installedApps)
      : scenario(onSupportedIOS(testing::richerBenchScenario(pages, apps, folders, installedApps))),
        inputs{scenario.reviewedHome.state, scenario.reviewedHome.read, scenario.reviewedDraft,
               scenario.trialPageBindings,  scenario.homeAppIDs,        scenario.folderBindings},
        coordinator(std::make_unique<apply::DedicatedModernApplyTransport>(
                        std::make_unique<testing::ScriptedApplyWorker>(std::make_shared<testing::ApplyWorkerScript>()),
                        testing::applyReaderConfiguration(scenario.reviewedHome.state.identity), true),
                    std::make_unique<stores::FileRecoverySnapshotStore>(recovery.path())) {}

  testing::RicherBenchScenario scenario;
  apply::RicherWritePlanInputs inputs;
  testing::TempDir recovery;
  apply::ApplyRecoveryCoordinator coordinator;
};

void planRicherWrite(benchmark::State& state, Plan& plan) {
  try {
    plan.coordinator.planRicherWrite(plan.inputs);
  } catch (const std::exception& e) {
    state.SkipWithError((std::string("the plan was refused: ") + e.what()).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(plan.coordinator.planRicherWrite(plan.inputs));
}

void BM_PlanRicherWriteTypical(benchmark::State& state) {
  static Plan plan(10, 130, 30, 40);
  planRicherWrite(state, plan);
}
BENCHMARK(BM_PlanRicherWriteTypical)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_PlanRicherWriteLarge(benchmark::State& state) {
  static Plan plan(15, 200, 60, 200);
  planRicherWrite(state, plan);
}
BENCHMARK(BM_PlanRicherWriteLarge)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
