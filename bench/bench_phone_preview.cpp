// One phone page preview drawn as the window draws it: the scene composed by body() and
// painted into an image at 1x and 4x, for the sample layout's first page and for a page
// whose 4 x 6 grid is full of apps (with a full Dock); and body() alone for both. Neither
// page has icon artwork, so every icon is its placeholder or sample colour.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/PhonePreview.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "offscreen_bench_main.h"
#include "test-support/LayoutBuilder.h"

namespace {

using namespace tessaloom;
using ui::canvas::CanvasScene;
using ui::canvas::PhonePreview;

// The sample layout's first page, as the walkthrough opens it.
PhonePreview samplePageOne() {
  static const model::Layout layout = workspace::makeWalkthroughSampleLayout();
  return PhonePreview::forPage(layout, layout.pages->front());
}

// A 4 x 6 grid holding 24 apps, one per cell, and a Dock of 4 more.
PhonePreview fullPage() {
  std::vector<std::string> ids;
  std::vector<model::Placement> placements;
  for (int64_t cell = 0; cell < 24; ++cell) {
    ids.push_back("app-" + std::to_string(cell));
    placements.push_back({model::Item::app(ids.back()), {cell % 4, cell / 4, 1, 1}, model::PlacementOrigin::supplied});
  }
  std::vector<model::Item> dock;
  for (int k = 0; k < 4; ++k) {
    ids.push_back("dock-" + std::to_string(k));
    dock.push_back(model::Item::app(ids.back()));
  }
  static const model::Layout layout =
      testing::LayoutBuilder({4, 6}).apps(ids).page("full", placements).dock(dock).build();
  return PhonePreview::forPage(layout, layout.pages->front());
}

PhonePreview withWindowColours(PhonePreview preview) {
  preview.folderSurfaceColor = ui::canvas::Color{255, 255, 255, 0.22};
  return preview;
}

// Composes the scene and paints it into an image of the canvas at `scale` device pixels per
// point, as one window repaint does.
void paintPage(benchmark::State& state, const PhonePreview& preview, double scale) {
  const model::Size size = preview.geometry.canvasSize();
  QImage image(static_cast<int>(size.width * scale), static_cast<int>(size.height * scale),
               QImage::Format_ARGB32_Premultiplied);
  size_t elements = 0;
  for (auto _ : state) {
    const CanvasScene scene = preview.body();
    elements = scene.elements.size();
    image.fill(QColor(18, 22, 32));
    QPainter painter(&image);
    painter.scale(scale, scale);
    ui::canvas::paintScene(painter, scene);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  if (elements == 0) state.SkipWithError("the page drew nothing");
}

void composeOnly(benchmark::State& state, const PhonePreview& preview) {
  for (auto _ : state) {
    CanvasScene scene = preview.body();
    benchmark::DoNotOptimize(scene);
  }
}

void BM_PaintPage(benchmark::State& state, PhonePreview (*page)(), double scale) {
  paintPage(state, withWindowColours(page()), scale);
}
BENCHMARK_CAPTURE(BM_PaintPage, samplePageOne_1x, samplePageOne, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintPage, samplePageOne_4x, samplePageOne, 4.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintPage, fullPage_1x, fullPage, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaintPage, fullPage_4x, fullPage, 4.0)->Unit(benchmark::kMillisecond);

void BM_Body(benchmark::State& state, PhonePreview (*page)()) { composeOnly(state, withWindowColours(page())); }
BENCHMARK_CAPTURE(BM_Body, samplePageOne, samplePageOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Body, fullPage, fullPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tessaloom::bench::runOffscreenBenchmarks<QGuiApplication>(argc, argv); }
