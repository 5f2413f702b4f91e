// The swipe comparison task over a practice model of the sample phone: which results it
// stores, which it drops, what the section shows in between, and that a superseded
// computation is stopped.
#include "TessaloomApp/ui/analysis/SwipeComparisonTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "TessaloomApp/ui/analysis/SwipeComparisonSection.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::analysis {
namespace {

using workspace::LayoutSwipeComparison;
using workspace::LayoutSwipeComparisonInput;
using workspace::LayoutSwipeComparisonRenderKey;
using State = LayoutSwipeComparison::State;

// A practice model with the sample phone read and its activity loaded, where Optimize is
// part of the lesson.
struct SampleFixture {
  SampleFixture() {
    workspace::WorkspacePracticePreset preset = testing::sampleLessonPreset();
    preset.hasActivity = true;
    model->practice().installPracticePreset(preset, true);
    harness.executor.runUntilIdle();
  }

  LayoutSwipeComparisonRenderKey key() const { return model->analysis().swipeComparisonRenderKey(); }

  // Runs until the task has nothing running.
  void settle(const SwipeComparisonTask& task) {
    ASSERT_TRUE(harness.runUntil([&task] { return !task.isRunning(); }));
  }

  // Keeps both of the pool's threads busy until the returned release is called, so that
  // work handed to the pool cannot finish, and post back, before the test is ready for it.
  std::function<void()> holdPool() {
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    auto busy = std::make_shared<std::latch>(2);
    for (int thread = 0; thread < 2; ++thread) {
      harness.pool.submit([open, busy] {
        busy->count_down();
        open.wait();
      });
    }
    busy->wait();
    return [gate] { gate->set_value(); };
  }

  // Waits, without running it, until the pool has posted something back to the executor.
  void waitForPostedWork() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!harness.executor.hasPendingWork() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(harness.executor.hasPendingWork());
  }

  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = testing::makeSamplePhoneModel(harness);
};

TEST(SwipeComparisonTaskTest, OptimizeFillsBothBarsWhileTheOldNumbersStayUntilTheNewResult) {
  SampleFixture f;
  SwipeComparisonTask task(f.model, f.harness.executor, f.harness.pool);
  int stored = 0;
  task.setOnStored([&stored] { ++stored; });
  EXPECT_EQ(task.comparison(), LayoutSwipeComparison::loading());

  task.start();
  f.settle(task);
  EXPECT_EQ(stored, 1);
  const LayoutSwipeComparison read = task.comparison();
  EXPECT_EQ(task.comparisonDisplay().key, f.key());
  ASSERT_EQ(read.state, State::ready);
  ASSERT_TRUE(read.readLayout && read.readLayout->cost);
  EXPECT_EQ(read.currentLayout, read.readLayout);
  const auto unchanged = SwipeComparisonSectionContent::make(read, true);
  EXPECT_EQ(unchanged.read.barHeight, 82);
  EXPECT_EQ(unchanged.current.barHeight, 82);
  EXPECT_EQ(unchanged.change.text, "No change in estimated swipes");

  f.model->analysis().optimize();
  ASSERT_TRUE(f.harness.runUntil([&f] { return !f.model->analysis().analyzing.get(); }));
  ASSERT_NE(f.model->analysis().currentAnalysisResult(), std::nullopt);
  // Only the revision moved on: the old numbers stay on screen meanwhile.
  EXPECT_NE(task.comparisonDisplay().key, f.key());
  EXPECT_EQ(task.comparison(), read);

  task.update();
  EXPECT_TRUE(task.isRunning());
  EXPECT_EQ(task.comparison(), read);
  f.settle(task);
  EXPECT_EQ(stored, 2);
  EXPECT_EQ(task.comparisonDisplay().key, f.key());
  const LayoutSwipeComparison optimized = task.comparison();
  EXPECT_EQ(optimized.readLayout, read.readLayout);
  ASSERT_TRUE(optimized.currentLayout && optimized.currentLayout->cost);
  EXPECT_LT(*optimized.currentLayout->cost, *optimized.readLayout->cost);
  const auto content = SwipeComparisonSectionContent::make(optimized, true);
  EXPECT_EQ(content.read.barHeight, 82);
  EXPECT_GT(content.current.barHeight, 0);
  EXPECT_LT(content.current.barHeight, 82);
  EXPECT_EQ(content.change.tone, workspace::SwipeChangeTone::fewer);

  // The same key again starts nothing.
  task.update();
  EXPECT_FALSE(task.isRunning());
}

TEST(SwipeComparisonTaskTest, AResultForAKeyThatHasPassedIsDropped) {
  SampleFixture f;
  SwipeComparisonTask task(f.model, f.harness.executor, f.harness.pool);
  const std::function<void()> releasePool = f.holdPool();
  task.start();
  f.harness.executor.runUntilIdle();  // the computation is queued on the pool
  releasePool();
  f.waitForPostedWork();  // and done there, its result not yet taken

  f.model->analysis().setOrganizationMode(editor::OrganizationMode::preserveMyOrganization);
  f.settle(task);
  EXPECT_EQ(task.comparisonDisplay(), workspace::LayoutSwipeComparisonDisplayState{});
  EXPECT_EQ(task.comparison(), LayoutSwipeComparison::loading());

  task.update();
  f.settle(task);
  EXPECT_EQ(task.comparisonDisplay().key, f.key());
  EXPECT_EQ(task.comparison().state, State::ready);
}

