/*
 * Runs one external worker process and hands back the bytes of the file it writes. A call checks
 * the request and the digests of the pinned files, then moves to a separate thread, where a fresh
 * locked directory receives the inputs and the worker is started with paths into it. Exit code 0
 * returns the response bytes, another ending has the response parsed for an explanation, and an
 * overrun is stopped in stages and reported as a time-out. The directory object clears its files
 * when the run returns or throws, so the response must be read before that.
 */
#include "TessaloomLayout/reading/DedicatedModernApplyBridgeRunner.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "TessaloomLayout/model/StaleBridgeDirectorySweep.h"
#include "platform/crypto/Uuid.h"
#include "platform/files/FileError.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/UniqueFd.h"
#include "platform/plist/PlistCodec.h"
#include "platform/process/ChildProcess.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::reading {

namespace {

using Case = DedicatedLayoutBridgeError::Case;
using Category = DedicatedApplyPreflightCategory;
using Stage = LiveCustomizationReadStage;
namespace Sweep = model::StaleBridgeDirectorySweep;

// Being noreturn, this can end a branch of a function that returns a value without a dummy return
// after it.
[[noreturn]] void fail(Case errorCase) { throw DedicatedLayoutBridgeError(errorCase); }

constexpr const char* kAuthoredTargetOption = "--authored-target-apply-profile";
// Deeper than anything a worker makes in its directory; removal stops there.
constexpr int kRemovalDepthLimit = 16;

double nowSecondsSince2001() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - iso8601::kSecondsFrom1970To2001;
}

