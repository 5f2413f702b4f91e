// The look of the application's menus in the window's dark colours: the menu bar's menus, the
// window's menu button, and the context menus of the canvas, the top bar and the name fields.
// Qt draws a menu in the platform's light style unless told otherwise.
#pragma once

#include <QMenu>
#include <QString>

namespace tessaloom::ui::canvas {

// The style sheet rules of a menu (QMenu and its items, separators and disabled items).
QString workspaceMenuStyleSheet();

// Gives `menu` the workspace's menu look.
void styleWorkspaceMenu(QMenu& menu);

}  // namespace tessaloom::ui::canvas
