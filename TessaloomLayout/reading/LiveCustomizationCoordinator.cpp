/*
 * Runs reads as tasks on the main executor and publishes how they end. read() spawns runRead(),
 * which turns every ending into a ReadOutcome, and the completion callback hands that to
 * completeRead() or completeCancelledRead(). Both compare the generation the read started with to
 * the current one, so that clearCapture() can disown a read that is still running. Inventory reads
 * and pruning go straight to the reader and leave the published values alone.
 */
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"

#include <exception>
#include <utility>

#include "TessaloomLayout/reading/LiveCustomizationInventoryError.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::reading {

namespace {

constexpr const char* kReady = "Ready to read";
constexpr const char* kReading = "Reading\u2026";
constexpr const char* kComplete = "Read complete";
constexpr const char* kFailed = "Read failed";
constexpr const char* kCancelling = "Cancelling read\u2026";
constexpr const char* kCancelled = "Read cancelled";
constexpr const char* kFinishing = "Finishing read\u2026";

}  // namespace

// How a read task ended: a capture, an error, or (neither) cancelled.
struct LiveCustomizationCoordinator::ReadOutcome {
  std::optional<model::ImportedCustomization> capture;
  std::optional<LiveCustomizationReadError> error;
};

LiveCustomizationCoordinator::LiveCustomizationCoordinator(exec::MainExecutor& executor, exec::ThreadPool& utilityPool,
                                                           std::shared_ptr<LiveCustomizationReading> reader)
    : isReading_(false),
      status_(kReady),
      executor_(executor),
      utilityPool_(utilityPool),
      reader_(std::move(reader)),
      alive_(std::make_shared<LiveCustomizationCoordinator*>(this)) {}

LiveCustomizationCoordinator::~LiveCustomizationCoordinator() = default;

// Static, with the reader passed by value: the task keeps the reader alive by itself and never
// touches the coordinator, which may be gone before the read ends.
exec::Task<LiveCustomizationCoordinator::ReadOutcome> LiveCustomizationCoordinator::runRead(
    std::shared_ptr<LiveCustomizationReading> reader) {
  try {
    model::ImportedCustomization capture = co_await reader->read();
    // A capture that arrives after a stop was asked for is dropped.
    const std::stop_token stop = co_await exec::currentStopToken();
    if (stop.stop_requested()) co_return ReadOutcome{};
    co_return ReadOutcome{std::move(capture), std::nullopt};
  } catch (const exec::Cancelled&) {
    co_return ReadOutcome{};
  } catch (const LiveCustomizationReadError& error) {
    co_return ReadOutcome{std::nullopt, error};
  } catch (...) {
    co_return ReadOutcome{std::nullopt,
                          LiveCustomizationReadError::withoutPayload(LiveCustomizationReadErrorCase::readFailed)};
  }
}

void LiveCustomizationCoordinator::read() {
  if (isReading_.get()) return;
  // The callback keeps this number. A read started as 1 is outdated once clearCapture() makes it
  // 2, and its result is then discarded. A second read() cannot outdate it, since it is refused
  // while isReading is true.
  const uint64_t readGeneration = ++generation_;
  lastError_.set(std::nullopt);
  isReading_.set(true);
  status_.set(kReading);

  // Each read gets a new stop source, because one that has been asked to stop stays stopped and
  // would cancel the next read at once.
  readTask_.emplace();
  exec::spawn(
      executor_, runRead(reader_), readTask_->get_token(),
      [alive = std::weak_ptr<LiveCustomizationCoordinator*>(alive_), readGeneration](exec::Result<ReadOutcome> result) {
        const auto coordinator = alive.lock();
        if (!coordinator) return;
        // runRead turns every error into an outcome; a failure here is out of
        // memory on the way, reported as the read failing.
        ReadOutcome outcome;
        if (result.ok()) {
          outcome = std::move(result).value();
        } else {
          outcome.error = LiveCustomizationReadError::withoutPayload(LiveCustomizationReadErrorCase::readFailed);
        }
        if (outcome.capture || outcome.error) {
          (*coordinator)->completeRead(readGeneration, std::move(outcome));
        } else {
          (*coordinator)->completeCancelledRead(readGeneration);
        }
      });
}

