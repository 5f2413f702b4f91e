// The handle the model keeps of one of its long operations: it can stop the operation and
// tell whether it has ended.
#pragma once

#include <memory>
#include <stop_token>

namespace tessaloom::workspace {

class TaskHandle {
 public:
  TaskHandle() : state_(std::make_shared<State>()) {}

  // Asks the operation to stop; it ends at its next stop check.
  void cancel() const { state_->stop.request_stop(); }
  bool isCancelled() const { return state_->stop.stop_requested(); }
  std::stop_token stopToken() const { return state_->stop.get_token(); }

  // Set by the operation's end.
  bool hasEnded() const { return state_->ended; }
  void markEnded() const { state_->ended = true; }

  bool operator==(const TaskHandle& other) const { return state_ == other.state_; }

 private:
  struct State {
    std::stop_source stop;
    bool ended = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tessaloom::workspace
