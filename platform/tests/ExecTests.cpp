/*
 * Checks a small coroutine runtime. ManualExecutor holds the queue and a virtual clock that move
 * only when a test calls advance, runUntilIdle or runUntil; ThreadPool and dedicated threads do
 * blocking work elsewhere and hand the outcome back to that executor. Task bodies await sleeps,
 * thread work and other tasks, and spawn reports their end as a Result, which Ends collects.
 * Because thread work takes real time, tests wait for it with runUntil and reserve advance for
 * sleeps. The last tests cover Published, which announces assignments to its subscribers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/exec/Cancellation.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

using namespace tessaloom::exec;
using namespace std::chrono_literals;

namespace {

// Milliseconds of virtual time since the executor's start.
long long elapsedMs(const ManualExecutor& executor) {
  // The virtual clock starts at its epoch, so the time since the epoch is the time elapsed. The
  // cast cuts off fractions of a millisecond.
  return std::chrono::duration_cast<std::chrono::milliseconds>(executor.now().time_since_epoch()).count();
}

// Spawns `task` and keeps every end it reports.
template <typename T>
struct Ends {
  // A list and not a single slot, so a task that reported its end twice would show up as a size of
  // two.
  std::vector<Result<T>> results;
  bool finished() const { return !results.empty(); }
};

template <typename T>
Ends<T>& start(ManualExecutor& executor, Task<T> task, Ends<T>& ends, std::stop_token stop = {}) {
  // The callback keeps a reference to ends, which must therefore outlive the task. Nothing has run
  // yet when this returns: the first step is only posted.
  spawn(executor, std::move(task), std::move(stop), [&ends](Result<T> result) { ends.results.push_back(result); });
  return ends;
}

TEST(ManualExecutorTest, RunsPostedWorkInOrderAndDelayedWorkWhenItFallsDue) {
  ManualExecutor executor;
  std::vector<std::string> ran;
  auto note = [&](std::string name) {
    // The name is captured by value because the returned function runs long after note has
    // returned. Each entry records the virtual time of its run, such as "late@2000".
    return [&ran, &executor, name] { ran.push_back(name + "@" + std::to_string(elapsedMs(executor))); };
  };
  // Posted first but due last, so the order of the calls alone cannot produce the expected result.
  executor.postAfter(2s, note("late"));
  executor.postAfter(1s, note("first-at-1s"));
  executor.post(note("a"));
  executor.postAfter(1s, [&] {
    ran.push_back("second-at-1s@" + std::to_string(elapsedMs(executor)));
    // Posted while the clock passes 1 s: runs at 1.5 s, before the 2 s work.
    executor.postAfter(500ms, note("nested"));
    executor.post(note("posted-at-1s"));
  });
  executor.postAfter(0s, note("due-now"));
  executor.post(note("b"));

  executor.runUntilIdle();
  // "b" was posted after "due-now" and still runs before it: plain posts go ahead of delayed work,
  // even with a delay of zero.
  EXPECT_EQ(ran, (std::vector<std::string>{"a@0", "b@0", "due-now@0"}));

  ran.clear();
  // One millisecond short of the earliest delay, so nothing may run although the clock has moved.
  executor.advance(999ms);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(elapsedMs(executor), 999);

  executor.advance(2s);
  // The clock halts at each due time on its way: the nested work is due at 1000 + 500 = 1500 and
  // so precedes the one at 2000. Equal due times keep their posting order.
  EXPECT_EQ(ran, (std::vector<std::string>{"first-at-1s@1000", "second-at-1s@1000", "posted-at-1s@1000", "nested@1500",
                                           "late@2000"}));
  // 999 + 2000: the clock ends at the requested time, not at that of the last work.
  EXPECT_EQ(elapsedMs(executor), 2999);
  EXPECT_FALSE(executor.hasPendingWork());
}

TEST(ThreadPoolTest, ResultsPostedBackRunOnTheMainThreadAndQueuedJobsFinishBeforeJoin) {
  ManualExecutor executor;
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> results;
  // The flag and the counter are written by pool threads and so are atomic. The results vector
  // needs no lock, because only functions run by the executor on the main thread touch it.
  std::atomic<bool> ranOffMain{true};
  std::atomic<int> finished{0};
  {
    ThreadPool pool(3);
    for (int i = 0; i < 20; ++i) {
      pool.submit([&, i] {
        if (std::this_thread::get_id() == mainThread) ranOffMain = false;
        executor.post([&, i] {
          EXPECT_EQ(std::this_thread::get_id(), mainThread);
          results.push_back(i * i);
        });
        ++finished;
      });
    }
    ASSERT_TRUE(executor.runUntil([&] { return results.size() == 20; }));
    // Submitted right before the pool goes out of scope, so its destructor has to finish whatever
    // is still queued. Together with the first 20 jobs that makes 70.
    for (int i = 0; i < 50; ++i) pool.submit([&] { ++finished; });
  }
  EXPECT_TRUE(ranOffMain);
  EXPECT_EQ(finished.load(), 70);
  // Three workers may finish in any order. Squares of 0 to 19 grow with the index, so sorting puts
  // each back at its own position.
  std::sort(results.begin(), results.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(results[i], i * i);
}

// A temporary pool function does not compile (see onPool); a named one does.
template <typename F>
concept TakenByOnPool = requires(ThreadPool& pool, F&& function) {
  onPool(pool, std::forward<F>(function));
};
using PoolWork = decltype([](std::stop_token) { return std::string("work"); });
// An lvalue reference type stands for a named function and the plain type for a temporary.
// Checking through a concept turns the refused call into a false value in place of a compile
// error.
static_assert(TakenByOnPool<PoolWork&>);
static_assert(!TakenByOnPool<PoolWork>);

template <typename F>
concept TakenByOnDedicatedThread = requires(F&& function) {
  onDedicatedThread(std::forward<F>(function));
};
static_assert(TakenByOnDedicatedThread<PoolWork&>);
static_assert(!TakenByOnDedicatedThread<PoolWork>);

// Each run gets a thread nobody else has; the task resumes on the main executor with the value or the error.
TEST(TaskTest, OnDedicatedThreadRunsOnAThreadOfItsOwnAndResumesOnTheExecutor) {
  ManualExecutor executor;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::thread::id> workers;
  std::mutex workersLock;
  std::condition_variable bothRunning;
  // The coroutine reaches its captures through the lambda object, so body has to stay alive until
  // both tasks have ended. The parameter is copied into each task's own frame.
  auto body = [&](bool fail) -> Task<std::string> {
    auto work = [&, fail](std::stop_token) -> std::string {
      // Both runs meet here, so they run at the same time, each on its own thread.
      std::unique_lock<std::mutex> guard(workersLock);
      workers.push_back(std::this_thread::get_id());
      bothRunning.notify_all();
      // Were both runs to share one thread, the first would wait for a second that cannot begin,
      // and after 10 seconds it would throw. The second to arrive makes the size 2 and lets both
      // go on.
      if (!bothRunning.wait_for(guard, 10s, [&] { return workers.size() == 2; })) throw std::logic_error("alone");
      guard.unlock();
      if (fail) throw std::runtime_error("thread failed");
      return "done";
    };
    std::string value = co_await onDedicatedThread(work);
    if (std::this_thread::get_id() != mainThread) throw std::logic_error("resumed off the main thread");
    co_return value;
  };
  Ends<std::string> good;
  Ends<std::string> bad;
  start(executor, body(false), good);
  start(executor, body(true), bad);
  ASSERT_TRUE(executor.runUntil([&] { return good.finished() && bad.finished(); }));
  EXPECT_EQ(good.results[0].value(), "done");
  ASSERT_FALSE(bad.results[0].ok());
  // The two internal checks throw logic_error, which is no runtime_error, so only the intended
  // failure satisfies this line.
  EXPECT_THROW(bad.results[0].value(), std::runtime_error);
  ASSERT_EQ(workers.size(), 2u);
  EXPECT_NE(workers[0], workers[1]);
  EXPECT_NE(workers[0], mainThread);
  EXPECT_NE(workers[1], mainThread);
}

TEST(CancellationTest, RecognisesOnlyCancelled) {
  EXPECT_TRUE(isCancellation(std::make_exception_ptr(Cancelled())));
  // The message equals that of Cancelled, so the type decides and not the text. A null pointer,
  // meaning no error, is no cancellation either.
  EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("cancelled"))));
  EXPECT_FALSE(isCancellation(nullptr));
  EXPECT_STREQ(Cancelled().what(), "cancelled");
}

Task<int> poolValue(ThreadPool& pool, std::thread::id mainThread, bool& resumedOnMain) {
  // A named local lives in the coroutine frame and so lasts through the suspension below. A wrong
  // thread is reported by throwing, which brings the error back to the awaiting task.
  auto work = [mainThread](std::stop_token) {
    if (std::this_thread::get_id() == mainThread) throw std::logic_error("ran on the main thread");
    return 20;
  };
  int value = co_await onPool(pool, work);
  resumedOnMain = std::this_thread::get_id() == mainThread;
  co_return value + 1;
}

Task<int> sleepyDouble(ThreadPool& pool, std::thread::id mainThread, bool& resumedOnMain) {
  co_await sleepFor(3s);
  const int value = co_await poolValue(pool, mainThread, resumedOnMain);
  co_return 2 * value;
}

TEST(TaskTest, IsLazyAndResumesOnTheMainExecutorWithThePoolsValue) {
  ManualExecutor executor;
  ThreadPool pool(2);
  bool resumedOnMain = false;
  bool started = false;
  auto body = [&]() -> Task<int> {
    started = true;
    // The thread id is taken when the body runs, which is on the thread that drives the executor.
    co_return co_await sleepyDouble(pool, std::this_thread::get_id(), resumedOnMain);
  };
  auto task = body();
  // Calling the coroutine only creates the task; its body has not begun.
  EXPECT_FALSE(started);

  Ends<int> ends;
  start(executor, std::move(task), ends);
  EXPECT_FALSE(started);  // the first step is posted, not run inside spawn
  executor.runUntilIdle();
  EXPECT_TRUE(started);

  executor.advance(2999ms);
  EXPECT_FALSE(ends.finished());
  executor.advance(1ms);
  // The sleep ends by the virtual clock, but the pool then needs real time, so the test waits here
  // for its answer.
  ASSERT_TRUE(executor.runUntil([&] { return ends.finished(); }));
  ASSERT_EQ(ends.results.size(), 1u);
  // The pool gives 20, poolValue adds 1 and sleepyDouble doubles it: 2 * 21 = 42.
  EXPECT_EQ(ends.results[0].value(), 42);
  EXPECT_TRUE(resumedOnMain);
}

// A type of its own, so the checks below cannot be satisfied by some other runtime_error.
struct DomainFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(TaskTest, ErrorsTravelThroughEveryAwait) {
  enum class Source { childBody, poolFunction, afterSleep };
  for (Source source : {Source::childBody, Source::poolFunction, Source::afterSleep}) {
    SCOPED_TRACE(static_cast<int>(source));
    ManualExecutor executor;
    ThreadPool pool(1);
    auto failing = [&]() -> Task<std::string> {
      // Three origins of an error: thrown straight in the child, thrown on a pool thread and
      // carried back, and thrown after a timer. A zero delay spares the test from moving the
      // clock.
      switch (source) {
        case Source::childBody: throw DomainFault("child");
        case Source::poolFunction: {
          auto work = [](std::stop_token) -> std::string { throw DomainFault("pool"); };
          co_return co_await onPool(pool, work);
        }
        case Source::afterSleep: co_await sleepFor(0ms); throw DomainFault("sleep");
      }
      co_return "unreachable";
    };
    // The parent sees the error where it awaits, and may let it go on to the end.
    std::optional<std::string> caught;
    auto parent = [&]() -> Task<void> {
      try {
        co_await failing();
      } catch (const DomainFault& fault) {
        caught = fault.what();
      }
      // A fresh task that fails again, this time uncaught, so the error leaves the parent and
      // arrives in its Result. One run thus covers both catching and passing on.
      co_await failing();
    };
    Ends<void> ends;
    start(executor, parent(), ends);
    ASSERT_TRUE(executor.runUntil([&] { return ends.finished(); }));
    ASSERT_TRUE(caught.has_value());
    ASSERT_EQ(ends.results.size(), 1u);
    EXPECT_THROW(ends.results[0].value(), DomainFault);
    EXPECT_FALSE(isCancellation(ends.results[0].error()));
  }
}

TEST(TaskTest, AStoppedSleepEndsTheTaskWithOneCancelled) {
  for (bool stopBeforeStart : {false, true}) {
    SCOPED_TRACE(stopBeforeStart);
    ManualExecutor executor;
    std::stop_source stop;
    bool pastSleep = false;
    auto sleeper = [&]() -> Task<int> {
      co_await sleepFor(45s);
      pastSleep = true;
      co_return 1;
    };
    // With the stop already requested, the sleep has to end as soon as it is awaited. In the other
    // round the task is first left waiting in its sleep.
    if (stopBeforeStart) stop.request_stop();
    Ends<int> ends;
    start(executor, sleeper(), ends, stop.get_token());
    executor.runUntilIdle();
    if (!stopBeforeStart) {
      EXPECT_FALSE(ends.finished());
      stop.request_stop();
      executor.runUntilIdle();
    }
    // Ends at once, without the clock moving; the lapsed delay later changes nothing.
    EXPECT_EQ(elapsedMs(executor), 0);
    // Goes past the 45 seconds of the abandoned sleep. Its timer must neither resume the task nor
    // add a second result.
    executor.advance(60s);
    ASSERT_EQ(ends.results.size(), 1u);
    EXPECT_TRUE(isCancellation(ends.results[0].error()));
    EXPECT_FALSE(pastSleep);
  }
}

TEST(TaskTest, AStopReachesAnAwaitedChildAndItsPoolFunction) {
  ManualExecutor executor;
  ThreadPool pool(1);
  std::stop_source stop;
  std::mutex mutex;
  // The wait that takes a stop token exists only on condition_variable_any.
  std::condition_variable_any changed;
  bool poolStarted = false;

  auto child = [&]() -> Task<bool> {
    // Blocks on the pool until the task's stop request reaches the function's token.
    auto work = [&](std::stop_token token) {
      std::unique_lock lock(mutex);
      poolStarted = true;
      changed.notify_all();
      // The predicate never holds, so nothing but the stop request can end this wait.
      changed.wait(lock, token, [] { return false; });
      return token.stop_requested();
    };
    // The function returns normally after the stop, so the task ends with a value and not with
    // Cancelled. Only the parent was given the token, and both the pool function and the child
    // must see it.
    const bool sawStop = co_await onPool(pool, work);
    const std::stop_token own = co_await currentStopToken();
    co_return sawStop&& own.stop_requested();
  };
  auto parent = [&]() -> Task<bool> { co_return co_await child(); };

  Ends<bool> ends;
  start(executor, parent(), ends, stop.get_token());
  executor.runUntilIdle();
  {
    std::unique_lock lock(mutex);
    // The stop may come only once the function is really running; otherwise the test would not
    // show that the request reaches a function in progress.
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return poolStarted; }));
  }
  stop.request_stop();
  ASSERT_TRUE(executor.runUntil([&] { return ends.finished(); }));
  ASSERT_EQ(ends.results.size(), 1u);
  EXPECT_TRUE(ends.results[0].value());
}

TEST(PublishedTest, SubscribersHearEveryAssignmentBeforeItTakesEffect) {
  Published<std::string> name("first");
  std::vector<std::string> heard;
  auto one = name.subscribe([&](const std::string& next) { heard.push_back("one:" + name.get() + "->" + next); });
  // Subscribing calls the new subscriber at once with the current value, hence "first" on both
  // sides.
  EXPECT_EQ(heard, (std::vector<std::string>{"one:first->first"}));

  auto two = name.subscribe([&](const std::string& next) { heard.push_back("two:" + name.get() + "->" + next); });
  heard.clear();
  name.set("second");
  name.set("second");
  EXPECT_EQ(name.get(), "second");
  // get() still gives the old value inside a callback. Setting an equal value is announced as
  // well, and each round follows the order of subscription.
  EXPECT_EQ(heard, (std::vector<std::string>{"one:first->second", "two:first->second", "one:second->second",
                                             "two:second->second"}));

  heard.clear();
  { auto gone = std::move(two); }
  // Moving the subscription into a local that dies at once has ended it, so one subscriber
  // remains.
  name.set("third");
  EXPECT_EQ(heard, (std::vector<std::string>{"one:second->third"}));
}

TEST(PublishedTest, UnsubscribingDuringARoundAndOutlivingThePublishedAreHarmless) {
  std::vector<std::string> heard;
  // Declared outside the block below, so these subscriptions exist longer than the Published they
  // came from.
  Published<int>::Subscription later;
  Published<int>::Subscription survivor;
  {
    Published<int> value(1);
    // The first subscriber ends the later one's subscription mid-round: the later one stays
    // silent in that round already.
    auto first = value.subscribe([&](const int& next) {
      heard.push_back("first " + std::to_string(next));
      later.reset();
    });
    later = value.subscribe([&](const int& next) { heard.push_back("later " + std::to_string(next)); });
    // Drops the entries from the immediate calls on subscribing, where the first subscriber also
    // reset a subscription that was still empty.
    heard.clear();
    value.set(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"first 2"}));
    survivor = value.subscribe([](const int&) {});
  }
  // The Published is gone by now, so ending the subscription must not reach back into it.
  survivor.reset();
}

}  // namespace
