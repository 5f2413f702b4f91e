/*
 * Draws a small button and, on each click, builds a fresh menu from the stored actions and panels,
 * shows it below the button and destroys it once it closes. Since no menu is kept, a change
 * through the setters takes effect at the next opening and does not alter a menu already showing.
 * Hover is tracked through the enter and leave events and affects only the painting.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceMenuButton.h"

#include <QAction>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"

#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/canvas/qt/WorkspaceMenuStyle.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"

namespace tessaloom::ui::chrome {

WorkspaceMenuButton::WorkspaceMenuButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(42, 42);
  // A click must not take the keyboard focus from the widget that has it.
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(QStringLiteral("Menu"));
  setAccessibleDescription(QStringLiteral("Open Settings, Help & Support and other app actions."));
  connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

void WorkspaceMenuButton::setActions(WorkspaceMenuActions actions) { actions_ = std::move(actions); }

void WorkspaceMenuButton::setPanels(WorkspaceMenuPanels panels) { panels_ = std::move(panels); }

WorkspaceMenuPanels WorkspaceMenuButton::applicationPanels(QWidget* window) {
  // The closures may outlive the window, so they hold a pointer that turns null when it is
  // destroyed; the panel code then looks for another window to centre on.
  QPointer<QWidget> parent(window);
  return {[parent] { WorkspaceModalPanel::runAboutDialog(parent.data()); },
          [parent](const std::string& message) {
            WorkspaceModalPanel::presentUpdateMessage(QString::fromStdString(message), parent.data());
          }};
}

QString WorkspaceMenuButton::actionText(const std::string& title) {
  // "Help & Support" becomes "Help && Support", which Qt shows with a single ampersand.
  return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void WorkspaceMenuButton::addItems(QMenu& menu, const std::vector<WorkspaceMenuItem>& items) {
  for (const WorkspaceMenuItem& item : items) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(actionText(item.title));
    action->setEnabled(item.enabled);
    if (!item.identifier.empty()) action->setObjectName(QString::fromStdString(item.identifier));
    if (!item.shortcut.empty()) action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
    if (!item.help.empty()) {
      action->setToolTip(QString::fromStdString(item.help));
      action->setStatusTip(QString::fromStdString(item.help));
    }
    // The closure is copied because the items may be a temporary, as in makeMenu(). With the
    // action as context, the connection ends when the action goes.
    QObject::connect(action, &QAction::triggered, action, [run = item.action] {
      if (run) run();
    });
  }
  // QMenu does not show its actions' tool tips unless this is set.
  menu.setToolTipsVisible(true);
}

std::unique_ptr<QMenu> WorkspaceMenuButton::makeMenu() const {
  auto menu = std::make_unique<QMenu>();
  canvas::styleWorkspaceMenu(*menu);
  // Start from the defaults and replace each closure on its own, so setting just one of the two
  // panels leaves the other at its default.
  WorkspaceMenuPanels panels = applicationPanels(window());
  if (panels_.runAbout) panels.runAbout = panels_.runAbout;
  if (panels_.presentUpdateMessage) panels.presentUpdateMessage = panels_.presentUpdateMessage;
  addItems(*menu, workspaceMenuItems(actions_, panels));
  return menu;
}

void WorkspaceMenuButton::openMenu() {
  std::unique_ptr<QMenu> menu = makeMenu();
  menu->exec(mapToGlobal(QPoint(0, height())));
}

void WorkspaceMenuButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isHovered_) {
    painter.fillPath(canvas::roundedRectPath(QRectF(rect()), 12), canvas::toQColor(canvas::ColorRole::menuButtonDown));
  }
  // Three horizontal lines, 19 points wide, centred.
  QPen pen(canvas::toQColor(canvas::ColorRole::text), 2.2, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const double centreX = width() / 2.0;
  const double centreY = height() / 2.0;
  // In the 42-pixel square the centre is 21, so the lines lie at y 15, 21 and 27 and run from x
  // 11.5 to 30.5; the round caps add 1.1 at each end.
  for (int line = -1; line <= 1; ++line) {
    const double y = centreY + line * 6.0;
    painter.drawLine(QPointF(centreX - 9.5, y), QPointF(centreX + 9.5, y));
  }
}

void WorkspaceMenuButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  isHovered_ = true;
  update();
}

void WorkspaceMenuButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  isHovered_ = false;
  update();
}

}  // namespace tessaloom::ui::chrome
