// The object the application reads the phone through. It owns one reader, runs at most one
// read at a time, and publishes the last capture, whether a read is running, a one-line
// status and the last read error. A generation counter lets only the latest read change
// what is published. It also passes inventory reads and capture pruning on to readers
// that offer them.
//
// Everything here runs on the main executor. A read runs as a task there that holds the
// coordinator only weakly: a coordinator destroyed mid-read is left alone when the read ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/LiveCustomizationReading.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::reading {

class LiveCustomizationCoordinator {
 public:
  // `utilityPool` runs capture pruning. Capture nil, not reading, "Ready to read", no error.
  LiveCustomizationCoordinator(exec::MainExecutor& executor, exec::ThreadPool& utilityPool,
                               std::shared_ptr<LiveCustomizationReading> reader);
  LiveCustomizationCoordinator(const LiveCustomizationCoordinator&) = delete;
  LiveCustomizationCoordinator& operator=(const LiveCustomizationCoordinator&) = delete;
  // A running read goes on; its end changes nothing.
  ~LiveCustomizationCoordinator();

  // Starts a read; does nothing while one runs. Its errors are published, never thrown.
  void read();
  // Asks the running read to stop; does nothing while idle. isReading stays true until the
  // read task ends.
  void cancelRead();
  // Forgets the capture and the last error, and makes a running read's end publish nothing
  // but "Ready to read". The read itself goes on.
  void clearCapture();

  // The reader's inventory read. Throws LiveCustomizationInventoryError busy while a read
  // runs and unsupported when the reader has none; the read's own errors pass through.
  // Publishes nothing and does not count as a read.
  exec::Task<model::ImportedCustomization> readInstalledAppInventory();
  // Whether the reader offers the inventory read.
  bool supportsInstalledAppInventory() const noexcept;

  // Prunes captures older than `keptCaptureIdentifier` on the utility pool, keeping those
  // `furtherKeptIdentifiers` yields (it is called on a pool thread), and returns the names
  // of the folders removed; an empty list when the reader keeps no captures.
  exec::Task<std::vector<std::string>> retainCaptures(std::string keptCaptureIdentifier,
                                                      std::function<std::vector<std::string>()> furtherKeptIdentifiers);

  const exec::Published<std::optional<model::ImportedCustomization>>& capture() const noexcept { return capture_; }
  const exec::Published<bool>& isReading() const noexcept { return isReading_; }
  const exec::Published<std::string>& status() const noexcept { return status_; }
  const exec::Published<std::optional<LiveCustomizationReadError>>& lastError() const noexcept { return lastError_; }

 private:
  struct ReadOutcome;
  static exec::Task<ReadOutcome> runRead(std::shared_ptr<LiveCustomizationReading> reader);
  void completeRead(uint64_t readGeneration, ReadOutcome outcome);
  void completeCancelledRead(uint64_t readGeneration);

  exec::Published<std::optional<model::ImportedCustomization>> capture_;
  exec::Published<bool> isReading_;
  exec::Published<std::string> status_;
  exec::Published<std::optional<LiveCustomizationReadError>> lastError_;

  exec::MainExecutor& executor_;
  exec::ThreadPool& utilityPool_;
  std::shared_ptr<LiveCustomizationReading> reader_;
  uint64_t generation_ = 0;
  // The running read's stop source; none while idle.
  std::optional<std::stop_source> readTask_;
  // Read tasks hold this weakly; it dies with the coordinator.
  std::shared_ptr<LiveCustomizationCoordinator*> alive_;
};

}  // namespace tessaloom::reading