TEST(SwipeComparisonTaskTest, ABusyPhoneShowsThePlaceholderAtOnce) {
  SampleFixture f;
  SwipeComparisonTask task(f.model, f.harness.executor, f.harness.pool);
  task.start();
  f.settle(task);
  ASSERT_EQ(task.comparison().state, State::ready);

  f.model->apply().isApplying.set(true);
  EXPECT_EQ(task.comparison(), LayoutSwipeComparison::loading());
  const auto content = SwipeComparisonSectionContent::make(task.comparison(), false);
  EXPECT_TRUE(content.showsProgress);
  EXPECT_EQ(content.read.value, "\u2014");
  EXPECT_EQ(content.read.barHeight, 0);

  // The placeholder the busy model hands over is what gets stored for the busy key.
  task.update();
  f.settle(task);
  EXPECT_EQ(task.comparisonDisplay().key, f.key());
  EXPECT_EQ(task.comparison(), LayoutSwipeComparison::loading());
}

// A computation that waits for its stop, and one that answers at once, telling them apart
// by their excluded count.
struct GatedCompute {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int, bool> stopsSeen;  // per call: whether its token was stopped when it returned
  int calls = 0;

  std::map<int, bool> seen() {
    std::lock_guard lock(mutex);
    return stopsSeen;
  }
  // Waits (at most 10 s) until `count` computations have started.
  bool waitUntilStarted(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= count; });
  }

  SwipeComparisonTask::Compute compute() {
    return [this](const LayoutSwipeComparisonInput&, std::stop_token stop) {
      const std::stop_callback wake(stop, [this] {
        std::lock_guard guard(mutex);
        changed.notify_all();
      });
      std::unique_lock lock(mutex);
      const int call = calls++;
      changed.notify_all();
      if (call == 0) changed.wait_for(lock, std::chrono::seconds(30), [&stop] { return stop.stop_requested(); });
      stopsSeen[call] = stop.stop_requested();
      LayoutSwipeComparison result = LayoutSwipeComparison::clear(State::ready);
      result.excludedTransitionCount = call + 1;
      return result;
    };
  }
};

// These two stop a computation while it runs. Each gives its task a pool of its own and
// ends it before the test ends, so that every computation, the stopped one included, has
// come back to the executor and finished before the model and the executor go.
TEST(SwipeComparisonTaskTest, ANewKeyStopsTheRunningComputation) {
  SampleFixture f;
  GatedCompute gated;
  {
    exec::ThreadPool pool(2);
    SwipeComparisonTask task(f.model, f.harness.executor, pool, gated.compute());
    task.start();
    f.harness.executor.runUntilIdle();
    // The first computation must be the one waiting at the gate before the key changes: the
    // pool may otherwise start the second one first.
    ASSERT_TRUE(gated.waitUntilStarted(1));

    f.model->analysis().setOrganizationMode(editor::OrganizationMode::preserveMyOrganization);
    task.update();
    ASSERT_TRUE(f.harness.runUntil([&] { return !task.isRunning() && gated.seen().size() == 2; }));
    EXPECT_EQ(gated.seen(), (std::map<int, bool>{{0, true}, {1, false}}));
    EXPECT_EQ(task.comparisonDisplay().key, f.key());
    EXPECT_EQ(task.comparison().excludedTransitionCount, 2);
  }
  f.harness.executor.runUntilIdle();
}

TEST(SwipeComparisonTaskTest, HidingStopsTheComputationAndShowingStartsAgain) {
  SampleFixture f;
  GatedCompute gated;
  {
    exec::ThreadPool pool(2);
    SwipeComparisonTask task(f.model, f.harness.executor, pool, gated.compute());
    task.start();
    f.harness.executor.runUntilIdle();
    ASSERT_TRUE(gated.waitUntilStarted(1));
    task.stop();
    EXPECT_FALSE(task.isRunning());
    // Hidden, a new key starts nothing.
    f.model->analysis().setOrganizationMode(editor::OrganizationMode::preserveMyOrganization);
    task.update();
    f.harness.executor.runUntilIdle();
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(task.comparisonDisplay(), workspace::LayoutSwipeComparisonDisplayState{});

    task.start();
    ASSERT_TRUE(f.harness.runUntil([&] { return !task.isRunning() && gated.seen().size() == 2; }));
    EXPECT_EQ(gated.seen(), (std::map<int, bool>{{0, true}, {1, false}}));
    EXPECT_EQ(task.comparisonDisplay().key, f.key());
  }
  f.harness.executor.runUntilIdle();
}

}  // namespace
}  // namespace tessaloom::ui::analysis
