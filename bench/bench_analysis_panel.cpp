// The analysis panel after an edit of a large Read (15 pages, 500 Home Screen apps) with a
// week of phone activity loaded (10,000 focus events of one phone, a launch weight for every
// app): the draft changes (a page is renamed), then the panel shows the model again, lays
// itself out and is painted, as the window's next turn does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <memory>
#include <string>

#include "TessaloomApp/ui/analysis/AnalysisPanelState.h"
#include "TessaloomApp/ui/analysis/MostOpenedApps.h"
#include "TessaloomApp/ui/analysis/PhoneDataSection.h"
#include "TessaloomApp/ui/analysis/qt/AnalysisPanel.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "offscreen_bench_main.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace {

using namespace tessaloom;

constexpr int kEvents = 10'000;

// The large Read as the draft, with the activity loaded.
struct Scene {
  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
  std::string pageID;
  bool made = false;

  Scene() {
    model::ImportedCustomization capture;
    capture.layout = testing::captureHomeScreen(testing::generatedIconState(15, 166, 110)).read;
    if (capture.layout.pages->size() != 15 || capture.layout.apps->size() < 500) return;
    pageID = capture.layout.pages->front().id;
    model->readSession().capture.set(capture);
    model->draft().setEditor(editor::LayoutEditor(capture.layout));

    activity::PhoneActivitySnapshot snapshot =
        testing::activitySnapshot({testing::generatedActivitySource("phone-a", kEvents)});
    snapshot.sources.front().displayName = "Anna's phone";
    model->analysis().phoneActivitySnapshot.set(snapshot);
    model->analysis().selectedActivitySourceID.set("phone-a");
    activity::UsageActivityAnalysis analysis;
    analysis.source = "phone-a";
    analysis.eventCount = kEvents;
    analysis.firstEvent = snapshot.importedAt - kEvents * 60.0;
    analysis.lastEvent = snapshot.importedAt - 60;
    double weight = 1;
    for (const model::App& app : *capture.layout.apps) {
      if (app.bundleIdentifier) analysis.activity.launchWeights[*app.bundleIdentifier] = weight++;
    }
    model->analysis().analysisActivity.set(analysis);
    model->analysis().phoneSyncPhase.set(workspace::PhoneSyncPhase::loaded);
    harness.executor.runUntilIdle();
    made = true;
  }

  // Renames the first page, alternating between two names, and runs what the edit queued.
  void edit(int number) {
    editor::LayoutEditor edited = *model->draft().editor().get();
    edited.renamePage(pageID, "Page " + std::to_string(number % 2));
    model->draft().setEditor(std::move(edited));
    harness.executor.runUntilIdle();
  }
};

void BM_PanelRefreshAfterEdit(benchmark::State& state) {
  Scene scene;
  if (!scene.made) {
    state.SkipWithError("the Read is not the one measured");
    return;
  }
  QWidget window;
  window.resize(340, 820);
  auto* panel = new ui::analysis::AnalysisPanel(scene.model, scene.harness.executor, &window);
  panel->setGeometry(window.rect());
  panel->refresh();
  if (panel->mostOpenedApps().rows().size() != 5) {
    state.SkipWithError("the panel does not list five apps");
    return;
  }
  QImage image(340, 820, QImage::Format_ARGB32_Premultiplied);
  int edit = 0;
  for (auto _ : state) {
    if (state.range(0) != 0) scene.edit(edit++);
    panel->refresh();
    if (panel->layout() != nullptr) panel->layout()->activate();
    QPainter painter(&image);
    panel->render(&painter);
  }
}
// 1: after an edit; 0: the refresh and painting alone, the model unchanged.
BENCHMARK(BM_PanelRefreshAfterEdit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same edit followed by the panel's values alone (status line, Optimize Layout button,
// phone data row, most opened apps), without widgets.
void BM_PanelValuesAfterEdit(benchmark::State& state) {
  Scene scene;
  if (!scene.made) {
    state.SkipWithError("the scene is not the one measured");
    return;
  }
  const ui::analysis::ActivityDateFormat dates;
  int edit = 0;
  for (auto _ : state) {
    scene.edit(edit++);
    const ui::analysis::OptimizationInputs inputs = ui::analysis::OptimizationInputs::of(*scene.model);
    benchmark::DoNotOptimize(ui::analysis::optimizeLayoutButton(inputs));
    benchmark::DoNotOptimize(ui::analysis::optimizationStatusLine(inputs));
    benchmark::DoNotOptimize(ui::analysis::phoneDataStatusRow(ui::analysis::PhoneDataView::of(*scene.model), dates));
    benchmark::DoNotOptimize(ui::analysis::mostOpenedApps(*scene.model));
  }
}
BENCHMARK(BM_PanelValuesAfterEdit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tessaloom::bench::runOffscreenBenchmarks<QApplication>(argc, argv); }