void LiveCustomizationCoordinator::completeRead(uint64_t readGeneration, ReadOutcome outcome) {
  readTask_.reset();
  // Cleared for an outdated read as well: its task has ended, and a flag left true would make
  // read() refuse from then on.
  isReading_.set(false);
  if (readGeneration != generation_) {
    status_.set(kReady);
    return;
  }
  if (outcome.capture) {
    capture_.set(std::move(outcome.capture));
    lastError_.set(std::nullopt);
    status_.set(kComplete);
  } else {
    // The capture is not touched, so one from an earlier read stays published beside the error.
    lastError_.set(std::move(outcome.error));
    status_.set(kFailed);
  }
}

void LiveCustomizationCoordinator::completeCancelledRead(uint64_t readGeneration) {
  readTask_.reset();
  isReading_.set(false);
  if (readGeneration != generation_) {
    status_.set(kReady);
    return;
  }
  // A cancelled read is not an error, and an earlier capture stays published.
  lastError_.set(std::nullopt);
  status_.set(kCancelled);
}

void LiveCustomizationCoordinator::cancelRead() {
  if (!isReading_.get()) return;
  status_.set(kCancelling);
  // Only a request: the final status is set when the task ends. A read that fails after this point
  // still ends as "Read failed", since runRead() drops late captures but not errors.
  if (readTask_) readTask_->request_stop();
}

void LiveCustomizationCoordinator::clearCapture() {
  ++generation_;
  capture_.set(std::nullopt);
  lastError_.set(std::nullopt);
  // A running read keeps isReading true, so read() stays refused until that task ends and sets
  // "Ready to read".
  status_.set(isReading_.get() ? kFinishing : kReady);
}

exec::Task<model::ImportedCustomization> LiveCustomizationCoordinator::readInstalledAppInventory() {
  // Checked once, at the start. Nothing is marked as running here, so read() can still start while
  // the inventory read goes on.
  if (isReading_.get()) throw LiveCustomizationInventoryError(LiveCustomizationInventoryErrorCase::busy);
  // Held by the task, not through the coordinator, while the inventory read runs.
  const std::shared_ptr<LiveCustomizationInventoryReading> inventoryReader =
      std::dynamic_pointer_cast<LiveCustomizationInventoryReading>(reader_);
  if (!inventoryReader) throw LiveCustomizationInventoryError(LiveCustomizationInventoryErrorCase::unsupported);
  co_return co_await inventoryReader->readInstalledAppInventory();
}

bool LiveCustomizationCoordinator::supportsInstalledAppInventory() const noexcept {
  return dynamic_cast<const LiveCustomizationInventoryReading*>(reader_.get()) != nullptr;
}

exec::Task<std::vector<std::string>> LiveCustomizationCoordinator::retainCaptures(
    std::string keptCaptureIdentifier, std::function<std::vector<std::string>()> furtherKeptIdentifiers) {
  const std::shared_ptr<LiveCustomizationCaptureRetaining> retainer =
      std::dynamic_pointer_cast<LiveCustomizationCaptureRetaining>(reader_);
  if (!retainer) co_return std::vector<std::string>{};
  // The closure owns the reader and both arguments, so the work on the pool thread does not depend
  // on the coordinator. It ignores the stop token, so pruning that has begun is not cut short by a
  // stop request.
  auto prune = [retainer, kept = std::move(keptCaptureIdentifier), further = std::move(furtherKeptIdentifiers)](
                   std::stop_token) { return retainer->retainCaptures(kept, further); };
  co_return co_await exec::onPool(utilityPool_, prune);
}

}  // namespace tessaloom::reading
