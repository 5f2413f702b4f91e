/*
 * Drives a coordinator that runs reads on an executor and publishes a capture, a reading flag, a
 * status and the last error. A fake reader suspends its reads in a coroutine awaiter, and the test
 * decides when and how they end. The usual order is to start a read, run the executor so the
 * reader reaches its wait, finish the read and run the executor again. Reads left waiting are
 * ended with Cancelled before a reader is replaced and at teardown.
 */
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "TessaloomLayout/reading/LiveCustomizationInventoryError.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "platform/exec/Cancellation.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::reading {
namespace {

// The status lines, spelled out byte by byte.
const std::string kReady = "Ready to read";
// The three escaped bytes are the UTF-8 form of a single ellipsis character, so three ASCII dots
// would not match.
const std::string kReading = "Reading\xE2\x80\xA6";
const std::string kComplete = "Read complete";
const std::string kFailed = "Read failed";
const std::string kCancelling = "Cancelling read\xE2\x80\xA6";
const std::string kCancelled = "Read cancelled";
const std::string kFinishing = "Finishing read\xE2\x80\xA6";

// Captures are told apart by their Dock capacity.
model::ImportedCustomization captureNumbered(int64_t number) {
  model::ImportedCustomization capture;
  capture.layout.dockCapacity = number;
  return capture;
}

LiveCustomizationReadError deviceLocked() {
  return LiveCustomizationReadError::deviceLocked(LiveCustomizationReadStage::lockdownConnection, -17);
}

using Outcome = std::variant<model::ImportedCustomization, std::exception_ptr>;

// One read in flight, ended by the test (or by a stop) with `finish`.
class PendingRead {
 public:
  explicit PendingRead(exec::MainExecutor& executor) : executor_(executor) {}
  PendingRead(const PendingRead&) = delete;
  PendingRead& operator=(const PendingRead&) = delete;

  void finish(Outcome outcome) {
    // The first outcome wins. Cleanup can therefore finish reads that have already ended, and a
    // result given after a stop does not replace Cancelled.
    if (outcome_) return;
    outcome_ = std::move(outcome);
    // Resuming through the executor keeps the reader from running inside the caller, which may be
    // a stop callback. If nothing waits yet there is nothing to post: the stored outcome makes
    // `await_ready` true and the read goes on without suspending.
    if (waiting_) executor_.post([waiting = waiting_] { waiting.resume(); });
  }

  // What a read awaits: resumed on the executor once the read is finished. It refers to
  // the read, since GCC 12 copies an awaiter that is awaited by name.
  struct Wait {
    PendingRead& read;
    bool await_ready() const noexcept { return read.outcome_.has_value(); }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { read.waiting_ = waiting; }
    Outcome await_resume() { return *read.outcome_; }
  };
  Wait wait() { return Wait{*this}; }

 private:
  exec::MainExecutor& executor_;
  std::optional<Outcome> outcome_;
  std::coroutine_handle<> waiting_;
};

// A reader whose reads wait for the test. Like the live reader, a stop ends a read with
// Cancelled, unless it is told to ignore stops.
class FakeReader : public LiveCustomizationReading {
 public:
  explicit FakeReader(exec::MainExecutor& executor) : executor_(executor) {}
  exec::Task<model::ImportedCustomization> read() override { return perform(); }

  bool ignoresStop = false;
  std::vector<std::shared_ptr<PendingRead>> reads;

 protected:
  // Ordinary and inventory reads both come through here, so they share one `reads` list in the
  // order they start. The entry is added before the first co_await, so it is there once the task
  // has begun to run.
  exec::Task<model::ImportedCustomization> perform() {
    auto pending = std::make_shared<PendingRead>(executor_);
    reads.push_back(pending);
    const std::stop_token stop = co_await exec::currentStopToken();
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (!ignoresStop) {
      // The callback lives in the coroutine frame and is unregistered when the read ends. If a
      // stop was already requested, `emplace` runs it at once: `finish` just stores Cancelled, and
      // the wait that follows returns immediately.
      onStop.emplace(stop, [pending] { pending->finish(std::make_exception_ptr(exec::Cancelled())); });
    }
    Outcome outcome = co_await pending->wait();
    if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
    co_return std::get<model::ImportedCustomization>(std::move(outcome));
  }

 private:
  exec::MainExecutor& executor_;
};

class InventoryReader : public FakeReader, public LiveCustomizationInventoryReading {
 public:
  using FakeReader::FakeReader;
  exec::Task<model::ImportedCustomization> readInstalledAppInventory() override { return perform(); }
};

class RetainingReader : public FakeReader, public LiveCustomizationCaptureRetaining {
 public:
  using FakeReader::FakeReader;
  std::vector<std::string> retainCaptures(const std::string& keptCaptureIdentifier,
                                          std::function<std::vector<std::string>()> furtherKeptIdentifiers) override {
    kept = keptCaptureIdentifier;
    further = furtherKeptIdentifiers();
    thread = std::this_thread::get_id();
    return {"customization-00000000000000000000000000000001"};
  }

  std::string kept;
  std::vector<std::string> further;
  std::thread::id thread;
};

// Every change the coordinator publishes, as "field=value", in the order announced.
class ChangeLog {
 public:
  explicit ChangeLog(const LiveCustomizationCoordinator& coordinator)
      : capture_(coordinator.capture().subscribe([this](const std::optional<model::ImportedCustomization>& value) {
          entries.push_back("capture=" + (value ? std::to_string(value->layout.dockCapacity) : std::string("nil")));
        })),
        isReading_(coordinator.isReading().subscribe(
            [this](const bool& value) { entries.push_back(std::string("isReading=") + (value ? "true" : "false")); })),
        status_(
            coordinator.status().subscribe([this](const std::string& value) { entries.push_back("status=" + value); })),
        lastError_(coordinator.lastError().subscribe([this](const std::optional<LiveCustomizationReadError>& value) {
          entries.push_back(std::string("lastError=") + (value ? caseName(value->errorCase()) : "nil"));
        })) {
    entries.clear();
  }

  // Declared before the subscriptions, so that it exists before a callback can write to it and is
  // destroyed after they are gone.
  std::vector<std::string> entries;

 private:
  exec::Published<std::optional<model::ImportedCustomization>>::Subscription capture_;
  exec::Published<bool>::Subscription isReading_;
  exec::Published<std::string>::Subscription status_;
  exec::Published<std::optional<LiveCustomizationReadError>>::Subscription lastError_;
};

// Holds the result of a spawned task; empty means that the task has not ended. The completion
// callback refers to it, so it must live until then.
template <typename T>
struct Ended {
  std::optional<exec::Result<T>> result;
};

class LiveCustomizationCoordinatorTest : public ::testing::Test {
 protected:
  void TearDown() override { endPendingReads(); }

  // Ends every read still waiting, so no task is left suspended.
  void endPendingReads() {
    if (reader) {
      // `finish` only posts the resumption, so no coroutine runs during the loop and `reads`
      // cannot grow under the iteration.
      for (auto& pending : reader->reads) pending->finish(std::make_exception_ptr(exec::Cancelled()));
    }
    executor.runUntilIdle();
  }

  void useReader(std::shared_ptr<FakeReader> next) {
    // Waiting reads are ended first, because replacing `reader` would lose the list of reads to
    // finish.
    endPendingReads();
    coordinator.reset();
    reader = std::move(next);
    coordinator = std::make_unique<LiveCustomizationCoordinator>(executor, pool, reader);
  }

  // A finished read of capture `number`, so later steps can show that it survives.
  void completeRead(int64_t number) {
    coordinator->read();
    // Lets the task reach the reader; until then `reads` has no entry for this read, and `back()`
    // would be an older one or none at all.
    executor.runUntilIdle();
    reader->reads.back()->finish(captureNumbered(number));
    executor.runUntilIdle();
    ASSERT_EQ(coordinator->status().get(), kComplete);
  }

  std::optional<int64_t> captureNumber() const {
    const auto& capture = coordinator->capture().get();
    if (!capture) return std::nullopt;
    return capture->layout.dockCapacity;
  }

  template <typename T>
  Ended<T>& start(exec::Task<T> task, Ended<T>& ended) {
    exec::spawn(executor, std::move(task), {}, [&ended](exec::Result<T> result) { ended.result.emplace(result); });
    return ended;
  }

  exec::ManualExecutor executor;
  exec::ThreadPool pool{1};
  std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>(executor);
  std::unique_ptr<LiveCustomizationCoordinator> coordinator =
      std::make_unique<LiveCustomizationCoordinator>(executor, pool, reader);
};

TEST_F(LiveCustomizationCoordinatorTest, StartsIdleAndReady) {
  EXPECT_EQ(captureNumber(), std::nullopt);
  EXPECT_FALSE(coordinator->isReading().get());
  EXPECT_EQ(coordinator->status().get(), kReady);
  EXPECT_EQ(coordinator->lastError().get(), std::nullopt);
}

// Starting a read clears the old error before the flag and the status change. At the end
// `isReading=false` is announced first, so a subscriber has been told that reading is over before
// the new capture arrives.
TEST_F(LiveCustomizationCoordinatorTest, AReadPublishesItsStartAndEndInOrder) {
  completeRead(1);
  ChangeLog log(*coordinator);
  coordinator->read();
  // The previous capture stays until the new read ends.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"lastError=nil", "isReading=true", "status=" + kReading}));
  EXPECT_EQ(captureNumber(), 1);

  // Needed so that `back()` is the new read. Otherwise it would be the finished read of capture 1,
  // which ignores a second outcome.
  executor.runUntilIdle();
  log.entries.clear();
  reader->reads.back()->finish(captureNumbered(2));
  executor.runUntilIdle();
  EXPECT_EQ(log.entries,
            (std::vector<std::string>{"isReading=false", "capture=2", "lastError=nil", "status=" + kComplete}));
}

TEST_F(LiveCustomizationCoordinatorTest, ASecondReadWhileReadingDoesNothing) {
  coordinator->read();
  ChangeLog log(*coordinator);
  coordinator->read();
  executor.runUntilIdle();
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(reader->reads.size(), 1u);
}

enum class Step { none, cancel, clear, clearThenCancel };
// With `stoppedByCancel` the test gives no outcome itself and relies on the reader's stop
// callback. `readerCancelled` is the same Cancelled without the test having asked for a stop.
enum class Ending { capture, ownError, foreignError, readerCancelled, stoppedByCancel };

struct EndingCase {
  const char* name;
  Step step;
  bool readerIgnoresStop;
  Ending ending;
  // What the step publishes at once; empty when none.
  std::string statusAfterStep;
  std::string status;
  // Capture 1 is completed before each case and the tested read delivers 2: here 1 means the old
  // capture survived, 2 that it was replaced, and empty that it was cleared.
  std::optional<int64_t> capture;
  std::optional<LiveCustomizationReadErrorCase> lastError;
};

// The final state depends on what was asked for during the read and on how the reader ended. After
// a cancel a capture is dropped but a real error is still shown; after a clear both are dropped
// and the status returns to ready. In the dropped case, 1 is held, the cancel shows the cancelling
// line, the reader ignores the stop and delivers 2, and the read ends as cancelled with 1 still
// held.
TEST_F(LiveCustomizationCoordinatorTest, EveryWayAReadEnds) {
  using Case = LiveCustomizationReadErrorCase;
  const std::vector<EndingCase> cases = {
      {"capture", Step::none, false, Ending::capture, "", kComplete, 2, std::nullopt},
      {"own error keeps the capture", Step::none, false, Ending::ownError, "", kFailed, 1, Case::deviceLocked},
      {"foreign error is readFailed", Step::none, false, Ending::foreignError, "", kFailed, 1, Case::readFailed},
      {"reader cancelled on its own", Step::none, false, Ending::readerCancelled, "", kCancelled, 1, std::nullopt},
      {"cancel", Step::cancel, false, Ending::stoppedByCancel, kCancelling, kCancelled, 1, std::nullopt},
      {"capture after cancel is dropped", Step::cancel, true, Ending::capture, kCancelling, kCancelled, 1,
       std::nullopt},
      {"own error after cancel", Step::cancel, true, Ending::ownError, kCancelling, kFailed, 1, Case::deviceLocked},
      {"capture after clear", Step::clear, false, Ending::capture, kFinishing, kReady, std::nullopt, std::nullopt},
      {"error after clear", Step::clear, false, Ending::ownError, kFinishing, kReady, std::nullopt, std::nullopt},
      {"cancel after clear", Step::clearThenCancel, false, Ending::stoppedByCancel, kCancelling, kReady, std::nullopt,
       std::nullopt},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    useReader(std::make_shared<FakeReader>(executor));
    completeRead(1);
    // Set before the tested read starts, since `perform` looks at the flag once, on its way to the
    // wait.
    reader->ignoresStop = c.readerIgnoresStop;

    coordinator->read();
    executor.runUntilIdle();
    if (c.step == Step::clear || c.step == Step::clearThenCancel) coordinator->clearCapture();
    // In the combined step the clear comes first, so the cancelling line replaces the finishing
    // one. The read still ends as ready, not cancelled, because of the clear.
    if (c.step == Step::cancel || c.step == Step::clearThenCancel) coordinator->cancelRead();
    if (c.step != Step::none) {
      EXPECT_EQ(coordinator->status().get(), c.statusAfterStep);
      EXPECT_TRUE(coordinator->isReading().get());
    }

    PendingRead& pending = *reader->reads.back();
    switch (c.ending) {
      case Ending::capture: pending.finish(captureNumbered(2)); break;
      case Ending::ownError: pending.finish(std::make_exception_ptr(deviceLocked())); break;
      case Ending::foreignError: pending.finish(std::make_exception_ptr(std::runtime_error("socket closed"))); break;
      case Ending::readerCancelled: pending.finish(std::make_exception_ptr(exec::Cancelled())); break;
      case Ending::stoppedByCancel: break;
    }
    executor.runUntilIdle();

    EXPECT_FALSE(coordinator->isReading().get());
    EXPECT_EQ(coordinator->status().get(), c.status);
    EXPECT_EQ(captureNumber(), c.capture);
    const auto& lastError = coordinator->lastError().get();
    EXPECT_EQ(lastError ? std::optional(lastError->errorCase()) : std::nullopt, c.lastError);
    if (c.ending == Ending::ownError && c.lastError) {
      EXPECT_EQ(*lastError, deviceLocked());
    }

    // Idle again: the next read starts.
    coordinator->read();
    executor.runUntilIdle();
    // These are the read of capture 1, the read under test and the one just started, which is left
    // waiting for the next `useReader` or teardown to end.
    EXPECT_EQ(reader->reads.size(), 3u);
  }
}

TEST_F(LiveCustomizationCoordinatorTest, CancellingOrClearingWhileIdle) {
  completeRead(1);
  {
    ChangeLog log(*coordinator);
    // With no read in flight, no ending would come to replace a cancelling status, so an idle
    // cancel must publish nothing.
    coordinator->cancelRead();
    executor.runUntilIdle();
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(captureNumber(), 1);
  }
  ChangeLog log(*coordinator);
  // The nil error is announced although there was no error before, so clearing publishes without
  // comparing against the old value.
  coordinator->clearCapture();
  EXPECT_EQ(log.entries, (std::vector<std::string>{"capture=nil", "lastError=nil", "status=" + kReady}));
}

TEST_F(LiveCustomizationCoordinatorTest, DestroyedWhileReadingItsReadEndsQuietly) {
  std::weak_ptr<FakeReader> readerHeld = reader;
  coordinator->read();
  executor.runUntilIdle();
  auto log = std::make_unique<ChangeLog>(*coordinator);
  coordinator.reset();

  // Taken before the reader is given up, since the test still has to finish this read. Once the
  // fixture's pointer is reset too, the suspended task is what keeps the reader alive, and
  // `readerHeld` observes that.
  std::shared_ptr<PendingRead> pending = reader->reads.back();
  reader.reset();
  // The task still holds its copy of the reader until the read ends, then lets it go.
  EXPECT_FALSE(readerHeld.expired());
  pending->finish(captureNumbered(2));
  executor.runUntilIdle();
  EXPECT_TRUE(log->entries.empty());
  EXPECT_TRUE(readerHeld.expired());
}

TEST_F(LiveCustomizationCoordinatorTest, InventoryReadsAreRefusedWhileReadingOrWithoutSupport) {
  struct RefusalCase {
    const char* name;
    bool inventoryReader;
    bool reading;
    LiveCustomizationInventoryErrorCase refusal;
    const char* description;
  };
  const RefusalCase cases[] = {
      {"busy", true, true, LiveCustomizationInventoryErrorCase::busy, "The iPhone reader is busy."},
      {"unsupported", false, false, LiveCustomizationInventoryErrorCase::unsupported,
       "Installed-app inventory is unavailable for this reader."},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    useReader(c.inventoryReader ? std::make_shared<InventoryReader>(executor) : std::make_shared<FakeReader>(executor));
    if (c.reading) coordinator->read();
    executor.runUntilIdle();
    Ended<model::ImportedCustomization> ended;
    start(coordinator->readInstalledAppInventory(), ended);
    executor.runUntilIdle();
    // The test has finished no read at this point, so having a result shows that the refusal does
    // not wait for the read in flight.
    ASSERT_TRUE(ended.result.has_value());
    try {
      ended.result->value();
      ADD_FAILURE() << "no refusal";
    } catch (const LiveCustomizationInventoryError& error) {
      EXPECT_EQ(error.errorCase(), c.refusal);
      EXPECT_STREQ(error.what(), c.description);
    }
  }
}

TEST_F(LiveCustomizationCoordinatorTest, AnInventoryReadIsNotARead) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    useReader(std::make_shared<InventoryReader>(executor));
    ChangeLog log(*coordinator);
    Ended<model::ImportedCustomization> ended;
    start(coordinator->readInstalledAppInventory(), ended);
    executor.runUntilIdle();
    // Not reading meanwhile, so a read can start beside it.
    EXPECT_FALSE(coordinator->isReading().get());
    coordinator->read();
    executor.runUntilIdle();
    // Index 0 is the inventory read and index 1 the ordinary one, by order of starting. Ending the
    // first must not disturb what the second has published.
    ASSERT_EQ(reader->reads.size(), 2u);
    log.entries.clear();

    if (fails) {
      reader->reads[0]->finish(std::make_exception_ptr(deviceLocked()));
    } else {
      reader->reads[0]->finish(captureNumbered(5));
    }
    executor.runUntilIdle();
    ASSERT_TRUE(ended.result.has_value());
    if (fails) {
      EXPECT_THROW(ended.result->value(), LiveCustomizationReadError);
    } else {
      EXPECT_EQ(ended.result->value().layout.dockCapacity, 5);
    }
    // Success and failure alike reach the caller through the task's result alone: even a device
    // error leaves `lastError` untouched.
    EXPECT_TRUE(log.entries.empty());
    EXPECT_TRUE(coordinator->isReading().get());
  }
}

