// The Apply projections on a typical Home Screen (5 pages, about 100 apps, 10 folders, a
// small widget, a full Dock on a 4 x 6 grid, its Read's inventory naming every app and 20
// more) and on a large one (15 pages, about 380 apps, 60 folders, an inventory of 4,096
// records):
//   - the folder intake profile of the last app of a page moved into a folder there, and
//     its Apply path (the proposal rebuilt on the phone's state, its profile, verified);
//   - the structural check on the transport's authored-target route (one app moved to the
//     last cell of the last page, every Home app pinned) and its folder-name profile (one
//     folder renamed);
//   - the general folder removal profile and evaluation of two folders removed;
//   - the single folder removal profile of a two-app folder removed.
// Both removals are encoded on the same capture read without App Library apps, which the
// richer encoder's ordinary mode refuses; the evaluation reads the full inventory.
// Each input is proved accepted before timing, so no figure is that of a refusal.
#include <benchmark/benchmark.h>

#include <exception>
#include <optional>
#include <string>

#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/projections/FolderRemovalOnlyProjection.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "test-support/ProjectionBenchFixtures.h"
#include "test-support/RicherBenchFixtures.h"

namespace {

using namespace tessaloom;
namespace Intake = projections::FolderIntakeOnlyProjection;
namespace Structural = projections::ModernStructuralApplyProjection;
namespace GeneralRemoval = projections::FolderRemovalGeneralProjection;
namespace SingleRemoval = projections::FolderRemovalOnlyProjection;
using encoders::RicherLayoutDraftProposal;

// The authored target of a reviewed move and the native geometry projection it passed,
// as the transport hands them to the structural check.
struct AuthoredTarget {
  testing::RicherBenchScenario inputs;
  RicherLayoutDraftProposal proposal;
  projections::NativeGeometryProjection geometry;
};

struct Scenario {
  std::optional<testing::ProjectionBenchScenario> projections;
  std::string projectionsRefusal;
  std::optional<AuthoredTarget> authored;
  std::string authoredRefusal;
};

// `inventoryRecords` for the projections' Read; the authored target's Read records the
// Home pages' apps and `installedApps` more.
Scenario makeScenario(int pages, int apps, int folders, int inventoryRecords, int installedApps) {
  Scenario s;
  try {
    s.projections = testing::projectionBenchScenario(pages, apps, folders, inventoryRecords);
  } catch (const std::exception& e) {
    s.projectionsRefusal = e.what();
  }
  try {
    testing::RicherBenchScenario inputs = testing::richerBenchScenario(pages, apps, folders, installedApps);
    RicherLayoutDraftProposal proposal = encoders::RicherLayoutDraftEncoder::encodeAuthoredTarget(
        inputs.reviewedHome.state, inputs.reviewedHome.read, inputs.reviewedDraft, inputs.reviewedHome.read,
        inputs.reviewedHome.state, inputs.trialPageBindings, inputs.homeAppIDs, inputs.folderBindings);
    projections::NativeGeometryProjection geometry = projections::RicherNativeGeometryValidation::projectNativeState(
        inputs.reviewedHome.state, proposal, Structural::structuralOperations(), true, true, true);
    s.authored = AuthoredTarget{std::move(inputs), std::move(proposal), std::move(geometry)};
  } catch (const std::exception& e) {
    s.authoredRefusal = e.what();
  }
  return s;
}

// 70 apps on the pages, 29 in the folders, 4 in the Dock, 20 more in the App Library.
const Scenario& typical() {
  static const Scenario scenario = makeScenario(5, 70, 10, 70 + 29 + 4 + 20, 20);
  return scenario;
}

// 200 apps on the pages, 179 in the folders, 4 in the Dock, the rest of 4,096 inventory
// records in the App Library.
const Scenario& large() {
  static const Scenario scenario = makeScenario(15, 200, 60, 4096, 4096 - 200);
  return scenario;
}

// Runs `call` once outside the timed loop; a refusal skips the benchmark with its message.
template <class Call>
bool accepted(benchmark::State& state, const char* what, Call&& call) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    state.SkipWithError((std::string(what) + " refused: " + e.what()).c_str());
    return false;
  }
}

template <class Call>
void measure(benchmark::State& state, const char* what, Call&& call) {
  if (!accepted(state, what, call)) return;
  for (auto _ : state) benchmark::DoNotOptimize(call());
}

