// One read of the phone's Home Screen: the read configuration and the files it names
// checked, the read worker (the `customization` module) started under the configured
// interpreter and supervised, and what it leaves behind turned into the imported
// capture or one read error.
//
// The worker answers through four channels only: its exit status, a capture line on
// standard output, a failure receipt line on standard error (ReadWorkerAnswer.h) and the
// capture file <reader root>/LocalEvidence/<capture identifier>/customization.plist.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "TessaloomLayout/reading/LiveCustomizationReading.h"
#include "TessaloomLayout/reading/ReadProcessCancellation.h"
#include "TessaloomLayout/reading/ReadWorkerAnswer.h"
#include "TessaloomLayout/reading/SupervisedWorkerRun.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"
#include "platform/process/ChildProcess.h"

namespace tessaloom::reading {

// The worker's time limit of a read.
inline constexpr std::chrono::milliseconds kLiveReadTimeout{200'000};
// The capture file's size bounds (80 MiB at most).
inline constexpr size_t kLiveCaptureMaxBytes = 83886080;

// A reader holds no state between reads: each read has its own cancellation, pipes,
// captures and worker, and shares only the files under the reader root with the others.
// Two reads on one reader root are not kept apart here; the coordinator runs one at a time.
class LiveCustomizationReader : public LiveCustomizationReading,
                                public LiveCustomizationInventoryReading,
                                public LiveCustomizationCaptureRetaining {
 public:
  // The reads block one thread of `pool` each; the pool must outlive every read.
  LiveCustomizationReader(LiveCustomizationReaderConfiguration configuration, exec::ThreadPool& pool)
      : configuration_(std::move(configuration)), pool_(&pool) {}

  const LiveCustomizationReaderConfiguration& configuration() const noexcept { return configuration_; }

  // The worker's time limit; kLiveReadTimeout unless a caller lowers it.
  std::chrono::milliseconds timeout = kLiveReadTimeout;

  // One read: runWorker on the pool with the configuration and time limit as they are
  // now, and a cancellation that a stop of the task triggers, which ends the worker
  // (SIGTERM, then SIGKILL). Ends with the imported capture, a LiveCustomizationReadError,
  // or exec::Cancelled when the task was stopped before the worker ended.
  exec::Task<model::ImportedCustomization> read() override;
  // The same full read: the inventory travels inside the capture.
  exec::Task<model::ImportedCustomization> readInstalledAppInventory() override;

  // The blocking body of a read: checkPrerequisites, the worker run under supervision,
  // its exit interpreted, the capture read, imported and checked against the phone the
  // configuration expects. Throws LiveCustomizationReadError, or ReadCancelled when
  // `cancellation` was cancelled by the time the worker ended. `waits.timeout` is the
  // worker's time limit.
  static model::ImportedCustomization runWorker(const LiveCustomizationReaderConfiguration& configuration,
                                                ReadProcessCancellation& cancellation,
                                                const WorkerSupervisionWaits& waits);

  // Throws the first failure, in this order. For the packaged runtime: the runtime
  // loaded afresh from the helper directory's parent (its invalidConfiguration); the
  // configuration equal to it in interpreter, libraries, helper directory and toolchain
  // record, with an OS build expected (else invalidConfiguration); the reader root a
  // directory, not a link, owned by the effective user with mode exactly 0700 (else
  // evidenceFolderNotPrivate). Then for every configuration, each examined without
  // following a link, missingPrerequisite with: readerFolder unless the reader root is a
  // directory; helper unless `moduleFile` is a readable regular file; pythonRuntime
  // unless the interpreter is a readable, executable regular file; the library's
  // prerequisite, in the order imobiledevice, usbmuxd, plist; toolchainRecord unless
  // the record is a readable regular file matching its digest when one is set.
  static void checkPrerequisites(const LiveCustomizationReaderConfiguration& configuration,
                                 const std::filesystem::path& moduleFile);

  // How the worker is started: the interpreter, the launch prefix for `customization`,
  // the read's options (the phone's identifier is not among them: it goes on standard
  // input), exactly PATH and LANG, and the reader root as working directory.
  static process::SpawnOptions workerLaunch(const LiveCustomizationReaderConfiguration& configuration);

  // For the packaged runtime, removes the capture folders of <reader root>/LocalEvidence
  // older than the kept capture (32 hexadecimal digits) and not named by
  // `furtherKeptIdentifiers`, and returns their names. For any other configuration it
  // touches nothing and returns an empty list. Never throws; blocks on the file system.
  std::vector<std::string> retainCaptures(const std::string& keptCaptureIdentifier,
                                          std::function<std::vector<std::string>()> furtherKeptIdentifiers) override;

 private:
  LiveCustomizationReaderConfiguration configuration_;
  exec::ThreadPool* pool_;
};

}  // namespace tessaloom::reading
