#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "TessaloomApp/ui/chrome/ChromeColor.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"

namespace tessaloom::ui::chrome {

WorkspaceModalPanel::WorkspaceModalPanel(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, toQColor(WorkspaceDialogStyle::backgroundGradientTop));
  setPalette(palette);
}

int WorkspaceModalPanel::run(QWidget* window, double width, double height,
                             const std::function<QWidget*(WorkspaceModalPanel& panel)>& makeContent) {
  QWidget* parent = QApplication::activeWindow();
  if (!parent && window) parent = window->window();
  WorkspaceModalPanel panel(parent);
  const QSize size(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget* content = makeContent(panel);
  layout->addWidget(content);
  panel.setFixedSize(size);
  if (parent) {
    const QRect frame = parent->frameGeometry();
    panel.move(frame.center() - QPoint(size.width() / 2, size.height() / 2));
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    panel.move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
  }
  panel.isPresenting_ = true;
  content->setFocus();
  const int code = panel.exec();
  panel.isPresenting_ = false;
  return code == confirmed ? confirmed : cancelled;
}

void WorkspaceModalPanel::finish(int code) {
  if (!isPresenting_) return;
  isPresenting_ = false;
  done(code);
}

}  // namespace tessaloom::ui::chrome
