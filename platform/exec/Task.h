// Task<T>: a lazy coroutine for the main executor. It starts only when awaited by another
// task or handed to spawn(); the awaited task runs with its awaiter's executor and stop
// token. Inside a task:
//   co_await child                 runs the child task, gives its value or rethrows its error
//   co_await onPool(pool, fn)      runs fn(stop token) on the pool, resumes on the executor
//                                  (fn a named object; see onPool)
//   co_await onDedicatedThread(fn) the same on a new thread of its own
//   co_await sleepFor(delay)       waits on the executor's clock; throws Cancelled on a stop
//   co_await currentStopToken()    the task's stop token
// Every resumption after a suspension happens on the main executor, so a task's own code
// always runs there.
#pragma once

#include <atomic>
#include <concepts>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/exec/Cancellation.h"
#include "platform/exec/Clock.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::exec {

// The end of a task: its value, or the error it ended with.
template <typename T>
class Result {
 public:
  static Result success(T value) {
    Result result;
    result.value_.emplace(std::move(value));
    return result;
  }
  static Result failure(std::exception_ptr error) {
    Result result;
    result.error_ = std::move(error);
    return result;
  }

  bool ok() const noexcept { return !error_; }
  // None for a value.
  const std::exception_ptr& error() const noexcept { return error_; }
  // The value; rethrows the error instead when there is one.
  T& value() & {
    rethrowError();
    return *value_;
  }
  const T& value() const& {
    rethrowError();
    return *value_;
  }
  T&& value() && {
    rethrowError();
    return std::move(*value_);
  }

 private:
  Result() = default;
  void rethrowError() const {
    if (error_) std::rethrow_exception(error_);
  }

  std::optional<T> value_;
  std::exception_ptr error_;
};

template <>
class Result<void> {
 public:
  static Result success() { return Result(); }
  static Result failure(std::exception_ptr error) {
    Result result;
    result.error_ = std::move(error);
    return result;
  }

  bool ok() const noexcept { return !error_; }
  const std::exception_ptr& error() const noexcept { return error_; }
  // Rethrows the error when there is one.
  void value() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  Result() = default;
  std::exception_ptr error_;
};

template <typename T>
class Task;

namespace detail {

// What every coroutine of this layer knows: where it resumes, its stop token, and who
// awaits it.
struct PromiseBase {
  MainExecutor* executor = nullptr;
  std::stop_token stopToken;
  std::coroutine_handle<> continuation;
};

template <typename P>
concept ExecPromise = std::derived_from<P, PromiseBase>;

template <typename T>
struct TaskPromiseStorage : PromiseBase {
  std::optional<T> value;
  std::exception_ptr error;
  void return_value(T result) { value.emplace(std::move(result)); }
};

template <>
struct TaskPromiseStorage<void> : PromiseBase {
  std::exception_ptr error;
  void return_void() noexcept {}
};

template <typename T>
struct TaskPromise : TaskPromiseStorage<T> {
  Task<T> get_return_object() noexcept;
  std::suspend_always initial_suspend() noexcept { return {}; }

  // A finished task hands control straight back to the task awaiting it.
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<TaskPromise> self) noexcept {
      return self.promise().continuation;
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { this->error = std::current_exception(); }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { destroy(); }

  // A task is awaited at most once.
  class Awaiter {
   public:
    explicit Awaiter(std::coroutine_handle<promise_type> child) noexcept : child_(child) {}
    bool await_ready() const noexcept { return false; }
    template <detail::ExecPromise P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      detail::PromiseBase& awaiting = parent.promise();
      promise_type& child = child_.promise();
      child.executor = awaiting.executor;
      child.stopToken = awaiting.stopToken;
      child.continuation = parent;
      return child_;
    }
    T await_resume() {
      promise_type& child = child_.promise();
      if (child.error) std::rethrow_exception(child.error);
      if constexpr (!std::is_void_v<T>) return std::move(*child.value);
    }

   private:
    std::coroutine_handle<promise_type> child_;
  };
  Awaiter operator co_await() && noexcept { return Awaiter(handle_); }
  Awaiter operator co_await() & noexcept { return Awaiter(handle_); }

