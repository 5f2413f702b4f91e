// The workspace window's full-window pages (Settings, Help & Support, Privacy, the Guide and
// AI Integration) and the host that shows the current one over the workspace.
//
// Each page is, for now, its header alone on the workspace's background: the button back to
// the workspace and the page's title, over a thin rule.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"
#include "TessaloomApp/ui/window/qt/WorkspaceToolbarButton.h"

namespace tessaloom::ui::window {

class WorkspaceDestinationPage final : public QWidget {
  Q_OBJECT
 public:
  WorkspaceDestinationPage(WorkspaceDestination destination, const QString& title, std::function<void()> onReturn,
                           QWidget* parent = nullptr);

  WorkspaceDestination destination() const { return destination_; }
  QLabel& titleLabel() const { return *title_; }
  WorkspaceToolbarButton& returnButton() const { return *returnButton_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WorkspaceDestination destination_;
  QLabel* title_;
  WorkspaceToolbarButton* returnButton_;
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
