// The Settings page: five switches, each with its caption, divided from one another. The
// page keeps no values of its own: every switch reads and writes the window's preferences
// store, and the page reads them all again whenever it is shown, its window becomes active
// or the window asks it to (a change made elsewhere, such as by an AI client).
//
// Three switches write their key and let the window bring its model in step. The analytics
// switch stores its value first and then tells the window, whose analytics object takes
// the consent (and withdraws it when off). The switch that lets AI clients confirm their own
// prompts goes through the AI-client integration, which reads it on every request: turned
// on here it counts at once, and it shows what the integration honours now, so a stored
// "on" that the owner has not kept in this launch shows off (turning it on keeps it).
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QWidget>
#include <array>
#include <memory>

#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageSwitch.h"
#include "TessaloomApp/ui/shell/WorkspaceSettingsContent.h"
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"

namespace tessaloom::agent {
class AgentIntegrationModel;
}

namespace tessaloom::ui::shell {

class WorkspaceSettingsView final : public WorkspaceLivePage {
  Q_OBJECT
 public:
  explicit WorkspaceSettingsView(window::WorkspaceSettingsPageInputs inputs, QWidget* parent = nullptr);
  ~WorkspaceSettingsView() override;

  WorkspacePageSwitch& switchOf(WorkspaceSettingsSwitch which) const;
  QLabel& captionOf(WorkspaceSettingsSwitch which) const;

  // Shows every stored value again.
  void refresh() override;

 private:
  bool storedValue(WorkspaceSettingsSwitch which) const;
  void store(WorkspaceSettingsSwitch which, bool value);

  window::WorkspaceSettingsPageInputs inputs_;
  // The page's own store when the window lends none.
  std::unique_ptr<defaults::UserDefaultsStore> ownStore_;
  defaults::UserDefaultsStore* store_;
  // The integration the AI-client confirmations switch goes through; without one the
  // switch is a plain key of the window's store.
  agent::AgentIntegrationModel* approvalsIntegration_ = nullptr;
  std::array<WorkspacePageSwitch*, WorkspaceSettingsContent::switches.size()> switches_{};
  std::array<QLabel*, WorkspaceSettingsContent::switches.size()> captions_{};
};

}  // namespace tessaloom::ui::shell
