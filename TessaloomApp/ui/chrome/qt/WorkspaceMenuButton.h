// The workspace's in-window menu button: three pale lines in a 42 × 42 square that open the
// menu of settings pages, walkthrough replay, read details, snapshot clearing and recovery.
#pragma once

#include <QAbstractButton>
#include <QMenu>
#include <memory>

#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"

namespace tessaloom::ui::chrome {

class WorkspaceMenuButton final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit WorkspaceMenuButton(QWidget* parent = nullptr);

  // The window's latest actions; used by the next opening of the menu.
  void setActions(WorkspaceMenuActions actions);
  const WorkspaceMenuActions& actions() const { return actions_; }

  // The menu as it opens now, owned by the caller.
  std::unique_ptr<QMenu> makeMenu() const;

  bool isHovered() const { return isHovered_; }
  QSize sizeHint() const override { return {42, 42}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void openMenu();

  WorkspaceMenuActions actions_;
  bool isHovered_ = false;
};

}  // namespace tessaloom::ui::chrome
