// The Settings page: five switches, each with its caption, divided from one another. The
// page keeps no values of its own: every switch reads and writes the window's preferences
// store, and the page reads them all again whenever it is shown, its window becomes active
// or the window asks it to (a change made elsewhere, such as by an AI client).
//
// Three switches write their key and let the window bring its model in step. The analytics
// switch stores its value first and then tells the window, whose analytics object takes
// the consent (and withdraws it when off). The switch that lets AI clients confirm their own
// prompts is kept with the AI-client integration's proof beside it, so that the integration
// (which reads it on every request) honours it at once; it shows what the integration will
// honour, which is off while AI clients have no access.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QWidget>
#include <array>
#include <memory>

#include "TessaloomApp/ui/shell/WorkspaceSettingsContent.h"
#include "TessaloomApp/ui/shell/qt/WorkspacePageFrame.h"
#include "TessaloomApp/ui/shell/qt/WorkspacePageSwitch.h"
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"

namespace tessaloom::agent {
class AIAccessTokenStore;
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
  // Where the AI-client confirmations switch lives, with the token that proves it; the
  // window's store and no proof without an AI-client integration.
  defaults::UserDefaultsStore* approvalsStore_;
  agent::AIAccessTokenStore* approvalsTokens_ = nullptr;
  std::array<WorkspacePageSwitch*, WorkspaceSettingsContent::switches.size()> switches_{};
  std::array<QLabel*, WorkspaceSettingsContent::switches.size()> captions_{};
};

}  // namespace tessaloom::ui::shell
