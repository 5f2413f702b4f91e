// The workspace's in-window menu button: three pale lines in a 42 × 42 square that open the
// menu of About, the settings pages, walkthrough replay, read details, snapshot clearing,
// recovery and the update check.
#pragma once

#include <QAbstractButton>
#include <QMenu>
#include <memory>
#include <vector>

#include "TessaloomApp/ui/chrome/WorkspaceMenuContent.h"

namespace tessaloom::ui::chrome {

class WorkspaceMenuButton final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit WorkspaceMenuButton(QWidget* parent = nullptr);

  // The window's latest actions; used by the next opening of the menu.
  void setActions(WorkspaceMenuActions actions);
  const WorkspaceMenuActions& actions() const { return actions_; }

  // Where About and the update messages show; by default the application's modal panels
  // over this button's window.
  void setPanels(WorkspaceMenuPanels panels);
  // The application's modal panels over `window`.
  static WorkspaceMenuPanels applicationPanels(QWidget* window);
  // `title` as the text of a menu action: an ampersand shows as itself rather than marking
  // the next letter as the item's key.
  static QString actionText(const std::string& title);
  // Adds `items` to `menu` as actions, dividers and shortcuts, each action calling its
  // item's closure.
  static void addItems(QMenu& menu, const std::vector<WorkspaceMenuItem>& items);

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
  // Empty closures: the application's panels.
  WorkspaceMenuPanels panels_;
  bool isHovered_ = false;
};

}  // namespace tessaloom::ui::chrome