 private:
  friend struct detail::TaskPromise<T>;
  explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
  void destroy() noexcept {
    if (handle_) handle_.destroy();
    handle_ = {};
  }

  std::coroutine_handle<promise_type> handle_;
};

template <typename T>
Task<T> detail::TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}

namespace detail {

// The top of a spawned task: runs it, reports its end, and frees itself.
struct DetachedPromise;
struct Detached {
  using promise_type = DetachedPromise;
  std::coroutine_handle<DetachedPromise> handle;
};
struct DetachedPromise : PromiseBase {
  Detached get_return_object() noexcept { return {std::coroutine_handle<DetachedPromise>::from_promise(*this)}; }
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  // The body catches everything; only a throwing result callback gets here.
  void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T>
Detached runDetached(Task<T> task, std::function<void(Result<T>)> done) {
  std::optional<Result<T>> result;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      result.emplace(Result<T>::success());
    } else {
      // Awaited on a statement of its own: gcc 12 destroys a value awaited inside a call's
      // arguments before the call takes it (scripts/check-coroutine-awaits).
      T value = co_await std::move(task);
      result.emplace(Result<T>::success(std::move(value)));
    }
  } catch (...) {
    result.emplace(Result<T>::failure(std::current_exception()));
  }
  if (done) done(std::move(*result));
}

class CurrentStopTokenAwaiter {
 public:
  bool await_ready() const noexcept { return false; }
  template <ExecPromise P>
  bool await_suspend(std::coroutine_handle<P> awaiting) noexcept {
    token_ = awaiting.promise().stopToken;
    return false;
  }
  std::stop_token await_resume() noexcept { return std::move(token_); }

 private:
  std::stop_token token_;
};

class SleepAwaiter {
 public:
  explicit SleepAwaiter(Clock::duration delay) : delay_(delay), state_(std::make_shared<State>()) {}
  bool await_ready() const noexcept { return false; }
  template <ExecPromise P>
  bool await_suspend(std::coroutine_handle<P> awaiting) {
    PromiseBase& promise = awaiting.promise();
    if (promise.stopToken.stop_requested()) {
      state_->cancelled = true;
      return false;
    }
    state_->handle = awaiting;
    MainExecutor* executor = promise.executor;
    // Whichever comes first, the delay or a stop, resumes the task; the other does nothing.
    executor->postAfter(delay_, [state = state_] {
      if (!state->settled.exchange(true)) state->handle.resume();
    });
    onStop_.emplace(promise.stopToken, [state = state_, executor] {
      if (!state->settled.exchange(true)) {
        state->cancelled = true;
        executor->post([state] { state->handle.resume(); });
      }
    });
    return true;
  }
  void await_resume() {
    onStop_.reset();
    if (state_->cancelled) throw Cancelled();
  }

 private:
  struct State {
    std::atomic<bool> settled{false};
    bool cancelled = false;
    std::coroutine_handle<> handle;
  };

  Clock::duration delay_;
  std::shared_ptr<State> state_;
  std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

// Holds the function by reference: it is a named object of the awaiting task, alive until
// the task resumes.
template <typename F>
class OnPoolAwaiter {
 public:
  using Value = std::invoke_result_t<F&, std::stop_token>;
  static_assert(!std::is_reference_v<Value>, "a pool function returns a value");

  OnPoolAwaiter(ThreadPool& pool, F& function) noexcept : pool_(pool), function_(function) {}
  bool await_ready() const noexcept { return false; }
  template <ExecPromise P>
  void await_suspend(std::coroutine_handle<P> awaiting) {
    PromiseBase& promise = awaiting.promise();
    pool_.submit([this, awaiting, executor = promise.executor, token = promise.stopToken] {
      try {
        if constexpr (std::is_void_v<Value>) {
          function_(token);
          result_.emplace(Result<Value>::success());
        } else {
          result_.emplace(Result<Value>::success(function_(token)));
        }
      } catch (...) {
        result_.emplace(Result<Value>::failure(std::current_exception()));
      }
      // The awaiter may be gone once the task resumes: nothing here touches it after this.
      executor->post([awaiting] { awaiting.resume(); });
    });
  }
  Value await_resume() { return std::move(*result_).value(); }

