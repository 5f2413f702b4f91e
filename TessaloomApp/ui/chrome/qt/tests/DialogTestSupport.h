// What the dialog tests share: saving what a widget shows into the screenshot folder, and
// acting on the modal panel once its nested run has started.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"

namespace tessaloom::ui::chrome::testing {

inline std::string text(const QString& value) { return value.toStdString(); }

// Lets the posted layout passes run first, as the event loop would before the next frame.
inline void screenshot(QWidget& widget, const char* name) {
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(widget.grab().toImage().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
}

// The modal panel on screen, if one is: a window of its own or a sheet inside one.
inline WorkspaceModalPanel* shownModalPanel() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* panel = qobject_cast<WorkspaceModalPanel*>(widget);
    if (panel && panel->isVisible()) return panel;
    for (WorkspaceModalPanel* sheet : widget->findChildren<WorkspaceModalPanel*>()) {
      if (sheet->isVisible()) return sheet;
    }
  }
  return nullptr;
}

// Once a modal panel shows and its first layout has settled (the turn after it shows),
// does `act` to its dialog of type `Dialog` (or closes the panel when there is none, so the
// run always ends).
template <typename Dialog>
void whenPanelShows(std::function<void(Dialog&, WorkspaceModalPanel&)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    QTimer::singleShot(0, [act] {
      WorkspaceModalPanel* panel = shownModalPanel();
      if (!panel) {
        ADD_FAILURE() << "no modal panel shows";
        return;
      }
      auto* dialog = panel->findChild<Dialog*>();
      if (!dialog) {
        ADD_FAILURE() << "the modal panel holds another dialog";
        panel->close();
        return;
      }
      act(*dialog, *panel);
    });
  });
}

}  // namespace tessaloom::ui::chrome::testing
