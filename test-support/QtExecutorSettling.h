// For Qt tests of widgets over a model on the manual executor: runs the executor and Qt's
// events together until a condition holds, moving the executor's clock on in 10 ms steps for
// the model's polls.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <functional>

#include "platform/exec/ManualExecutor.h"

namespace tessaloom::testing {

// False when `done` never holds within a minute of real time.
inline bool settleExecutorAndEvents(exec::ManualExecutor& executor, const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < limit) {
    for (int turn = 0; turn < 4; ++turn) {
      executor.runUntilIdle();
      QCoreApplication::processEvents();
    }
    if (done()) return true;
    executor.advance(std::chrono::milliseconds(10));
  }
  return done();
}

// A few turns of the executor and Qt's events, widgets deleted later included, with the
// executor's clock standing still.
inline void settleTurns(exec::ManualExecutor& executor) {
  for (int turn = 0; turn < 4; ++turn) {
    executor.runUntilIdle();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace tessaloom::testing
