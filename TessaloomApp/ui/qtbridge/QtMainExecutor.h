// The application's main executor: closures run on the Qt GUI thread, in the order posted;
// delayed closures run from Qt timers once their delay has passed on the steady clock.
#pragma once

#include <QObject>
#include <functional>

#include "platform/exec/Clock.h"
#include "platform/exec/MainExecutor.h"

namespace tessaloom::ui::qtbridge {

class QtMainExecutor final : public exec::MainExecutor {
 public:
  // Must be made on the GUI thread, after the QApplication.
  QtMainExecutor();
  ~QtMainExecutor() override;

  void post(std::function<void()> work) override;
  void postAfter(exec::Clock::duration delay, std::function<void()> work) override;
  const exec::Clock& clock() const override { return clock_; }

 private:
  exec::SteadyClock clock_;
  // Lives on the GUI thread; queued calls to it run there.
  QObject* context_;
};

}  // namespace tessaloom::ui::qtbridge
