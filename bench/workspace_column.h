// The pages column of the workspace window over a large Read, as the page row, App Bank and
// group target benchmarks set it up: the Read built from a generated Home Screen with
// installed apps (and widgets) in the App Bank, a workspace model on a manual executor
// holding it as what was read and as the draft, the column shown over it, and the points a
// pointer visits; plus the per-stage clock of a frame.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/LeftWorkspaceColumn.h"
#include "TessaloomApp/ui/window/WorkspaceWindowMetrics.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::bench {

// The Home Screen of `iconState` as a Read leaves it, with `installedApps` installed apps
// the Home Screen lacks in the App Bank.
inline model::Layout readWithBank(const plist::Value& iconState, int installedApps) {
  return testing::withInstalledApps(testing::captureHomeScreen(iconState), installedApps).read;
}

// Adds `count` widgets to the App Bank, one in every `every` places from the first,
// spanning 2 × 2, 4 × 2 and 4 × 4 cells in turn.
inline void addBankWidgets(model::Layout& layout, int count, int every) {
  const model::CellRect spans[] = {{0, 0, 2, 2}, {0, 0, 4, 2}, {0, 0, 4, 4}};
  for (int w = 0; w < count; ++w) {
    const std::string id = "bench.widget." + std::to_string(w);
    const model::Item widget = model::Item::widget(id);
    layout.widgets.edit().push_back(model::PreservedItem{id, "medium", {}});
    layout.bankedWidgetPlacements.edit()[id] = model::Placement{widget, spans[w % 3], model::PlacementOrigin::supplied};
    auto& bank = layout.bank.edit();
    const std::ptrdiff_t at = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(w) * every, std::ssize(bank));
    bank.insert(bank.begin() + at, widget);
  }
}

// The height of an App Bank `width` points wide that shows every row of `layout`'s bank.
inline double bankHeightForAllRows(const model::Layout& layout, double width) {
  const int64_t rows = ui::window::AppBankFolderEditorGeometry::occupiedRowCount(layout, width);
  return static_cast<double>(std::max<int64_t>(rows, 1) - 1) * ui::window::WorkspaceWindowMetrics::bankRowPitch +
         ui::window::WorkspaceWindowMetrics::bankFixedHeight;
}

// The column's inputs at layout scale 1 in a column 700 points high.
inline ui::window::LeftWorkspaceColumnInputs columnInputs(double width, int64_t visiblePageCount, double bankHeight) {
  ui::window::LeftWorkspaceColumnInputs inputs;
  inputs.width = width;
  inputs.visiblePageCount = visiblePageCount;
  inputs.layoutScale = 1;
  inputs.columnHeight = 700;
  inputs.bankHeight = bankHeight;
  return inputs;
}

// A workspace model on the harness's manual executor and the pages column over it.
struct ColumnBench {
  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
  std::shared_ptr<ui::window::LeftWorkspaceColumn> column;

  // Loads `read` as what was read and as the draft, and shows the column with `inputs`.
  void show(const model::Layout& read, const ui::window::LeftWorkspaceColumnInputs& inputs) {
    model->readSession().capture.set(model::ImportedCustomization{read, {}, std::nullopt});
    model->draft().setEditor(editor::LayoutEditor(read));
    column = ui::window::LeftWorkspaceColumn::make(model, harness.executor);
    column->setInputs(inputs);
    column->appear();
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

// A 12 × 24 lattice of points over each frame: on a page, over icons, between them, on the
// Dock and on the page margins.
inline std::vector<model::Point> pointsOver(const std::vector<model::Rect>& frames) {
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

// Points 7 apart over a whole App Bank of `width` × `height`: on items, between them and in
// the margins.
inline std::vector<model::Point> pointsOverBank(double width, double height) {
  std::vector<model::Point> points;
  for (double y = 3; y < height; y += 7) {
    for (double x = 3; x < width; x += 7) points.push_back({x, y});
  }
  return points;
}

// The time of each stage of a frame, summed over the iterations and reported as the
// counter "<stage>_ms", in milliseconds a frame.
class FrameStages {
 public:
  // Starts the frame's first stage.
  void begin() { at_ = Clock::now(); }
  // Ends the current stage, adding its time to `stage`, and starts the next.
  void end(const char* stage) {
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double, std::milli>(now - at_).count();
    at_ = now;
    const auto found =
        std::find_if(totals_.begin(), totals_.end(),
                     [stage](const std::pair<std::string, double>& total) { return total.first == stage; });
    if (found == totals_.end()) {
      totals_.emplace_back(stage, elapsed);
    } else {
      found->second += elapsed;
    }
  }
  void report(benchmark::State& state) const {
    for (const auto& [stage, total] : totals_) {
      state.counters[stage + "_ms"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point at_;
  std::vector<std::pair<std::string, double>> totals_;
};

}  // namespace tessaloom::bench
