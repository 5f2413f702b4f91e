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

#include "TessaloomApp/ui/analysis/qt/AnalysisPanel.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "offscreen_bench_main.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace {

using namespace tessaloom;

constexpr int kEvents = 10'000;

void BM_PanelRefreshAfterEdit(benchmark::State& state) {
  testing::WorkspaceHarness harness;
  const std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
  model::ImportedCustomization capture;
  capture.layout = testing::captureHomeScreen(testing::generatedIconState(15, 166, 110)).read;
  if (capture.layout.pages->size() != 15 || capture.layout.apps->size() < 500) {
    state.SkipWithError("the Read is not the one measured");
    return;
  }
  model->capture.set(capture);
  model->setEditor(editor::LayoutEditor(capture.layout));

  activity::PhoneActivitySnapshot snapshot =
      testing::activitySnapshot({testing::generatedActivitySource("phone-a", kEvents)});
  snapshot.sources.front().displayName = "Anna's phone";
  model->phoneActivitySnapshot.set(snapshot);
  model->selectedActivitySourceID.set("phone-a");
  activity::UsageActivityAnalysis analysis;
  analysis.source = "phone-a";
  analysis.eventCount = kEvents;
  analysis.firstEvent = snapshot.importedAt - kEvents * 60.0;
  analysis.lastEvent = snapshot.importedAt - 60;
  double weight = 1;
  for (const model::App& app : *capture.layout.apps) {
    if (app.bundleIdentifier) analysis.activity.launchWeights[*app.bundleIdentifier] = weight++;
  }
  model->analysisActivity.set(analysis);
  model->phoneSyncPhase.set(workspace::PhoneSyncPhase::loaded);
  harness.executor.runUntilIdle();

  QWidget window;
  window.resize(340, 820);
  auto* panel = new ui::analysis::AnalysisPanel(model, harness.executor, &window);
  panel->setGeometry(window.rect());
  panel->refresh();
  if (panel->mostOpenedApps().rows().size() != 5) {
    state.SkipWithError("the panel does not list five apps");
    return;
  }
  QImage image(340, 820, QImage::Format_ARGB32_Premultiplied);
  const std::string pageID = capture.layout.pages->front().id;
  int edit = 0;
  for (auto _ : state) {
    editor::LayoutEditor edited = *model->editor().get();
    edited.renamePage(pageID, "Page " + std::to_string(edit++ % 2));
    model->setEditor(std::move(edited));
    panel->refresh();
    if (panel->layout() != nullptr) panel->layout()->activate();
    QPainter painter(&image);
    panel->render(&painter);
  }
}
BENCHMARK(BM_PanelRefreshAfterEdit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tessaloom::bench::runOffscreenBenchmarks<QApplication>(argc, argv); }
