// What a workspace marquee asks of the live window on every drag event, with the whole
// workspace window shown over a large Read (15 pages, 500 Home Screen apps, 200 installed
// apps in the App Bank) at 1,389 × 820:
//  - the frames of the window's visible controls, walked through every widget of the window;
//  - the whole clamp of a drag's end point: the analysis panel's rectangle, the start area
//    and the controls, then the end point held inside the area and away from them.
// The Read has no icon artwork, so every icon is its placeholder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWindow.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "offscreen_bench_main.h"
#include "test-support/EncoderFixtures.h"
#include "workspace_column.h"

namespace {

using namespace tessaloom;

// The window shown over the large Read, on the harness's manual executor.
struct WindowScene {
  WindowScene() {
    const model::Layout read = bench::readWithBank(testing::generatedIconState(15, 166, 110), 200);
    model->readSession().capture.set(model::ImportedCustomization{read, {}, std::nullopt});
    model->draft().setEditor(editor::LayoutEditor(read));
    ui::window::WorkspaceWindowSetup setup;
    setup.model = model;
    setup.executor = &harness.executor;
    setup.preferences = &preferences;
    window = std::make_unique<ui::window::WorkspaceWindow>(std::move(setup));
    window->resize(1389, 820);
    window->show();
    for (int turn = 0; turn < 4; ++turn) {
      harness.executor.runUntilIdle();
      QCoreApplication::processEvents();
    }
  }
  const ui::window::WorkspacePointerRegions& regions() const { return *window->column().inputs().regions; }

  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
  ui::window::InMemoryWorkspacePreferencesStore preferences;
  std::unique_ptr<ui::window::WorkspaceWindow> window;
};

void BM_ControlFrames(benchmark::State& state) {
  WindowScene scene;
  const std::vector<model::Rect> frames = scene.regions().controlFrames();
  if (frames.empty()) {
    state.SkipWithError("the window shows no controls");
    return;
  }
  for (auto _ : state) {
    std::vector<model::Rect> controls = scene.regions().controlFrames();
    benchmark::DoNotOptimize(controls.data());
  }
  state.counters["controls"] = static_cast<double>(frames.size());
  state.counters["widgets"] = static_cast<double>(scene.window->findChildren<QWidget*>().size());
}
BENCHMARK(BM_ControlFrames)->Unit(benchmark::kMicrosecond);

// A drag from the first visible page's left part towards the panel and the top bar, and back.
void BM_MarqueeDragClamp(benchmark::State& state) {
  WindowScene scene;
  const std::optional<model::Rect> area = scene.regions().startRect(scene.regions().obstacleRect());
  if (!area) {
    state.SkipWithError("no marquee may start");
    return;
  }
  const model::Point anchor{area->minX() + 60, area->minY() + 120};
  std::vector<model::Point> ends;
  for (double t = 0; t <= 1; t += 1.0 / 64) {
    ends.push_back({anchor.x + t * (area->width + 200), anchor.y - t * 260});
  }
  size_t next = 0;
  for (auto _ : state) {
    model::Point end = scene.window->column().clampWorkspaceMarqueeEndpoint(anchor, ends[next]);
    benchmark::DoNotOptimize(end);
    next = (next + 1) % ends.size();
  }
}
BENCHMARK(BM_MarqueeDragClamp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tessaloom::bench::runOffscreenBenchmarks<QApplication>(argc, argv); }
