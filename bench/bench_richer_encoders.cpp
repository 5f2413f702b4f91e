// The richer encoder and the native geometry projection on a typical Home Screen (5
// pages, about 100 apps, 10 folders, a small widget, a full Dock on a 4 x 6 grid) and on a
// large one (15 pages, about 380 apps, 60 folders), each with one app moved to the last
// cell of the last page:
//   - the plain richer encoding of the draft, the moved app pinned, then every folder
//     bound to its UUID;
//   - the authored target of the same move on a reviewed Read (every Home app pinned, the
//     App Library's apps listed as ignored), which binds its folders itself;
//   - the native geometry projection of that authored target.
// Each input is proved accepted before timing, so no figure is that of a refusal.
#include <benchmark/benchmark.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "test-support/RicherBenchFixtures.h"

namespace {

using namespace tessaloom;
namespace Encoder = encoders::RicherLayoutDraftEncoder;
namespace Validation = projections::RicherNativeGeometryValidation;
using encoders::RicherLayoutDraftProposal;

struct Scenario {
  testing::RicherBenchScenario inputs;
  // The authored target of the reviewed draft, for the projection; none if it was refused.
  std::optional<RicherLayoutDraftProposal> authored;
  std::string authoredRefusal;
};

RicherLayoutDraftProposal plainBound(const testing::RicherBenchScenario& s) {
  const RicherLayoutDraftProposal proposal =
      Encoder::encode(s.home.state, s.home.read, s.draft, s.home.read, {}, std::nullopt, s.home.state,
                      s.trialPageBindings, s.movedAppIDs);
  return Encoder::bindFolderIdentities(proposal, s.home.state, s.home.read, s.home.read, s.home.state, s.draft,
                                       s.folderBindings, false, std::nullopt);
}

RicherLayoutDraftProposal authoredTarget(const testing::RicherBenchScenario& s) {
  return Encoder::encodeAuthoredTarget(s.reviewedHome.state, s.reviewedHome.read, s.reviewedDraft, s.reviewedHome.read,
                                       s.reviewedHome.state, s.trialPageBindings, s.homeAppIDs, s.folderBindings);
}

projections::NativeGeometryProjection projected(const Scenario& s) {
  return Validation::projectNativeState(s.inputs.reviewedHome.state, *s.authored,
                                        projections::ModernStructuralApplyProjection::structuralOperations(), true,
                                        true, true);
}

Scenario makeScenario(int pages, int apps, int folders, int installedApps) {
  Scenario s{testing::richerBenchScenario(pages, apps, folders, installedApps), std::nullopt, {}};
  try {
    s.authored = authoredTarget(s.inputs);
    if (s.authored->fixedFolderLocations.size() != s.inputs.folderBindings.size()) {
      s.authored.reset();
      s.authoredRefusal = "not every folder is bound";
    }
  } catch (const std::exception& e) {
    s.authoredRefusal = e.what();
  }
  return s;
}

// 70 apps on the pages, 30 in the folders, 20 more in the App Library.
const Scenario& typical() {
  static const Scenario scenario = makeScenario(5, 70, 10, 20);
  return scenario;
}

// 200 apps on the pages, 180 in the folders, 200 more in the App Library.
const Scenario& large() {
  static const Scenario scenario = makeScenario(15, 200, 60, 200);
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

void encodeAndBind(benchmark::State& state, const Scenario& s) {
  if (!accepted(state, "plain encoding with folder bindings", [&] {
        if (plainBound(s.inputs).fixedFolderLocations.size() != s.inputs.folderBindings.size()) {
          throw std::runtime_error("not every folder is bound");
        }
      })) {
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(plainBound(s.inputs));
}

void encodeAuthored(benchmark::State& state, const Scenario& s) {
  if (!s.authored) {
    state.SkipWithError(("authored target refused: " + s.authoredRefusal).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(authoredTarget(s.inputs));
}

void projectAuthored(benchmark::State& state, const Scenario& s) {
  if (!s.authored) {
    state.SkipWithError(("authored target refused: " + s.authoredRefusal).c_str());
    return;
  }
  if (!accepted(state, "native geometry projection", [&] { projected(s); })) return;
  for (auto _ : state) benchmark::DoNotOptimize(projected(s));
}

void BM_EncodeAndBindFoldersTypical(benchmark::State& state) { encodeAndBind(state, typical()); }
BENCHMARK(BM_EncodeAndBindFoldersTypical)->Unit(benchmark::kMillisecond);
void BM_EncodeAndBindFoldersLarge(benchmark::State& state) { encodeAndBind(state, large()); }
BENCHMARK(BM_EncodeAndBindFoldersLarge)->Unit(benchmark::kMillisecond);

void BM_EncodeAuthoredTargetTypical(benchmark::State& state) { encodeAuthored(state, typical()); }
BENCHMARK(BM_EncodeAuthoredTargetTypical)->Unit(benchmark::kMillisecond);
void BM_EncodeAuthoredTargetLarge(benchmark::State& state) { encodeAuthored(state, large()); }
BENCHMARK(BM_EncodeAuthoredTargetLarge)->Unit(benchmark::kMillisecond);

void BM_ProjectNativeStateTypical(benchmark::State& state) { projectAuthored(state, typical()); }
BENCHMARK(BM_ProjectNativeStateTypical)->Unit(benchmark::kMillisecond);
void BM_ProjectNativeStateLarge(benchmark::State& state) { projectAuthored(state, large()); }
BENCHMARK(BM_ProjectNativeStateLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
