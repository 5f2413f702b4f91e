// Where the walkthrough's callout goes, for each of its 37 cues, over a practice window of
// 1,389 × 820 with every anchor reported:
//  - the placement alone, from rectangles already found in the overlay's coordinates (the
//    9 positions on 4 sides scored against the target, its surroundings, the carried item's
//    path and the always-visible controls);
//  - the whole layout the callout asks for on each evaluation, finding those rectangles through
//    the anchor geometry and the live widgets first.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughAnchorReporter.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutLayout.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCoordinateViews.h"
#include "offscreen_bench_main.h"

namespace {

using namespace tessaloom;
using ui::walkthrough::WorkspaceWalkthroughCue;

constexpr double kWidth = 1389;
constexpr double kHeight = 820;
// The overlay lies under the window's 56-point top bar.
constexpr double kOverlayTop = 56;

// Every anchor where a practice window shows it, in window coordinates: the top bar, the pages
// column on the left, the page and its open folder in the middle, the analysis panel and the
// App Bank on the right.
std::vector<ui::canvas::AnchorRect> practiceAnchors() {
  return {
      {"readButton", {1000, 11, 150, 34}},
      {"sampleSimulatedApply", {1160, 11, 150, 34}},
      {"sampleExit", {850, 11, 140, 34}},
      {"sampleWorkspaceStatus", {16, 70, 260, 44}},
      {"samplePageRow", {16, 124, 260, 560}},
      {"sampleAddPage", {130, 400, 24, 24}},
      {"samplePageName", {40, 300, 200, 20}},
      {"samplePageOne", {300, 80, 360, 720}},
      {"samplePageTwo", {300, 80, 360, 720}},
      {"samplePageThree", {300, 80, 360, 720}},
      {"sampleAddedPage", {300, 80, 360, 720}},
      {"sampleAddedPageDestination", {330, 180, 300, 72}},
      {"sampleApp", {330, 120, 64, 64}},
      {"sampleDestination", {560, 560, 64, 64}},
      {"sampleWidget", {330, 200, 152, 152}},
      {"sampleWidgetDestination", {330, 400, 152, 152}},
      {"sampleFolder", {420, 120, 64, 64}},
      {"sampleFolderPanel", {340, 220, 280, 300}},
      {"sampleFolderContact", {370, 260, 56, 56}},
      {"sampleFolderSlot", {540, 420, 56, 56}},
      {"sampleFolderEdge", {606, 220, 14, 300}},
      {"sampleFolderOutside", {330, 620, 64, 64}},
      {"sampleFolderTitle", {380, 180, 200, 30}},
      {"sampleNewFolderSeedApp", {510, 120, 64, 64}},
      {"sampleNewFolderTargetApp", {590, 120, 64, 64}},
      {"sampleMenuFolderApp", {330, 700, 64, 64}},
      {"samplePlacedNewFolder", {420, 700, 64, 64}},
      {"sampleSwapApp", {510, 200, 64, 64}},
      {"sampleSwapTarget", {590, 300, 64, 64}},
      {"sampleBlankSpot", {590, 620, 64, 64}},
      {"sampleGroupArea", {330, 120, 300, 72}},
      {"sampleSyncButton", {1000, 80, 360, 40}},
      {"sampleSwipeBars", {1000, 130, 360, 150}},
      {"sampleOrganization", {1000, 290, 360, 120}},
      {"sampleOrganizationMode", {1000, 290, 360, 80}},
      {"sampleModeTotalEfficiency", {1000, 290, 180, 80}},
      {"sampleModePreserve", {1180, 290, 180, 80}},
      {"sampleOptimizeButton", {1000, 380, 360, 40}},
      {"samplePanelNotice", {1000, 430, 360, 40}},
      {"sampleBank", {700, 480, 280, 320}},
      {"sampleBankGroupArea", {710, 500, 260, 64}},
      {"sampleBankGroupEnd", {906, 500, 64, 64}},
  };
}

// The practice window with its reporter and overlay, shown offscreen.
struct PracticeWindow {
  PracticeWindow() {
    window.resize(static_cast<int>(kWidth), static_cast<int>(kHeight));
    auto* content = new QWidget(&window);
    content->setGeometry(0, 0, static_cast<int>(kWidth), static_cast<int>(kHeight));
    reporter = std::make_unique<ui::walkthrough::WorkspaceWalkthroughAnchorReporter>(*content, geometry, false);
    auto* overlay = new QWidget(&window);
    overlay->setGeometry(0, static_cast<int>(kOverlayTop), static_cast<int>(kWidth),
                         static_cast<int>(kHeight - kOverlayTop));
    ui::walkthrough::installWalkthroughOverlayCoordinateProbe(*overlay, geometry);
    window.show();
    reporter->reportAnchors(this, practiceAnchors());
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
  }
  ui::walkthrough::PinnedCalloutLayout layout(WorkspaceWalkthroughCue cue) const {
    return ui::walkthrough::makeCalloutLayout(geometry, cue, kWidth, kHeight - kOverlayTop,
                                              ui::walkthrough::walkthroughCalloutCardWidth(kWidth),
                                              ui::walkthrough::kWalkthroughInitialCardHeight);
  }

