// The page row over a large Read (15 pages, 500 Home Screen apps, 200 installed apps in the
// App Bank), as the workspace window drives it:
//  - the item hit test of a press, over points spread across the visible pages;
//  - one frame of an app carried across the visible pages: the pointer report through the
//    router's configuration, the column's reactions, the row's new composition handed to
//    the page row widget, and the row painted into an image. Every page's preview shows the
//    carry, so every visible page is drawn again. Five pages are visible in a column 1,000
//    points wide, and all fifteen in one 2,600 points wide.
// The Read has no icon artwork, so every icon is its placeholder.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/qt/PageRowView.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "offscreen_bench_main.h"
#include "test-support/EncoderFixtures.h"
#include "workspace_column.h"

namespace {

using namespace tessaloom;
using bench::ColumnBench;
using ui::window::PageRowView;

constexpr size_t kPages = 15;
constexpr int kBankApps = 200;

// 15 pages with 166 apps beside a small widget, 110 folders of 3, a full Dock of 4, and
// 200 installed apps the Home Screen lacks, in the App Bank.
model::Layout largeRead() { return bench::readWithBank(testing::generatedIconState(15, 166, 110), kBankApps); }

// Shows the column over the large Read `width` points wide with `visiblePageCount` pages;
// false when the scene is not the one measured.
bool show(ColumnBench& scene, double width, int64_t visiblePageCount) {
  const model::Layout read = largeRead();
  if (read.pages->size() != kPages || read.bank->size() != static_cast<size_t>(kBankApps)) return false;
  scene.show(read, bench::columnInputs(width, visiblePageCount, 186));
  return scene.column->effectiveViewport().visibleCount() == visiblePageCount;
}

void BM_ItemHitTest(benchmark::State& state) {
  ColumnBench scene;
  if (!show(scene, 1000, 5)) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  const std::vector<model::Point> points = bench::pointsOver(scene.visiblePageFrames());
  // Not every point meets an item; the share that does is reported.
  size_t hits = 0;
  for (const model::Point& point : points) hits += scene.column->itemHitTest(point) ? 1 : 0;
  if (hits == 0) {
    state.SkipWithError("no point met an item");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    std::optional<model::Item> item = scene.column->itemHitTest(points[next]);
    benchmark::DoNotOptimize(item);
    next = (next + 1) % points.size();
  }
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(points.size());
}
BENCHMARK(BM_ItemHitTest)->Unit(benchmark::kNanosecond);

// The pointer's path while an app is carried: along the middle of the grid from the left
// edge of the first visible page to the right edge of the last and back, 6 points a report.
std::vector<model::Point> carryPath(const std::vector<model::Rect>& frames) {
  const double y = frames.front().y + frames.front().height * 0.4;
  const double from = frames.front().minX() + 4;
  const double to = frames.back().maxX() - 4;
  std::vector<model::Point> path;
  for (double x = from; x <= to; x += 6) path.push_back({x, y});
  for (double x = to; x >= from; x -= 6) path.push_back({x, y});
  return path;
}

void BM_CarryFrame(benchmark::State& state, double width, int64_t visiblePageCount) {
  ColumnBench scene;
  if (!show(scene, width, visiblePageCount)) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  const std::vector<model::Rect> frames = scene.visiblePageFrames();
  const ui::canvas::PageReorderPointerConfiguration configuration = scene.column->pointerConfiguration();

  // The first app of the first visible page is picked up where it stands.
  std::optional<std::pair<model::Item, model::Point>> pressed;
  for (const model::Point& point : bench::pointsOver({frames.front()})) {
    const std::optional<model::Item> item = configuration.itemHitTest(point);
    if (item && item->kind == model::Item::Kind::app) {
      pressed = std::pair{*item, point};
      break;
    }
  }
  if (!pressed) {
    state.SkipWithError("no app on the first visible page");
    return;
  }
  configuration.pickupItem(pressed->first, pressed->second, false);
  if (!scene.model->draft().itemPickup.get()) {
    state.SkipWithError("the app was not picked up");
    return;
  }

  PageRowView row(scene.harness.executor);
  row.resize(static_cast<int>(width), static_cast<int>(scene.column->rowHeight()));
  scene.column->modelChanged();
  row.setComposition(scene.column->pageRow());
  QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);

  // One walk along the path first: the reports between the pages find no destination, the
  // others do; the share that does is reported.
  const std::vector<model::Point> path = carryPath(frames);
  size_t targets = 0;
  for (const model::Point& point : path) {
    configuration.moveItem(point, false);
    targets += scene.model->draft().itemTarget.get() ? 1 : 0;
  }
  if (targets == 0) {
    state.SkipWithError("no report found a destination");
    return;
  }

  // The frame's stages, in milliseconds a frame: the pointer report, the column's reactions
  // with the new composition, the row widget taking it, and the painting.
  bench::FrameStages stages;
  size_t next = 0;
  for (auto _ : state) {
    stages.begin();
    configuration.moveItem(path[next], false);
    stages.end("report");
    scene.column->modelChanged();
    std::optional<ui::window::PageRowComposition> composition = scene.column->pageRow();
    stages.end("compose");
    row.setComposition(std::move(composition));
    stages.end("place");
    image.fill(QColor(18, 22, 32));
    // The row has no background of its own: the workspace's surface shows through it.
    row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
    stages.end("paint");
    next = (next + 1) % path.size();
  }
  if (row.cells().size() != kPages) state.SkipWithError("the row does not hold every page");
  stages.report(state);
  state.counters["target_share"] = static_cast<double>(targets) / static_cast<double>(path.size());
}
BENCHMARK_CAPTURE(BM_CarryFrame, fivePagesOf1000, 1000.0, int64_t{5})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CarryFrame, fifteenPagesOf2600, 2600.0, int64_t{15})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return tessaloom::bench::runOffscreenBenchmarks<QApplication>(argc, argv); }
