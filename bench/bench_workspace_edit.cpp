// The main executor's cost of one edit of the workspace draft on a large Home Screen (15
// pages, 500 apps, 300 app icons): the new editor published, the draft
// bookkeeping, and the draft snapshot built and handed to the background save, which
// writes to a private folder on its own thread.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/stores/DraftSnapshotStore.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/PngFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace {

using namespace tessaloom;

constexpr size_t kIcons = 300;

// 500 apps: 166 on 15 pages of a 4 x 6 grid beside a small widget, 330 in 110 folders of 3,
// and a full Dock of 4; the first 300 of them with a 120-pixel icon each.
model::ImportedCustomization largeCapture() {
  model::ImportedCustomization capture;
  capture.layout = testing::captureHomeScreen(testing::generatedIconState(15, 166, 110)).read;
  for (const model::App& app : *capture.layout.apps) {
    if (capture.icons.size() == kIcons) break;
    const model::Bytes png(testing::makePng({.width = 120, .height = 120}));
    capture.icons.emplace(app.id, model::AppIconResult::available(model::AppIcon{png, 120, 120}));
  }
  return capture;
}

// The Read's editor with the last app of the last page moved to one of that page's free
// cells: the `nth` free cell from the page's end.
editor::LayoutEditor movedEditor(const model::Layout& read, int nth) {
  size_t last = read.pages->size() - 1;
  while (last > 0 && (*read.pages)[last].placements->empty()) --last;
  const model::Page& page = (*read.pages)[last];
  const model::Item app = page.placements->back().item;
  for (int64_t cell = read.grid.columns * read.grid.rows - 1; cell >= 0; --cell) {
    const model::CellRect free{cell % read.grid.columns, cell / read.grid.columns, 1, 1};
    bool taken = false;
    for (const model::Placement& placement : *page.placements) taken = taken || placement.cells.overlaps(free);
    if (!taken && nth-- == 0) {
      editor::LayoutEditor editor(read);
      editor.moveItem(app, model::MoveDestination::page(page.id, free.column, free.row));
      return editor;
    }
  }
  throw std::logic_error("the last page has no free cell");
}

// Each iteration publishes an edited editor, alternating between two drafts so that every
// edit changes the draft; what the background save posts back is run on the way.
void BM_WorkspaceEdit(benchmark::State& state) {
  testing::WorkspaceHarness harness;
  workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
  dependencies.draftStore = std::make_shared<stores::FileDraftSnapshotStore>(harness.dataRoot() / "Drafts");
  const std::shared_ptr<workspace::WorkspaceModel> model = harness.make(std::move(dependencies));

  const model::ImportedCustomization capture = largeCapture();
  if (capture.layout.apps->size() != 500 || capture.layout.pages->size() != 15 || capture.icons.size() != kIcons) {
    state.SkipWithError("the capture is not of the size measured");
    return;
  }
  const editor::LayoutEditor drafts[2] = {movedEditor(capture.layout, 0), movedEditor(capture.layout, 1)};
  if (!model->draftPersistence() ||
      !workspace::DraftSnapshotPersistenceCoordinator::makeSnapshot(capture, drafts[0].current(), harness.now)) {
    state.SkipWithError("the draft of this capture would not be saved");
    return;
  }
  model->readSession().capture.set(capture);
  model->draft().setEditor(editor::LayoutEditor(capture.layout));
  harness.executor.runUntilIdle();

  size_t next = 0;
  for (auto _ : state) {
    model->draft().setEditor(drafts[next]);
    harness.executor.runUntilIdle();
    next ^= 1;
  }
}
BENCHMARK(BM_WorkspaceEdit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
