/*
 * Translates each described item into a QAction of a styled menu.
 */
#include "TessaloomApp/ui/canvas/qt/ContextMenuBuilder.h"

#include <QAction>

#include "TessaloomApp/ui/canvas/qt/WorkspaceMenuStyle.h"

namespace tessaloom::ui::canvas {

// The caller owns the result even when a parent is given, so it must destroy or release the menu
// before the parent goes.
std::unique_ptr<QMenu> buildContextMenu(const ContextMenuDescription& description, QWidget* parent) {
  auto menu = std::make_unique<QMenu>(parent);
  styleWorkspaceMenu(*menu);
  menu->setToolTipsVisible(true);
  for (const auto& item : description.items) {
    // Titles are shown as they are: an ampersand is not a mnemonic marker here.
    QString title = QString::fromStdString(item.title);
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = menu->addAction(title);
    action->setEnabled(item.enabled);
    if (item.toolTip) action->setToolTip(QString::fromStdString(*item.toolTip));
    // The callback is copied into the connection, so the description need not outlive the menu; an
    // empty callback does nothing.
    QObject::connect(action, &QAction::triggered, action, [run = item.action] {
      if (run) run();
    });
  }
  return menu;
}

}  // namespace tessaloom::ui::canvas
