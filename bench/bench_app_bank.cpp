// The App Bank of a large Read (15 pages, 500 Home Screen apps, and 500 items in the App
// Bank: 480 installed apps the Home Screen lacks and 20 widgets of mixed spans), in a column
// 1,000 points wide whose bank is as tall as its rows, as the workspace window drives it:
// one frame of the panel, that is the pages column's composition of the bank, the panel
// widget taking it and the panel painted into an image (at 1x and 2x), followed by the bank
// item hit test of one press, the one the canvas router asks, at a point of a lattice
// spread across the whole bank. The bank is painted whole, and as a frame of the window
// paints it: only the part a window 820 pixels high can show (the window's content scrolls,
// and the panel paints only the cells that reach into the exposed part).
// The Read has no icon artwork, so every icon is its placeholder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QRegion>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/qt/AppBankPanelView.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "offscreen_bench_main.h"
#include "test-support/EncoderFixtures.h"
#include "workspace_column.h"

namespace {

using namespace tessaloom;
using Bank = ui::window::AppBankFolderEditorGeometry;
using bench::ColumnBench;
using ui::window::AppBankPanelView;

constexpr double kWidth = 1000;
constexpr int kInstalledApps = 480;
constexpr int kWidgets = 20;
constexpr size_t kBankItems = kInstalledApps + kWidgets;

// The large Read with 480 installed apps in the App Bank and 20 widgets among them, one in
// every 25 places.
model::Layout largeBank() {
  model::Layout layout = bench::readWithBank(testing::generatedIconState(15, 166, 110), kInstalledApps);
  bench::addBankWidgets(layout, kWidgets, 25);
  return layout;
}

void BM_AppBankFrameAndHitTest(benchmark::State& state, double magnification, int exposedHeight) {
  const model::Layout read = largeBank();
  if (read.bank->size() != kBankItems || Bank::bankPlacements(read, kWidth).size() != kBankItems) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  const double bankHeight = bench::bankHeightForAllRows(read, kWidth);
  ColumnBench scene;
  scene.show(read, bench::columnInputs(kWidth, 5, bankHeight));

  // Not every point meets an item; the share that does is reported.
  const std::vector<model::Point> points = bench::pointsOverBank(kWidth, bankHeight);
  size_t hits = 0;
  for (const model::Point& point : points) hits += scene.column->bankItemHitTest(point) ? 1 : 0;
  if (hits == 0) {
    state.SkipWithError("no point met an item");
    return;
  }

  AppBankPanelView panel(scene.harness.executor, scene.model->draft().carriedPointerMotion);
  panel.resize(QSizeF(kWidth * magnification, bankHeight * magnification).toSize());
  panel.setComposition(scene.column->appBankPanel());
  QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
  // The part painted: all of it, or a window's height of it.
  const QRegion exposed =
      exposedHeight > 0 ? QRegion(0, 0, panel.width(), std::min(exposedHeight, panel.height())) : QRegion();

  // The frame's stages, in milliseconds a frame: the composition, the panel taking it, the
  // painting and the hit test.
  bench::FrameStages stages;
  size_t next = 0;
  for (auto _ : state) {
    stages.begin();
    std::optional<ui::window::AppBankPanelComposition> composition = scene.column->appBankPanel();
    stages.end("compose");
    panel.setComposition(std::move(composition));
    stages.end("place");
    image.fill(QColor(18, 22, 32));
    stages.end("clear");
    panel.render(&image, QPoint(), exposed, QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
    stages.end("paint");
    std::optional<model::Item> item = scene.column->bankItemHitTest(points[next]);
    benchmark::DoNotOptimize(item);
    stages.end("hit");
    next = (next + 1) % points.size();
  }
  if (panel.composition()->cells.size() != kBankItems) state.SkipWithError("the panel does not hold every item");
  stages.report(state);
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(points.size());
}
BENCHMARK_CAPTURE(BM_AppBankFrameAndHitTest, whole1x, 1.0, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AppBankFrameAndHitTest, whole2x, 2.0, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AppBankFrameAndHitTest, windowPart1x, 1.0, 820)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AppBankFrameAndHitTest, windowPart2x, 2.0, 820)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return tessaloom::bench::runOffscreenBenchmarks<QApplication>(argc, argv); }
