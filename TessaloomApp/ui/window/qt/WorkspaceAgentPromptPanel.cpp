/*
 * Shows a prompt in a panel and brings its ways of ending together in one place. A button of the
 * content, Escape, a close request, the destruction of the panel and the dismiss handle all lead
 * to WorkspaceAgentPromptPresentation::finish, which lets the first one through, takes the panel
 * down and then answers. The panel reaches the presentation through cancelPrompt, which is set
 * while the prompt is open and emptied by finish; an empty cancelPrompt is what lets the panel
 * close.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceAgentPromptPanel.h"

#include <QCloseEvent>
#include <QLayout>
#include <cmath>
#include <utility>
#include <variant>

#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceConfirmationDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "TessaloomApp/ui/window/qt/WorkspaceWritePromptDialog.h"

namespace tessaloom::ui::window {

namespace {

using Content = workspace::WorkspaceAgentPromptContent;

using qtbridge::qt;

// Confirmations and information share one width and bring their own height, while a write prompt
// brings both. Sizes are rounded to the nearest pixel, so a height of 211.5 gives 212.
QSize panelSize(const Content& content) {
  const auto size = [](double width, double height) {
    return QSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
  };
  if (const auto* confirmation = std::get_if<Content::Confirmation>(&content.value)) {
    return size(chrome::kWorkspaceDialogWidth, confirmation->height);
  }
  if (const auto* information = std::get_if<Content::Information>(&content.value)) {
    return size(chrome::kWorkspaceDialogWidth, information->height);
  }
  const auto& write = std::get<Content::Write>(content.value);
  return size(write.prompt.dialogWidth, write.prompt.dialogHeight);
}

// The code a sheet ends with: 1000 for cancel or close, 1001 for a positive choice.
int sheetCode(AgentNativePromptChoice choice) {
  // Only these two choices are negative; any other, apply included, ends the sheet as confirmed.
  const bool negative = choice == AgentNativePromptChoice::cancel || choice == AgentNativePromptChoice::close;
  return negative ? chrome::WorkspaceModalPanel::cancelled : chrome::WorkspaceModalPanel::confirmed;
}

}  // namespace

// ---- WorkspaceAgentPromptPanel ----

WorkspaceAgentPromptPanel::WorkspaceAgentPromptPanel(QWidget* parent) : QDialog(parent) {}

WorkspaceAgentPromptPanel::~WorkspaceAgentPromptPanel() {
  // Set before the cancel runs: panel_ still points at this object here, and the flag keeps finish
  // from closing or deleting a panel that is already going away. The prompt is still answered.
  destroying_ = true;
  if (std::function<void()> cancel = std::exchange(cancelPrompt, nullptr)) cancel();
}

// Does not call QDialog::reject, so Escape hides nothing by itself; the panel goes down through
// finish. Once finish has emptied cancelPrompt, this does nothing.
void WorkspaceAgentPromptPanel::reject() {
  // Runs a copy: finishing clears the closure while it runs.
  if (std::function<void()> cancel = cancelPrompt) cancel();
}

void WorkspaceAgentPromptPanel::closeEvent(QCloseEvent* event) {
  // finish empties cancelPrompt before it takes the panel down, so a close request that comes from
  // there is accepted below instead of cancelling a second time.
  if (!isFinishing && cancelPrompt) {
    event->ignore();
    // The finish this leads to closes the panel.
    std::function<void()> cancel = cancelPrompt;
    cancel();
    return;
  }
  isFinishing = true;
  event->accept();
}

// ---- WorkspaceAgentPromptPresentation ----

WorkspaceAgentPromptPresentation::WorkspaceAgentPromptPresentation(std::string id, WorkspaceAgentPromptPanel* panel,
                                                                   QWidget* parent, Respond respond)
    : id_(std::move(id)), panel_(panel), parent_(parent), sheet_(parent != nullptr), respond_(std::move(respond)) {}

std::shared_ptr<WorkspaceAgentPromptPresentation> WorkspaceAgentPromptPresentation::present(
    std::string promptID, const workspace::WorkspaceAgentPromptContent& content, Respond respond) {
  QWidget* parent = chrome::workspacePanelParent();
  auto* panel = new WorkspaceAgentPromptPanel(parent);
  std::shared_ptr<WorkspaceAgentPromptPresentation> presentation(
      new WorkspaceAgentPromptPresentation(std::move(promptID), panel, parent, std::move(respond)));
  const std::weak_ptr<WorkspaceAgentPromptPresentation> weak = presentation;
  panel->cancelPrompt = [weak] {
    if (const auto shown = weak.lock()) shown->finish(AgentNativePromptChoice::cancel);
  };
  // The content's closure holds the presentation strongly, which keeps it alive while the prompt
  // is open even if the caller drops the returned pointer. finish ends that hold by deleting the
  // content.
  QWidget* root =
      makeAgentPromptRoot(content, [presentation](AgentNativePromptChoice choice) { presentation->finish(choice); });
  const QSize size = panelSize(content);
  chrome::setUpWorkspacePanel(*panel, root, size, true);
  panel->move(chrome::workspacePanelOrigin(parent, size));
  root->setFocus();
  if (parent) {
    // A sheet: modal to its window only.
    panel->setWindowModality(Qt::WindowModal);
    // open shows the sheet without an event loop of its own, so present returns while the prompt
    // is still up.
    panel->open();
  } else {
    panel->show();
    panel->raise();
    panel->activateWindow();
  }
  return presentation;
}

void WorkspaceAgentPromptPresentation::finish(AgentNativePromptChoice choice) {
  if (finished_) return;
  // Set before the panel is touched, because closing it or answering may lead back here; the
  // second call then returns above.
  finished_ = true;
  // Removing the content below may release the last other holder of this presentation.
  const std::shared_ptr<WorkspaceAgentPromptPresentation> self = shared_from_this();
  if (WorkspaceAgentPromptPanel* panel = panel_.data()) {
    // Emptied first, so that neither the close below nor the later destructor cancels a prompt
    // that has its answer.
    panel->cancelPrompt = nullptr;
    if (!panel->isBeingDestroyed()) {
      // parent_ becomes null when the window is deleted, so a sheet that has lost its window is
      // only hidden, without a result code.
      if (sheet_ && parent_) {
        panel->done(sheetCode(choice));
      } else {
        panel->hide();
      }
      // The content may be in the middle of its own click: it goes on the next turn.
      if (QLayout* layout = panel->layout()) {
        // takeAt hands over the layout item, which is deleted here; that does not delete the
        // widget it stands for, so the widget is disposed of separately.
        while (QLayoutItem* item = layout->takeAt(0)) {
          if (QWidget* content = item->widget()) {
            content->hide();
            content->deleteLater();
          }
          delete item;
        }
      }
      // Has to precede close, since closeEvent accepts the request on this flag.
      panel->isFinishing = true;
      panel->close();
      panel->deleteLater();
    }
  }
  // Answering comes last, with the panel already hidden. The closure is moved out first, so the
  // presentation no longer holds what it captured.
  if (Respond respond = std::exchange(respond_, nullptr)) respond(choice);
}

// ---- The prompt's dialog ----

QWidget* makeAgentPromptRoot(const workspace::WorkspaceAgentPromptContent& content,
                             std::function<void(AgentNativePromptChoice)> respond) {
  if (const auto* confirmation = std::get_if<Content::Confirmation>(&content.value)) {
    return new chrome::WorkspaceConfirmationDialog(
        qt(confirmation->title), qt(confirmation->message), qt(confirmation->actionTitle),
        qt(confirmation->cancelTitle), confirmation->height,
        [respond = std::move(respond), choice = confirmation->choice](bool confirmed) {
          // The content names the positive answer. It was copied into the closure, so the click
          // does not depend on the content outliving this call.
          respond(confirmed ? choice : AgentNativePromptChoice::cancel);
        });
  }
  if (const auto* information = std::get_if<Content::Information>(&content.value)) {
    return new chrome::WorkspaceMessageDialog(
        qt(information->title), qt(information->message), information->height,
        [respond = std::move(respond)] { respond(AgentNativePromptChoice::close); });
  }
  // Whatever is neither a confirmation nor information must be a write prompt; std::get throws for
  // anything else.
  return new WorkspaceWritePromptDialog(
      std::get<Content::Write>(content.value).prompt, [respond = std::move(respond)](bool apply) {
        respond(apply ? AgentNativePromptChoice::apply : AgentNativePromptChoice::cancel);
      });
}

// ---- WorkspaceAgentPromptPresenter ----

agent::AgentPromptPresenter::Dismiss WorkspaceAgentPromptPresenter::present(
    const std::string& promptID, const workspace::WorkspaceAgentPromptContent& content, Respond respond) {
  std::shared_ptr<WorkspaceAgentPromptPresentation> presentation =
      WorkspaceAgentPromptPresentation::present(promptID, content, std::move(respond));
  // The handle shares ownership of the presentation, so it may be called at any later time; after
  // the owner has answered, it has no effect.
  return [presentation](AgentNativePromptChoice choice) { presentation->finish(choice); };
}

}  // namespace tessaloom::ui::window
