/*
 * Turns a write prompt into a dialog and its answer into a bool. The dialog fills itself from
 * content made out of the prompt and sends both buttons to one callback. When run modally, that
 * callback ends the modal panel with one of two codes, and the caller sees true only for the
 * confirming one.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceWritePromptDialog.h"

#include <memory>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"

namespace tessaloom::ui::window {

namespace {

using qtbridge::qt;

}  // namespace

WorkspaceWritePromptDialog::WorkspaceWritePromptDialog(const workspace::WorkspaceWritePrompt& prompt,
                                                       std::function<void(bool)> respond, QWidget* parent)
    : WorkspaceDialogShell(QString(), WorkspaceWritePromptContent::symbol, prompt.dialogWidth, prompt.dialogHeight,
                           false, parent) {
  const WorkspaceWritePromptContent content = WorkspaceWritePromptContent::make(prompt);
  setTitle(qt(content.title));
  // The local `content` hides the shell's content(), so the layout has to be reached through
  // `this->`.
  this->content().setSpacing(14);
  message_ = new chrome::WorkspaceDialogParagraph(qt(content.message), chrome::WorkspaceFont::regular14(),
                                                  canvas::toQColor(canvas::ColorRole::text), 3, this);
  this->content().addWidget(message_);
  // Without a note nothing is added to the layout and revertNote_ stays null, so readers of
  // revertNote() must test it.
  if (content.revertNote) {
    revertNote_ = new chrome::WorkspaceDialogParagraph(qt(*content.revertNote), chrome::WorkspaceFont::regular13(),
                                                       canvas::toQColor(canvas::ColorRole::secondaryText), 2, this);
    this->content().addWidget(revertNote_);
  }

  cancel_ = new chrome::WorkspaceDialogButton(qt(content.cancelTitle), {false, false}, this);
  approve_ = new chrome::WorkspaceDialogButton(qt(content.approveTitle), {true, false}, this);
  actions().addWidget(cancel_);
  actions().addWidget(approve_);
  setCancelButton(cancel_);
  // Both click handlers need the callback, but it can be moved only once, so they share one copy.
  // An empty callback makes a click do nothing.
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(respond));
  connect(cancel_, &QAbstractButton::clicked, this, [shared] {
    if (*shared) (*shared)(false);
  });
  connect(approve_, &QAbstractButton::clicked, this, [shared] {
    if (*shared) (*shared)(true);
  });
}

}  // namespace tessaloom::ui::window

namespace tessaloom::ui::window {

bool runWritePrompt(const workspace::WorkspaceWritePrompt& prompt, QWidget* window) {
  using chrome::WorkspaceModalPanel;
  // run() hands back the result code, so `prompt`, captured by reference, is still alive while the
  // dialog is built and shown.
  const int code = WorkspaceModalPanel::run(
      prompt.dialogWidth, prompt.dialogHeight,
      [&prompt](WorkspaceModalPanel& panel) {
        return new WorkspaceWritePromptDialog(prompt, [&panel](bool apply) {
          panel.finish(apply ? WorkspaceModalPanel::confirmed : WorkspaceModalPanel::cancelled);
        });
      },
      window);
  return code == WorkspaceModalPanel::confirmed;
}

}  // namespace tessaloom::ui::window