  QWidget window;
  ui::canvas::WorkspaceWalkthroughAnchorGeometry geometry;
  std::unique_ptr<ui::walkthrough::WorkspaceWalkthroughAnchorReporter> reporter;
};

// Made once and kept: it must not outlive the application on the way out.
PracticeWindow& practiceWindow() {
  static auto* window = new PracticeWindow;
  return *window;
}

WorkspaceWalkthroughCue cueOf(const benchmark::State& state) {
  return static_cast<WorkspaceWalkthroughCue>(state.range(0));
}

void BM_CalloutPlacement(benchmark::State& state) {
  const WorkspaceWalkthroughCue cue = cueOf(state);
  PracticeWindow& window = practiceWindow();
  window.geometry.setTargetAnchor(ui::walkthrough::targetAnchor(cue));
  const ui::walkthrough::WorkspaceWalkthroughCalloutInputs inputs = ui::walkthrough::walkthroughCalloutInputs(
      window.geometry, cue, kWidth, kHeight - kOverlayTop, ui::walkthrough::walkthroughCalloutCardWidth(kWidth),
      ui::walkthrough::kWalkthroughInitialCardHeight);
  if (!inputs.target) {
    state.SkipWithError("the cue's target was not found");
    return;
  }
  for (auto _ : state) {
    ui::walkthrough::PinnedCalloutLayout layout = ui::walkthrough::makeWalkthroughCalloutLayout(inputs);
    benchmark::DoNotOptimize(layout);
  }
  state.SetLabel(std::string(ui::walkthrough::rawValue(cue)));
}
BENCHMARK(BM_CalloutPlacement)
    ->DenseRange(0, ui::walkthrough::kWorkspaceWalkthroughCueCount - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_MakeCalloutLayout(benchmark::State& state) {
  const WorkspaceWalkthroughCue cue = cueOf(state);
  PracticeWindow& window = practiceWindow();
  window.geometry.setTargetAnchor(ui::walkthrough::targetAnchor(cue));
  if (!window.layout(cue).target) {
    state.SkipWithError("the cue's target was not found");
    return;
  }
  for (auto _ : state) {
    ui::walkthrough::PinnedCalloutLayout layout = window.layout(cue);
    benchmark::DoNotOptimize(layout);
  }
  state.SetLabel(std::string(ui::walkthrough::rawValue(cue)));
}
BENCHMARK(BM_MakeCalloutLayout)
    ->DenseRange(0, ui::walkthrough::kWorkspaceWalkthroughCueCount - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tessaloom::bench::runOffscreenBenchmarks<QApplication>(argc, argv); }
