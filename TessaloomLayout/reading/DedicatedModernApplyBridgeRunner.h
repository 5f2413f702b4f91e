// One run of the apply worker `gridcommit`: the request the apply transport built goes
// into a private, locked work directory together with the phone's identifier and verified
// copies of the worker's source files; the worker runs on a thread of its own under the
// configured interpreter and a time limit; its response file's bytes come back, or an
// unsuccessful run becomes one precise error. The response is never interpreted here and
// nothing is retried: one call starts at most one worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "TessaloomLayout/reading/PlistStrictTyping.h"
#include "TessaloomLayout/reading/PrivateBridgeFiles.h"
#include "platform/crypto/Sha256.h"
#include "platform/exec/Task.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::reading {

// What the apply transport needs of a worker runner.
class DedicatedLayoutBridgeRunning {
 public:
  virtual ~DedicatedLayoutBridgeRunning() = default;
  // Runs the worker once with `request` as its request file; the response file's bytes.
  virtual exec::Task<std::vector<uint8_t>> run(std::vector<uint8_t> request) = 0;
};

// The apply transport's time limit for one worker run.
inline constexpr std::chrono::milliseconds kApplyWorkerTimeout{45'000};
// After the time limit: from SIGTERM to SIGKILL, and then the longest wait for the worker
// to end before the run reports timedOut and leaves the reaping to a thread of its own.
inline constexpr std::chrono::milliseconds kApplyWorkerTerminationGrace{2'000};
inline constexpr std::chrono::milliseconds kApplyWorkerKillWait{10'000};

// The names inside a work directory.
inline constexpr const char* kRequestFileName = "request.plist";
inline constexpr const char* kResponseFileName = "response.plist";
inline constexpr const char* kDeviceIdentifierFileName = "device-identifier";

class DedicatedModernApplyBridgeRunner final : public DedicatedLayoutBridgeRunning {
 public:
  // One worker source file copied into the work directory.
  struct SourcePin {
    // The file name inside the work directory, e.g. "gridcommit.so".
    std::string name;
    // The file to copy.
    std::filesystem::path url;
    // The SHA-256 the file must have.
    crypto::Sha256Digest digest{};

    bool operator==(const SourcePin&) const = default;
  };

  DedicatedModernApplyBridgeRunner(std::filesystem::path scriptURL, LiveCustomizationReaderConfiguration configuration,
                                   bool authoredTargetApplyProfile, std::vector<SourcePin> sourcePins,
                                   std::filesystem::path executable,
                                   std::chrono::milliseconds timeout = kApplyWorkerTimeout,
                                   std::function<void()> didLaunchHelper = {});

  // The worker module in the worker directory; the run imports its private copy instead.
  std::filesystem::path scriptURL;
  LiveCustomizationReaderConfiguration configuration;
  // Adds "--authored-target-apply-profile" to the worker's options.
  bool authoredTargetApplyProfile = false;
  std::vector<SourcePin> sourcePins;
  // The interpreter to start.
  std::filesystem::path executable;
  std::chrono::milliseconds timeout = kApplyWorkerTimeout;
  // Called once, on the run's own thread, right after the worker has been started.
  std::function<void()> didLaunchHelper;

  // Where the work directories go; none means privateTemporaryBase(). Tests give their own.
  std::optional<std::filesystem::path> temporaryBase;
  // The waits after the time limit; tests shorten them.
  std::chrono::milliseconds terminationGrace = kApplyWorkerTerminationGrace;
  std::chrono::milliseconds killWait = kApplyWorkerKillWait;

  // Checks the request (1 to 32 MiB) and hashes every pinned file on the caller
  // (pinnedSourceChanged for a file that no longer has its digest), then runs the worker
  // on a new thread of its own and resumes on the awaiting task's executor with the
  // response bytes or the error (DedicatedLayoutBridgeError or
  // DedicatedApplyPreflightFailure). A read that stopped and said why is processFailed
  // carrying the worker's account.
  exec::Task<std::vector<uint8_t>> run(std::vector<uint8_t> request) override;

  // What the run's own thread does, given the request and the verified bytes of each pin
  // by name. Blocks until the worker has ended (or the time-out waits are over).
  std::vector<uint8_t> runProcess(const std::vector<uint8_t>& request,
                                  const std::map<std::string, std::vector<uint8_t>>& sourceBytes) const;

  // The worker's arguments after the executable for a work directory: the launch prefix
  // (6) and the options (16, one more with the authored-target profile). Throws
  // invalidSetup when the configuration lacks a device library.
  std::vector<std::string> workerArguments(const std::filesystem::path& workDirectory) const;

  // For a configuration that is not the packaged runtime's and names an interpreter, that
  // interpreter must be exactly "/usr/bin/python3.11"; otherwise invalidSetup.
  static void validatePythonExecutable(const LiveCustomizationReaderConfiguration& configuration);

  // The module's file name in the runtime's worker directory (helperModuleURL) and its
  // expected lower-case hexadecimal digest from the runtime's helperSHA256; invalidSetup
  // when the runtime has no digest for it.
  static std::pair<std::string, std::string> sourcePinReference(WorkerModule module,
                                                                const CustomerReaderRuntime& runtime);

  // Reads folder/name (readInstalledRegularFile: at most 16 MiB, the user's or root's and
  // writable by neither group nor others, as its folders are), compares its
  // SHA-256 as lower-case hexadecimal with `expectedHexDigest` (pinnedSourceChanged when
  // they differ) and pins the file with that digest.
  static SourcePin makeSourcePin(const std::string& name, const std::string& expectedHexDigest,
                                 const std::filesystem::path& folder);

  // The worker's preflight failure: none unless the response is the preflight failure of
  // an Apply or of a read ("action" "apply" or "read"), of schema 1 with writeInvoked
  // false, and its "preflightFailure" dictionary holds only known keys, a known category,
  // a known stage, a 32-bit native code, and fits the category's rule for stage and code.
  static std::optional<DedicatedApplyPreflightDiagnostic> parsePreflightFailure(const plist::Dictionary& response);
};

}  // namespace tessaloom::reading