// Removes everything inside the open directory, never following a link: a link is
// unlinked itself, a folder is opened without following and emptied first. Failures
// are passed over.
void removeContents(int dirFd, int depth) {
  std::vector<files::DirectoryEntry> entries;
  try {
    // The names are collected before anything is removed, so the deletions cannot disturb the
    // listing.
    entries = files::listDirectoryAt(dirFd);
  } catch (const files::FileError&) {
    return;
  }
  for (const files::DirectoryEntry& entry : entries) {
    if (::unlinkat(dirFd, entry.name.c_str(), 0) == 0) continue;
    // Linux answers EISDIR when a plain unlink meets a folder; other errors leave the entry in
    // place. Counting starts at 0 for the work directory, so at depth 16 files are still unlinked
    // but folders stay, and the removal of their parents then fails because they are not empty.
    if (errno != EISDIR || depth >= kRemovalDepthLimit) continue;
    // O_NOFOLLOW and O_DIRECTORY matter because the name could have been replaced since the unlink
    // attempt; a link found here is not entered.
    files::UniqueFd inner(::openat(dirFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.valid()) continue;
    removeContents(inner.get(), depth + 1);
    inner.reset();
    ::unlinkat(dirFd, entry.name.c_str(), AT_REMOVEDIR);
  }
}

// One run's work directory: created by the constructor, removed with everything in it when
// dropped, while the lock is still held; the lock descriptor is closed last.
class WorkDirectory {
 public:
  WorkDirectory(const std::filesystem::path& base, std::string name) : name_(std::move(name)) {
    try {
      baseFd_ = files::openDirectory(base.string());
    } catch (const files::FileError&) {
      fail(Case::invalidSetup);
    }
    // mkdirat fails if the name already exists, so a run does not adopt a directory or link that
    // was there before it.
    if (::mkdirat(baseFd_.get(), name_.c_str(), 0700) != 0) fail(Case::invalidSetup);
    dirFd_.reset(::openat(baseFd_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The mode given to mkdirat is reduced by the process umask; fchmod sets it exactly. With a
    // umask of 0177 the directory would start as 0600, and without search permission an ordinary
    // user could create nothing in it.
    if (!dirFd_.valid() || ::fchmod(dirFd_.get(), 0700) != 0) {
      // The destructor does not run for a constructor that throws: nothing is left behind.
      dirFd_.reset();
      ::unlinkat(baseFd_.get(), name_.c_str(), AT_REMOVEDIR);
      fail(Case::invalidSetup);
    }
    created_ = true;
    path_ = base / name_;
  }
  // Unlinking the lock file's name does not release the flock, which belongs to the open file.
  // That is why the descriptor is closed after the contents and the directory are gone. Failed
  // removals are ignored, since a destructor has nobody to report them to.
  ~WorkDirectory() {
    if (!created_) return;
    if (dirFd_.valid()) removeContents(dirFd_.get(), 0);
    dirFd_.reset();
    ::unlinkat(baseFd_.get(), name_.c_str(), AT_REMOVEDIR);
    lockFd_.reset();
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // "bridge.lock", created exclusively and held with an exclusive non-blocking flock.
  void lock() {
    const std::string name(Sweep::kLockFileName);
    // O_CLOEXEC keeps the started worker from inheriting this descriptor. An inherited copy would
    // share the same flock and hold it for as long as the worker lived, even after this object
    // closed its own.
    lockFd_.reset(::openat(dirFd_.get(), name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lockFd_.valid() || ::fchmod(lockFd_.get(), 0600) != 0 || ::flock(lockFd_.get(), LOCK_EX | LOCK_NB) != 0) {
      fail(Case::invalidSetup);
    }
  }

  // A new file of exactly these bytes, mode 0600, created exclusively without following a
  // link, written completely and fsynced.
  void writeFile(const std::string& name, std::span<const uint8_t> bytes) {
    // O_EXCL makes a second file of the same name fail with invalidSetup, so pin names must differ
    // from each other and from the request, identifier and lock files.
    files::UniqueFd fd(
        ::openat(dirFd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || ::fchmod(fd.get(), 0600) != 0) fail(Case::invalidSetup);
    size_t written = 0;
    // A write may take fewer bytes than offered: of 10 bytes, a first call may store 4 and the
    // next continues at offset 4 with 6 left. Empty input skips the loop and leaves an empty file.
    while (written < bytes.size()) {
      const ssize_t put = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
      if (put < 0 && errno == EINTR) continue;
      // A result of 0 counts as failure too, as retrying it could loop forever.
      if (put <= 0) fail(Case::invalidSetup);
      written += static_cast<size_t>(put);
    }
    while (::fsync(fd.get()) != 0) {
      if (errno != EINTR) fail(Case::invalidSetup);
    }
    // release() gives up ownership first, so the descriptor is not closed a second time by
    // UniqueFd, and an error reported by close still fails the run.
    if (::close(fd.release()) != 0) fail(Case::invalidSetup);
  }

 private:
  std::string name_;
  // Creation and removal of the work directory go through this descriptor, so renaming the base
  // during a run does not redirect them.
  files::UniqueFd baseFd_;
  files::UniqueFd dirFd_;
  files::UniqueFd lockFd_;
  // The textual location, needed for the worker's arguments and for reading the response; file
  // creation uses dirFd_ instead.
  std::filesystem::path path_;
  bool created_ = false;
};

// A view without a copy: the text must outlive the span.
std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The response file of a worker that ended, read under the response rules; none when it
// is missing or refused.
std::optional<std::vector<uint8_t>> readResponse(const std::filesystem::path& workDirectory) {
  // Both kinds of failure become none so that the caller can choose the error: invalidResponse
  // after exit code 0, processFailed after any other ending.
  try {
    return readPrivateRegularFile(workDirectory / kResponseFileName, kBridgeFileMaxBytes, kBridgeResponseMode);
  } catch (const DedicatedLayoutBridgeError&) {
    return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Null means either that the key is absent or that its value is not a string. The pointer refers
// into the dictionary and must not outlive it.
const std::string* stringAt(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

// A worker that ended unsuccessfully: its own account of the failure when the response
// carries a recognised one, processFailed otherwise. Always throws.
[[noreturn]] void failUnsuccessfulRun(const std::filesystem::path& workDirectory) {
  std::optional<std::vector<uint8_t>> bytes = readResponse(workDirectory);
  if (!bytes) fail(Case::processFailed);
  // The pointers taken below refer into this value, so it has to stay alive until the error has
  // been built.
  plist::Value root;
  try {
    root = plist::read(*bytes, plist::ReadLimits::forInput(kBridgeFileMaxBytes, 100'000, 32));
  } catch (const plist::PlistError&) {
    fail(Case::processFailed);
  }
  const plist::Dictionary* response = root.asDictionary();
  if (response == nullptr) fail(Case::processFailed);
  const std::string* action = stringAt(*response, "action");
  if (action != nullptr && *action == "read") {
    // A read that stopped before answering says why as an Apply does.
    std::optional<DedicatedApplyPreflightDiagnostic> diagnostic =
        DedicatedModernApplyBridgeRunner::parsePreflightFailure(*response);
    if (diagnostic) throw DedicatedLayoutBridgeError::processFailed(*diagnostic);
    fail(Case::processFailed);
  }
  if (action == nullptr || *action != "apply") fail(Case::processFailed);
  const std::string* status = stringAt(*response, "status");
  if (status == nullptr || (*status != "preflight-failed" && *status != "setter-result-uncertain")) {
    fail(Case::processFailed);
  }
  // A missing flag or one of another type is not read as false: without a real boolean nothing can
  // be said about the write, and the run is a plain processFailed.
  const plist::Value* writeInvokedValue = response->find("writeInvoked");
  const bool* writeInvoked = writeInvokedValue ? writeInvokedValue->asBoolean() : nullptr;
  if (writeInvoked == nullptr) fail(Case::processFailed);
  const plist::Value* schemaVersion = response->find("schemaVersion");
  const bool schemaOne = schemaVersion != nullptr && isPlistInteger(*schemaVersion, 1);
  // Status and flag have to agree. "preflight-failed" with writeInvoked true contradicts itself
  // and falls through to processFailed at the end, as does a schema version other than 1.
  if (*status == "preflight-failed" && !*writeInvoked && schemaOne) {
    // The details may still be refused here. The failure keeps its type even so and carries a
    // default diagnostic, because status, flag and schema have already been established.
    std::optional<DedicatedApplyPreflightDiagnostic> diagnostic =
        DedicatedModernApplyBridgeRunner::parsePreflightFailure(*response);
    throw DedicatedApplyPreflightFailure(diagnostic.value_or(DedicatedApplyPreflightDiagnostic{}));
  }
  // The mirror case: the worker says the write was invoked, so the caller must learn that the
  // result is unknown rather than that the process failed.
  if (*status == "setter-result-uncertain" && *writeInvoked && schemaOne) {
    fail(Case::setterResultUncertainAfterInvocation);
  }
  fail(Case::processFailed);
}

// An absent stage fits no list, so a category that names stages also requires one to be present.
bool stageIsOneOf(std::optional<Stage> stage, std::initializer_list<Stage> allowed) {
  if (!stage) return false;
  for (Stage candidate : allowed) {
    if (*stage == candidate) return true;
  }
  return false;
}

// An absent code is refused like a wrong one: with {-35, -17} allowed, -17 passes while -18 and
// none do not.
bool codeIsOneOf(std::optional<int64_t> code, std::initializer_list<int64_t> allowed) {
  if (!code) return false;
  for (int64_t candidate : allowed) {
    if (*code == candidate) return true;
  }
  return false;
}

// Whether stage and code fit what the category requires of them.
bool fitsCategory(Category category, std::optional<Stage> stage, std::optional<int64_t> code) {
  const std::initializer_list<Stage> sessionStages = {Stage::lockdownConnection, Stage::trustedSession,
                                                      Stage::springBoardServiceStart,
                                                      Stage::installationProxyServiceStart};
  switch (category) {
    // Both parts are required: deviceSelection with -3 fits, but deviceSelection without a code
    // does not.
    case Category::deviceUnavailable: return stageIsOneOf(stage, {Stage::deviceSelection}) && codeIsOneOf(code, {-3});
    // This category and the next accept the same stages, so the code alone separates them: -17
    // fits here and -18 fits trustRequired.
    case Category::deviceLocked: return stageIsOneOf(stage, sessionStages) && codeIsOneOf(code, {-35, -17});
    case Category::trustRequired: return stageIsOneOf(stage, sessionStages) && codeIsOneOf(code, {-19, -18});
    // The code is not examined here, so any value or none is accepted; the same holds for the
    // other categories that test the stage alone.
    case Category::pairingRecord: return stageIsOneOf(stage, {Stage::existingPairingLookup});
    // The code -7 is enough at any stage, even with none given; other combinations have to be
    // recognised by isServiceReplyTimeOut.
    case Category::timeout: return codeIsOneOf(code, {-7}) || isServiceReplyTimeOut(stage, code);
    case Category::transport: return true;
    case Category::stateChanged:
      return stageIsOneOf(stage,
                          {Stage::layoutConsistency, Stage::deviceMetadataConsistency, Stage::inventoryConsistency});
    case Category::deviceIdentity: return stageIsOneOf(stage, {Stage::deviceIdentity});
    case Category::internalFailure: return true;
  }
  return false;
}

}  // namespace

// Stores its arguments without checking them. temporaryBase and the two waits after the time limit
// keep their defaults unless assigned before the run, which works on a copy of this object.
DedicatedModernApplyBridgeRunner::DedicatedModernApplyBridgeRunner(
    std::filesystem::path scriptURL_, LiveCustomizationReaderConfiguration configuration_,
    bool authoredTargetApplyProfile_, std::vector<SourcePin> sourcePins_, std::filesystem::path executable_,
    std::chrono::milliseconds timeout_, std::function<void()> didLaunchHelper_)
    : scriptURL(std::move(scriptURL_)),
      configuration(std::move(configuration_)),
      authoredTargetApplyProfile(authoredTargetApplyProfile_),
      sourcePins(std::move(sourcePins_)),
      executable(std::move(executable_)),
      timeout(timeout_),
      didLaunchHelper(std::move(didLaunchHelper_)) {}

exec::Task<std::vector<uint8_t>> DedicatedModernApplyBridgeRunner::run(std::vector<uint8_t> request) {
  if (request.empty() || request.size() > kBridgeFileMaxBytes) fail(Case::invalidSetup);
  // Read and proved on the caller; a later pin of the same name replaces an earlier one.
  std::map<std::string, std::vector<uint8_t>> sourceBytes;
  for (const SourcePin& pin : sourcePins) {
    // A pinned file that is gone or unreadable has failed its check as much as one that
    // changed.
    std::vector<uint8_t> bytes;
    try {
      bytes = readInstalledRegularFile(pin.url, kSourcePinMaxBytes);
    } catch (const DedicatedLayoutBridgeError&) {
      fail(Case::pinnedSourceChanged);
    } catch (const std::system_error&) {
      fail(Case::pinnedSourceChanged);
    }
    // Compares the bytes just read, and the same bytes are kept for the worker, so a later change
    // to the file on disk does not reach this run.
    if (crypto::sha256(bytes) != pin.digest) fail(Case::pinnedSourceChanged);
    sourceBytes[pin.name] = std::move(bytes);
  }
  // The thread works on a copy of the runner, so it never depends on this one's lifetime.
  auto work = [runner = *this, request = std::move(request), sourceBytes = std::move(sourceBytes)](std::stop_token) {
    // The stop token is left unnamed and unused: a stop request does not cut a started run short,
    // only the time limits do.
    return runner.runProcess(request, sourceBytes);
  };
  co_return co_await exec::onDedicatedThread(work);
}

std::vector<uint8_t> DedicatedModernApplyBridgeRunner::runProcess(
    const std::vector<uint8_t>& request, const std::map<std::string, std::vector<uint8_t>>& sourceBytes) const {
  const std::filesystem::path base = temporaryBase ? *temporaryBase : privateTemporaryBase();
  // Earlier runs' leftovers first; whatever the sweep decides, this run goes on.
  Sweep::sweep(base.string(), nowSecondsSince2001());

  // From here on, each return or exception destroys this object and removes the directory. It must
  // therefore stay in scope until the worker has ended and its response has been read.
  WorkDirectory work(base, std::string(Sweep::kWorkDirectoryPrefix) + crypto::Uuid::random().text());
  work.lock();
  work.writeFile(kRequestFileName, request);
  work.writeFile(kDeviceIdentifierFileName, bytesOf(configuration.deviceIdentifier()));
  for (const SourcePin& pin : sourcePins) {
    // This method is public and can be given a map that run did not build, so presence and digest
    // are checked again before the bytes are written.
    auto kept = sourceBytes.find(pin.name);
    if (kept == sourceBytes.end()) fail(Case::invalidSetup);
    if (crypto::sha256(kept->second) != pin.digest) fail(Case::pinnedSourceChanged);
    work.writeFile(pin.name, kept->second);
  }

  process::SpawnOptions options;
  options.executable = executable.string();
  // The first argument is the program's own name by convention; the worker's options follow it.
  options.arguments.push_back(executable.string());
  for (std::string& argument : workerArguments(work.path())) options.arguments.push_back(std::move(argument));
  options.environment = BridgeHelper::environment();
  options.null_device_streams = {0, 1, 2};
  // With the worker started in "/", a relative temporaryBase would mean one place to this process
  // and another to the worker, so the base should be absolute.
  options.working_directory = "/";

  std::optional<process::ChildProcess> child;
  try {
    child.emplace(process::ChildProcess::spawn(options));
  } catch (const std::system_error&) {
    fail(Case::processFailed);
  }
  // Runs before the wait begins, so time spent in this callback is not taken from the worker's
  // limit.
  if (didLaunchHelper) didLaunchHelper();

  // With the default values the waits add up to at most 45 + 2 + 10 = 57 seconds before the
  // time-out is reported.
  std::optional<process::ExitStatus> status = child->wait_for(timeout);
  if (!status) {
    child->terminate();
    status = child->wait_for(terminationGrace);
    if (!status) {
      child->kill();
      status = child->wait_for(killWait);
    }
    if (!status) {
      // Still not gone after SIGKILL: a thread of its own reaps it whenever it ends.
      auto holder = std::make_shared<process::ChildProcess>(std::move(*child));
      try {
        std::thread([holder]() mutable { holder.reset(); }).detach();
      } catch (const std::system_error&) {
        // No thread to spare: the worker is reaped here when `holder` goes.
      }
    }
    // Applies to every overrun, including a worker that ends with code 0 during the grace period:
    // its response is not read.
    fail(Case::timedOut);
  }
  // A worker ended by a signal has no exit code to trust, so both parts are tested.
  if (status->exited && status->code == 0) {
    std::optional<std::vector<uint8_t>> response = readResponse(work.path());
    if (!response) fail(Case::invalidResponse);
    // The bytes are moved out into the result before the work directory, and the response file
    // with it, is removed.
    return std::move(*response);
  }
  failUnsuccessfulRun(work.path());
}

std::vector<std::string> DedicatedModernApplyBridgeRunner::workerArguments(
    const std::filesystem::path& workDirectory) const {
  // Order matters: launch prefix, options, libraries, then the optional flag. By the header's
  // counts that is 6 + 16 = 22 arguments, or 23 with the flag; 12 of the 16 are listed below and
  // the libraries supply the other 4.
  std::vector<std::string> arguments = BridgeHelper::arguments(WorkerModule::gridcommit, workDirectory);
  const std::vector<std::string> options = {
      "--request",
      (workDirectory / kRequestFileName).string(),
      "--response",
      (workDirectory / kResponseFileName).string(),
      "--device-identifier-file",
      (workDirectory / kDeviceIdentifierFileName).string(),
      "--expected-model",
      configuration.expectedDeviceModel(),
      "--expected-os-version",
      configuration.expectedOSVersion(),
  };
  arguments.insert(arguments.end(), options.begin(), options.end());
  std::vector<std::string> libraries;
  try {
    libraries = BridgeHelper::libraryArguments(configuration.libraries());
  } catch (const std::out_of_range&) {
    // Raised inside runProcess after the directory has been filled, but before a worker is
    // started.
    fail(Case::invalidSetup);
  }
  arguments.insert(arguments.end(), libraries.begin(), libraries.end());
  if (authoredTargetApplyProfile) arguments.emplace_back(kAuthoredTargetOption);
  return arguments;
}

void DedicatedModernApplyBridgeRunner::validatePythonExecutable(
    const LiveCustomizationReaderConfiguration& configuration) {
  // A configuration that names no interpreter passes, as there is nothing to compare.
  if (configuration.isCustomerRuntime() || !configuration.python()) return;
  // The text is compared as written, without resolving links or dots, so
  // "/usr/bin/../bin/python3.11" is refused.
  if (configuration.python()->string() != kDefaultPythonExecutable) fail(Case::invalidSetup);
}

std::pair<std::string, std::string> DedicatedModernApplyBridgeRunner::sourcePinReference(
    WorkerModule module, const CustomerReaderRuntime& runtime) {
  // Digests are looked up by bare file name; the folder part of the module's path plays no role.
  const std::string name = helperModuleURL(module, runtime.helpers()).filename().string();
  auto digest = runtime.helperSHA256().find(name);
  if (digest == runtime.helperSHA256().end()) fail(Case::invalidSetup);
  return {name, digest->second};
}

DedicatedModernApplyBridgeRunner::SourcePin DedicatedModernApplyBridgeRunner::makeSourcePin(
    const std::string& name, const std::string& expectedHexDigest, const std::filesystem::path& folder) {
  // The name should be relative: joining an absolute path would discard the folder.
  const std::filesystem::path url = folder / name;
  // Read errors leave this method unchanged, whereas run turns the same kinds of error into
  // pinnedSourceChanged.
  const std::vector<uint8_t> bytes = readInstalledRegularFile(url, kSourcePinMaxBytes);
  const crypto::Sha256Digest digest = crypto::sha256(bytes);
  // The comparison is case-sensitive, so an expected digest in capitals fails even when the bytes
  // are right.
  if (crypto::hexDigest(digest) != expectedHexDigest) fail(Case::pinnedSourceChanged);
  return SourcePin{name, url, digest};
}

std::optional<DedicatedApplyPreflightDiagnostic> DedicatedModernApplyBridgeRunner::parsePreflightFailure(
    const plist::Dictionary& response) {
  const std::string* action = stringAt(response, "action");
  const std::string* status = stringAt(response, "status");
  const plist::Value* schemaVersion = response.find("schemaVersion");
  const plist::Value* writeInvoked = response.find("writeInvoked");
  // The read branch of failUnsuccessfulRun has checked only the action before calling, so the
  // status, schema and flag must be tested here.
  if (action == nullptr || (*action != "apply" && *action != "read") || status == nullptr ||
      *status != "preflight-failed" || schemaVersion == nullptr || !isPlistInteger(*schemaVersion, 1) ||
      writeInvoked == nullptr || !isPlistBoolean(*writeInvoked, false)) {
    return std::nullopt;
  }
  const plist::Value* failureValue = response.find("preflightFailure");
  const plist::Dictionary* failure = failureValue ? failureValue->asDictionary() : nullptr;
  if (failure == nullptr) return std::nullopt;
  for (const auto& [key, value] : *failure) {
    // One unknown key discards the whole account instead of being skipped, so a worker that adds a
    // field needs a change here first.
    if (key != "category" && key != "stage" && key != "nativeCode") return std::nullopt;
  }
  const std::string* categoryText = stringAt(*failure, "category");
  if (categoryText == nullptr) return std::nullopt;
  std::optional<Category> category = Category::fromWireValue(*categoryText);
  if (!category) return std::nullopt;

  std::optional<Stage> stage;
  // Absent and unrecognised differ: no stage is left for fitsCategory to judge, while a stage of
  // the wrong type or an unknown name refuses the account at once.
  if (const plist::Value* stageValue = failure->find("stage")) {
    const std::string* stageText = stageValue->asString();
    if (stageText == nullptr) return std::nullopt;
    stage = liveCustomizationReadStageFromRaw(*stageText);
    if (!stage) return std::nullopt;
  }
  std::optional<int64_t> nativeCode;
  if (const plist::Value* codeValue = failure->find("nativeCode")) {
    nativeCode = plistIntegralValue(*codeValue);
    // The value is held in 64 bits so that the range can be tested: 2147483647 is accepted and
    // 2147483648 refused.
    if (!nativeCode || *nativeCode < INT32_MIN || *nativeCode > INT32_MAX) return std::nullopt;
  }
  // Parts that are valid alone can still clash: timeout with no stage and -7 passes, while
  // deviceUnavailable with no stage and -3 gives none.
  if (!fitsCategory(*category, stage, nativeCode)) return std::nullopt;
  return DedicatedApplyPreflightDiagnostic{*category, stage, nativeCode};
}

}  // namespace tessaloom::reading
