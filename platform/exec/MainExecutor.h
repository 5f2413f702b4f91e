// The one thread that owns the application's observable state. Work for it is posted as
// closures; each runs alone, in the order posted (delayed work when it falls due).
#pragma once

#include <functional>

#include "platform/exec/Clock.h"

namespace tessaloom::exec {

class MainExecutor {
 public:
  virtual ~MainExecutor() = default;

  // Queues `work` to run on the main thread. Callable from any thread.
  virtual void post(std::function<void()> work) = 0;
  // Queues `work` to run once `delay` has passed on clock(). Callable from any thread.
  virtual void postAfter(Clock::duration delay, std::function<void()> work) = 0;
  // The clock delays are measured on.
  virtual const Clock& clock() const = 0;
};

}  // namespace tessaloom::exec
