/*
 * Builds a QMenu style sheet from the colour roles and sets it on a menu; the colours are read at
 * each call, so a styled menu keeps those it was given.
 */
#include "TessaloomApp/ui/canvas/qt/WorkspaceMenuStyle.h"

#include "TessaloomApp/ui/canvas/qt/QtColor.h"

namespace tessaloom::ui::canvas {

QString workspaceMenuStyleSheet() {
  // One arg call fills all five places, and %3 colours both border and separator.
  return QStringLiteral(
             "QMenu { background: %1; color: %2; border: 1px solid %3;"
             " padding: 4px 0px; }"
             "QMenu::item { padding: 4px 28px 4px 20px; }"
             "QMenu::item:selected { background: %4; }"
             "QMenu::item:disabled { color: %5; }"
             "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }")
      .arg(styleSheetColor(ColorRole::menuSurface), styleSheetColor(ColorRole::text),
           styleSheetColor(ColorRole::menuRule), styleSheetColor(ColorRole::selection),
           styleSheetColor(ColorRole::disabledMenuText));
}

void styleWorkspaceMenu(QMenu& menu) { menu.setStyleSheet(workspaceMenuStyleSheet()); }

}  // namespace tessaloom::ui::canvas