TEST_F(LiveCustomizationCoordinatorTest, RetainingCapturesRunsOnThePoolOnlyForReadersThatKeepThem) {
  const std::string kept = "0123456789abcdef0123456789abcdef";
  auto further = [] { return std::vector<std::string>{"fedcba9876543210fedcba9876543210"}; };
  {
    Ended<std::vector<std::string>> ended;
    start(coordinator->retainCaptures(kept, further), ended);
    executor.runUntilIdle();
    ASSERT_TRUE(ended.result.has_value());
    EXPECT_TRUE(ended.result->value().empty());
  }

  auto retaining = std::make_shared<RetainingReader>(executor);
  useReader(retaining);
  Ended<std::vector<std::string>> ended;
  start(coordinator->retainCaptures(kept, further), ended);
  // The work happens on a pool thread, so the executor may be idle before the result has come;
  // running it until idle, as above, could return too early.
  ASSERT_TRUE(executor.runUntil([&] { return ended.result.has_value(); }));
  EXPECT_EQ(ended.result->value(), (std::vector<std::string>{"customization-00000000000000000000000000000001"}));
  EXPECT_EQ(retaining->kept, kept);
  EXPECT_EQ(retaining->further, further());
  EXPECT_NE(retaining->thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace tessaloom::reading
