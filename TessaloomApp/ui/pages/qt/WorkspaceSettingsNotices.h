// What the application tells the owner about its settings outside the Settings page:
//
// - SettingsSaveFailureNotice: a change that could not be saved (a full disk, a settings
//   folder that cannot be written, a link in the file's place). The store keeps the
//   earlier value, which the Settings page then shows; the notice says why, in a sheet of
//   the application's window, one at a time.
// - askToKeepLocalAIClientApprovals: "AI clients may confirm their own prompts" found on at
//   launch counts only once the owner keeps it in this panel, which no MCP call can answer.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/defaults/UserDefaultsStore.h"

class QWidget;

namespace tessaloom::agent {
class AgentIntegrationModel;
}

namespace tessaloom::ui::shell {

class SettingsSaveFailureNotice final : public QObject {
  Q_OBJECT
 public:
  // Shows one message and returns once the owner has closed it.
  using Presenter = std::function<void(const QString& message)>;

  // Watches `store` (whose file lies in `folder`) for as long as the notice lives; the
  // message is a sheet of `window`. The store must outlive the notice.
  SettingsSaveFailureNotice(defaults::UserDefaultsStore& store, std::optional<std::filesystem::path> folder,
                            std::function<QWidget*()> window, QObject* parent = nullptr);
  ~SettingsSaveFailureNotice() override;

  // The message the owner reads.
  QString message() const;
  // Tests replace the message sheet.
  void setPresenter(Presenter presenter) { present_ = std::move(presenter); }

 private:
  void failed();

  defaults::UserDefaultsStore& store_;
  std::optional<std::filesystem::path> folder_;
  Presenter present_;
  // A message is up or about to be: later failures add none.
  std::atomic<bool> pending_ = false;
};

// When the integration's approvals setting awaits the owner's confirmation, asks in a panel
// over `window`: "Keep On" makes it count for this launch, "Turn Off" stores it off, and
// closing the panel otherwise leaves it stored but not counted. Nothing otherwise.
void askToKeepLocalAIClientApprovals(agent::AgentIntegrationModel& integration, QWidget* window = nullptr);

}  // namespace tessaloom::ui::shell
