// The application as the program makes it, in the test's own process: the same process
// set-up and the same TessaloomApplication (model, settings, agent integration, walkthrough
// host, menu bar, zoom commands, sheets), launched and on screen, with the test's event loop
// as its own (ending it only records the status). The steps are a hand's: clicks and keys
// delivered to the window the widget lies in, so what is modal keeps them away.
//
// It needs the QApplication. Each wait turns the event loop, deferred deletions included, so
// what a click tears down is gone before the next step.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "TessaloomApp/ui/app/qt/TessaloomApplication.h"

namespace tessaloom::testing {

class RunningApplication {
 public:
  // Launches the application with `options` and waits for its window on screen and active;
  // throws std::runtime_error when it does not launch or show.
  explicit RunningApplication(ui::shell::TessaloomApplicationOptions options);
  // Ends the application as the program's end does, and lets what it posted run out.
  ~RunningApplication();

  RunningApplication(const RunningApplication&) = delete;
  RunningApplication& operator=(const RunningApplication&) = delete;

  ui::shell::TessaloomApplication& application() const { return *application_; }
  // The status the application ended its event loop with, once it did.
  const std::optional<int>& endedWith() const { return endedWith_; }

  // Turns the event loop until `done` holds; false when `limit` passes first.
  static bool waitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(60000));
  // A few turns of the event loop: posted events, deferred deletions and the next-turn work
  // they post.
  static void settle();
  // A left click at the centre of `widget`, delivered to its window.
  static void click(QWidget& widget);
  // A key pressed and released in the active window (else the main window), as typed.
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;
  // Makes the main window the active one, as the window system does when a sheet over it
  // closes (the offscreen platform leaves no window active then).
  void activate() const;
  // The main window into `folder`/`name`.
  void screenshot(const QString& folder, const QString& name) const;

 private:
  std::unique_ptr<ui::shell::TessaloomApplication> application_;
  std::optional<int> endedWith_;
};

}  // namespace tessaloom::testing
