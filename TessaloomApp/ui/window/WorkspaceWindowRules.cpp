/*
 * Answers the window's display questions from the model, the walkthrough coordinator and a few
 * flags passed in. The functions keep no state of their own and change nothing, so an answer holds
 * only for the moment it is asked and must be asked again after a change. Where the coordinator
 * comes as a pointer, null means that no walkthrough runs.
 */
#include "TessaloomApp/ui/window/WorkspaceWindowRules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::window {
namespace {

using Step = walkthrough::WorkspaceWalkthroughCoordinator::Step;

// The first lesson in which the column may be used, as a lesson index.
constexpr int kFirstEditingLesson = 3;

// The anchors the pages column itself draws a highlight for.
constexpr std::array<std::string_view, 8> kColumnAnchors = {
    "sampleDestination", "sampleWidgetDestination", "sampleFolderSlot",           "sampleFolderEdge",
    "sampleGroupArea",   "sampleBankGroupArea",     "sampleAddedPageDestination", "sampleBlankSpot",
};

}  // namespace

bool workspacePanelShown(bool isPracticeSession, bool showOptimizationPanel, bool hasCoordinator) {
  return isPracticeSession || (showOptimizationPanel && !hasCoordinator);
}

bool workspaceShowsStartCard(const workspace::WorkspaceModel& model,
                             const walkthrough::WorkspaceWalkthroughCoordinator* coordinator) {
  return !model.readSession().capture.get() && !model.isDeviceBusy() && !model.isPracticeSession() && !coordinator;
}

bool workspacePagesColumnDisabled(const workspace::WorkspaceModel& model,
                                  const walkthrough::WorkspaceWalkthroughCoordinator* coordinator) {
  // Tested before the session kind, so an Apply disables the column in ordinary windows too.
  if (model.apply().isApplying.get()) return true;
  if (!model.isPracticeSession()) return false;
  // The null test must come first, as the later ones dereference the pointer. Lesson index 2 still
  // disables the column; index 3 enables it unless the step is `complete`.
  return !coordinator || coordinator->step() == Step::complete || coordinator->lessonIndex() < kFirstEditingLesson;
}

std::optional<std::string> workspaceWalkthroughHighlight(
    const walkthrough::WorkspaceWalkthroughCoordinator* coordinator) {
  if (!coordinator) return std::nullopt;
  const std::string_view anchor =
      walkthrough::walkthroughAnchorName(walkthrough::targetAnchor(coordinator->displayedCue()));
  // An anchor outside the list gives no highlight here, so a new anchor the column draws must be
  // added to `kColumnAnchors` under exactly the name `walkthroughAnchorName` returns.
  if (std::find(kColumnAnchors.begin(), kColumnAnchors.end(), anchor) == kColumnAnchors.end()) return std::nullopt;
  return std::string(anchor);
}

bool workspacePopupPresented(const workspace::WorkspaceModel& model, bool showingReadFailure,
                             bool showingReadReconstruction) {
  // `writePresentation` covers a running write as well as its result, so the popup counts as
  // presented through both.
  return showingReadFailure || showingReadReconstruction || model.apply().applyFeedback.get().has_value() ||
         model.apply().writePresentation.get().has_value();
}

bool workspaceActive(WorkspaceDestination destination, bool isSuspended) {
  return destination == WorkspaceDestination::workspace && !isSuspended;
}

bool workspaceIsCarrying(const workspace::WorkspaceModel& model) {
  // Looks at all three pickups, whereas `workspaceColumnRaised` asks for the page pickup and
  // `carriedItem()` and does not read `groupPickup` itself.
  return model.draft().itemPickup.get() || model.draft().groupPickup.get() || model.draft().pagePickup.get();
}

bool workspaceColumnRaised(const workspace::WorkspaceModel& model) {
  return model.draft().pagePickup.get() || model.draft().carriedItem();
}

WorkspaceCalloutNavigation workspaceCalloutNavigation(const workspace::WorkspaceModel& model,
                                                      const walkthrough::WorkspaceWalkthroughCoordinator& coordinator) {
  // The empty braces give the defaults, so neither Back nor Next is offered.
  if (!model.isPracticeSession() || !coordinator.canNavigate()) return {};
  // Instruction index 0 has nothing before it, so Back starts at 1. Next ends at the `complete`
  // step.
  return {coordinator.instructionIndex().get() >= 1, coordinator.step() != Step::complete};
}

}  // namespace tessaloom::ui::window
