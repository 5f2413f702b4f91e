/*
 * Chooses the wording of the Apply prompt. The title, Cancel and the size are common to both
 * forms; whether the prompt carries an untested-iOS warning decides the message, the approve title
 * and the revert note.
 */
#include "TessaloomApp/ui/window/WorkspaceWritePromptContent.h"

#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"

namespace tessaloom::ui::window {

namespace {

constexpr const char* kReplaces = "This will replace your iPhone's app layout.";
constexpr const char* kRevert =
    "To revert, choose \u2018Restore\u2026\u2019 from the menu, pick a Read from before this change, then Apply. "
    "This doesn\u2019t bring back the empty spaces that were between icons on your iPhone.";

}  // namespace

WorkspaceWritePromptContent WorkspaceWritePromptContent::make(const workspace::WorkspaceWritePrompt& prompt) {
  WorkspaceWritePromptContent content;
  content.title = "Apply to " + prompt.deviceName + "?";
  content.cancelTitle = "Cancel";
  content.width = prompt.dialogWidth;
  content.height = prompt.dialogHeight;
  if (prompt.untestedIOSWarning) {
    // The warning comes first and the replacement sentence follows as its own paragraph.
    // `revertNote` stays empty on this branch.
    content.message = *prompt.untestedIOSWarning + " Apply anyway?\n\n" + kReplaces;
    content.approveTitle = "Apply Anyway";
  } else {
    content.message = kReplaces;
    content.revertNote = kRevert;
    content.approveTitle = "Apply Layout";
  }
  return content;
}

}  // namespace tessaloom::ui::window
