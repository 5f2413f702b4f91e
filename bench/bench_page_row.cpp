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
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/qt/PageRowView.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace {

using namespace tessaloom;
using ui::window::LeftWorkspaceColumn;
using ui::window::LeftWorkspaceColumnInputs;
using ui::window::PageRowView;

constexpr size_t kPages = 15;
constexpr size_t kBankApps = 200;

// 15 pages with 166 apps beside a small widget, 110 folders of 3, a full Dock of 4, and
// 200 installed apps the Home Screen lacks, in the App Bank.
model::Layout largeRead() {
  const testing::CapturedHomeScreen home = testing::captureHomeScreen(testing::generatedIconState(15, 166, 110));
  return testing::withInstalledApps(home, static_cast<int>(kBankApps)).read;
}

struct RowBench {
  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
  std::shared_ptr<LeftWorkspaceColumn> column;
  model::Layout read = largeRead();

  // Loads the Read into the model and shows the column `width` points wide with
  // `visiblePageCount` pages; false when the scene is not the one measured.
  bool show(double width, int64_t visiblePageCount) {
    if (read.pages->size() != kPages || read.bank->size() != kBankApps) return false;
    model->capture.set(model::ImportedCustomization{read, {}, std::nullopt});
    model->setEditor(editor::LayoutEditor(read));
    column = LeftWorkspaceColumn::make(model, harness.executor);
    LeftWorkspaceColumnInputs inputs;
    inputs.width = width;
    inputs.visiblePageCount = visiblePageCount;
    inputs.layoutScale = 1;
    inputs.columnHeight = 700;
    inputs.bankHeight = 186;
    column->setInputs(inputs);
    column->appear();
    return column->effectiveViewport().visibleCount() == visiblePageCount;
  }

  // The row frames of the visible pages, left to right.
  std::vector<model::Rect> visiblePageFrames() const {
    const editor::PageViewport viewport = column->effectiveViewport();
    const editor::PageReorderGeometry geometry = column->rowGeometry();
    std::vector<model::Rect> frames;
    for (int64_t i = viewport.startIndex(); i < viewport.startIndex() + viewport.visibleCount(); ++i) {
      frames.push_back(geometry.pageFrame(i, column->pageHeight()));
    }
    return frames;
  }
};

// A 12 × 24 lattice of points over each visible page: on icons, between them, on the Dock
// and on the page margins.
std::vector<model::Point> pointsOver(const std::vector<model::Rect>& frames) {
  constexpr int kAcross = 12;
  constexpr int kDown = 24;
  std::vector<model::Point> points;
  for (const model::Rect& frame : frames) {
    for (int row = 0; row < kDown; ++row) {
      for (int column = 0; column < kAcross; ++column) {
        points.push_back(
            {frame.x + frame.width * (column + 0.5) / kAcross, frame.y + frame.height * (row + 0.5) / kDown});
      }
    }
  }
  return points;
}

void BM_ItemHitTest(benchmark::State& state) {
  RowBench bench;
  if (!bench.show(1000, 5)) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  const std::vector<model::Point> points = pointsOver(bench.visiblePageFrames());
  // Not every point meets an item; the share that does is reported.
  size_t hits = 0;
  for (const model::Point& point : points) hits += bench.column->itemHitTest(point) ? 1 : 0;
  if (hits == 0) {
    state.SkipWithError("no point met an item");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    std::optional<model::Item> item = bench.column->itemHitTest(points[next]);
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
  RowBench bench;
  if (!bench.show(width, visiblePageCount)) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  const std::vector<model::Rect> frames = bench.visiblePageFrames();
  const ui::canvas::PageReorderPointerConfiguration configuration = bench.column->pointerConfiguration();

  // The first app of the first visible page is picked up where it stands.
  std::optional<std::pair<model::Item, model::Point>> pressed;
  for (const model::Point& point : pointsOver({frames.front()})) {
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
  if (!bench.model->itemPickup.get()) {
    state.SkipWithError("the app was not picked up");
    return;
  }

  PageRowView row(bench.harness.executor);
  row.resize(static_cast<int>(width), static_cast<int>(bench.column->rowHeight()));
  bench.column->modelChanged();
  row.setComposition(bench.column->pageRow());
  QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);

  // One walk along the path first: the reports between the pages find no destination, the
  // others do; the share that does is reported.
  const std::vector<model::Point> path = carryPath(frames);
  size_t targets = 0;
  for (const model::Point& point : path) {
    configuration.moveItem(point, false);
    targets += bench.model->itemTarget.get() ? 1 : 0;
  }
  if (targets == 0) {
    state.SkipWithError("no report found a destination");
    return;
  }

  // The frame's stages, in milliseconds a frame: the pointer report, the column's reactions
  // with the new composition, the row widget taking it, and the painting.
  using Clock = std::chrono::steady_clock;
  double report = 0;
  double compose = 0;
  double place = 0;
  double paint = 0;
  const auto since = [](Clock::time_point& from) {
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double, std::milli>(now - from).count();
    from = now;
    return elapsed;
  };
  size_t next = 0;
  for (auto _ : state) {
    Clock::time_point at = Clock::now();
    configuration.moveItem(path[next], false);
    report += since(at);
    bench.column->modelChanged();
    std::optional<ui::window::PageRowComposition> composition = bench.column->pageRow();
    compose += since(at);
    row.setComposition(std::move(composition));
    place += since(at);
    image.fill(QColor(18, 22, 32));
    // The row has no background of its own: the workspace's surface shows through it.
    row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
    paint += since(at);
    next = (next + 1) % path.size();
  }
  if (row.cells().size() != kPages) state.SkipWithError("the row does not hold every page");
  const auto perFrame = [](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
  state.counters["report_ms"] = perFrame(report);
  state.counters["compose_ms"] = perFrame(compose);
  state.counters["place_ms"] = perFrame(place);
  state.counters["paint_ms"] = perFrame(paint);
  state.counters["target_share"] = static_cast<double>(targets) / static_cast<double>(path.size());
}
BENCHMARK_CAPTURE(BM_CarryFrame, fivePagesOf1000, 1000.0, int64_t{5})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CarryFrame, fifteenPagesOf2600, 2600.0, int64_t{15})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The row's widgets need an application; nothing is shown on screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char name[] = "bench_page_row";
  char* qtArgv[] = {name, nullptr};
  const QApplication application(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
