/*
 * Builds one row per entry of the settings content and ties each switch to the place its value
 * lives. A toggle by the owner runs store(), which writes the value, tells the window's callback
 * where there is one, and then refresh() reads all the values back. Reading and writing both
 * choose between the preferences store and the agent integration by the same test, so the
 * approvals switch never mixes the two.
 */
#include "TessaloomApp/ui/pages/qt/WorkspaceSettingsView.h"

#include <QEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::shell {

namespace {

// The enumerator's value is the slot in switches_ and captions_, so each must stay below the
// number of switches.
size_t indexOf(WorkspaceSettingsSwitch which) { return static_cast<size_t>(which); }

QString captionText(const WorkspaceSettingsSwitchContent& content, bool analyticsConfigured) {
  QString caption = pageString(content.caption);
  if (content.which == WorkspaceSettingsSwitch::shareAnonymousUsageAnalytics && !analyticsConfigured) {
    caption += pageString(WorkspaceSettingsContent::analyticsNotConfigured);
  }
  return caption;
}

}  // namespace

WorkspaceSettingsView::WorkspaceSettingsView(window::WorkspaceSettingsPageInputs inputs, QWidget* parent)
    : WorkspaceLivePage(parent), inputs_(std::move(inputs)) {
  if (inputs_.preferences != nullptr) {
    store_ = inputs_.preferences;
  } else {
    // A page without lent preferences still works, but its values live in memory and end with the
    // page.
    ownStore_ = std::make_unique<defaults::InMemoryUserDefaultsStore>();
    store_ = ownStore_.get();
  }
  // Gives null both when no integration was passed and when it is of another type; the approvals
  // switch then falls back to its plain key.
  approvalsIntegration_ = dynamic_cast<agent::AgentIntegrationModel*>(inputs_.agentIntegration);

  setAccessibleName(pageString(WorkspaceSettingsContent::title));
  WorkspacePageFrame* frame = makeFrame(pageString(WorkspaceSettingsContent::title), inputs_.onReturn);
  frame->setReturnHint(pageString(WorkspaceSettingsContent::returnHint));
  QVBoxLayout& card = frame->makeCard(QMargins(24, 24, 24, 0));
  QWidget* cardWidget = frame->card();
  for (const WorkspaceSettingsSwitchContent& content : WorkspaceSettingsContent::switches) {
    // A divider goes above each row but the first, so none trails the last.
    if (content.which != WorkspaceSettingsContent::switches.front().which) {
      card.addWidget(makePageDivider(cardWidget));
    }
    auto* group = new QVBoxLayout();
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(6);
    auto* toggle = new WorkspacePageSwitch(pageString(content.label), cardWidget);
    const QString caption = captionText(content, inputs_.analyticsConfigured);
    toggle->setAccessibleDescription(caption);
    QLabel* captionLabel =
        makePageText(caption, chrome::WorkspaceFont::regular12(), WorkspacePageFrame::secondaryTextColor(), cardWidget);
    group->addWidget(toggle);
    group->addWidget(captionLabel);
    card.addLayout(group);
    switches_[indexOf(content.which)] = toggle;
    captions_[indexOf(content.which)] = captionLabel;
    // Connected before the first refresh(), which is harmless because refresh() blocks the
    // switch's signals while it sets them.
    connect(toggle, &QCheckBox::toggled, this, [this, which = content.which](bool on) { store(which, on); });
  }
  refresh();
}

WorkspaceSettingsView::~WorkspaceSettingsView() = default;

WorkspacePageSwitch& WorkspaceSettingsView::switchOf(WorkspaceSettingsSwitch which) const {
  return *switches_[indexOf(which)];
}

QLabel& WorkspaceSettingsView::captionOf(WorkspaceSettingsSwitch which) const { return *captions_[indexOf(which)]; }

bool WorkspaceSettingsView::storedValue(WorkspaceSettingsSwitch which) const {
  const WorkspaceSettingsSwitchContent& content = WorkspaceSettingsContent::of(which);
  if (which == WorkspaceSettingsSwitch::allowLocalAIClientApprovals && approvalsIntegration_ != nullptr) {
    // On only once it counts: a stored "on" the owner has not kept in this launch shows off.
    return approvalsIntegration_->localAIClientApprovalsAllowed();
  }
  return store_->boolValue(std::string(content.key), content.defaultValue);
}

void WorkspaceSettingsView::store(WorkspaceSettingsSwitch which, bool value) {
  const std::string key(WorkspaceSettingsContent::of(which).key);
  switch (which) {
    case WorkspaceSettingsSwitch::showOptimizationPanel:
    case WorkspaceSettingsSwitch::keepDockAppsUnchanged:
    case WorkspaceSettingsSwitch::pageOrderMinimizesSwipes:
      store_->setBool(key, value);
      // Called after the write, so a listener that reads the store finds the new value.
      if (inputs_.onPreferencesChanged) inputs_.onPreferencesChanged();
      break;
    case WorkspaceSettingsSwitch::shareAnonymousUsageAnalytics:
      store_->setBool(key, value);
      if (inputs_.onAnalyticsPreferenceChange) inputs_.onAnalyticsPreferenceChange(value);
      break;
    case WorkspaceSettingsSwitch::allowLocalAIClientApprovals:
      if (approvalsIntegration_ != nullptr) {
        // The owner's own choice in the window: on counts at once.
        approvalsIntegration_->setLocalAIClientApprovals(value);
      } else {
        store_->setBool(key, value);
      }
      break;
  }
  // What the switch shows is what is stored and honoured now.
  refresh();
}

void WorkspaceSettingsView::refresh() {
  for (const WorkspaceSettingsSwitchContent& content : WorkspaceSettingsContent::switches) {
    WorkspacePageSwitch& toggle = switchOf(content.which);
    // Without the blocker, setChecked() would emit toggled for each changed value, and store()
    // would write it again and run the window's callbacks as if the owner had clicked.
    const QSignalBlocker blocker(&toggle);
    toggle.setChecked(storedValue(content.which));
  }
}

}  // namespace tessaloom::ui::shell
