/*
 * Turns a write's presentation into the texts and flags of its status view. While there is no
 * result, the phase picks the title and body; once there is one, its kind picks them and the view
 * can be dismissed. The result is tested first, so a phase still stored beside it no longer
 * matters.
 */
#include "TessaloomApp/ui/window/WorkspaceWriteStatusContent.h"

#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"

namespace tessaloom::ui::window {

namespace {

constexpr const char* kKeptFooter = "Your local draft and Undo history are kept.";

void describePhase(apply::LayoutWritePhase phase, WorkspaceWriteStatusContent& content) {
  // There is no default case, so a compiler can warn when a new phase is left out. A value that
  // matches no case would leave the title and body as they were.
  switch (phase) {
    case apply::LayoutWritePhase::checkingPhone:
      content.title = "Checking your iPhone\u2026";
      content.body = "Checking that the iPhone still matches the reviewed source before writing.";
      return;
    case apply::LayoutWritePhase::savingPreviousLayout:
      content.title = "Saving the previous layout\u2026";
      content.body = "Saving and checking a private copy of the current returned layout before writing.";
      return;
    case apply::LayoutWritePhase::applying:
      content.title = "Applying your layout\u2026";
      content.body = "Keep your iPhone connected while the layout change is sent.";
      return;
    case apply::LayoutWritePhase::verifying:
      content.title = "Verifying the iPhone layout\u2026";
      content.body = "Reading the iPhone back and comparing its packed representation with the expected layout.";
      return;
  }
}

}  // namespace

WorkspaceWriteStatusContent WorkspaceWriteStatusContent::make(
    const workspace::WorkspaceWritePresentation& presentation) {
  using Kind = workspace::WorkspaceWritePresentation::Result::Kind;
  WorkspaceWriteStatusContent content;
  // Set before the branches so that every outcome has a footer; `verified` replaces it with its
  // own.
  content.footer = kKeptFooter;
  // Returns early, so `doneTitle`, `dismissible` and `symbol` keep their defaults while the write
  // is running.
  if (!presentation.result) {
    content.inProgress = true;
    describePhase(presentation.phase, content);
    return content;
  }
  content.doneTitle = "Done";
  content.dismissible = true;
  switch (presentation.result->kind) {
    case Kind::verified:
      content.title = "Applied successfully";
      content.symbol = "checkmark.circle";
      // This text is fixed and ignores the result's message, while the other two kinds show that
      // message as their body.
      content.body =
          "Your iPhone accepted the change, and its readback matched the expected state. Apps, folders, the Dock "
          "and widgets were all reported in the expected order.";
      content.footer = "Your local draft and Undo history were kept. Review another edit before Apply.";
      break;
    case Kind::unverified:
      content.title = "Couldn\u2019t confirm the result on your iPhone";
      content.symbol = "exclamationmark.triangle";
      content.body = presentation.result->message;
      break;
    // Has its own title and symbol, so the owner can tell a write that never happened from one
    // whose outcome could not be confirmed.
    case Kind::noWrite:
      content.title = "No iPhone write was made";
      content.symbol = "exclamationmark.circle";
      content.body = presentation.result->message;
      break;
  }
  return content;
}

}  // namespace tessaloom::ui::window
