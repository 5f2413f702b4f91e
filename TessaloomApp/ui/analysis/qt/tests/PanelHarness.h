// An analysis panel over a real workspace model, in a window of its own, for the panel's
// tests: the model runs on the harness's manual executor and its pool, and the panel is
// shown, active and drawn.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TessaloomApp/ui/analysis/qt/AnalysisPanel.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::analysis {

class PanelHarness {
 public:
  // `makeModel` builds the model from the harness (it may change its dependencies).
  explicit PanelHarness(
      const std::function<std::shared_ptr<workspace::WorkspaceModel>(testing::WorkspaceHarness&)>& makeModel,
      QSize size = {340, 580}) {
    model = makeModel(harness);
    window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(58, 62, 92));
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    panel = new AnalysisPanel(model, harness.executor, window.get());
    layout->addWidget(panel);
    // Inside the offscreen screen (800 × 600), so that bubbles find room below their buttons.
    window->move(0, 0);
    window->resize(size);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settle();
  }

  ~PanelHarness() {
    window.reset();
    settle();
  }

  // Lets the model's queued work, the panel's refreshes and Qt's events run out.
  void settle() {
    for (int turn = 0; turn < 4; ++turn) {
      harness.executor.runUntilIdle();
      QCoreApplication::processEvents();
    }
  }

  // Settles until `done` holds, waiting in real time for work on the pool. The limit (60 s)
  // only ends a hang: a loaded machine may be slow, and a test must not fail for that.
  bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      settle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void click(QAbstractButton& button) {
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    settle();
  }

  // The window with every floating window of this application that lies over it (sheets,
  // bubbles) drawn in its place.
  QImage grab() const {
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    for (QWidget* floating : QApplication::topLevelWidgets()) {
      if (floating == window.get() || !floating->isVisible()) continue;
      const QPoint at = floating->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
      painter.drawImage(at, floating->grab().toImage());
    }
    return image;
  }

  void screenshot(const char* name) const {
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
  }

  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model;
  std::unique_ptr<QWidget> window;
  AnalysisPanel* panel = nullptr;
};

// The texts of labels, in order.
inline std::vector<std::string> texts(const std::vector<QLabel*>& labels) {
  std::vector<std::string> result;
  for (const QLabel* label : labels) result.push_back(label->text().toStdString());
  return result;
}

}  // namespace tessaloom::ui::analysis
