/*
 * Drives a workspace model from the test by turning its executor in short slices, moving virtual
 * time on only while the awaited condition is false. The two predicates are conditions for that
 * loop and only read the model's state. The exchange edits copies of the editor and its layout,
 * sets the editor back in the draft, and drains the executor so that the reactions have run when
 * it returns.
 */
#include "test-support/WorkspaceRunSteps.h"

#include <stdexcept>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::testing {

using namespace std::chrono_literals;

void runWorkspaceUntil(exec::ManualExecutor& executor, const std::function<bool()>& done,
                       std::chrono::milliseconds limit) {
  executor.runUntilIdle();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The deadline is looked at only after a failed slice, so `done` gets a try even with a limit of
  // zero.
  while (!executor.runUntil(done, 20ms)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("a step did not end");
    executor.advance(250ms);
  }
}

bool workspaceReadEnded(const workspace::WorkspaceModel& model) {
  const reading::LiveCustomizationCoordinator* coordinator = model.coordinator();
  // A model without a coordinator counts as not reading, so this can hold before a Read has begun.
  return !model.readSession().provisioningRead.get() && !(coordinator && coordinator->isReading().get()) &&
         !model.readSession().preparingArtwork.get();
}

bool workspaceApplyEnded(const workspace::WorkspaceModel& model) {
  return !model.apply().isApplying.get() && !model.apply().confirmingWrite.get() && !model.apply().hasSettleTask() &&
         !model.apply().hasWriteTask();
}

void exchangeNotesAndMaps(workspace::WorkspaceModel& model, exec::ManualExecutor& executor) {
  editor::LayoutEditor editor = *model.draft().editor().get();
  model::Layout draft = editor.current();
  model::Placement& notes = placementIn(draft, model::Item::app("com.example.notes"));
  model::Placement& maps = placementIn(draft, model::Item::app("com.example.maps"));
  // Only the cells change hands; each placement keeps its own item.
  std::swap(notes.cells, maps.cells);
  notes.origin = maps.origin = model::PlacementOrigin::manualDraft;
  editor.replaceCurrent(draft);
  model.draft().setEditor(std::move(editor));
  executor.runUntilIdle();
}

}  // namespace tessaloom::testing
