/*
 * Runs submitted jobs in queue order on threads that all loop in work(), sharing the queue and the
 * stop flag under one mutex.
 */
#include "platform/exec/ThreadPool.h"

#include <stdexcept>
#include <utility>

namespace tessaloom::exec {

ThreadPool::ThreadPool(size_t threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a thread between its check and its sleep cannot miss it.
    stopping_ = true;
  }
  available_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  available_.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      available_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Queued jobs are finished before a stopping pool lets its threads go.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so the job itself may call submit() without deadlocking.
    job();
  }
}

}  // namespace tessaloom::exec
