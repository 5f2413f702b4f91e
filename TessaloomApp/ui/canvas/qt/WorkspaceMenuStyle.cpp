#include "TessaloomApp/ui/canvas/qt/WorkspaceMenuStyle.h"

namespace tessaloom::ui::canvas {

QString workspaceMenuStyleSheet() {
  return QStringLiteral(
      "QMenu { background: rgb(33, 40, 58); color: rgb(240, 241, 245); border: 1px solid rgba(255, 255, 255, 26);"
      " padding: 4px 0px; }"
      "QMenu::item { padding: 4px 28px 4px 20px; }"
      "QMenu::item:selected { background: rgb(106, 116, 181); }"
      "QMenu::item:disabled { color: rgb(128, 133, 148); }"
      "QMenu::separator { height: 1px; background: rgba(255, 255, 255, 26); margin: 4px 8px; }");
}

void styleWorkspaceMenu(QMenu& menu) { menu.setStyleSheet(workspaceMenuStyleSheet()); }

}  // namespace tessaloom::ui::canvas
