// A fixed set of threads for blocking work (child processes, sockets, file trees), kept off
// the main executor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaloom::exec {

class ThreadPool {
 public:
  // At least one thread.
  explicit ThreadPool(size_t threads);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Finishes every job already submitted, then joins the threads.
  ~ThreadPool();

  // Queues `job` for the next free thread. A job must not throw. Callable from any thread,
  // jobs of this pool included.
  void submit(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable available_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tessaloom::exec
