// Feeds the practice model's changes to the walkthrough coordinator and tells the window
// when either has changed. The practice window holds one; the owner's window holds one
// without a coordinator, which observes nothing.
//
// Published values notify before they store, so every change is handled in a task of its
// own on the main executor, after the model has applied it: the task calls the coordinator's
// handler only while the coordinator is there, is not installing a preset, has not ended and
// still has the epoch it had when the change was announced. A change announced during an
// install, after the end or before the instruction changed therefore never counts.
#pragma once

#include <cstdint>
#include <memory>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Published.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::walkthrough {

class WorkspaceWalkthroughObservation {
 public:
  // Subscribes to the model's read acceptance, carried item and group, practice gestures,
  // open folder, organisation mode and practice results (each from its next change on), and
  // to the coordinator's own published values. Holds both weakly; `executor` must outlive
  // the observation.
  WorkspaceWalkthroughObservation(const std::shared_ptr<workspace::WorkspaceModel>& model,
                                  const std::shared_ptr<WorkspaceWalkthroughCoordinator>& coordinator,
                                  exec::MainExecutor& executor);
  ~WorkspaceWalkthroughObservation();
  WorkspaceWalkthroughObservation(const WorkspaceWalkthroughObservation&) = delete;
  WorkspaceWalkthroughObservation& operator=(const WorkspaceWalkthroughObservation&) = delete;

  // The coordinator observed; null for the owner's window or once it is gone.
  std::shared_ptr<WorkspaceWalkthroughCoordinator> coordinator() const;

  // Counts, on a later turn of the executor, every change of the coordinator and every
  // model change handled: the window follows it to draw the callout again.
  const exec::Published<uint64_t>& changes() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tessaloom::ui::walkthrough
