// SEAM (temporary): what the practice session and the host ask of the lesson sequencer bound
// to a practice model. Until the sequencer class exists this makes none, so a practice
// window runs without lessons; the session and the host reach the sequencer only through
// these functions.
#pragma once

#include <memory>

#include "TessaloomApp/ui/window/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::ui::walkthrough {

using WorkspacePracticeCoordinator = window::WorkspaceWalkthroughCoordinator;

// The sequencer bound to `model`; none yet.
inline std::unique_ptr<WorkspacePracticeCoordinator> makePracticeCoordinator(
    const std::shared_ptr<workspace::WorkspaceModel>&, exec::MainExecutor&) {
  return nullptr;
}
// Makes the sequencer inert.
inline void endPracticeCoordinator(WorkspacePracticeCoordinator&) {}
// The sequencer stands at its closing instruction.
inline bool practiceCoordinatorIsComplete(const WorkspacePracticeCoordinator& coordinator) {
  return coordinator.step() == 2;
}

}  // namespace tessaloom::ui::walkthrough
