#include "TessaloomApp/ui/window/WorkspaceWindowRules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "TessaloomApp/ui/window/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"

namespace tessaloom::ui::window {
namespace {

// The walkthrough's closing stage and the first step at which the column may be used.
constexpr int kClosingStep = 2;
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
                             const WorkspaceWalkthroughCoordinator* coordinator) {
  return !model.capture.get() && !model.isDeviceBusy() && !model.isPracticeSession() && !coordinator;
}

bool workspacePagesColumnDisabled(const workspace::WorkspaceModel& model,
                                  const WorkspaceWalkthroughCoordinator* coordinator) {
  if (model.isApplying.get()) return true;
  if (!model.isPracticeSession()) return false;
  return !coordinator || coordinator->step() == kClosingStep || coordinator->lessonIndex() < kFirstEditingLesson;
}

std::optional<std::string> workspaceWalkthroughHighlight(const workspace::WorkspaceModel& model,
                                                         const WorkspaceWalkthroughCoordinator* coordinator) {
  if (!coordinator) return std::nullopt;
  std::optional<std::string> anchor = coordinator->displayedCue(model).anchor;
  if (!anchor || std::find(kColumnAnchors.begin(), kColumnAnchors.end(), *anchor) == kColumnAnchors.end()) {
    return std::nullopt;
  }
  return anchor;
}

bool workspacePopupPresented(const workspace::WorkspaceModel& model, bool showingReadFailure,
                             bool showingReadReconstruction) {
  return showingReadFailure || showingReadReconstruction || model.applyFeedback.get().has_value() ||
         model.writePresentation.get().has_value();
}

bool workspaceActive(WorkspaceDestination destination, bool isSuspended) {
  return destination == WorkspaceDestination::workspace && !isSuspended;
}

bool workspaceIsCarrying(const workspace::WorkspaceModel& model) {
  return model.itemPickup.get() || model.groupPickup.get() || model.pagePickup.get();
}

bool workspaceColumnRaised(const workspace::WorkspaceModel& model) {
  return model.pagePickup.get() || model.carriedItem();
}

WorkspaceCalloutNavigation workspaceCalloutNavigation(const workspace::WorkspaceModel& model,
                                                      const WorkspaceWalkthroughCoordinator& coordinator) {
  if (!model.isPracticeSession() || !coordinator.canNavigate(model)) return {};
  return {coordinator.instructionIndex() >= 1, coordinator.step() != kClosingStep};
}

}  // namespace tessaloom::ui::window
