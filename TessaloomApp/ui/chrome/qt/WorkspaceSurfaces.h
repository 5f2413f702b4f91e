// The workspace's two painted surfaces: the background behind everything and the foreground
// under the pages, the App Bank and the analysis panel. The foreground's gradient spans the
// window, so each surface shows its slice of one continuous sheet.
#pragma once

#include <QColor>
#include <QPainterPath>

class QPainter;
class QWidget;

namespace tessaloom::ui::chrome {

// The window colour behind the workspace, and the workspace's own background.
inline QColor workspaceWindowColor() { return QColor(27, 34, 50); }
inline QColor workspaceBackgroundColor() { return QColor(58, 62, 92); }

// Fills `shape` (in `widget`'s coordinates) with the foreground gradient of `widget`'s window.
void paintWorkspaceForeground(QPainter& painter, const QWidget& widget, const QPainterPath& shape);

// A rounded panel of the foreground (radius 18) rimmed by a 1-point white border at 8 %, as
// the App Bank area and the analysis panel sit on.
void paintWorkspaceForegroundPanel(QPainter& painter, const QWidget& widget, const QRectF& frame);

}  // namespace tessaloom::ui::chrome
