// The workspace window's yes/no rules: which parts show, when the pages column may be used,
// what the walkthrough highlights and whether its callout may step back and forth.
#pragma once

#include <optional>
#include <string>

#include "TessaloomApp/ui/window/WorkspaceWindowMenuValues.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::walkthrough {
class WorkspaceWalkthroughCoordinator;
}

namespace tessaloom::ui::window {

// The analysis panel shows in every practice window, and otherwise when the owner keeps it
// shown and no walkthrough runs in this window.
bool workspacePanelShown(bool isPracticeSession, bool showOptimizationPanel, bool hasCoordinator);

// The start card covers an empty pages column: no Read, the phone not busy, and neither a
// practice session nor a walkthrough.
bool workspaceShowsStartCard(const workspace::WorkspaceModel& model,
                             const walkthrough::WorkspaceWalkthroughCoordinator* coordinator);

// An Apply always disables the pages column. In a practice session so does a missing
// coordinator, the closing cue, and the steps before the fourth.
bool workspacePagesColumnDisabled(const workspace::WorkspaceModel& model,
                                  const walkthrough::WorkspaceWalkthroughCoordinator* coordinator);

// The name of the anchor the walkthrough's callout points at now when it is one the pages
// column draws; none otherwise and without a coordinator.
std::optional<std::string> workspaceWalkthroughHighlight(
    const walkthrough::WorkspaceWalkthroughCoordinator* coordinator);

// A dialog of the window or a sheet of the model is up.
bool workspacePopupPresented(const workspace::WorkspaceModel& model, bool showingReadFailure,
                             bool showingReadReconstruction);

// The workspace is shown and its window is not suspended.
bool workspaceActive(WorkspaceDestination destination, bool isSuspended);

// An item, a group or a page is being carried.
bool workspaceIsCarrying(const workspace::WorkspaceModel& model);

// A carried page or item is drawn over the analysis panel, so the column is raised.
bool workspaceColumnRaised(const workspace::WorkspaceModel& model);

// Whether the walkthrough callout offers Back and Next (practice sessions only).
struct WorkspaceCalloutNavigation {
  bool canGoBack = false;
  bool canGoNext = false;
  bool operator==(const WorkspaceCalloutNavigation&) const = default;
};
WorkspaceCalloutNavigation workspaceCalloutNavigation(const workspace::WorkspaceModel& model,
                                                      const walkthrough::WorkspaceWalkthroughCoordinator& coordinator);

}  // namespace tessaloom::ui::window