 private:
  ThreadPool& pool_;
  F& function_;
  std::optional<Result<Value>> result_;
};

// Holds the function by reference, like OnPoolAwaiter, and runs it on a new thread of its
// own, which ends with the function.
template <typename F>
class OnDedicatedThreadAwaiter {
 public:
  using Value = std::invoke_result_t<F&, std::stop_token>;
  static_assert(!std::is_reference_v<Value>, "a thread function returns a value");

  explicit OnDedicatedThreadAwaiter(F& function) noexcept : function_(function) {}
  bool await_ready() const noexcept { return false; }
  // A thread that cannot be started throws std::system_error from the co_await.
  template <ExecPromise P>
  void await_suspend(std::coroutine_handle<P> awaiting) {
    PromiseBase& promise = awaiting.promise();
    std::thread([this, awaiting, executor = promise.executor, token = promise.stopToken] {
      try {
        if constexpr (std::is_void_v<Value>) {
          function_(token);
          result_.emplace(Result<Value>::success());
        } else {
          result_.emplace(Result<Value>::success(function_(token)));
        }
      } catch (...) {
        result_.emplace(Result<Value>::failure(std::current_exception()));
      }
      // The awaiter may be gone once the task resumes: nothing here touches it after this.
      executor->post([awaiting] { awaiting.resume(); });
    }).detach();
  }
  Value await_resume() { return std::move(*result_).value(); }

 private:
  F& function_;
  std::optional<Result<Value>> result_;
};

}  // namespace detail

// Runs `function(stop token)` on `pool` and resumes the awaiting task on its executor with
// the function's value or error. The function runs even when a stop was already requested;
// it sees the request through its token.
//
// The function must be a named object of the awaiting task:
//   auto work = [paths](std::stop_token stop) { ... };
//   auto value = co_await exec::onPool(pool, work);
// GCC 12 (the release build's compiler) destroys a lambda or aggregate temporary written
// inside a co_await expression twice, so a temporary is refused here. The same holds for
// any such temporary with owning members passed to a task-returning function in a
// co_await expression: build it on a line of its own. GCC 12 also copies an awaiter that is
// awaited by name, so a hand-written awaiter keeps its state elsewhere and refers to it.
template <typename F>
detail::OnPoolAwaiter<F> onPool(ThreadPool& pool, F& function) noexcept {
  return detail::OnPoolAwaiter<F>(pool, function);
}
// A temporary function: refused (declare it before the co_await, see above).
template <typename F>
requires(!std::is_lvalue_reference_v<F>) void onPool(ThreadPool&, F&&) = delete;

// Runs `function(stop token)` on a new thread that nothing else shares (blocking work that
// must not wait for a pool thread, nor hold one for long) and resumes the awaiting task on
// its executor with the function's value or error. The same named-function rule as onPool.
template <typename F>
detail::OnDedicatedThreadAwaiter<F> onDedicatedThread(F& function) noexcept {
  return detail::OnDedicatedThreadAwaiter<F>(function);
}
template <typename F>
requires(!std::is_lvalue_reference_v<F>) void onDedicatedThread(F&&) = delete;

// Resumes the awaiting task once `delay` has passed on its executor's clock; throws
// Cancelled as soon as its stop token is stopped (at once when it already is).
inline detail::SleepAwaiter sleepFor(Clock::duration delay) { return detail::SleepAwaiter(delay); }

// The awaiting task's stop token, without suspending.
inline detail::CurrentStopTokenAwaiter currentStopToken() noexcept { return {}; }

// Starts `task` on `executor` (its first step is posted, never run inside this call) with
// `stop` as its stop token, and calls `done` on the executor with its end. `done` must not
// throw. A task stopped at a cancellable wait ends with one Cancelled error.
template <typename T>
void spawn(MainExecutor& executor, Task<T> task, std::stop_token stop,
           std::type_identity_t<std::function<void(Result<T>)>> done) {
  detail::Detached top = detail::runDetached(std::move(task), std::move(done));
  top.handle.promise().executor = &executor;
  top.handle.promise().stopToken = std::move(stop);
  executor.post([handle = top.handle] { handle.resume(); });
}

}  // namespace tessaloom::exec
