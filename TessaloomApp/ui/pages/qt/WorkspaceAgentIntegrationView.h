// The AI Integration page: the owner's switch for local AI-client access with its live
// status, whether the bundled MCP helper can run, the setup texts for Claude and Codex with
// their copy buttons, and what a connected client can see and do.
//
// The page keeps two values of its own while it is on screen (the selected client and the
// block copied last); the window builds it afresh on every visit, so it starts on "Claude"
// with nothing copied. Everything else it reads again whenever it is drawn anew: the
// integration's published state, the helper's path and whether it can run, and the location
// warning. The switch changes the application only through the integration's setEnabled.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QString>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentSetupPage.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageSwitch.h"
#include "TessaloomApp/ui/pages/qt/WorkspaceSupportView.h"
#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"

namespace tessaloom::agent {
class AgentIntegrationModel;
}

namespace tessaloom::ui::shell {

// What the page asks of the running application; tests put their own in.
struct WorkspaceAgentIntegrationEnvironment {
  // The MCP helper's path in the folder the application runs from.
  std::function<std::string()> helperPath;
  // The warning that stands in for the setup texts while the application runs from a
  // temporary place; none otherwise.
  std::function<std::optional<std::string>()> locationWarning;
  // Opens a documentation link in the default browser.
  std::function<void(const QUrl&)> openLink;

  static WorkspaceAgentIntegrationEnvironment standard();
};

// A block of setup text in the monospaced font, selectable and wrapped (anywhere when a word
// is too long for the line), with its copy button beside it, on a dark rounded field.
class WorkspaceAgentCopyableBlock final : public QWidget {
  Q_OBJECT
 public:
  WorkspaceAgentCopyableBlock(agent::AgentSetupCopyableBlock block, QWidget* parent = nullptr);

  const agent::AgentSetupCopyableBlock& block() const { return block_; }
  QTextEdit& textView() const { return *text_; }
  WorkspaceSupportButton& button() const { return *button_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  agent::AgentSetupCopyableBlock block_;
  QTextEdit* text_;
  WorkspaceSupportButton* button_;
};

class WorkspaceAgentIntegrationView final : public WorkspaceLivePage {
  Q_OBJECT
 public:
  explicit WorkspaceAgentIntegrationView(
      window::WorkspaceAgentIntegrationPageInputs inputs,
      WorkspaceAgentIntegrationEnvironment environment = WorkspaceAgentIntegrationEnvironment::standard(),
      QWidget* parent = nullptr);
  ~WorkspaceAgentIntegrationView() override;

  // The three cards, in order: access, client setup, data and control.
  const std::vector<WorkspacePageCard*>& cards() const { return cards_; }
  WorkspacePageSwitch& accessSwitch() const { return *accessSwitch_; }
  QLabel& statusLine() const { return *status_; }
  QLabel& helperLine() const { return *helper_; }
  // Hidden while no client has given a label.
  QLabel& lastClientLine() const { return *lastClient_; }
  // The picker's segment for "Claude" or "Codex".
  WorkspaceSupportButton& clientSegment(const std::string& client) const;
  // The location warning, when it stands in for the instructions.
  QLabel* locationWarning() const { return warning_; }
  // The copyable blocks shown now, top to bottom.
  std::vector<WorkspaceAgentCopyableBlock*> copyableBlocks() const;
  const agent::AgentSetupPageState& state() const { return state_; }

  // Reads the integration, the helper and the location again and shows them.
  void refresh() override;

 private:
  QWidget* makeAccessCard();
  QWidget* makeSetupCard();
  QWidget* makeDataCard();
  // Builds the instructions for the client and the warning, when they are not what is shown.
  void showInstructions(const std::optional<std::string>& warning, const std::string& helperPath);
  void addBlock(QLayout& layout, agent::AgentSetupBlock which, const std::string& helperPath);
  void copy(const agent::AgentSetupCopyableBlock& block);
  void updateCopyTitles();

  window::WorkspaceAgentIntegrationPageInputs inputs_;
  WorkspaceAgentIntegrationEnvironment environment_;
  std::shared_ptr<agent::AgentIntegrationModel> integration_;
  agent::AgentSetupPageState state_;
  qtbridge::PublishedSignal changes_;

  std::vector<WorkspacePageCard*> cards_;
  WorkspacePageSwitch* accessSwitch_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* helper_ = nullptr;
  QLabel* lastClient_ = nullptr;
  QButtonGroup* clients_ = nullptr;
  WorkspaceSupportButton* claudeSegment_ = nullptr;
  WorkspaceSupportButton* codexSegment_ = nullptr;
  QWidget* instructions_ = nullptr;
  QLabel* warning_ = nullptr;
  // What the instructions were built for.
  struct Shown {
    std::string client;
    std::optional<std::string> warning;
    std::string helperPath;
    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> shown_;
};

}  // namespace tessaloom::ui::shell
