/*
 * Decides which sheets the window presents, what closing one resets, when a Read's outcome opens
 * one, and what the sheets say and enable. No separate open state is kept here:
 * workspaceSheetPresented derives it from the model, the flags and the walkthrough coordinator,
 * and closeWorkspaceSheet resets that same source. The two switches therefore have to change
 * together, or a closed sheet would still count as presented.
 */
#include "TessaloomApp/ui/window/WorkspaceSheetRules.h"

#include <cstdio>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::window {

namespace {

// The AI-client tool that reads the phone.
constexpr const char* kReadTool = "read_iphone";

// The longest int64_t takes 20 characters with its sign, so 32 bytes hold it with the terminator.
// The cast matches %lld on platforms where int64_t is a plain long.
std::string integer(int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return text;
}

}  // namespace

bool workspaceSheetPresented(WorkspaceSheet sheet, const workspace::WorkspaceModel& model,
                             const WorkspaceSheetFlags& flags,
                             const walkthrough::WorkspaceWalkthroughCoordinator* coordinator) {
  switch (sheet) {
    // Suspension hides the sheet without clearing what presents it, so it can return once the flag
    // drops. The two walkthrough sheets below ignore the flag.
    case WorkspaceSheet::applyFeedback: return model.apply().applyFeedback.get().has_value() && !flags.suspended;
    case WorkspaceSheet::writeStatus: return model.apply().writePresentation.get().has_value() && !flags.suspended;
    case WorkspaceSheet::readFailure: return flags.showingReadFailure && !flags.suspended;
    case WorkspaceSheet::readReconstruction: return flags.showingReadReconstruction && !flags.suspended;
    case WorkspaceSheet::simulatedApply: return coordinator && coordinator->isShowingSimulatedApply().get();
    case WorkspaceSheet::walkthroughMessage: return coordinator && coordinator->navigationError().get().has_value();
  }
  return false;
}

void closeWorkspaceSheet(WorkspaceSheet sheet, workspace::WorkspaceModel& model, WorkspaceSheetFlags& flags,
                         walkthrough::WorkspaceWalkthroughCoordinator* coordinator) {
  switch (sheet) {
    case WorkspaceSheet::applyFeedback: model.apply().applyFeedback.set(std::nullopt); return;
    case WorkspaceSheet::writeStatus:
      // While an Apply runs, closing changes nothing and the status stays presented; it can be
      // dismissed only after the Apply has ended.
      if (!model.apply().isApplying.get()) model.apply().writePresentation.set(std::nullopt);
      return;
    case WorkspaceSheet::readFailure: flags.showingReadFailure = false; return;
    case WorkspaceSheet::readReconstruction: flags.showingReadReconstruction = false; return;
    case WorkspaceSheet::simulatedApply:
      if (coordinator) coordinator->dismissSimulatedApply();
      return;
    case WorkspaceSheet::walkthroughMessage:
      if (coordinator) coordinator->clearNavigationError();
      return;
  }
}

bool workspaceOpensReadFailure(const std::optional<reading::LiveCustomizationReadError>& failure,
                               const workspace::AgentPromptCenter* prompts) {
  if (!failure) return false;
  if (prompts) {
    const std::optional<workspace::AgentPromptOperation>& operation = prompts->operation().get();
    // A failed Read that belongs to an AI client's current operation opens the sheet only if that
    // operation was cancelled. With another tool, or no operation, the failure opens it.
    if (operation && operation->tool == kReadTool) return prompts->isOperationCancelled(operation->id);
  }
  return true;
}

bool workspaceShowsReadReconstruction(const crypto::Uuid& token, workspace::AgentPromptCenter* prompts,
                                      bool hideReadExplanation, bool hasCoordinator) {
  if (hasCoordinator) return false;
  // This removes the token from the prompt center, so it runs before the hide setting is
  // considered: the token is taken off even when the explanation stays hidden. With a coordinator
  // the token is left untouched.
  if (prompts && prompts->removeReadReconstructionToken(token)) return false;
  return !hideReadExplanation;
}

WorkspaceMessageSheetContent workspaceApplyFeedbackContent(const workspace::WorkspaceModel& model) {
  return {"Apply to iPhone", model.apply().applyFeedback.get().value_or(std::string())};
}

WorkspaceMessageSheetContent workspaceWalkthroughMessageContent(
    const walkthrough::WorkspaceWalkthroughCoordinator* coordinator) {
  std::optional<std::string> error = coordinator ? coordinator->navigationError().get() : std::nullopt;
  return {"Sample walkthrough", error.value_or(std::string())};
}

WorkspaceReadFailureContent WorkspaceReadFailureContent::make(const workspace::WorkspaceModel& model) {
  WorkspaceReadFailureContent content;
  content.message = model.readSession().readFailureMessage();
  if (std::optional<reading::LiveCustomizationReadError> failure = model.readSession().readFailure()) {
    content.diagnostics = failure->diagnosticSummary();
  }
  // Read once, so both buttons follow the same answer. Choosing can be shown yet disabled while
  // the device is busy; retrying also needs a coordinator or customer provisioning.
  const bool busy = model.isDeviceBusy();
  content.chooseShown = model.readSession().readFailureCanChooseIPhone.get();
  content.chooseEnabled = !busy;
  content.retryEnabled = (model.coordinator() || model.customerProvisioning()) && !busy;
  return content;
}

void chooseIPhoneAfterReadFailure(workspace::WorkspaceModel& model) {
  // In a practice session the button starts nothing.
  if (!model.isPracticeSession()) model.readSession().startProvisionedRead(true, true);
}

void retryReadAfterReadFailure(workspace::WorkspaceModel& model) { model.readSession().readIPhone(); }

WorkspaceSimulatedApplyContent WorkspaceSimulatedApplyContent::make(
    const workspace::WorkspaceApplyChangeSummary& summary) {
  WorkspaceSimulatedApplyContent content;
  content.changes = integer(summary.movedApps) + " apps moved \u00b7 " + integer(summary.movedWidgets) +
                    " widgets moved \u00b7 " + integer(summary.createdFolders) + " folders created";
  // With 4 pages read, 3 proposed and 1 item in the bank: "Pages: 4 read → 3 in this draft. App
  // Bank: 1 item remains." A count of 0 takes the plural.
  content.pages = "Pages: " + integer(summary.readPageCount) + " read \u2192 " + integer(summary.proposedPageCount) +
                  " in this draft. App Bank: " + integer(summary.bankRemaining) +
                  (summary.bankRemaining == 1 ? " item remains." : " items remain.");
  return content;
}

}  // namespace tessaloom::ui::window
