// The steps the end-to-end runs take with a workspace model the application's factory made,
// over a main executor they turn by hand while the real workers answer in real time.
#pragma once

#include <chrono>
#include <functional>

#include "platform/exec/ManualExecutor.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::testing {

// Turns `executor` until `done` holds. Workers post back in real time; after every 20 ms of
// real time the virtual clock moves on by 250 ms, so the model's own waits pass at once.
// Throws when `done` still does not hold after `limit` of real time.
void runWorkspaceUntil(exec::ManualExecutor& executor, const std::function<bool()>& done,
                       std::chrono::milliseconds limit);

// Read iPhone has ended: no provisioning, no read in the coordinator, no artwork being made.
bool workspaceReadEnded(const workspace::WorkspaceModel& model);
// The window's Apply has ended: no Apply, prompt, settle or write left running.
bool workspaceApplyEnded(const workspace::WorkspaceModel& model);

// Exchanges Notes and Maps ("com.example.notes", "com.example.maps") in the draft as a manual
// edit of the owner's, and lets the model take it in.
void exchangeNotesAndMaps(workspace::WorkspaceModel& model, exec::ManualExecutor& executor);

}  // namespace tessaloom::testing