// measure() over the scenario's encoded drafts, skipped when the encoder refused one.
template <class Call>
void measureDrafts(benchmark::State& state, const Scenario& s, const char* what, Call&& call) {
  if (!s.projections) {
    state.SkipWithError(s.projectionsRefusal.c_str());
    return;
  }
  measure(state, what, [&] { return call(*s.projections); });
}

// --- Folder intake ---

void folderIntakeProfile(benchmark::State& state, const Scenario& s) {
  measureDrafts(state, s, "folder intake profile", [](const testing::ProjectionBenchScenario& p) {
    return Intake::profile(p.home.state, p.intake.proposal);
  });
}

// The Apply path: the proposal rebuilt on the phone's state, its profile, then verified.
void folderIntakeApply(benchmark::State& state, const Scenario& s) {
  measureDrafts(state, s, "folder intake Apply path", [](const testing::ProjectionBenchScenario& p) {
    const model::DeviceLayoutState& device = p.home.state;
    RicherLayoutDraftProposal projected =
        Intake::projectProposal(device, p.intake.proposal, p.home.read, p.home.read, p.intake.draft);
    const Intake::Profile profile = Intake::profile(device, projected);
    Intake::verifyProjection(device, p.home.read, p.home.read, p.intake.draft, projected, profile);
    return projected;
  });
}

// --- Structural check ---

void structuralAuthoredTarget(benchmark::State& state, const Scenario& s) {
  if (!s.authored) {
    state.SkipWithError(("authored target refused: " + s.authoredRefusal).c_str());
    return;
  }
  const AuthoredTarget& a = *s.authored;
  measure(state, "structural check of the authored target", [&] {
    Structural::projectExpectedState(a.inputs.reviewedHome.state.iconState.span(), a.proposal.expectedReturnedOrder,
                                     a.proposal.baselinePageIDs, a.proposal.draftPageIDs, a.proposal.operations, true,
                                     a.geometry.folderRecordTargets, a.geometry.preservedFolderRecords, true, false);
    return 0;
  });
}

void structuralFolderName(benchmark::State& state, const Scenario& s) {
  measureDrafts(state, s, "folder-name profile", [](const testing::ProjectionBenchScenario& p) {
    const RicherLayoutDraftProposal& proposal = p.rename.proposal;
    Structural::checkNoCollateralChange(p.home.state.iconState.span(), proposal.expectedReturnedOrder,
                                        proposal.baselinePageIDs, proposal.draftPageIDs, proposal.operations);
    return 0;
  });
}

// --- Folder removal ---

void generalRemovalProfile(benchmark::State& state, const Scenario& s) {
  measureDrafts(state, s, "general folder removal profile", [](const testing::ProjectionBenchScenario& p) {
    return GeneralRemoval::profile(p.home.state, p.generalRemoval.proposal);
  });
}

void generalRemovalEvaluate(benchmark::State& state, const Scenario& s) {
  measureDrafts(state, s, "general folder removal evaluation", [](const testing::ProjectionBenchScenario& p) {
    return GeneralRemoval::evaluate(p.home.state, p.home.read, p.home.read, p.generalRemoval.draft,
                                    p.generalRemoval.proposal);
  });
}

void singleRemovalProfile(benchmark::State& state, const Scenario& s) {
  measureDrafts(state, s, "single folder removal profile", [](const testing::ProjectionBenchScenario& p) {
    return SingleRemoval::profile(p.home.state, p.singleRemoval.proposal);
  });
}

#define PROJECTION_BENCHMARK(name, body)                                       \
  void BM_##name##Typical(benchmark::State& state) { body(state, typical()); } \
  BENCHMARK(BM_##name##Typical)->Unit(benchmark::kMillisecond);                \
  void BM_##name##Large(benchmark::State& state) { body(state, large()); }     \
  BENCHMARK(BM_##name##Large)->Unit(benchmark::kMillisecond)

PROJECTION_BENCHMARK(FolderIntakeProfile, folderIntakeProfile);
PROJECTION_BENCHMARK(FolderIntakeApplyPath, folderIntakeApply);
PROJECTION_BENCHMARK(StructuralAuthoredTarget, structuralAuthoredTarget);
PROJECTION_BENCHMARK(StructuralFolderName, structuralFolderName);
PROJECTION_BENCHMARK(GeneralFolderRemovalProfile, generalRemovalProfile);
PROJECTION_BENCHMARK(GeneralFolderRemovalEvaluate, generalRemovalEvaluate);
PROJECTION_BENCHMARK(SingleFolderRemovalProfile, singleRemovalProfile);

}  // namespace

BENCHMARK_MAIN();
