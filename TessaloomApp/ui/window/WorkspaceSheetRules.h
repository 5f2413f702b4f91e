// The workspace window's six sheets: when each is presented, what closing it does, when a
// failed Read or an accepted Read opens one, and what the read-failure dialog offers. The Qt
// side (WorkspaceSheets) only presents what these rules decide.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/Uuid.h"

namespace tessaloom::reading {
class LiveCustomizationReadError;
}

namespace tessaloom::workspace {
class AgentPromptCenter;
class WorkspaceModel;
struct WorkspaceApplyChangeSummary;
}  // namespace tessaloom::workspace

namespace tessaloom::ui::walkthrough {
class WorkspaceWalkthroughCoordinator;
}

namespace tessaloom::ui::window {

enum class WorkspaceSheet {
  applyFeedback,
  writeStatus,
  readFailure,
  readReconstruction,
  simulatedApply,
  walkthroughMessage,
};

// Every sheet, in the order the window attaches them.
inline constexpr std::array<WorkspaceSheet, 6> kWorkspaceSheets = {
    WorkspaceSheet::applyFeedback,      WorkspaceSheet::writeStatus,    WorkspaceSheet::readFailure,
    WorkspaceSheet::readReconstruction, WorkspaceSheet::simulatedApply, WorkspaceSheet::walkthroughMessage,
};

// The window's own flags the sheets follow.
struct WorkspaceSheetFlags {
  bool showingReadFailure = false;
  bool showingReadReconstruction = false;
  bool suspended = false;
  bool operator==(const WorkspaceSheetFlags&) const = default;
};

// Whether `sheet` is presented now. A suspended window keeps its first four sheets closed
// whatever their flags; the walkthrough's two need a coordinator.
bool workspaceSheetPresented(WorkspaceSheet sheet, const workspace::WorkspaceModel& model,
                             const WorkspaceSheetFlags& flags,
                             const walkthrough::WorkspaceWalkthroughCoordinator* coordinator);

// What closing `sheet` does: clears the value that presents it. The write status is not
// closed while an Apply runs.
void closeWorkspaceSheet(WorkspaceSheet sheet, workspace::WorkspaceModel& model, WorkspaceSheetFlags& flags,
                         walkthrough::WorkspaceWalkthroughCoordinator* coordinator);

// Whether a changed Read failure opens the read-failure dialog: never without a failure;
// during an AI client's read_iphone operation only once the owner cancelled it; otherwise
// always. `prompts` is the AI-client prompt centre, when there is one.
bool workspaceOpensReadFailure(const std::optional<reading::LiveCustomizationReadError>& failure,
                               const workspace::AgentPromptCenter* prompts);

// Whether an accepted Read with acceptance token `token` opens the reconstruction notice:
// never in the walkthrough; never for a Read an AI client answers for (its token is removed
// from the prompt centre, whatever the setting); otherwise unless the owner hid it.
bool workspaceShowsReadReconstruction(const crypto::Uuid& token, workspace::AgentPromptCenter* prompts,
                                      bool hideReadExplanation, bool hasCoordinator);

// A message sheet's texts: the Apply feedback and the walkthrough's navigation message.
struct WorkspaceMessageSheetContent {
  static constexpr double height = 250;
  std::string title;
  std::string message;
  bool operator==(const WorkspaceMessageSheetContent&) const = default;
};
WorkspaceMessageSheetContent workspaceApplyFeedbackContent(const workspace::WorkspaceModel& model);
WorkspaceMessageSheetContent workspaceWalkthroughMessageContent(
    const walkthrough::WorkspaceWalkthroughCoordinator* coordinator);

// The read-failure dialog: its texts follow the model's current failure.
struct WorkspaceReadFailureContent {
  static constexpr double width = 520;
  static constexpr double height = 400;
  static constexpr const char* title = "Couldn't read your iPhone layout";
  static constexpr const char* symbol = "exclamationmark.circle";
  static constexpr const char* diagnosticsTitle = "Read diagnostics";
  static constexpr const char* diagnosticsNote =
      "Local failure details only. No phone identifiers, app names, or pairing data.";
  static constexpr const char* chooseTitle = "Choose iPhone\u2026";
  static constexpr const char* closeTitle = "Close";
  static constexpr const char* retryTitle = "Retry Read";

  std::string message;
  // The failure's one-line summary; none without a failure (the group is then absent).
  std::optional<std::string> diagnostics;
  bool chooseShown = false;
  bool chooseEnabled = false;
  bool retryEnabled = false;

  static WorkspaceReadFailureContent make(const workspace::WorkspaceModel& model);

  bool operator==(const WorkspaceReadFailureContent&) const = default;
};

// The read-failure dialog's actions, called after the dialog closed. "Choose iPhone…" reads
// with the device chooser, outside a practice session only; "Retry Read" reads again.
void chooseIPhoneAfterReadFailure(workspace::WorkspaceModel& model);
void retryReadAfterReadFailure(workspace::WorkspaceModel& model);

// The simulated Apply dialog's texts for a summary of the practice draft.
struct WorkspaceSimulatedApplyContent {
  static constexpr double width = 520;
  static constexpr double height = 360;
  static constexpr const char* title = "Apply preview";
  static constexpr const char* symbol = "checkmark.shield";
  static constexpr const char* heading = "This is a local summary of your practice draft.";
  static constexpr const char* note = "No iPhone is read or changed in the walkthrough.";
  static constexpr const char* backTitle = "Back to walkthrough";
  static constexpr const char* finishTitle = "Finish walkthrough";

  std::string changes;
  std::string pages;

  static WorkspaceSimulatedApplyContent make(const workspace::WorkspaceApplyChangeSummary& summary);

  bool operator==(const WorkspaceSimulatedApplyContent&) const = default;
};

// The reconstruction notice's texts.
struct WorkspaceReadReconstructionContent {
  static constexpr double width = 520;
  static constexpr double height = 350;
  static constexpr const char* title = "Your layout is ready";
  static constexpr const char* explanation =
      "Tessaloom reads the order of items on each Home Screen, but the iPhone does not return their exact "
      "positions. This draft fills each page from the top left, so gaps that were already on the phone are not "
      "preserved.";
  static constexpr const char* spacing =
      "Any spacing you add between apps in Tessaloom will be preserved when you apply the layout to your iPhone.";
  static constexpr const char* unchanged = "Reading did not change your iPhone.";
  static constexpr const char* dontShowAgainTitle = "Don\u2019t show this again";
  static constexpr const char* gotItTitle = "Got it";
};

}  // namespace tessaloom::ui::window
