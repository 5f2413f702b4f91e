// The workspace window's full-window pages (Settings, Help & Support, Privacy, the Guide and
// AI Integration) and the host that shows the current one over the workspace.
//
// Each page shows its content in the frame every page shares (the way back, the title and
// the scrolling area); a page without content of its own yet shows the frame alone.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceToolbarButton.h"
#include "TessaloomApp/ui/pages/qt/WorkspaceAgentIntegrationView.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePrivacyView.h"
#include "TessaloomApp/ui/pages/qt/WorkspaceSettingsView.h"
#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"

namespace tessaloom::ui::window {

class WorkspaceDestinationPage final : public QWidget {
  Q_OBJECT
 public:
  // The page of `destination`, built from what `destinations` gives it now.
  WorkspaceDestinationPage(WorkspaceDestination destination, const WorkspaceDestinations& destinations,
                           QWidget* parent = nullptr);

  WorkspaceDestination destination() const { return destination_; }
  shell::WorkspacePageFrame& frame() const { return *frame_; }
  QLabel& titleLabel() const { return frame_->titleLabel(); }
  chrome::WorkspaceToolbarButton& returnButton() const { return frame_->returnButton(); }
  // The page's own view, when it is that page.
  shell::WorkspaceSettingsView* settingsView() const { return settings_; }
  shell::WorkspacePrivacyView* privacyView() const { return privacy_; }
  shell::WorkspaceAgentIntegrationView* agentIntegrationView() const { return agentIntegration_; }

  // Something the page shows may have changed elsewhere: it shows it again.
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  WorkspaceDestination destination_;
  // What fills the page, and the frame in it.
  QWidget* content_ = nullptr;
  shell::WorkspacePageFrame* frame_ = nullptr;
  shell::WorkspaceSettingsView* settings_ = nullptr;
  shell::WorkspacePrivacyView* privacy_ = nullptr;
  shell::WorkspaceAgentIntegrationView* agentIntegration_ = nullptr;
};

// Shows the page of the navigation state's destination over the workspace, fading pages in
// and out. The owner sizes it to cover the workspace and keeps it above; it takes no hits
// while no page shows.
class WorkspaceDestinationHost final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTransitionMilliseconds = 200;

  // `destinations` and its navigation state must outlive the host.
  explicit WorkspaceDestinationHost(WorkspaceDestinations& destinations, QWidget* parent = nullptr);

  // The page of the current destination; null while the workspace shows.
  WorkspaceDestinationPage* page() const { return page_; }
  // A page covers the workspace.
  bool coversWorkspace() const { return page_ != nullptr; }

  // Shows the navigation state's destination now instead of on the next turn.
  void refresh();
  // The shown page shows again what may have changed elsewhere.
  void refreshPage();

 Q_SIGNALS:
  // A page came to cover the workspace, or the workspace shows again. While covered the
  // owner keeps the workspace in place but invisible, out of reach of the pointer and of
  // assistive technology.
  void workspaceCoveredChanged(bool covered);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void present(WorkspaceDestination destination);
  // Fades `widget` from `from` to `to` opacity; `finished` runs at the end unless the
  // widget is gone.
  void fade(QWidget& widget, double from, double to, std::function<void()> finished);
  // Hidden, and so out of the pointer's way, while no page shows or fades.
  void updateVisibility();

  WorkspaceDestinations& destinations_;
  qtbridge::PublishedSignal changes_;
  QPointer<WorkspaceDestinationPage> page_;
  // Pages still fading out.
  int leaving_ = 0;
};

}  // namespace tessaloom::ui::window
