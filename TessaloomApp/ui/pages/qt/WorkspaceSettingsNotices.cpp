/*
 * Brings two settings matters before the owner in modal panels. A failed save arrives in the
 * store's handler on whichever thread made the change; the handler raises a flag and queues a call
 * to the notice's own thread, which builds the message, presents it and lowers the flag once the
 * presenter returns. The approvals question works synchronously: it asks the integration whether
 * an answer is awaited, waits on the panel, and passes on a clear yes or no.
 */
#include "TessaloomApp/ui/pages/qt/WorkspaceSettingsNotices.h"

#include <QMetaObject>
#include <utility>

#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceConfirmationDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/shell/WorkspaceSettingsContent.h"

namespace tessaloom::ui::shell {

namespace {

// The view need not end in a null character, so its length goes along with the pointer.
QString noticeText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SettingsSaveFailureNotice::SettingsSaveFailureNotice(defaults::UserDefaultsStore& store,
                                                     std::optional<std::filesystem::path> folder,
                                                     std::function<QWidget*()> window, QObject* parent)
    : QObject(parent), store_(store), folder_(std::move(folder)) {
  // The window is asked for at each message, not once here, so the sheet attaches to whatever
  // window exists at that time, or to none.
  present_ = [window = std::move(window)](const QString& message) {
    using Content = WorkspaceSettingsContent::SaveFailure;
    chrome::WorkspaceModalPanel::runSheet(
        chrome::kWorkspaceDialogWidth, Content::height,
        [&message](chrome::WorkspaceModalPanel& panel) {
          return new chrome::WorkspaceMessageDialog(noticeText(Content::title), message, Content::height,
                                                    [&panel] { panel.finish(chrome::WorkspaceModalPanel::cancelled); });
        },
        window ? window() : nullptr);
  };
  // A change may fail on any thread and inside any handler: the message waits for the
  // event loop.
  store_.setSaveFailureHandler([this](const std::string&) {
    // exchange() returns the earlier value: the first failure gets false and queues the message, a
    // second one before the flag is lowered gets true and stops here.
    if (pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this] { failed(); }, Qt::QueuedConnection);
  });
}

// The handler holds a bare pointer to this object, so it must leave the store before the object is
// gone.
SettingsSaveFailureNotice::~SettingsSaveFailureNotice() { store_.setSaveFailureHandler({}); }

QString SettingsSaveFailureNotice::message() const {
  QString text = noticeText(WorkspaceSettingsContent::SaveFailure::message);
  if (folder_) text += QStringLiteral(" (") + QString::fromStdString(folder_->string()) + QStringLiteral(")");
  return text + QStringLiteral(".");
}

void SettingsSaveFailureNotice::failed() {
  // Lowered only after the presenter returns, so failures while the sheet is up are dropped, not
  // queued behind it.
  present_(message());
  pending_ = false;
}

void askToKeepLocalAIClientApprovals(agent::AgentIntegrationModel& integration, QWidget* window) {
  if (!integration.localAIClientApprovalsAwaitConfirmation()) return;
  using Content = WorkspaceSettingsContent::ApprovalsConfirmation;
  // The panel tells only confirmed from the rest: "Turn Off" is told apart from Escape here.
  bool turnOff = false;
  const int answer = chrome::WorkspaceModalPanel::run(
      chrome::kWorkspaceDialogWidth, Content::height,
      [&turnOff](chrome::WorkspaceModalPanel& panel) {
        return new chrome::WorkspaceConfirmationDialog(
            noticeText(Content::title), noticeText(Content::message), noticeText(Content::keep),
            noticeText(Content::turnOff), Content::height, [&turnOff, &panel](bool keep) {
              // Only a button sets this: "Turn Off" gives true, while Escape leaves the initial
              // false and so stores nothing.
              turnOff = !keep;
              panel.finish(keep ? chrome::WorkspaceModalPanel::confirmed : chrome::WorkspaceModalPanel::cancelled);
            });
      },
      window);
  if (answer == chrome::WorkspaceModalPanel::confirmed) {
    integration.confirmStoredLocalAIClientApprovals(true);
  } else if (turnOff) {
    integration.confirmStoredLocalAIClientApprovals(false);
  }
}

}  // namespace tessaloom::ui::shell
