// The returned-order encoder on a typical Home Screen (5 pages, about 100 apps, 10
// folders) with one app moved across pages, and on a large one (15 pages, 4,096
// installed apps in the App Bank) whose pages are reordered under the page order rule.
#include <benchmark/benchmark.h>

#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "test-support/EncoderFixtures.h"

namespace {

using namespace tessaloom;
namespace Encoder = encoders::ReturnedOrderDraftEncoder;

struct Scenario {
  testing::CapturedHomeScreen home;
  model::Layout draft;
  Encoder::EncodeOptions options;
};

const Scenario& typical() {
  static const Scenario scenario = [] {
    Scenario s;
    // 70 apps on the pages and 30 in the folders.
    s.home = testing::captureHomeScreen(testing::generatedIconState(5, 70, 10));
    editor::LayoutEditor editor(s.home.read);
    editor.moveItem(model::Item::app("app.home0"), model::MoveDestination::page(s.home.read.pages[4].id, 3, 5));
    s.draft = editor.current();
    return s;
  }();
  return scenario;
}

const Scenario& large() {
  static const Scenario scenario = [] {
    Scenario s;
    s.home = testing::withInstalledApps(testing::captureHomeScreen(testing::generatedIconState(15, 200, 20)), 4096);
    std::vector<std::string> order;
    for (const model::Page& page : s.home.read.pages) order.push_back(page.id);
    std::swap(order[1], order[14]);
    editor::LayoutEditor editor(s.home.read);
    editor.reorderPages(order);
    s.draft = editor.current();
    s.options.appliesPageOrderBankRule = true;
    return s;
  }();
  return scenario;
}

void run(benchmark::State& state, const Scenario& s) {
  try {
    Encoder::encode(s.home.state, s.home.read, s.draft, s.home.read, s.options);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Encoder::encode(s.home.state, s.home.read, s.draft, s.home.read, s.options));
  }
}

void BM_EncodeTypical(benchmark::State& state) { run(state, typical()); }
BENCHMARK(BM_EncodeTypical)->Unit(benchmark::kMillisecond);

void BM_EncodeLargeWithInventory(benchmark::State& state) { run(state, large()); }
BENCHMARK(BM_EncodeLargeWithInventory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
