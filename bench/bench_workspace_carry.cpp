// The main executor's cost of one pointer report while an app from the App Bank is carried
// over a large Read (15 pages, 500 Home Screen apps, 200 installed apps in the App Bank):
// a report over a new destination, which runs the editor's scratch move of the whole
// layout, and a report over the destination evaluated last, which the carry's cached
// verdict answers. The widget variant adds the widget rules to the miss.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace {

using namespace tessaloom;
using model::MoveDestination;

constexpr size_t kBankApps = 200;

// 15 pages with 166 apps beside a small widget, 110 folders of 3, a full Dock of 4, and
// 200 installed apps the Home Screen lacks, in the App Bank.
model::Layout largeRead() {
  const testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::generatedIconState(15, 166, 110));
  return testing::withInstalledApps(home, static_cast<int>(kBankApps)).read;
}

// Free cells of the last page, as page destinations.
std::vector<MoveDestination> freeCells(const model::Layout& layout) {
  const model::Page& page = layout.pages->back();
  std::vector<MoveDestination> free;
  for (int64_t cell = 0; cell < layout.grid.columns * layout.grid.rows; ++cell) {
    const model::CellRect at{cell % layout.grid.columns, cell / layout.grid.columns, 1, 1};
    bool taken = false;
    for (const model::Placement& placement : *page.placements) taken = taken || placement.cells.overlaps(at);
    if (!taken) free.push_back(MoveDestination::page(page.id, at.column, at.row));
  }
  return free;
}

struct CarryBench {
  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
  model::Layout read = largeRead();
  std::vector<MoveDestination> destinations = freeCells(read);

  // Loads the Read and picks `item` up; false when the scene is not the one measured.
  bool carry(const model::Item& item) {
    if (read.pages->size() != 15 || read.bank->size() != kBankApps || destinations.size() < 2) return false;
    model->readSession().capture.set(model::ImportedCustomization{read, {}, std::nullopt});
    model->draft().setEditor(editor::LayoutEditor(read));
    model->draft().pickUpItem(item, true, {10, 10}, {0, 0, 60, 60});
    return model->draft().itemPickup.get().has_value();
  }

  // Every report is over another free cell of the last page, so each one is evaluated.
  void reportOverEveryFreeCell(benchmark::State& state) {
    size_t next = 0;
    for (auto _ : state) {
      model->draft().updateCarryTarget(destinations[next], false, {static_cast<double>(next), 0});
      next = (next + 1) % destinations.size();
    }
  }
};

// Every report is over another free cell of the last page: each one is evaluated.
void BM_CarryTargetMiss(benchmark::State& state) {
  CarryBench bench;
  if (!bench.carry(bench.read.bank->front())) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  bench.reportOverEveryFreeCell(state);
  if (!bench.model->draft().itemTarget.get()) state.SkipWithError("the free cells were refused");
}
BENCHMARK(BM_CarryTargetMiss)->Unit(benchmark::kMicrosecond);

// The carried widget of the first page over the free cells of the last page.
void BM_WidgetCarryTargetMiss(benchmark::State& state) {
  CarryBench bench;
  model::Item widget = model::Item::widget("");
  for (const model::Placement& placement : *bench.read.pages->front().placements) {
    if (placement.item.kind == model::Item::Kind::widget) widget = placement.item;
  }
  if (!bench.carry(widget)) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  bench.reportOverEveryFreeCell(state);
}
BENCHMARK(BM_WidgetCarryTargetMiss)->Unit(benchmark::kMicrosecond);

// Every report is over the destination evaluated last, the pointer moving within it.
void BM_CarryTargetHit(benchmark::State& state) {
  CarryBench bench;
  if (!bench.carry(bench.read.bank->front())) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  const MoveDestination destination = bench.destinations.front();
  bench.model->draft().updateCarryTarget(destination, false, {0, 0});
  double x = 0;
  for (auto _ : state) {
    x += 1;
    bench.model->draft().updateCarryTarget(destination, false, {x, 0});
  }
  if (!bench.model->draft().itemTarget.get()) state.SkipWithError("the free cell was refused");
}
BENCHMARK(BM_CarryTargetHit)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
