/*
 * Runs the real application inside a test and drives it through Qt's test input. Construction goes
 * from process set-up to launch, exposure and activation, and fails with an exception if one of
 * these steps does not succeed. Input steps end by settling the event loop, so the next step sees
 * their effects.
 */
#include "test-support/RunningApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <stdexcept>
#include <utility>

namespace tessaloom::testing {

RunningApplication::RunningApplication(ui::shell::TessaloomApplicationOptions options) {
  ui::shell::setUpTessaloomProcess();
  application_ = std::make_unique<ui::shell::TessaloomApplication>(std::move(options));
  // Set before launch, so that a request to end during start-up is recorded too and does not stop
  // the test's loop.
  application_->endEventLoop = [this](int status) { endedWith_ = status; };
  if (!application_->launch()) throw std::runtime_error("the application did not launch");
  if (!QTest::qWaitForWindowExposed(&application_->mainWindow())) throw std::runtime_error("the window did not show");
  activate();
  settle();
}

RunningApplication::~RunningApplication() {
  // The application goes first, and the loop is turned afterwards to deliver the deletions it
  // posted. The quit setting is process-wide, so it is put back to Qt's default for the next test.
  application_.reset();
  settle();
  QGuiApplication::setQuitOnLastWindowClosed(true);
}

bool RunningApplication::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const bool held = QTest::qWaitFor(done, static_cast<int>(limit.count()));
  settle();
  return held;
}

void RunningApplication::settle() {
  for (int turn = 0; turn < 4; ++turn) {
    QCoreApplication::processEvents();
    // Qt holds back deferred deletions when processEvents is called from the level that posted
    // them, so they are sent explicitly, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void RunningApplication::click(QWidget& widget) {
  QWidget* window = widget.window();
  // The window's own coordinates are needed because the event goes to the window, not to the
  // widget.
  const QPoint at = widget.mapTo(window, widget.rect().center());
  QTest::mouseMove(window->windowHandle(), at);
  settle();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
  settle();
}

void RunningApplication::key(int key, Qt::KeyboardModifiers modifiers) const {
  // An open sheet can be the active window and then gets the key.
  QWidget* window = QApplication::activeWindow();
  if (window == nullptr) window = &application_->mainWindow();
  // Through the window system, so shortcuts and the focus widget see it as a typed key.
  QTest::keyClick(window->windowHandle(), static_cast<Qt::Key>(key), modifiers);
  settle();
}

void RunningApplication::activate() const {
  application_->mainWindow().activateWindow();
  if (!QTest::qWaitForWindowActive(&application_->mainWindow()))
    throw std::runtime_error("the window did not become active");
}

void RunningApplication::screenshot(const QString& folder, const QString& name) const {
  settle();
  QDir().mkpath(folder);
  application_->mainWindow().grab().save(folder + QStringLiteral("/") + name);
}

}  // namespace tessaloom::testing
