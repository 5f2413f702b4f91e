// The native prompts of an AI client's operations: each shows as a sheet over the active
// window (or, without one, as a free panel centred on the screen) and never blocks. The
// owner answers with the prompt's buttons, Escape or the panel's close button; the prompt
// centre can end it from its side through the dismiss handle. Either way the prompt answers
// exactly once, after its panel is gone.
//
//   confirmation  WorkspaceConfirmationDialog: the action answers the content's choice,
//                 Cancel answers cancel
//   information   WorkspaceMessageDialog: Close answers close
//   write         WorkspaceWritePromptDialog: the approve button answers apply, Cancel cancel
//
// Escape and the close button answer cancel. A sheet ends with 1001 for a positive choice
// and 1000 for cancel or close.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "TessaloomApp/agent/AgentNativePrompts.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"

namespace tessaloom::ui::window {

using workspace::AgentNativePromptChoice;

// The panel of one prompt. While it is not finishing, Escape and a close request cancel
// the prompt instead of closing the panel.
class WorkspaceAgentPromptPanel final : public QDialog {
  Q_OBJECT
 public:
  explicit WorkspaceAgentPromptPanel(QWidget* parent);
  // A panel that goes away unanswered (its window closed under it) cancels its prompt.
  ~WorkspaceAgentPromptPanel() override;

  // Set while the prompt is shown: finishes it with cancel.
  std::function<void()> cancelPrompt;
  // Set once the panel really closes.
  bool isFinishing = false;
  bool isBeingDestroyed() const { return destroying_; }

  // Escape.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool destroying_ = false;
};

// One shown prompt. The panel's content holds it through its answer, the prompt centre
// through the dismiss handle; the panel itself refers to it weakly.
class WorkspaceAgentPromptPresentation final : public std::enable_shared_from_this<WorkspaceAgentPromptPresentation> {
 public:
  using Respond = std::function<void(AgentNativePromptChoice)>;

  // Shows the prompt `promptID` with `content` and returns at once; `respond` hears the
  // answer once.
  static std::shared_ptr<WorkspaceAgentPromptPresentation> present(
      std::string promptID, const workspace::WorkspaceAgentPromptContent& content, Respond respond);

  // Closes the panel, then answers `choice`; later calls do nothing.
  void finish(AgentNativePromptChoice choice);

  const std::string& id() const { return id_; }
  // The panel until it is deleted after finishing.
  WorkspaceAgentPromptPanel* panel() const { return panel_.data(); }
  // The window the panel is a sheet of, or none for a free panel.
  QWidget* parentWindow() const { return parent_.data(); }
  bool isFinished() const { return finished_; }

 private:
  WorkspaceAgentPromptPresentation(std::string id, WorkspaceAgentPromptPanel* panel, QWidget* parent, Respond respond);

  std::string id_;
  QPointer<WorkspaceAgentPromptPanel> panel_;
  QPointer<QWidget> parent_;
  bool sheet_ = false;
  Respond respond_;
  bool finished_ = false;
};

// The dialog a prompt panel shows for `content`, answering through `respond`.
QWidget* makeAgentPromptRoot(const workspace::WorkspaceAgentPromptContent& content,
                             std::function<void(AgentNativePromptChoice)> respond);

// The prompt centre's presenter: each prompt is a WorkspaceAgentPromptPresentation, and the
// dismiss handle finishes it with the choice it is given.
class WorkspaceAgentPromptPresenter final : public agent::AgentPromptPresenter {
 public:
  Dismiss present(const std::string& promptID, const workspace::WorkspaceAgentPromptContent& content,
                  Respond respond) override;
};

}  // namespace tessaloom::ui::window
